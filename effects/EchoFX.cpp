#include "effects/EchoFX.h"

#include "model/Parameters.h"

void EchoFX::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maxDelaySamples = (int) std::lround (sampleRate * maxDelaySeconds);
    lines.setSize (2, maxDelaySamples);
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

void EchoFX::process (juce::AudioBuffer<float>& block) noexcept
{
    if (block.getNumChannels() == 0 || block.getNumSamples() == 0 || lines.getNumSamples() == 0)
        return;

    if (following)
        processFollowing (block);
    else
        processFixed (block);
}

void EchoFX::processFixed (juce::AudioBuffer<float>& block) noexcept
{
    const auto numSamples = block.getNumSamples();
    const auto capacity = lines.getNumSamples();
    const auto delay = juce::jlimit (1, capacity - 1, delaySamples);
    const std::array<float*, 2> line { lines.getWritePointer (0), lines.getWritePointer (1) };

    // Channels beyond the second are left as they are (the plug-in plays mono or stereo).
    const auto numLines = juce::jmin (block.getNumChannels(), 2);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto readIndex = writeIndex >= delay ? writeIndex - delay : writeIndex - delay + capacity;
        const auto heard = delay <= written;

        // Each line is read before the new sample goes in.
        const std::array<float, 2> delayed { heard ? line[0][readIndex] : 0.0f, heard ? line[1][readIndex] : 0.0f };

        for (int c = 0; c < numLines; ++c)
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
    const auto capacity = lines.getNumSamples();
    const std::array<float*, 2> line { lines.getWritePointer (0), lines.getWritePointer (1) };
    const auto numLines = juce::jmin (block.getNumChannels(), 2);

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

        for (int c = 0; c < numLines; ++c)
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
