#pragma once

#include "effects/FloatRing.h"

#include <rubberband/RubberBandStretcher.h>

#include <array>
#include <memory>
#include <vector>

// Rubber Band's real-time stretcher used as a pitch shifter at a time ratio of 1, turned into a
// block-in, block-out process with a fixed delay: every input sample comes out shifted exactly
// `latency` samples later, whatever the pitch and however the host slices its blocks.
//
// The stretcher is fed in chunks of a fixed size, so its output does not depend on the host's
// block size, and its start is padded and trimmed as the library asks, so that its output lines up
// with its input. Should the stretcher ever fall behind, the missing samples are silent and later
// ones are dropped, so the timeline never moves.
//
// All buffers are allocated by the constructor; process allocates nothing.
class FastRubberBandPitchShifter
{
public:
    // Throws std::invalid_argument for a sample rate outside 1..384000 Hz, a pitch scale that is
    // not a positive finite number up to 8 or a negative latency, and std::runtime_error when the
    // stretcher cannot be made.
    FastRubberBandPitchShifter (juce::uint32 sampleRate, float pitchScale, int latency);

    // Shifts numSamples samples of the two input channels into the two output channels. A null
    // input reads silence; a null output is skipped. Never throws.
    void process (const float* const* inputChannels, float* const* outputChannels, int numSamples) noexcept;

    // The smallest delay that the stretcher keeps up with at this rate for every pitch from one
    // octave down to one octave up.
    static int measureLatency (juce::uint32 sampleRate);

    // The option set used at a sample rate.
    static RubberBand::RubberBandStretcher::Options optionsFor (juce::uint32 sampleRate) noexcept;

    juce::uint32 getSampleRate() const noexcept { return sampleRate; }
    float getPitchScale() const noexcept { return pitchScale; }
    int getLatency() const noexcept { return latency; }
    RubberBand::RubberBandStretcher::Options getOptions() const noexcept { return options; }

    // Output samples that were not ready in time (silent in the output); 0 in normal use.
    juce::int64 getLateSamples() const noexcept { return lateSamples; }

private:
    static constexpr size_t channels = 2;

    void feed (const float* const* input, int offset, int numSamples) noexcept;
    void processChunk() noexcept;
    void collect() noexcept;
    void deliver (float* const* output, int offset, int numSamples) noexcept;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::array<std::unique_ptr<FloatRing>, channels> outputRings;
    std::array<std::vector<float>, channels> chunk, retrieved;

    juce::uint32 sampleRate = 0;
    float pitchScale = 1.0f;
    int latency = 0;
    RubberBand::RubberBandStretcher::Options options = 0;

    size_t chunkSize = 0;
    size_t staged = 0;        // input samples waiting in `chunk`
    size_t toTrim = 0;        // stretcher output still to drop to line it up with the input
    juce::int64 retrievedCount = 0; // everything the stretcher has put out
    juce::int64 lateSamples = 0;
    juce::int64 owed = 0;     // samples delivered as silence whose real values are still to drop
};
