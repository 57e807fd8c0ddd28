#pragma once

#include <juce_dsp/juce_dsp.h>

// The second stage of a rack: a feedback echo with a fixed feedback of -6 dB. Left and right have a
// delay line each, so their echoes stay apart; a mono block uses the left one.
class EchoFX
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Sets the echo time (milliseconds) and the mix (percent) for the next block.
    void update (float timeMs, float mixPercent) noexcept;

    // Empties both delay lines, at once: what was written before reads as silence.
    void clear() noexcept;

    void process (juce::AudioBuffer<float>& block) noexcept;

    int getDelaySamples() const noexcept { return delaySamples; }
    int getMaxDelaySamples() const noexcept { return maxDelaySamples; }
    float getMix() const noexcept { return mix; }

    static constexpr float feedback = 0.50118723f; // -6 dB: 10^(-0.3)

private:
    static constexpr double maxDelaySeconds = 4.0;

    double sampleRate = 44100.0;
    int maxDelaySamples = 0;
    int delaySamples = 2200;
    float mix = 0.0f;

    // One ring per line. Only the samples written since the last clear are read; older ones count
    // as silence, so clearing costs nothing however long the lines are.
    juce::AudioBuffer<float> lines;
    int writeIndex = 0;
    int written = 0;
};
