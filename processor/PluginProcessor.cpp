#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "model/SequencerState.h"
#include "processor/KitFiles.h"
#include "state/Parallel.h"
#include "state/SampleBinary.h"
#include "state/SampleRestore.h"

namespace
{
    // How often the message thread takes in decoded files, mirrors the trigger count and frees the
    // buffers the audio thread has given up.
    constexpr int housekeepingIntervalMs = 20;

    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }

    void reportFailure (const char* call, const char* why) noexcept
    {
        try
        {
            juce::Logger::writeToLog (juce::String ("Tessaline: ") + call + " failed: " + why);
        }
        catch (...)
        {
        }
    }

    // Runs a call from the host. An exception it throws would take the host down: it is reported
    // and goes no further, and the caller learns that the call failed.
    template <typename Call>
    bool guarded (const char* call, Call&& body) noexcept
    {
        try
        {
            body();
            return true;
        }
        catch (const std::exception& e)
        {
            reportFailure (call, e.what());
        }
        catch (...)
        {
            reportFailure (call, "unknown error");
        }
        return false;
    }
}

TessalineAudioProcessor::TessalineAudioProcessor()
    : AudioProcessor (outputBusesProperties()),
      parameters (*this, nullptr, stateType, Parameters::createParameterLayout()),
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

juce::AudioProcessor::BusesProperties TessalineAudioProcessor::outputBusesProperties()
{
    auto buses = BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    // JUCE's LV2 wrapper enables every bus it is offered, which would take the variations away
    // from the main output in every LV2 host: as LV2 the plug-in has its main output only.
    if (juce::PluginHostType::getPluginLoadedAs() == wrapperType_LV2)
        return buses;

    for (int v = 0; v < Parameters::numVariations; ++v)
        buses = buses.withOutput ("Variation " + juce::String (v + 1), juce::AudioChannelSet::stereo(), false);
    return buses;
}

//==============================================================================
bool TessalineAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty() || ! isMonoOrStereo (layouts.getMainOutputChannelSet()))
        return false;

    for (int bus = 1; bus < layouts.outputBuses.size(); ++bus)
        if (const auto& set = layouts.outputBuses.getReference (bus); ! set.isDisabled() && ! isMonoOrStereo (set))
            return false;

    return layouts.outputBuses.size() <= 1 + Parameters::numVariations;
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
    unprepared = ! guarded ("preparing to play", [&]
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
    guarded ("opening the editor", [&] { editor = std::make_unique<TessalineAudioProcessorEditor> (*this, parameters); });
    return editor.release();
}

//==============================================================================
void TessalineAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryBlock saved;
    if (guarded ("saving the project", [&] { saveState (saved); }))
        destData = std::move (saved);
}

void TessalineAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    guarded ("restoring the project", [&] { restoreState (data, sizeInBytes); });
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
    for (auto& ticket : loadTickets)
        ++ticket;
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
        engine.requestStartOffsetsCleared();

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

    // A decoder's exception would end the loader's thread and the host with it.
    const auto decodedWhole = guarded ("loading a sample", [&]
    {
        decoded.audio = SampleSlots::decodeFile (file, &decoded.error);

        // The main sample's stored form is built here too: for a long file it costs as much as decoding.
        if (decoded.audio != nullptr && variation == SampleStatus::mainSample)
            decoded.binary = SampleBinary::encode (*decoded.audio);
    });

    if (! decodedWhole)
    {
        decoded.audio.reset();
        decoded.error = file.getFileName() + ": it could not be decoded";
    }
    return decoded;
}

void TessalineAudioProcessor::takeDecoded (Decoded& decoded)
{
    const auto variation = decoded.variation, slot = decoded.slot;
    if (decoded.keepsItsSample)
    {
        sampleStatus.set (variation, slot, { holdsSample (variation, slot) ? SampleStatus::State::loaded : SampleStatus::State::empty,
                                             {}, {} });
        return;
    }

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
            const auto& taken = *decoded.audio;
            samples.slot (variation, slot).publish (std::move (decoded.audio));
            SlotRecords::write (state, variation, slot, decoded.file, taken);
        }
    }

    sampleStatus.set (variation, slot, { SampleStatus::State::loaded, {}, decoded.file });
}

void TessalineAudioProcessor::loadVariationFile (int variation, int slot, const juce::File& file)
{
    if (! juce::isPositiveAndBelow (variation, Parameters::numVariations) || ! juce::isPositiveAndBelow (slot, Parameters::slotsPerVariation))
        return;

    newTicket (variation, slot);
    auto decoded = decodeFile (variation, slot, file);
    takeDecoded (decoded);
}

void TessalineAudioProcessor::clearVariationFile (int variation, int slot)
{
    if (! juce::isPositiveAndBelow (variation, Parameters::numVariations) || ! juce::isPositiveAndBelow (slot, Parameters::slotsPerVariation))
        return;

    newTicket (variation, slot);
    {
        const juce::ScopedLock lock (stateLock);
        samples.slot (variation, slot).publish (std::make_unique<SampleSlots::Sample>());

        SlotRecords::remove (parameters.state, variation, slot);
    }
    sampleStatus.set (variation, slot, {});
}

void TessalineAudioProcessor::loadMainSampleFile (const juce::File& file)
{
    newTicket (SampleStatus::mainSample, 0);
    auto decoded = decodeFile (SampleStatus::mainSample, 0, file);
    takeDecoded (decoded);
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

void TessalineAudioProcessor::requestKit (const juce::StringArray& paths)
{
    const auto files = KitFiles::candidates (paths);
    const auto kitTicket = ++kitTickets;
    sampleStatus.setKitReport (files.isEmpty() ? "Kit: no files in the drop" : juce::String());

    // The slots the kit may fill, each with a ticket of its own, as a single request would take.
    std::vector<std::pair<int, int>> slots;
    for (int i = 0; i < juce::jmin (KitFiles::maxFiles, files.size()); ++i)
    {
        const auto v = i / Parameters::slotsPerVariation, s = i % Parameters::slotsPerVariation;
        slots.emplace_back (v, newTicket (v, s));
        sampleStatus.set (v, s, { SampleStatus::State::loading, {}, files[i] });
    }

    loader.addJob ([this, files, slots, kitTicket]
    {
        std::vector<Decoded> taken;
        juce::StringArray unreadable;
        int next = 0;

        for (; next < files.size() && taken.size() < slots.size(); ++next)
        {
            const auto index = (int) taken.size();
            auto decoded = decodeFile (index / Parameters::slotsPerVariation, index % Parameters::slotsPerVariation, files[next]);
            if (decoded.audio == nullptr)
                unreadable.add (files[next].getFileName());
            else
                taken.push_back (std::move (decoded));
        }

        // Files past the last slot are left out untried.
        const auto leftOut = files.size() - next;
        const auto loaded = (int) taken.size();
        for (auto index = (size_t) loaded; index < slots.size(); ++index)
        {
            Decoded untouched;
            untouched.variation = (int) index / Parameters::slotsPerVariation;
            untouched.slot = (int) index % Parameters::slotsPerVariation;
            untouched.keepsItsSample = true;
            taken.push_back (std::move (untouched));
        }
        for (size_t index = 0; index < taken.size(); ++index)
            taken[index].ticket = slots[index].second;

        const juce::ScopedLock lock (finishedLock);
        for (auto& decoded : taken)
            finishedLoads.push_back (std::move (decoded));
        finishedKits.push_back ({ kitTicket, KitFiles::report (loaded, unreadable, leftOut) });
    });
}

void TessalineAudioProcessor::startLoad (int variation, int slot, const juce::File& file, std::function<Decoded()> work)
{
    sampleStatus.setKitReport ({});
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
    return loader.getNumJobs() + (int) finishedLoads.size() + (int) finishedKits.size();
}

void TessalineAudioProcessor::takeFinishedLoads()
{
    std::vector<Decoded> finished;
    std::vector<KitReport> kits;
    {
        const juce::ScopedLock lock (finishedLock);
        std::swap (finished, finishedLoads);
        std::swap (kits, finishedKits);
    }

    for (auto& decoded : finished)
        if (decoded.ticket == ticketOf (decoded.variation, decoded.slot).load())
            takeDecoded (decoded);

    for (const auto& kit : kits)
        if (kit.ticket == kitTickets)
            sampleStatus.setKitReport (kit.text);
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
        startLoad (variation, s, clipboard.files[(size_t) s],
                   [variation, s, file = clipboard.files[(size_t) s], audio = clipboard.audio[(size_t) s]]
                   {
                       Decoded decoded;
                       decoded.variation = variation;
                       decoded.slot = s;
                       decoded.file = file;
                       decoded.audio = std::make_unique<SampleSlots::Sample> (*audio);
                       return decoded;
                   });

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
