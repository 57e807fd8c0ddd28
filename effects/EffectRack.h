#pragma once

#include "effects/Chorus.h"
#include "effects/EchoFX.h"
#include "effects/PitchFX.h"
#include "effects/SpaceFX.h"

#include <juce_audio_processors/juce_audio_processors.h>

// One sound's chain of five effects: pitch, echo, space, chorus and warmth, in that order, each
// working in place on the block the previous one left.
class EffectRack
{
public:
    // The raw values of one sound's ten effect parameters and its echo's sync switch and note,
    // looked up once.
    struct SoundParameters
    {
        SoundParameters (juce::AudioProcessorValueTreeState& parameters, int sound);

        std::atomic<float>* pitchAttribute;
        std::atomic<float>* pitchMix;
        std::atomic<float>* echoAttribute;
        std::atomic<float>* echoMix;
        std::atomic<float>* spaceAttribute;
        std::atomic<float>* spaceMix;
        std::atomic<float>* chorusAttribute;
        std::atomic<float>* chorusMix;
        std::atomic<float>* warmthAttribute;
        std::atomic<float>* warmthMix;
        std::atomic<float>* echoSync;
        std::atomic<float>* echoNote;
    };

    // Prepares every effect for the host's rate, block size and channel count.
    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // Clears every effect's state (delay lines, reverb, chorus), without allocating or freeing. A
    // rack that has not processed since it was last cleared has nothing to clear. The pitch
    // stage's copies hold no state of a note and stay.
    void reset() noexcept;

    // Reads the sound's parameters and applies them; called once per processed block, before the
    // variation's slots are blended with their shifted copies (the pitch stage, see PitchFX). An
    // echo that follows the song takes its time from the host's tempo (beats per minute), or its
    // own time when the host reports none (0).
    void updateFromTree (const SoundParameters& sound, double hostTempo = 0.0) noexcept;

    // Runs the stages after the pitch stage over the block, in place.
    void process (juce::AudioBuffer<float>& block) noexcept;

    // How many samples of silence the rack may put out, with its current settings, before what it
    // still holds comes out.
    int getTailSamples() const noexcept;

    PitchFX pitch;
    EchoFX echo;
    SpaceFX space;
    Chorus chorus;
    float warmthDrive = 1.0f;
    float warmthMix = 0.0f;
    float chorusMix = 0.0f;
    juce::dsp::ProcessSpec spec { 0.0, 0, 0 };

private:
    void setUpChorus();

    bool holdsSound = false; // processed since it was last prepared or cleared
};
