#pragma once

#include "model/Parameters.h"
#include "model/SampleSlots.h"
#include "processor/PlaybackEngine.h"
#include "processor/SampleLoader.h"
#include "processor/SampleStatus.h"
#include "processor/StepCursor.h"
#include "realtime/TriggerQueue.h"
#include "state/ProjectState.h"

#include <juce_audio_processors/juce_audio_processors.h>

class TessalineAudioProcessor : public juce::AudioProcessor,
                                private SampleLoader::Project,
                                private juce::ValueTree::Listener,
                                private juce::Timer
{
public:
    // The two plug-ins built from this code: "Tessaline", one stereo output that every host treats
    // alike, and "Tessaline Multi-Out", which also offers each variation an output of its own.
    enum class Outputs { stereo, multi };

    explicit TessalineAudioProcessor (Outputs outputs = Outputs::stereo);
    ~TessalineAudioProcessor() override;

    //==============================================================================
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts and Steinberg's validator refuse a program without a name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // Project operations. The processor owns the project; the editor asks for these and follows
    // what happens through `sampleStatus` and `takeTriggers`. All on the message thread.

    // Decode at once. A file that is missing or cannot be decoded changes nothing; why it failed is
    // reported in `sampleStatus`.
    void loadVariationFile (int variation, int slot, const juce::File& file);
    void clearVariationFile (int variation, int slot);
    void loadMainSampleFile (const juce::File& file);

    // Decode on a background thread, showing the slot as loading, and hand the result over on the
    // message thread. A newer request, a clear or a restore of the same slot wins over an older
    // request; a file that fails is reported in `sampleStatus` and changes nothing.
    void requestVariationFile (int variation, int slot, const juce::File& file);
    void requestMainSampleFile (const juce::File& file);

    // Fills the variation slots in order (variation 1 slots 1 to 3, then variation 2, ...) from the
    // files of a kit drop (model/KitFiles.h), decoded on a background thread and skipping what
    // cannot be decoded, up to one file per slot; the slots after the kit keep what they hold.
    // The slots it may fill show as loading meanwhile; what it left out is reported in
    // `sampleStatus`. A later request or clear of a slot wins over the kit there.
    void requestKit (const juce::StringArray& paths);

    // Requests still being decoded or waiting to be handed over.
    int getNumLoadsPending() const;

    // The variation clipboard holds a variation's slots (their audio, so that pasting needs none of
    // the files) and volumes. Paste replaces all three slots of the target.
    void copyVariation (int variation);
    bool canPasteVariation() const noexcept { return clipboard.valid; }
    void pasteVariation (int variation);
    void clearVariation (int variation);

    // Sends playback back to the start: every slot stops, the main voice is released at the end of
    // the next block, the trigger count restarts from 0 and the next note plays the first enabled step.
    void rewind();

    // Hands every trigger posted since the last call to `show`, oldest first, except those that a
    // later rewind overtook.
    template <typename Handler>
    void takeTriggers (Handler&& show)
    {
        const auto rewinds = engine.getRewindsRequested();
        triggers.drain ([&show, rewinds] (const TriggerMessage& message)
        {
            if (message.rewinds == rewinds)
                show (message);
        });
    }

    // Marks a slot (or, with variation SampleStatus::mainSample, the main sample) as failed, with a
    // message saying why: for a restore that could not bring a sample back. Any thread.
    void reportSlotProblem (int variation, int slot, const juce::String& message);

    // The main sample's audio in its stored form, empty before a main sample was loaded.
    juce::MemoryBlock getMainSampleData() const;

    // The samples that the last restore left empty because their records in the state were
    // damaged, and why; everything else in that state was restored.
    std::vector<ProjectState::DamagedSample> getDamagedSamples() const;

    // What each slot and the main sample hold, and how many projects were restored; broadcasts
    // every change to the message thread.
    SampleStatus sampleStatus;

    // The type of the state tree's root, and of a saved state's root element.
    static inline const juce::Identifier stateType { "Parameters" };
    static inline const juce::Identifier variationPlaybackIndex { "variationPlaybackIndex" };
    static inline const juce::Identifier mainSampleBinary { SlotRecords::mainSampleBinary };

    juce::AudioProcessorValueTreeState parameters;
    SampleSlots samples;
    StepCursor sequencer;

private:
    const Outputs outputs;
    TriggerQueue triggers;

public:
    PlaybackEngine engine;

private:
    // The main output and, for the multi-output plug-in, an output of each variation's own that
    // hosts may enable.
    static BusesProperties outputBusesProperties (Outputs outputs);

    void saveState (juce::MemoryBlock& destData);
    void restoreState (const void* data, int sizeInBytes);

    bool holdsSample (int variation, int slot) const override;
    void takeSample (SampleLoader::Decoded& decoded) override;

    void refreshPattern();
    void mirrorPlaybackCounter();

    void timerCallback() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    static bool isPartOfPattern (const juce::ValueTree& tree);
    void childrenChanged (const juce::ValueTree& parent);

    // Whether the last prepare failed: the engine's buffers may then be smaller than the blocks it
    // was asked to prepare for, and it stays silent until a prepare succeeds. Read on the audio thread.
    std::atomic<bool> unprepared { false };

    // Serialises the writers of the state tree's sample records and of mainSampleData: the message
    // thread and a host saving or restoring on another thread. Never taken by the audio thread;
    // a host's thread takes the message manager's lock first, the message thread holds that anyway.
    juce::CriticalSection stateLock;
    juce::MemoryBlock mainSampleData;
    std::vector<ProjectState::DamagedSample> damagedSamples;
    int mirroredCounter = 0; // the trigger count last written to the state tree

    SampleLoader loader { *this, sampleStatus };

    // Message thread.
    struct Clipboard
    {
        bool valid = false;
        std::array<bool, Parameters::slotsPerVariation> hasSlot {};
        std::array<std::shared_ptr<const SampleSlots::Sample>, Parameters::slotsPerVariation> audio;
        std::array<juce::File, Parameters::slotsPerVariation> files;
        std::array<float, Parameters::slotsPerVariation> volumes {};
    } clipboard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessalineAudioProcessor)
};
