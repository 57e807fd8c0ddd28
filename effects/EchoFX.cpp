#include "effects/EchoFX.h"

#include "model/Parameters.h"

#include <cstring>

namespace
{
    constexpr int numLines = 2;

    // The rings grow in steps of this many samples (16 KB), to a quarter more than the delay that
    // makes them grow, so that a time moved a little further does not move the line again.
    constexpr int lineStep = 4096;
}

void EchoFX::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maxDelaySamples = (int) std::lround (sampleRate * maxDelaySeconds);
    const auto bytes = (size_t) numLines * (size_t) maxDelaySamples * sizeof (float);
    if (lines.getSize() != bytes)
        lines = ReservedMemory (bytes);
    capacity = 0;
    fadeLength = juce::jmax (1, (int) std::lround (fadeSeconds * sampleRate));
    fadeLeft = 0;
    following = false;
    clear();
}

void EchoFX::update (float timeMs, float mixPercent) noexcept
{
    const auto time = juce::jlimit (1.0, 4000.0, (double) timeMs);
    delaySamples = juce::jmin ((int) std::lround (time * sampleRate * 0.001), maxDelaySamples - 1);
    mix = Parameters::mixFactor (mixPercent);
    following = false;
}

void EchoFX::updateFollowing (double seconds, float mixPercent) noexcept
{
    nextDelay = juce::jlimit (1, juce::jmax (1, maxDelaySamples - 1), (int) std::lround (seconds * sampleRate));
    if (! following)
    {
        previousDelay = currentDelay = nextDelay;
        fadeLeft = 0;
    }

    following = true;
    mix = Parameters::mixFactor (mixPercent);
}

int EchoFX::getDelaySamples() const noexcept
{
    return following ? juce::jmax (currentDelay, nextDelay, fadeLeft > 0 ? previousDelay : 0) : delaySamples;
}

void EchoFX::clear() noexcept
{
    writeIndex = 0;
    written = 0;
}

void EchoFX::reach (int delay) noexcept
{
    if (delay < capacity)
        return;

    const auto wanted = delay + delay / 4 + 1;
    const auto grown = juce::jmin (maxDelaySamples, (wanted + lineStep - 1) / lineStep * lineStep);

    // Once a ring has come round, its oldest samples lie from the write head to its end: they
    // move to the end of the longer ring, so that every sample keeps its distance from the head.
    if (written == capacity)
        for (int c = 0; c < numLines; ++c)
        {
            auto* line = lines.as<float>() + (size_t) c * (size_t) maxDelaySamples;
            std::memmove (line + writeIndex + (grown - capacity), line + writeIndex, (size_t) (capacity - writeIndex) * sizeof (float));
        }

    capacity = grown;
}

void EchoFX::process (juce::AudioBuffer<float>& block) noexcept
{
    if (block.getNumChannels() == 0 || block.getNumSamples() == 0 || lines.getSize() == 0)
        return;

    reach (getDelaySamples());

    if (following)
        processFollowing (block);
    else
        processFixed (block);
}

void EchoFX::processFixed (juce::AudioBuffer<float>& block) noexcept
{
    const auto numSamples = block.getNumSamples();
    const auto delay = juce::jlimit (1, capacity - 1, delaySamples);
    const std::array<float*, numLines> line { lines.as<float>(), lines.as<float>() + maxDelaySamples };

    // Channels beyond the second are left as they are (the plug-in plays mono or stereo).
    const auto numChannels = juce::jmin (block.getNumChannels(), numLines);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto readIndex = writeIndex >= delay ? writeIndex - delay : writeIndex - delay + capacity;
        const auto heard = delay <= written;

        // Each line is read before the new sample goes in.
        const std::array<float, 2> delayed { heard ? line[0][readIndex] : 0.0f, heard ? line[1][readIndex] : 0.0f };

        for (int c = 0; c < numChannels; ++c)
        {
            auto* samples = block.getWritePointer (c);
            const auto x = samples[i];
            const auto d = delayed[(size_t) c];
            line[(size_t) c][writeIndex] = (x + d) * feedback;
            samples[i] = (1.0f - mix) * x + mix * d;
        }

        writeIndex = writeIndex + 1 == capacity ? 0 : writeIndex + 1;
        written = juce::jmin (written + 1, capacity);
    }
}

void EchoFX::processFollowing (juce::AudioBuffer<float>& block) noexcept
{
    const auto numSamples = block.getNumSamples();
    const std::array<float*, numLines> line { lines.as<float>(), lines.as<float>() + maxDelaySamples };
    const auto numChannels = juce::jmin (block.getNumChannels(), numLines);

    // What a line held `delay` samples ago; what lies before the last clear is silence.
    const auto read = [&] (int c, int delay)
    {
        const auto index = writeIndex >= delay ? writeIndex - delay : writeIndex - delay + capacity;
        return delay <= written ? line[(size_t) c][index] : 0.0f;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        if (fadeLeft == 0 && nextDelay != currentDelay)
        {
            previousDelay = std::exchange (currentDelay, nextDelay);
            fadeLeft = fadeLength;
        }

        const auto outgoing = fadeLeft > 0 ? (float) fadeLeft-- / (float) fadeLength : 0.0f;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto d = outgoing > 0.0f ? (1.0f - outgoing) * read (c, currentDelay) + outgoing * read (c, previousDelay)
                                           : read (c, currentDelay);
            auto* samples = block.getWritePointer (c);
            const auto x = samples[i];
            line[(size_t) c][writeIndex] = (x + d) * feedback;
            samples[i] = (1.0f - mix) * x + mix * d;
        }

        writeIndex = writeIndex + 1 == capacity ? 0 : writeIndex + 1;
        written = juce::jmin (written + 1, capacity);
    }
}
