#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "processor/ProjectState.h"
#include "processor/SampleBinary.h"
#include "processor/SequencerState.h"

namespace
{
    // How often the message thread delivers trigger messages, mirrors the trigger count and frees
    // the buffers the audio thread has given up.
    constexpr int housekeepingIntervalMs = 20;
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
    // A decode cannot be interrupted; its result is dropped with the processor.
    loader.removeAllJobs (true, -1);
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
    const auto xml = parameters.copyState().createXml();

    if (! mainSampleData.isEmpty())
        xml->setAttribute (mainSampleBinary, SampleBinary::toBase64 (mainSampleData));

    // The trigger count as the audio thread has it now, not as last mirrored into the tree.
    const auto counter = engine.playbackCounter.load();
    if (counter != 0 || xml->hasAttribute (variationPlaybackIndex.toString()))
        xml->setAttribute (variationPlaybackIndex, counter);

    copyXmlToBinary (*xml, destData);
}

void TessalineAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = ProjectState::parse (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString())
        || ! ProjectState::hasValidSampleCounts (*xml))
        return;

    const auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid())
        return;

    const juce::ScopedLock lock (stateLock);

    // Loads still running were asked for in the project being replaced.
    for (auto& ticket : loadTickets)
        ++ticket;
    sampleStatus.beginRestore();

    parameters.replaceState (restored);
    SequencerState::findOrCreate (parameters.state);

    if (parameters.state.hasProperty (variationPlaybackIndex))
    {
        mirroredCounter = (int) parameters.state[variationPlaybackIndex];
        engine.playbackCounter = mirroredCounter;
    }

    restoreMainSample (*xml);

    for (int v = 0; v < Parameters::numVariations; ++v)
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
            restoreSlot (v, s);

    sequencer.requestStep (0);
    sampleStatus.finishRestore ([this] (int variation, int slot) { return holdsSample (variation, slot); });
}

bool TessalineAudioProcessor::holdsSample (int variation, int slot) const
{
    if (variation == SampleStatus::mainSample)
        return ! mainSampleData.isEmpty();

    const auto& state = parameters.state;
    return state.hasProperty (SlotRecords::binaryKey (variation, slot))
           || state[SlotRecords::filePathKey (variation, slot)].toString().isNotEmpty();
}

void TessalineAudioProcessor::restoreMainSample (const juce::XmlElement& xml)
{
    const auto text = xml.getStringAttribute (mainSampleBinary);
    if (text.isEmpty())
        return;

    auto binary = SampleBinary::fromBase64 (text);
    auto audio = SampleBinary::decode (binary.getData(), binary.getSize(),
                                       parameters.state[SlotRecords::mainSampleNumCh],
                                       parameters.state[SlotRecords::mainSampleNumSamples]);
    if (audio == nullptr)
        return;

    samples.main().publish (SampleSlots::Sample::adopt (std::move (*audio), parameters.state[SlotRecords::mainSampleRate]));
    mainSampleData = std::move (binary);
}

void TessalineAudioProcessor::restoreSlot (int variation, int slot)
{
    const auto& state = parameters.state;
    if (! state.hasProperty (SlotRecords::binaryKey (variation, slot)))
        return;

    // A file that is still there and decodes replaces the stored audio and rewrites the records;
    // otherwise the stored audio is used, so the file is decoded once at most.
    const auto path = state[SlotRecords::filePathKey (variation, slot)].toString();
    if (juce::File::isAbsolutePath (path) && takeSlotFromFile (variation, slot, juce::File (path)))
        return;

    const auto binary = SampleBinary::fromBase64 (state[SlotRecords::binaryKey (variation, slot)].toString());
    auto audio = SampleBinary::decode (binary.getData(), binary.getSize(),
                                       state[SlotRecords::numChannelsKey (variation, slot)],
                                       state[SlotRecords::numSamplesKey (variation, slot)]);
    if (audio == nullptr)
        return;

    engine.requestStartOffsetsCleared();
    samples.slot (variation, slot).publish (SampleSlots::Sample::adopt (std::move (*audio), state[SlotRecords::sampleRateKey (variation, slot)]));
}

juce::MemoryBlock TessalineAudioProcessor::getMainSampleData() const
{
    const juce::ScopedLock lock (stateLock);
    return mainSampleData;
}

//==============================================================================
std::atomic<int>& TessalineAudioProcessor::ticketOf (int variation, int slot)
{
    return loadTickets[variation == SampleStatus::mainSample ? loadTickets.size() - 1
                                                               : (size_t) (variation * Parameters::slotsPerVariation + slot)];
}

int TessalineAudioProcessor::newTicket (int variation, int slot)
{
    return ++ticketOf (variation, slot);
}

TessalineAudioProcessor::Decoded TessalineAudioProcessor::decodeFile (int variation, int slot, const juce::File& file)
{
    Decoded decoded;
    decoded.variation = variation;
    decoded.slot = slot;
    decoded.file = file;
    decoded.audio = SampleSlots::decodeFile (file, &decoded.error);
    if (decoded.audio == nullptr)
        return decoded;

    // The stored forms are built here too: for a long file they cost as much as decoding it.
    auto binary = SampleBinary::encode (*decoded.audio);
    if (variation == SampleStatus::mainSample)
    {
        decoded.binary = std::move (binary);
        return decoded;
    }

    decoded.records.set (SlotRecords::filePathKey (variation, slot), file.getFullPathName());
    decoded.records.set (SlotRecords::binaryKey (variation, slot), SampleBinary::toBase64 (binary));
    decoded.records.set (SlotRecords::numChannelsKey (variation, slot), decoded.audio->getNumChannels());
    decoded.records.set (SlotRecords::numSamplesKey (variation, slot), decoded.audio->getNumSamples());
    decoded.records.set (SlotRecords::sampleRateKey (variation, slot), decoded.audio->sampleRate);
    return decoded;
}

void TessalineAudioProcessor::takeDecoded (Decoded& decoded)
{
    const auto variation = decoded.variation, slot = decoded.slot;
    if (decoded.audio == nullptr)
    {
        // What the slot held before stays, and so does its look.
        const auto state = holdsSample (variation, slot) ? SampleStatus::State::loaded : SampleStatus::State::failed;
        sampleStatus.set (variation, slot, { state, decoded.error, decoded.file });
        return;
    }

    {
        const juce::ScopedLock lock (stateLock);
        auto& state = parameters.state;

        if (variation == SampleStatus::mainSample)
        {
            const auto numChannels = decoded.audio->getNumChannels();
            const auto numSamples = decoded.audio->getNumSamples();
            const auto sampleRate = decoded.audio->sampleRate;
            samples.main().publish (std::move (decoded.audio));
            state.setProperty (SlotRecords::mainSampleNumCh, numChannels, nullptr);
            state.setProperty (SlotRecords::mainSampleNumSamples, numSamples, nullptr);
            state.setProperty (SlotRecords::mainSampleRate, sampleRate, nullptr);
            mainSampleData = std::move (decoded.binary);
            state.setProperty (SlotRecords::mainSampleLoaded, true, nullptr);
        }
        else
        {
            engine.requestStartOffsetsCleared();
            samples.slot (variation, slot).publish (std::move (decoded.audio));
            for (const auto& record : decoded.records)
                state.setProperty (record.name, record.value, nullptr);
        }
    }

    sampleStatus.set (variation, slot, { SampleStatus::State::loaded, {}, decoded.file });
}

void TessalineAudioProcessor::loadVariationFile (int variation, int slot, const juce::File& file)
{
    if (juce::isPositiveAndBelow (variation, Parameters::numVariations) && juce::isPositiveAndBelow (slot, Parameters::slotsPerVariation))
        takeSlotFromFile (variation, slot, file);
}

bool TessalineAudioProcessor::takeSlotFromFile (int variation, int slot, const juce::File& file)
{
    newTicket (variation, slot);
    auto decoded = decodeFile (variation, slot, file);
    if (decoded.audio == nullptr)
        return false;

    takeDecoded (decoded);
    return true;
}

void TessalineAudioProcessor::clearVariationFile (int variation, int slot)
{
    if (! juce::isPositiveAndBelow (variation, Parameters::numVariations) || ! juce::isPositiveAndBelow (slot, Parameters::slotsPerVariation))
        return;

    newTicket (variation, slot);
    {
        const juce::ScopedLock lock (stateLock);
        samples.slot (variation, slot).publish (std::make_unique<SampleSlots::Sample>());

        auto& state = parameters.state;
        for (int i = state.getNumProperties(); --i >= 0;)
            if (const auto key = state.getPropertyName (i); SlotRecords::belongsToSlot (key, variation, slot))
                state.removeProperty (key, nullptr);
    }
    sampleStatus.set (variation, slot, {});
}

void TessalineAudioProcessor::loadMainSampleFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    newTicket (SampleStatus::mainSample, 0);
    auto decoded = decodeFile (SampleStatus::mainSample, 0, file);
    if (decoded.audio != nullptr)
    {
        takeDecoded (decoded);
        return;
    }

    const juce::ScopedLock lock (stateLock);
    parameters.state.setProperty (SlotRecords::mainSampleLoaded, true, nullptr);
}

//==============================================================================
void TessalineAudioProcessor::requestVariationFile (int variation, int slot, const juce::File& file)
{
    if (juce::isPositiveAndBelow (variation, Parameters::numVariations) && juce::isPositiveAndBelow (slot, Parameters::slotsPerVariation))
        startLoad (variation, slot, file, [variation, slot, file] { return decodeFile (variation, slot, file); });
}

void TessalineAudioProcessor::requestMainSampleFile (const juce::File& file)
{
    startLoad (SampleStatus::mainSample, 0, file, [file] { return decodeFile (SampleStatus::mainSample, 0, file); });
}

void TessalineAudioProcessor::startLoad (int variation, int slot, const juce::File& file, std::function<Decoded()> work)
{
    const auto ticket = newTicket (variation, slot);
    sampleStatus.set (variation, slot, { SampleStatus::State::loading, {}, file });

    loader.addJob ([this, ticket, work = std::move (work)]
    {
        auto decoded = work();
        decoded.ticket = ticket;
        const juce::ScopedLock lock (finishedLock);
        finishedLoads.push_back (std::move (decoded));
    });
}

int TessalineAudioProcessor::getNumLoadsPending() const
{
    const juce::ScopedLock lock (finishedLock);
    return loader.getNumJobs() + (int) finishedLoads.size();
}

void TessalineAudioProcessor::takeFinishedLoads()
{
    std::vector<Decoded> finished;
    {
        const juce::ScopedLock lock (finishedLock);
        std::swap (finished, finishedLoads);
    }

    for (auto& decoded : finished)
        if (decoded.ticket == ticketOf (decoded.variation, decoded.slot).load())
            takeDecoded (decoded);
}

void TessalineAudioProcessor::reportSlotProblem (int variation, int slot, const juce::String& message)
{
    sampleStatus.set (variation, slot, { SampleStatus::State::failed, message, {} });
}

//==============================================================================
TessalineAudioProcessor::Decoded TessalineAudioProcessor::decodeClipboardSlot (int variation, int slot, const juce::NamedValueSet& records)
{
    Decoded decoded;
    decoded.variation = variation;
    decoded.slot = slot;
    decoded.records = records;
    decoded.file = juce::File::createFileWithoutCheckingPath (records[SlotRecords::filePathKey (variation, slot)].toString());

    const auto binary = SampleBinary::fromBase64 (records[SlotRecords::binaryKey (variation, slot)].toString());
    if (auto audio = SampleBinary::decode (binary.getData(), binary.getSize(),
                                           records[SlotRecords::numChannelsKey (variation, slot)],
                                           records[SlotRecords::numSamplesKey (variation, slot)]))
        decoded.audio = SampleSlots::Sample::adopt (std::move (*audio), records[SlotRecords::sampleRateKey (variation, slot)]);
    else
        decoded.error = decoded.file.getFileName() + ": the copied audio could not be read";
    return decoded;
}

void TessalineAudioProcessor::copyVariation (int variation)
{
    if (! juce::isPositiveAndBelow (variation, Parameters::numVariations))
        return;

    const auto& state = parameters.state;
    clipboard.variation = variation;
    clipboard.valid = false;

    for (int s = 0; s < Parameters::slotsPerVariation; ++s)
    {
        auto& records = clipboard.records[(size_t) s];
        records.clear();
        for (int i = 0; i < state.getNumProperties(); ++i)
            if (const auto key = state.getPropertyName (i); SlotRecords::belongsToSlot (key, variation, s))
                records.set (key, state[key]);

        clipboard.hasSlot[(size_t) s] = holdsSample (variation, s);
        clipboard.valid = clipboard.valid || clipboard.hasSlot[(size_t) s];
        if (const auto* volume = parameters.getRawParameterValue (Parameters::slotVolumeId (variation, s)))
            clipboard.volumes[(size_t) s] = volume->load();
    }
}

void TessalineAudioProcessor::pasteVariation (int variation)
{
    if (! clipboard.valid || ! juce::isPositiveAndBelow (variation, Parameters::numVariations))
        return;

    for (int s = 0; s < Parameters::slotsPerVariation; ++s)
    {
        clearVariationFile (variation, s);
        if (! clipboard.hasSlot[(size_t) s])
            continue;

        juce::NamedValueSet records;
        for (const auto& record : clipboard.records[(size_t) s])
            records.set (SlotRecords::moveToSlot (record.name, clipboard.variation, s, variation, s), record.value);

        const auto file = juce::File::createFileWithoutCheckingPath (records[SlotRecords::filePathKey (variation, s)].toString());
        startLoad (variation, s, file, [variation, s, records] { return decodeClipboardSlot (variation, s, records); });

        if (auto* parameter = parameters.getParameter (Parameters::slotVolumeId (variation, s)))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (clipboard.volumes[(size_t) s]));
    }
}

void TessalineAudioProcessor::clearVariation (int variation)
{
    for (int s = 0; s < Parameters::slotsPerVariation; ++s)
        clearVariationFile (variation, s);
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
    takeFinishedLoads();
    mirrorPlaybackCounter();
    samples.freeRetired();

    // Without an open editor nobody shows the triggers.
    if (getActiveEditor() == nullptr)
        takeTriggers ([] (const TriggerMessage&) {});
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
