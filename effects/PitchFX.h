#pragma once

#include "effects/FastRubberBandPitchShifter.h"
#include "processor/Handover.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The first stage of a rack: shifts the sound by -12 to +12 semitones and blends the shifted
// signal with the unshifted one. Both come out the same fixed latency after the input, so they
// blend without combing.
//
// Shifters are built off the audio thread (see ShifterBuilder) for the pitch the stage asks for
// and handed over ready to run; the audio thread never builds or frees one. While the shifter for
// a new pitch is on its way, the shifted part is silent.
class PitchFX
{
public:
    // Builds the shifter for the current semitones at once. Call while audio is stopped.
    void prepare (const juce::dsp::ProcessSpec& spec, int latency);

    // Asks for a fresh shifter, so that nothing the current one holds sounds again.
    void restart() noexcept;

    // Blends the block (the input delayed by the latency) with `source` (the same input, not yet
    // delayed) shifted by the current semitones, at `mix`.
    void process (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& source) noexcept;

    // The shifter the audio thread uses now; null while one is on its way, at an unsupported rate,
    // or when building failed.
    const FastRubberBandPitchShifter* getShifter() const noexcept;

    //==============================================================================
    // The building side, on the builder's thread: builds a shifter when the stage asks for one it
    // does not have (returning true), and frees the ones it gave up.
    bool buildIfWanted();
    void freeRetired() { shifters.freeRetired(); }

    // Set by the rack on the audio thread.
    float semitones = 0.0f;
    float mix = 0.0f;

private:
    struct Build
    {
        std::unique_ptr<FastRubberBandPitchShifter> shifter; // null when building failed
        float semitones;
        juce::uint32 generation;
    };

    static std::unique_ptr<Build> build (float semitones, juce::uint32 generation, double sampleRate, int latency);
    bool isCurrent (const Build* candidate) const noexcept;

    Handover<Build> shifters;
    juce::AudioBuffer<float> wetBuffer;
    double sampleRate = 44100.0;
    int latency = 0;
    bool supportedRate = false;

    // What the audio thread wants, for the builder; a generation is one run of a shifter, so a
    // restart at the same pitch still gets a fresh one.
    juce::uint32 generation = 0;
    std::atomic<float> wantedSemitones { 0.0f };
    std::atomic<juce::uint32> wantedGeneration { 0 };
};
