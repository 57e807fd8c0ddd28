#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

// Measures of rendered audio shared by the unit and bundle tests.
namespace AudioMeasures
{
    // Whether two renders hold the same channels, lengths and bits.
    inline bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // Where the energy of channel 0 lies, on average, in samples; -1 for silence.
    inline double energyCentre (const juce::AudioBuffer<float>& audio)
    {
        double weighted = 0.0, total = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto e = (double) audio.getSample (0, i) * audio.getSample (0, i);
            weighted += e * i;
            total += e;
        }
        return total > 0.0 ? weighted / total : -1.0;
    }

    // How a sine of `amplitude` at `cyclesPerSample` came out in samples [start, end) of one
    // channel: the level of the sine found there (amplitude and phase fitted by least squares),
    // and the level of everything else (what is left once that sine is taken away: images,
    // aliases, noise), both in dB relative to the sine that went in.
    struct ToneLevels
    {
        double wantedDb, restDb;
    };

    inline ToneLevels toneLevels (const float* samples, int start, int end, double cyclesPerSample, double amplitude)
    {
        double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
        for (int i = start; i < end; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * cyclesPerSample * i;
            const auto s = std::sin (phase), c = std::cos (phase);
            ss += s * s;
            cc += c * c;
            sc += s * c;
            ys += samples[i] * s;
            yc += samples[i] * c;
        }

        const auto determinant = ss * cc - sc * sc;
        const auto a = (ys * cc - yc * sc) / determinant, b = (yc * ss - ys * sc) / determinant;

        double rest = 0.0;
        for (int i = start; i < end; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * cyclesPerSample * i;
            const auto e = samples[i] - (a * std::sin (phase) + b * std::cos (phase));
            rest += e * e;
        }

        const auto inputPower = amplitude * amplitude / 2.0;
        return { 20.0 * std::log10 (std::sqrt (a * a + b * b) / amplitude + 1.0e-30),
                 10.0 * std::log10 (rest / (end - start) / inputPower + 1.0e-30) };
    }

    // The level of everything in samples [start, end) of one channel, in dB relative to a sine of
    // `amplitude`.
    inline double levelDb (const float* samples, int start, int end, double amplitude)
    {
        double power = 0.0;
        for (int i = start; i < end; ++i)
            power += (double) samples[i] * samples[i];
        return 10.0 * std::log10 (power / (end - start) / (amplitude * amplitude / 2.0) + 1.0e-30);
    }
}
