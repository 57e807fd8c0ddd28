#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A fixed delay of a few channels: what goes in comes out exactly `delay` samples later. Sized
// once; writing and reading never allocate.
class DelayRing
{
public:
    void prepare (int numChannels, int delaySamples, int maximumBlockSize)
    {
        delay = juce::jmax (0, delaySamples);
        ring.setSize (numChannels, delay + juce::jmax (1, maximumBlockSize));
        clear();
    }

    void clear() noexcept
    {
        ring.clear();
        writePos = 0;
    }

    // Writes the block's channels into the ring and puts what was written `delay` samples earlier
    // in their place. The block holds at most the prepared channels and block size.
    void process (juce::AudioBuffer<float>& block) noexcept
    {
        const auto numSamples = block.getNumSamples();
        const auto length = ring.getNumSamples();
        const auto readPos = (writePos - delay + length) % length;

        for (int ch = 0; ch < juce::jmin (block.getNumChannels(), ring.getNumChannels()); ++ch)
        {
            auto* line = ring.getWritePointer (ch);
            auto* samples = block.getWritePointer (ch);
            copyWrapped (line, length, writePos, samples, numSamples, true);
            copyWrapped (line, length, readPos, samples, numSamples, false);
        }

        writePos = (writePos + numSamples) % length;
    }

    int getDelay() const noexcept { return delay; }

private:
    // Copies numSamples samples between `samples` and the ring at `position`, wrapping at its end.
    static void copyWrapped (float* line, int length, int position, float* samples, int numSamples, bool intoRing) noexcept
    {
        const auto first = juce::jmin (numSamples, length - position);
        if (intoRing)
        {
            juce::FloatVectorOperations::copy (line + position, samples, first);
            juce::FloatVectorOperations::copy (line, samples + first, numSamples - first);
        }
        else
        {
            juce::FloatVectorOperations::copy (samples, line + position, first);
            juce::FloatVectorOperations::copy (samples + first, line, numSamples - first);
        }
    }

    juce::AudioBuffer<float> ring;
    int delay = 0;
    int writePos = 0;
};
