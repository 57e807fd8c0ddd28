/*
 * Runs a reverb in which each sample's input, the sum of both channels scaled by a small gain,
 * feeds eight parallel feedback combs per channel; their summed output passes through four
 * all-passes in series and is then mixed with the dry signal. setSampleRate sizes every delay ring
 * from tunings given at 44.1 kHz and restarts the five smoothers. setParameters only sets smoother
 * targets and the input gain, so it allocates nothing. Both process calls advance each ring they
 * use and each smoother they read once per sample, so every delay and ramp moves in step.
 */
#include "effects/SpaceReverb.h"

namespace
{
    // The framework's guard against denormals on Intel processors, which rounds away what lies
    // below it. It changes the samples, so it is kept exactly as the framework applies it.
    inline void undenormalise (float& x) noexcept
    {
        JUCE_UNDENORMALISE (x);
    }

    // A freeze switch given as a float: 0.5 and above counts as on, so 0.49 is off.
    bool isFrozen (float freezeMode) noexcept { return freezeMode >= 0.5f; }
}

SpaceReverb::SpaceReverb()
{
    // Parameters are set before the rate because the smoothers' reset in setSampleRate jumps them
    // to their targets, so they start at these values instead of ramping from zero.
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void SpaceReverb::Ring::setSize (int newSize)
{
    // Only a change of size reallocates and rewinds the index; an unchanged size keeps its index,
    // and either way the contents are zeroed below.
    if (newSize != size)
    {
        index = 0;
        samples.assign ((size_t) juce::jmax (0, newSize), 0.0f);
        size = newSize;
    }

    clear();
}

float SpaceReverb::Comb::process (float input, float damp, float feedbackLevel) noexcept
{
    // The slot about to be overwritten holds the sample written one full ring length ago, which is
    // the comb's delayed output.
    auto& stored = ring.current();
    const auto output = stored;
    // One-pole low-pass on the delayed signal: damp 0 passes it unchanged, and a larger damp keeps
    // more of the previous value, smoothing the highs out of what is fed back.
    last = (output * (1.0f - damp)) + (last * damp);
    undenormalise (last);

    // The ring gets the new input plus the filtered delay times feedback; with feedback 1 and
    // damping 0, as in freeze, it recirculates without loss.
    auto temp = input + (last * feedbackLevel);
    undenormalise (temp);
    stored = temp;
    ring.advance();
    return output;
}

float SpaceReverb::AllPass::process (float input) noexcept
{
    auto& stored = ring.current();
    const auto bufferedValue = stored;
    // Writes back the input plus half the delayed value and returns the delayed value minus the
    // input, a fixed 0.5 coefficient for every all-pass.
    auto temp = input + (bufferedValue * 0.5f);
    undenormalise (temp);
    stored = temp;
    ring.advance();
    return bufferedValue - input;
}

void SpaceReverb::setSampleRate (double sampleRate)
{
    static constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44.1 kHz
    static constexpr short allPassTunings[] = { 556, 441, 341, 225 };
    constexpr int stereoSpread = 23;
    // Truncated to whole samples; each ring length below is the rate times the tuning over 44100,
    // rounded down by integer division.
    const auto intSampleRate = (int) sampleRate;

    for (int i = 0; i < numCombs; ++i)
    {
        // At 48 kHz the first left comb gets 48000 × 1116 / 44100 = 1214 samples, and its right
        // twin, with the spread added, gets 48000 × 1139 / 44100 = 1239.
        combs[0][i].ring.setSize ((intSampleRate * combTunings[i]) / 44100);
        combs[1][i].ring.setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
        combs[0][i].last = combs[1][i].last = 0.0f;
    }

    for (int i = 0; i < numAllPasses; ++i)
    {
        allPasses[0][i].ring.setSize ((intSampleRate * allPassTunings[i]) / 44100);
        allPasses[1][i].ring.setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) / 44100);
    }

    constexpr double smoothTime = 0.01;
    // Each smoother ramps over 10 ms, for example 441 steps at 44.1 kHz.
    for (auto* smoothed : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        smoothed->reset (sampleRate, smoothTime);
}

void SpaceReverb::setParameters (const Parameters& newParameters) noexcept
{
    constexpr float wetScaleFactor = 3.0f;
    constexpr float dryScaleFactor = 2.0f;
    constexpr float roomScaleFactor = 0.28f;
    constexpr float roomOffset = 0.7f;
    constexpr float dampScaleFactor = 0.4f;

    const auto wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    // Width splits the wet level between straight and crossed outputs: with wetLevel 0.5 and width
    // 1, wet is 1.5, wetGain1 is 1.5 and wetGain2 is 0; width 0 gives both 0.75, a mono wet
    // signal.
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    // In freeze no new input enters the combs, while the damping 0 and feedback 1 set below keep
    // what is already there circulating.
    gain = isFrozen (newParameters.freezeMode) ? 0.0f : 0.015f;
    parameters = newParameters;

    if (isFrozen (parameters.freezeMode))
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        // Damping 0.5 gives 0.2. roomSize 0.5 gives feedback 0.5 × 0.28 + 0.7 = 0.84, and roomSize
        // 0 to 1 maps to 0.7 to 0.98, below the frozen 1.
        damping.setTargetValue (parameters.damping * dampScaleFactor);
        feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
    }
}

void SpaceReverb::reset() noexcept
{
    for (int j = 0; j < numChannels; ++j)
    {
        for (auto& comb : combs[j])
        {
            comb.ring.clear();
            comb.last = 0.0f;
        }

        for (auto& allPass : allPasses[j])
            allPass.ring.clear();
    }
}

void SpaceReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Both channels feed one mono input; left and right differ only through their ring
        // lengths.
        const auto input = (left[i] + right[i]) * gain;
        float outL = 0, outR = 0;

        // Each smoother is read once per sample, before the combs, so all sixteen combs use the
        // same damping and feedback for that sample.
        const auto damp = damping.getNextValue();
        const auto feedbackLevel = feedback.getNextValue();

        // The combs side by side, the all-passes one after another.
        for (int j = 0; j < numCombs; ++j)
        {
            outL += combs[0][j].process (input, damp, feedbackLevel);
            outR += combs[1][j].process (input, damp, feedbackLevel);
        }

        for (int j = 0; j < numAllPasses; ++j)
        {
            outL = allPasses[0][j].process (outL);
            outR = allPasses[1][j].process (outR);
        }

        const auto dry = dryGain.getNextValue();
        const auto wet1 = wetGain1.getNextValue();
        const auto wet2 = wetGain2.getNextValue();

        // Each side takes its own wet output through wet1 and the other side's through wet2, plus
        // its unprocessed input scaled by dry.
        left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
        right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
    }
}

void SpaceReverb::processMono (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto input = samples[i] * gain;
        float output = 0;

        const auto damp = damping.getNextValue();
        const auto feedbackLevel = feedback.getNextValue();

        // Only channel 0's combs and all-passes run, the same rings the stereo path uses for its
        // left side.
        for (int j = 0; j < numCombs; ++j)
            output += combs[0][j].process (input, damp, feedbackLevel);

        for (int j = 0; j < numAllPasses; ++j)
            output = allPasses[0][j].process (output);

        const auto dry = dryGain.getNextValue();
        // Only wet1 applies here: width 1 sends the full wet level, width 0 half of it.
        const auto wet1 = wetGain1.getNextValue();

        samples[i] = output * wet1 + samples[i] * dry;
    }
}
