#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <rubberband/RubberBandStretcher.h>

#include <functional>

// Rubber Band's offline stretcher used as a pitch shifter at a time ratio of 1: it shifts a whole
// sound at once, ahead of time, into a copy of the same length whose every sample lines up with
// the input's, so that the two can be blended sample for sample with no delay.
//
// The library studies the whole sound before shifting it and pads and trims its start itself. A
// stereo sound's two channels are shifted side by side, on the process's work pool, to the
// samples a stereo stretcher gives; the same input always gives the same copy.
class FastRubberBandPitchShifter
{
public:
    // Throws std::invalid_argument for a sample rate outside 1..384000 Hz or a pitch scale that is
    // not a positive finite number up to 8.
    FastRubberBandPitchShifter (juce::uint32 sampleRate, float pitchScale);

    // Shifts the first two channels of `input` (one for a mono sound) into `output`, which is
    // resized to those channels and the input's length; a pitch scale of 1 copies them as they are.
    // `keepGoing` is asked between pieces of work, on one thread at a time; when it says no, the
    // shift stops and returns false. Throws std::runtime_error when the
    // stretcher cannot be made, std::bad_alloc when memory runs out.
    bool process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                  const std::function<bool()>& keepGoing = {}) const;

    // The option set used at a sample rate.
    static RubberBand::RubberBandStretcher::Options optionsFor (juce::uint32 sampleRate) noexcept;

    juce::uint32 getSampleRate() const noexcept { return sampleRate; }
    float getPitchScale() const noexcept { return pitchScale; }
    RubberBand::RubberBandStretcher::Options getOptions() const noexcept { return optionsFor (sampleRate); }

private:
    // One channel through a mono stretcher that studies `studied` and shifts `channel` into
    // `shifted`, all `length` samples long; false when `wanted` said no.
    bool shiftChannel (const float* studied, const float* channel, float* shifted, size_t length,
                       const std::function<bool()>& wanted) const;

    juce::uint32 sampleRate = 0;
    float pitchScale = 1.0f;
};
