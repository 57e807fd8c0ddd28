#pragma once

#include "model/SampleSlots.h"
#include "state/ProjectState.h"

#include <juce_audio_formats/juce_audio_formats.h>

// The samples of a state being restored, each decoded on its own (so all can be decoded in
// parallel) before the processor takes any of them.
namespace SampleRestore
{
    struct Sample
    {
        bool present = false;               // the state has a record of it
        std::unique_ptr<SampleSlots::Sample> audio; // null when the record is damaged
        juce::File file;                    // the file it was decoded from, when that still exists
        juce::MemoryBlock binary;           // the main sample's binary
        juce::String problem;               // why a damaged record cannot be used
    };

    // The root attributes that hold sample texts.
    const juce::Array<juce::Identifier>& sampleKeys();

    // A slot comes from its file when the recorded path names one that still decodes, otherwise
    // from the audio stored in its record.
    Sample slot (const ProjectState::ReadResult& state, int variation, int slot);

    // The main sample comes from the audio stored in the state; a state without it, or with an
    // empty one, has none.
    Sample main (const ProjectState::ReadResult& state);
}
