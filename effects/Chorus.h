#pragma once

#include <juce_dsp/juce_dsp.h>

// The framework's chorus (juce::dsp::Chorus) as a rack sets it up: a 12 ms delay swept by a
// 0.8 Hz sine over ± depth × 10 ms, no feedback, blended linearly with the dry input, its depth
// and mix smoothed over 50 ms. It follows the framework's arithmetic step for step (the sweep's
// single-precision phase, the smoothing, the delay in samples rounded to a float, the linear
// read between two samples), so that it sounds the same, and differs where the cost was: the
// sine comes from a short polynomial instead of a call through a std::function into std::sin,
// and the delay line is a plain ring wrapped by a mask instead of one that divides to wrap its
// indices and recomputes its delay for every sample of every channel. Where std::sin rounds the
// sine to the next float (about one sample in seventy), the delay may differ by a float's step:
// the output then moves by that step times the signal's slope, below -100 dB on most sounds and
// about -90 dB on noise at 192 kHz.
//
// Once the mix has settled at 0, the output is the input exactly, and the chorus only keeps
// its ring and sweep going as they would have gone, so that turning the mix up later sounds
// as if it had run all along. The output does not depend on where the blocks begin and end.
class Chorus
{
public:
    static constexpr float centreDelayMs = 12.0f;
    static constexpr float rateHz = 0.8f;

    // A new chorus sweeps at half depth and is dry, as a rack starts it.
    static constexpr float initialDepth = 0.5f;

    // Sizes the ring for the rate and channel count and clears it. Allocates: never on the audio
    // thread.
    void prepare (const juce::dsp::ProcessSpec& setup);

    // Clears the ring, starts the sweep again from its beginning and puts the depth and the mix at
    // their targets, without allocating.
    void reset() noexcept;

    // The sweep's depth, 0 to 1 (1 sweeps the delay by ± 10 ms).
    void setDepth (float newDepth) noexcept;

    // The share of the delayed sound in the output, 0 (dry) to 1.
    void setMix (float newMix) noexcept;

    // Runs the chorus over the block in place, on as many of its channels as it was prepared for.
    void process (juce::AudioBuffer<float>& block) noexcept;

private:
    // The samples handled at once: the sweep's delays are worked out for this many, then each
    // channel reads its ring at them.
    static constexpr int chunkLength = 256;

    // True once the mix has settled at 0.
    bool isDry() const noexcept;

    // Leaves a chunk of a dry chorus's block as it is, keeping the ring and the sweep going.
    void keepUp (juce::AudioBuffer<float>& block, int start, int length, int numChannels) noexcept;

    // Blends a chunk of the block with its swept delay.
    void blend (juce::AudioBuffer<float>& block, int start, int length, int numChannels) noexcept;

    // Advances the sweep over `length` samples, leaving its phase at each in `phases`.
    void advancePhase (int length) noexcept;

    // As in the framework: the sweep's sine, times the depth times a half, times 20 ms, is added
    // to the centre delay.
    static constexpr float depthScale = 0.5f, sweepMs = 20.0f;

    double sampleRate = 44100.0;
    float phaseIncrement = 0.0f;
    float phase = 0.0f;

    std::vector<float> ring; // one ring after another, one per channel
    int ringSize = 0, ringMask = 0, writeIndex = 0, numRings = 0;

    // The sweep's amplitude (the depth times a half) and the two sides of the blend, each smoothed
    // linearly over 50 ms.
    juce::SmoothedValue<float> sweepDepth { initialDepth * depthScale }, wetGain { 0.0f }, dryGain { 1.0f };

    // Scratch for one chunk.
    float phases[chunkLength] {};
    float sweepDepths[chunkLength] {};
    int wholeDelays[chunkLength] {};
    float fractions[chunkLength] {};
    float wetGains[chunkLength] {};
    float dryGains[chunkLength] {};
};
