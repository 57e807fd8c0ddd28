#include "effects/EchoFX.h"

#include "processor/Parameters.h"

void EchoFX::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maxDelaySamples = (int) std::lround (sampleRate * maxDelaySeconds);
    lines.setSize (2, maxDelaySamples);
    clear();
}

void EchoFX::update (float timeMs, float mixPercent) noexcept
{
    const auto time = juce::jlimit (1.0, 4000.0, (double) timeMs);
    delaySamples = juce::jmin ((int) std::lround (time * sampleRate * 0.001), maxDelaySamples - 1);
    mix = Parameters::mixFactor (mixPercent);
}

void EchoFX::clear() noexcept
{
    writeIndex = 0;
    written = 0;
}

void EchoFX::process (juce::AudioBuffer<float>& block) noexcept
{
    const auto channels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    const auto capacity = lines.getNumSamples();

    if (channels == 0 || numSamples == 0 || capacity == 0)
        return;

    const auto delay = juce::jlimit (1, capacity - 1, delaySamples);
    const std::array<float*, 2> line { lines.getWritePointer (0), lines.getWritePointer (1) };

    // Channels beyond the second are left as they are (the plug-in plays mono or stereo).
    const auto numLines = juce::jmin (channels, 2);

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
