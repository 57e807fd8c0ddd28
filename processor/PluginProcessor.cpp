#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "model/SequencerState.h"
#include "model/WorkPool.h"
#include "processor/Guarded.h"
#include "state/Parallel.h"
#include "state/SampleRestore.h"

namespace
{
    // How often the message thread takes in decoded files, mirrors the trigger count and frees the
    // buffers the audio thread has given up.
    constexpr int housekeepingIntervalMs = 20;

    // A state this large holds samples' audio: what the C library keeps of freed memory is worth
    // giving back before it is decoded.
    constexpr int largeState = 1 << 24;

    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }
}

TessalineAudioProcessor::TessalineAudioProcessor (Outputs outputsToOffer)
    : AudioProcessor (outputBusesProperties (outputsToOffer)),
      parameters (*this, nullptr, stateType, Parameters::createParameterLayout()),
      outputs (outputsToOffer),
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

juce::AudioProcessor::BusesProperties TessalineAudioProcessor::outputBusesProperties (Outputs outputs)
{
    auto buses = BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    if (outputs == Outputs::stereo)
        return buses;

    for (int v = 0; v < Parameters::numVariations; ++v)
        buses = buses.withOutput ("Variation " + juce::String (v + 1), juce::AudioChannelSet::stereo(), false);
    return buses;
}

const juce::String TessalineAudioProcessor::getName() const
{
    return outputs == Outputs::multi ? "Tessaline Multi-Out" : "Tessaline";
}

//==============================================================================
bool TessalineAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty() || ! isMonoOrStereo (layouts.getMainOutputChannelSet()))
        return false;

    for (int bus = 1; bus < layouts.outputBuses.size(); ++bus)
        if (const auto& set = layouts.outputBuses.getReference (bus); ! set.isDisabled() && ! isMonoOrStereo (set))
            return false;

    return layouts.outputBuses.size() <= getBusCount (false);
}

void TessalineAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The host enables or disables outputs only while the processor is inactive.
    std::array<PlaybackEngine::VariationOutput, Parameters::numVariations> variationOutputs {};
    for (int v = 0; v < Parameters::numVariations; ++v)
        if (const auto* bus = getBus (false, 1 + v); bus != nullptr && bus->isEnabled())
            variationOutputs[(size_t) v] = { getChannelIndexInProcessBlockBuffer (false, 1 + v, 0), bus->getNumberOfChannels() };

    // An engine that could not be prepared stays silent until it is prepared again.
    unprepared = true;
    unprepared = ! Guarded::run ("preparing to play", [&]
    {
        engine.setVariationOutputs (variationOutputs);
        engine.prepare (sampleRate, getMainBusNumOutputChannels(), maximumExpectedSamplesPerBlock);
    });
}

void TessalineAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    if (unprepared)
    {
        buffer.clear();
        return;
    }

    // Echoes that follow the song take the host's tempo, when it reports one.
    double tempo = 0.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                tempo = *bpm;

    // JUCE's VST3 wrapper hands over channels of its own, sized for the block size the host
    // announced. A host that sends a longer block gets the announced part rendered and nothing is
    // written past the wrapper's memory; other callers' longer blocks are rendered in full.
    const auto announced = getBlockSize();
    if (wrapperType == wrapperType_VST3 && announced > 0 && buffer.getNumSamples() > announced)
    {
        juce::AudioBuffer<float> writable (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), announced);
        engine.process (writable, midi, tempo, isNonRealtime());
        return;
    }

    // Rendering offline, the host waits for us: the pitch stages' copies are made first, so that
    // the render is complete and the same every time.
    engine.process (buffer, midi, tempo, isNonRealtime());
}

juce::AudioProcessorEditor* TessalineAudioProcessor::createEditor()
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Guarded::run ("opening the editor", [&] { editor = std::make_unique<TessalineAudioProcessorEditor> (*this, parameters); });
    return editor.release();
}

//==============================================================================
void TessalineAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryBlock saved;
    if (Guarded::run ("saving the project", [&] { saveState (saved); }))
        destData = std::move (saved);
}

void TessalineAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A host that gathered a large state in a growing block may have left as much again freed
    // behind it, which the C library keeps: that goes back before the samples are decoded, so
    // that a restore needs no more than the state and its audio.
    if (sizeInBytes >= largeState)
        WorkPool::giveFreeMemoryBack();

    Guarded::run ("restoring the project", [&] { restoreState (data, sizeInBytes); });

    // The state's text and its decoded pieces are gone: their pages go back to the system once
    // the copies the restore asked for are made, off this thread.
    juce::SharedResourcePointer<WorkPool>()->trimWhenIdle();
}

void TessalineAudioProcessor::saveState (juce::MemoryBlock& destData)
{
    // The tree belongs to the message thread, which edits it: a host saving on another thread
    // copies it while the message thread waits, then writes the blob on its own.
    auto messageThread = std::make_unique<juce::MessageManagerLock>();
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

    messageThread.reset();
    ProjectState::write (tree, attributes, destData);
}

void TessalineAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    auto state = ProjectState::read (data, (size_t) juce::jmax (0, sizeInBytes), SampleRestore::sampleKeys());
    if (! state || ! state->tree.getType().toString().equalsIgnoreCase (stateType.toString()))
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

    // The tree, the sample status and the editor that shows them belong to the message thread: a
    // host restoring on another thread swaps the project in while the message thread waits. The
    // message thread never waits for a restore, and the audio thread takes neither lock.
    const juce::MessageManagerLock messageThread;
    const juce::ScopedLock lock (stateLock);

    // Loads still running were asked for in the project being replaced.
    loader.cancelAll();
    sampleStatus.beginRestore();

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

    // A project saved before the choice of resampling existed sounds as it did then.
    if (! tree.getChildWithProperty ("id", Parameters::resampling).isValid())
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", Parameters::resampling }, { "value", (int) Parameters::Resampling::vintage } }), nullptr);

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
    {
        engine.requestStartOffsetsCleared();
        engine.slotsPublished();
    }

    damagedSamples = std::move (damaged);
    sequencer.requestStep (0);

    // An open editor shows the restored project, and which samples could not be brought back.
    sampleStatus.finishRestore ([this] (int variation, int slot) { return holdsSample (variation, slot); });
    for (const auto& sample : damagedSamples)
        reportSlotProblem (sample.variation < 0 ? SampleStatus::mainSample : sample.variation, juce::jmax (0, sample.slot), sample.reason);
}

bool TessalineAudioProcessor::holdsSample (int variation, int slot) const
{
    if (variation == SampleStatus::mainSample)
        return ! mainSampleData.isEmpty();

    const auto& state = parameters.state;
    return state.hasProperty (SlotRecords::binaryKey (variation, slot))
           || state[SlotRecords::filePathKey (variation, slot)].toString().isNotEmpty();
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
void TessalineAudioProcessor::takeSample (SampleLoader::Decoded& decoded)
{
    const juce::ScopedLock lock (stateLock);
    auto& state = parameters.state;

    if (decoded.variation == SampleStatus::mainSample)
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
        const auto& taken = *decoded.audio;
        samples.slot (decoded.variation, decoded.slot).publish (std::move (decoded.audio));
        engine.slotsPublished();
        SlotRecords::write (state, decoded.variation, decoded.slot, decoded.file, taken);
    }
}

void TessalineAudioProcessor::loadVariationFile (int variation, int slot, const juce::File& file)
{
    if (! juce::isPositiveAndBelow (variation, Parameters::numVariations) || ! juce::isPositiveAndBelow (slot, Parameters::slotsPerVariation))
        return;

    loader.load (variation, slot, file);
}

void TessalineAudioProcessor::clearVariationFile (int variation, int slot)
{
    if (! juce::isPositiveAndBelow (variation, Parameters::numVariations) || ! juce::isPositiveAndBelow (slot, Parameters::slotsPerVariation))
        return;

    loader.cancel (variation, slot);
    {
        const juce::ScopedLock lock (stateLock);
        samples.slot (variation, slot).publish (std::make_unique<SampleSlots::Sample>());
        engine.slotsPublished();

        SlotRecords::remove (parameters.state, variation, slot);
    }
    sampleStatus.set (variation, slot, {});
}

void TessalineAudioProcessor::loadMainSampleFile (const juce::File& file)
{
    loader.load (SampleStatus::mainSample, 0, file);
}

//==============================================================================
void TessalineAudioProcessor::requestVariationFile (int variation, int slot, const juce::File& file)
{
    if (juce::isPositiveAndBelow (variation, Parameters::numVariations) && juce::isPositiveAndBelow (slot, Parameters::slotsPerVariation))
        loader.request (variation, slot, file);
}

void TessalineAudioProcessor::requestMainSampleFile (const juce::File& file)
{
    loader.request (SampleStatus::mainSample, 0, file);
}

void TessalineAudioProcessor::requestKit (const juce::StringArray& paths)
{
    loader.requestKit (paths);
}

int TessalineAudioProcessor::getNumLoadsPending() const
{
    return loader.getNumPending();
}

void TessalineAudioProcessor::reportSlotProblem (int variation, int slot, const juce::String& message)
{
    sampleStatus.set (variation, slot, { SampleStatus::State::failed, message, {} });
}

//==============================================================================
void TessalineAudioProcessor::copyVariation (int variation)
{
    if (! juce::isPositiveAndBelow (variation, Parameters::numVariations))
        return;

    const juce::ScopedLock lock (stateLock);
    clipboard.valid = false;

    for (int s = 0; s < Parameters::slotsPerVariation; ++s)
    {
        const auto* audio = samples.slot (variation, s).latest();
        const auto held = holdsSample (variation, s) && audio != nullptr;
        clipboard.hasSlot[(size_t) s] = held;
        clipboard.audio[(size_t) s] = held ? std::make_shared<const SampleSlots::Sample> (*audio) : nullptr;
        clipboard.files[(size_t) s] = juce::File::createFileWithoutCheckingPath (parameters.state[SlotRecords::filePathKey (variation, s)].toString());
        clipboard.valid = clipboard.valid || held;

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

        // Each paste hands the audio thread a copy of its own, made in the background.
        loader.requestCopy (variation, s, clipboard.files[(size_t) s], clipboard.audio[(size_t) s]);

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
    loader.takeFinished();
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

