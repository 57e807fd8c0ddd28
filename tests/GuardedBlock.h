#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// A host block of silence whose channels are followed by guard samples, the way a DAW's port
// buffers sit beside its other memory. Only the first `writable` samples of each channel may
// change (by default all of the block); the rest and the guards must keep what they held.
class GuardedBlock
{
public:
    GuardedBlock (int numChannels, int numSamples, int writableSamples = -1)
        : writable (writableSamples < 0 ? numSamples : writableSamples),
          memory (numChannels, numSamples + guardSamples),
          block (memory.getArrayOfWritePointers(), numChannels, numSamples)
    {
        memory.clear();
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (memory.getWritePointer (c, writable), guardValue,
                                               memory.getNumSamples() - writable);
    }

    juce::AudioBuffer<float>& get() noexcept { return block; }

    int countNonFinite() const
    {
        return count (0, writable, [] (float x) { return ! std::isfinite (x); });
    }

    int countChangedGuards() const
    {
        return count (writable, memory.getNumSamples(), [] (float x) { return x != guardValue; });
    }

private:
    static constexpr float guardValue = 12345.0f;
    static constexpr int guardSamples = 64;

    template <typename Predicate>
    int count (int start, int end, Predicate&& predicate) const
    {
        int n = 0;
        for (int c = 0; c < memory.getNumChannels(); ++c)
            for (int i = start; i < end; ++i)
                n += predicate (memory.getSample (c, i)) ? 1 : 0;
        return n;
    }

    int writable;
    juce::AudioBuffer<float> memory;
    juce::AudioBuffer<float> block;

    JUCE_DECLARE_NON_COPYABLE (GuardedBlock)
};
