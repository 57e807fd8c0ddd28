#include "effects/Chorus.h"

namespace
{
    constexpr double smoothingSeconds = 0.05;

    // sin x for x from -pi to pi (a float's pi, a little beyond), in double precision: x is folded
    // into [-pi/2, pi/2], where sin (pi - x) = sin x, and the Taylor series up to x^17 is off by
    // less than 5e-14 there, far less than a float can tell. Rounded to a float it is the float
    // nearest sin x, which std::sin gives too but for about one phase of the sweep in seventy,
    // where it gives the float next to it. Written without branches, so that a loop of it is
    // vectorised.
    inline double sine (double x) noexcept
    {
        constexpr auto pi = juce::MathConstants<double>::pi;
        const auto magnitude = std::abs (x);
        x = std::copysign (1.0, x) * std::min (magnitude, pi - magnitude);

        const auto x2 = x * x;
        return x * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0 + x2 * (1.0 / 362880.0
                 + x2 * (-1.0 / 39916800.0 + x2 * (1.0 / 6227020800.0 + x2 * (-1.0 / 1307674368000.0
                 + x2 * (1.0 / 355687428096000.0)))))))));
    }
}

void Chorus::prepare (const juce::dsp::ProcessSpec& setup)
{
    sampleRate = setup.sampleRate;

    // The framework's oscillator steps its phase in single precision, by 2 pi over the rate times
    // the sweep's frequency.
    phaseIncrement = juce::MathConstants<float>::twoPi / (float) sampleRate * rateHz;

    // The longest delay at full depth, the sample after it for the linear read, and a chunk at
    // least, so that a chunk written at once never laps the ring.
    const auto longestDelay = (int) std::ceil ((centreDelayMs + sweepMs * depthScale) * sampleRate / 1000.0) + 2;
    ringSize = juce::nextPowerOfTwo (juce::jmax (longestDelay, chunkLength));
    ringMask = ringSize - 1;
    numRings = (int) setup.numChannels;
    ring.assign ((size_t) ringSize * (size_t) numRings, 0.0f);

    reset();
}

void Chorus::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0f;

    for (auto* smoothed : { &sweepDepth, &wetGain, &dryGain })
        smoothed->reset (sampleRate, smoothingSeconds);
}

void Chorus::setDepth (float newDepth) noexcept
{
    sweepDepth.setTargetValue (juce::jlimit (0.0f, 1.0f, newDepth) * depthScale);
}

void Chorus::setMix (float newMix) noexcept
{
    const auto mix = juce::jlimit (0.0f, 1.0f, newMix);
    wetGain.setTargetValue (mix);
    dryGain.setTargetValue (1.0f - mix);
}

bool Chorus::isDry() const noexcept
{
    return ! wetGain.isSmoothing() && ! dryGain.isSmoothing() && wetGain.getTargetValue() == 0.0f;
}

void Chorus::process (juce::AudioBuffer<float>& block) noexcept
{
    const auto numChannels = juce::jmin (block.getNumChannels(), numRings);

    for (int start = 0; start < block.getNumSamples(); start += chunkLength)
    {
        const auto length = juce::jmin (chunkLength, block.getNumSamples() - start);

        if (isDry())
            keepUp (block, start, length, numChannels);
        else
            blend (block, start, length, numChannels);
    }
}

void Chorus::advancePhase (int length) noexcept
{
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    auto p = phase;

    for (int i = 0; i < length; ++i)
    {
        phases[i] = p;
        p += phaseIncrement;
        if (p >= twoPi) // the step is far below 2 pi: one turn back is enough
            p -= twoPi;
    }

    phase = p;
}

void Chorus::keepUp (juce::AudioBuffer<float>& block, int start, int length, int numChannels) noexcept
{
    // The output is the input as it stands (the framework's blend of the wet sound at 0 and the
    // dry at 1); the sweep, the depth's smoothing and the ring go on as if it had been heard.
    advancePhase (length);

    for (int i = 0; i < length && sweepDepth.isSmoothing(); ++i)
        sweepDepth.getNextValue();

    const auto first = juce::jmin (length, ringSize - writeIndex);
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* samples = block.getReadPointer (c, start);
        auto* line = ring.data() + (size_t) c * (size_t) ringSize;
        std::copy (samples, samples + first, line + writeIndex);
        std::copy (samples + first, samples + length, line);
    }

    writeIndex = (writeIndex + length) & ringMask;
}

void Chorus::blend (juce::AudioBuffer<float>& block, int start, int length, int numChannels) noexcept
{
    advancePhase (length);

    // The smoothed values of each sample, taken one a sample as the framework takes them.
    const std::pair<juce::SmoothedValue<float>*, float*> smoothing[] { { &sweepDepth, sweepDepths }, { &wetGain, wetGains },
                                                                       { &dryGain, dryGains } };
    for (auto [smoothed, values] : smoothing)
    {
        if (smoothed->isSmoothing())
            for (int i = 0; i < length; ++i)
                values[i] = smoothed->getNextValue();
        else
            std::fill (values, values + length, smoothed->getTargetValue());
    }

    // The delay of each sample, worked out as the framework does: the sine of the phase less pi,
    // rounded to a float, times the smoothed depth, as milliseconds and then as samples rounded to
    // a float, split into whole samples and the fraction between them. (The framework's floor of
    // 1 ms is never reached: at full depth the delay goes down to 2 ms.)
    for (int i = 0; i < length; ++i)
    {
        const auto sweep = (float) sine ((double) (phases[i] - juce::MathConstants<float>::pi)) * sweepDepths[i];
        const auto delayMs = sweepMs * sweep + centreDelayMs;
        const auto delay = (float) (delayMs * sampleRate / 1000.0);
        wholeDelays[i] = (int) delay;
        fractions[i] = delay - (float) wholeDelays[i];
    }

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = block.getWritePointer (c, start);
        auto* line = ring.data() + (size_t) c * (size_t) ringSize;
        auto index = writeIndex;

        for (int i = 0; i < length; ++i)
        {
            const auto dry = samples[i];
            line[index] = dry;

            const auto newer = line[(index - wholeDelays[i]) & ringMask];
            const auto older = line[(index - wholeDelays[i] - 1) & ringMask];
            const auto wet = newer + fractions[i] * (older - newer);

            samples[i] = wet * wetGains[i] + dry * dryGains[i];
            index = (index + 1) & ringMask;
        }
    }

    writeIndex = (writeIndex + length) & ringMask;
}
