#pragma once

#include "state/ProjectState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// A Tessaline saved state into which samples are put the way the plug-in stores them: the audio
// itself, with its channel and frame counts, so that no file is needed to play it. It is read and
// written with the plug-in's own state code; the samples already in it are copied from the blob
// it was read from as they are.
class KitState
{
public:
    // Reads the plug-in's state blob; returns nothing (and says why) for anything else.
    static std::optional<KitState> fromBlob (juce::MemoryBlock blob, juce::String& error);

    // The audio with the rate it was recorded at (0 when unknown: it then plays frame for frame).
    void setMainSample (const juce::AudioBuffer<float>& audio, double sampleRate);

    // Variation and slot counted from 0. The plug-in reloads the slot from `path` when that file
    // exists; otherwise the stored audio plays, at `sampleRate`.
    void setSlot (int variation, int slot, const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& path);

    // The state with the samples put in; the blob it was read from when none were.
    juce::MemoryBlock toBlob() &&;

private:
    KitState (std::unique_ptr<juce::MemoryBlock> blob, ProjectState::ReadResult state);

    std::unique_ptr<juce::MemoryBlock> blob; // the state's bytes, which sampleTexts point into
    ProjectState::ReadResult state;
    std::map<juce::String, std::shared_ptr<const juce::AudioBuffer<float>>> samples;
};
