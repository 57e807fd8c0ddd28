#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "processor/Parallel.h"
#include "processor/SampleBinary.h"
#include "processor/SampleRestore.h"
#include "processor/SequencerState.h"

namespace
{
    // How often the message thread delivers trigger messages, mirrors the trigger count and frees
    // the buffers the audio thread has given up.
    constexpr int housekeepingIntervalMs = 10;
}

TessalineAudioProcessor::TessalineAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", Parameters::createParameterLayout()),
      engine (parameters, samples, sequencer, triggers)
{
    SequencerState::findOrCreate (parameters.state);

    // Listening on the root follows the pattern through edits and through a replaced state tree.
    parameters.state.addListener (this);
    refreshPattern();

    startTimer (housekeepingIntervalMs);
}

TessalineAudioProcessor::~TessalineAudioProcessor()
{
    stopTimer();
    parameters.state.removeListener (this);
}

//==============================================================================
bool TessalineAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void TessalineAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, getTotalNumOutputChannels(), maximumExpectedSamplesPerBlock);

    // Hosts delay everything else by the same amount, so notes land on their beat.
    setLatencySamples (engine.getLatencySamples());
}

void TessalineAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    // JUCE's VST3 wrapper hands over channels of its own, sized for the block size the host
    // announced. A host that sends a longer block gets the announced part rendered and nothing is
    // written past the wrapper's memory; other callers' longer blocks are rendered in full.
    const auto announced = getBlockSize();
    if (wrapperType == wrapperType_VST3 && announced > 0 && buffer.getNumSamples() > announced)
    {
        juce::AudioBuffer<float> writable (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), announced);
        engine.process (writable, midi);
        return;
    }

    engine.process (buffer, midi);
}

juce::AudioProcessorEditor* TessalineAudioProcessor::createEditor()
{
    return new TessalineAudioProcessorEditor (*this, parameters);
}

//==============================================================================
void TessalineAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);

    // The copy carries the parameters' latest values; its strings share the tree's text.
    const auto tree = parameters.copyState();
    std::vector<ProjectState::Attribute> attributes;

    for (int v = 0; v < Parameters::numVariations; ++v)
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
            if (const auto key = SlotRecords::binaryKey (v, s); tree.hasProperty (key))
                if (const auto* audio = samples.slot (v, s).latest())
                    attributes.push_back ({ key, audio, nullptr, {}, {}, false });

    if (! mainSampleData.isEmpty())
        attributes.push_back ({ mainSampleBinary, nullptr, &mainSampleData });

    // The trigger count as the audio thread has it now, not as last mirrored into the tree.
    const auto counter = engine.playbackCounter.load();
    if (counter != 0 || tree.hasProperty (variationPlaybackIndex))
        attributes.push_back ({ variationPlaybackIndex, nullptr, nullptr, juce::String (counter) });

    ProjectState::write (tree, attributes, destData);
}

void TessalineAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto state = ProjectState::read (data, (size_t) juce::jmax (0, sizeInBytes), SampleRestore::sampleKeys());
    if (! state || ! state->tree.getType().toString().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    // Every sample is decoded, all in parallel, before anything changes.
    constexpr int numSlots = Parameters::numVariations * Parameters::slotsPerVariation;
    std::array<SampleRestore::Sample, numSlots + 1> restored;
    runInParallel ((int) restored.size(), [&] (int i)
    {
        restored[(size_t) i] = i == numSlots ? SampleRestore::main (*state)
                                             : SampleRestore::slot (*state, i / Parameters::slotsPerVariation, i % Parameters::slotsPerVariation);
    });

    // The records of slots reloaded from their files describe the files; a damaged sample loses
    // its records.
    auto& tree = state->tree;
    std::vector<ProjectState::DamagedSample> damaged;

    for (int i = 0; i < numSlots; ++i)
    {
        const auto v = i / Parameters::slotsPerVariation, s = i % Parameters::slotsPerVariation;
        const auto& slot = restored[(size_t) i];

        if (slot.problem.isNotEmpty())
        {
            SlotRecords::remove (tree, v, s);
            damaged.push_back ({ v, s, slot.problem });
        }
        else if (slot.file != juce::File())
        {
            SlotRecords::write (tree, v, s, slot.file, *slot.audio);
        }
    }

    auto& main = restored[numSlots];
    if (main.problem.isNotEmpty())
    {
        for (const auto& key : { mainSampleBinary, SlotRecords::mainSampleNumCh, SlotRecords::mainSampleNumSamples,
                                 SlotRecords::mainSampleRate, SlotRecords::mainSampleLoaded })
            tree.removeProperty (key, nullptr);
        damaged.push_back ({ -1, -1, main.problem });
    }

    const juce::ScopedLock lock (stateLock);

    // A state without a main sample keeps the current one, and the tree goes on describing it, so
    // that the next save carries its audio with the counts that read it.
    if (! main.present && ! mainSampleData.isEmpty())
        if (const auto* current = samples.main().latest())
        {
            tree.setProperty (SlotRecords::mainSampleNumCh, current->getNumChannels(), nullptr);
            tree.setProperty (SlotRecords::mainSampleNumSamples, current->getNumSamples(), nullptr);
            tree.setProperty (SlotRecords::mainSampleRate, current->sampleRate, nullptr);
            tree.setProperty (SlotRecords::mainSampleLoaded, true, nullptr);
        }

    parameters.replaceState (tree);
    SequencerState::findOrCreate (parameters.state);

    if (parameters.state.hasProperty (variationPlaybackIndex))
    {
        mirroredCounter = (int) parameters.state[variationPlaybackIndex];
        engine.playbackCounter = mirroredCounter;
    }

    if (main.present)
    {
        samples.main().publish (main.audio != nullptr ? std::move (main.audio) : std::make_unique<SampleSlots::Sample>());
        mainSampleData = main.problem.isEmpty() ? std::move (main.binary) : juce::MemoryBlock();

        // An open editor shows the restored sample; the message thread delivers it (the host may
        // restore on another thread).
        mainSampleRestored = true;
    }

    bool slotsChanged = false;
    for (int i = 0; i < numSlots; ++i)
        if (auto& slot = restored[(size_t) i]; slot.present)
        {
            samples.slot (i / Parameters::slotsPerVariation, i % Parameters::slotsPerVariation)
                .publish (slot.audio != nullptr ? std::move (slot.audio) : std::make_unique<SampleSlots::Sample>());
            slotsChanged = true;
        }

    if (slotsChanged)
        engine.requestStartOffsetsCleared();

    damagedSamples = std::move (damaged);
    sequencer.requestStep (0);
}

juce::MemoryBlock TessalineAudioProcessor::getMainSampleData() const
{
    const juce::ScopedLock lock (stateLock);
    return mainSampleData;
}

std::vector<ProjectState::DamagedSample> TessalineAudioProcessor::getDamagedSamples() const
{
    const juce::ScopedLock lock (stateLock);
    return damagedSamples;
}

//==============================================================================
void TessalineAudioProcessor::loadVariationFile (int variation, int slot, const juce::File& file)
{
    if (juce::isPositiveAndBelow (variation, Parameters::numVariations) && juce::isPositiveAndBelow (slot, Parameters::slotsPerVariation))
        takeSlotFromFile (variation, slot, file);
}

bool TessalineAudioProcessor::takeSlotFromFile (int variation, int slot, const juce::File& file)
{
    auto audio = SampleSlots::decodeFile (file);
    if (audio == nullptr)
        return false;

    const juce::ScopedLock lock (stateLock);
    engine.requestStartOffsetsCleared();
    const auto& taken = *audio;
    samples.slot (variation, slot).publish (std::move (audio));
    SlotRecords::write (parameters.state, variation, slot, file, taken);
    return true;
}

void TessalineAudioProcessor::clearVariationFile (int variation, int slot)
{
    if (! juce::isPositiveAndBelow (variation, Parameters::numVariations) || ! juce::isPositiveAndBelow (slot, Parameters::slotsPerVariation))
        return;

    const juce::ScopedLock lock (stateLock);
    samples.slot (variation, slot).publish (std::make_unique<SampleSlots::Sample>());

    SlotRecords::remove (parameters.state, variation, slot);
}

void TessalineAudioProcessor::loadMainSampleFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    auto audio = SampleSlots::decodeFile (file);
    const juce::ScopedLock lock (stateLock);

    if (audio != nullptr)
    {
        auto binary = SampleBinary::encode (*audio);
        const auto numChannels = audio->getNumChannels();
        const auto numSamples = audio->getNumSamples();
        const auto sampleRate = audio->sampleRate;

        samples.main().publish (std::move (audio));
        parameters.state.setProperty (SlotRecords::mainSampleNumCh, numChannels, nullptr);
        parameters.state.setProperty (SlotRecords::mainSampleNumSamples, numSamples, nullptr);
        parameters.state.setProperty (SlotRecords::mainSampleRate, sampleRate, nullptr);
        mainSampleData = std::move (binary);
    }

    parameters.state.setProperty (SlotRecords::mainSampleLoaded, true, nullptr);
}

void TessalineAudioProcessor::rewind()
{
    const juce::ScopedLock lock (stateLock);
    engine.requestRewind();
    sequencer.requestStep (-1);
    engine.playbackCounter = 0;
    mirroredCounter = 0;
    parameters.state.setProperty (variationPlaybackIndex, 0, nullptr);
}

//==============================================================================
void TessalineAudioProcessor::timerCallback()
{
    if (mainSampleRestored.exchange (false))
        if (auto* editor = dynamic_cast<TessalineAudioProcessorEditor*> (getActiveEditor()))
            editor->showMainSample();

    deliverTriggers();
    mirrorPlaybackCounter();
    samples.freeRetired();
}

void TessalineAudioProcessor::deliverTriggers()
{
    // Without an open editor the messages are dropped.
    auto* editor = dynamic_cast<TessalineAudioProcessorEditor*> (getActiveEditor());

    triggers.drain ([editor] (const TriggerMessage& message)
    {
        if (editor != nullptr)
            editor->displayPlayback (message.step, message.variation);
    });
}

void TessalineAudioProcessor::mirrorPlaybackCounter()
{
    // A save or restore running on another thread has the tree: try again at the next tick.
    const juce::ScopedTryLock lock (stateLock);
    const auto counter = engine.playbackCounter.load();
    if (! lock.isLocked() || counter == mirroredCounter)
        return;

    mirroredCounter = counter;
    parameters.state.setProperty (variationPlaybackIndex, counter, nullptr);
}

//==============================================================================
void TessalineAudioProcessor::refreshPattern()
{
    sequencer.readPattern (parameters.state.getChildWithName (SequencerState::type));
}

bool TessalineAudioProcessor::isPartOfPattern (const juce::ValueTree& tree)
{
    return tree.hasType (SequencerState::type) || tree.getParent().hasType (SequencerState::type);
}

void TessalineAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (isPartOfPattern (tree))
        refreshPattern();
}

void TessalineAudioProcessor::childrenChanged (const juce::ValueTree& parent)
{
    // A pattern added, removed or moved at the root, or pads added, removed or moved in it.
    if (parent == parameters.state || isPartOfPattern (parent))
        refreshPattern();
}

void TessalineAudioProcessor::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) { childrenChanged (parent); }
void TessalineAudioProcessor::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) { childrenChanged (parent); }
void TessalineAudioProcessor::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) { childrenChanged (parent); }

void TessalineAudioProcessor::valueTreeRedirected (juce::ValueTree&)
{
    refreshPattern();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessalineAudioProcessor();
}
