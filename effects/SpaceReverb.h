#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The framework's reverb (juce::Reverb: FreeVerb's eight combs and four all-passes per channel,
// its tunings, gains, smoothing and denormal guard), computed the same way, operation for
// operation, so that it gives the same samples. Only the bookkeeping differs: each delay ring
// wraps its index by comparison where the framework's divides, twenty-four times a sample, which
// at high rates was most of the reverb's cost.
class SpaceReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    SpaceReverb();

    // Sizes the rings for the rate and clears them. Allocates: never on the audio thread.
    void setSampleRate (double sampleRate);

    void setParameters (const Parameters& newParameters) noexcept;
    const Parameters& getParameters() const noexcept { return parameters; }

    // Silences the rings and the combs' filter memories; the gains keep smoothing where they are.
    void reset() noexcept;

    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4, numChannels = 2;

    // A ring of `size` samples read and written at one index.
    struct Ring
    {
        void setSize (int newSize);
        void clear() noexcept { std::fill (samples.begin(), samples.end(), 0.0f); }

        float& current() noexcept { return samples[(size_t) index]; }
        void advance() noexcept
        {
            if (++index == size)
                index = 0;
        }

        std::vector<float> samples;
        int size = 0, index = 0;
    };

    struct Comb
    {
        float process (float input, float damp, float feedbackLevel) noexcept;

        Ring ring;
        float last = 0.0f;
    };

    struct AllPass
    {
        float process (float input) noexcept;

        Ring ring;
    };

    Parameters parameters;
    float gain = 0.015f;

    Comb combs[numChannels][numCombs];
    AllPass allPasses[numChannels][numAllPasses];

    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
