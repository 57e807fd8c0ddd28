// libFuzzer target: arbitrary bytes as a sample file, loaded into a variation slot or as the main
// sample. The first byte picks the file's extension and where it goes; the rest is the file.
// A load must never crash, read or write out of bounds, leak, or take memory far beyond what the
// file can hold. A file that does not decode changes nothing and says why; one that decodes gives
// finite audio that its records describe, and notes play it with finite output.

#include "processor/PluginProcessor.h"

namespace
{
    TessalineAudioProcessor* processor = nullptr;
    juce::File folder;

    const char* const extensions[] { ".wav", ".aiff", ".flac", ".mp3", ".ogg", ".bin" };

    // Every record of the project's root, in order: what a failed load must leave as it was.
    juce::String rootRecords()
    {
        const auto& state = processor->parameters.state;
        juce::String records;
        for (int i = 0; i < state.getNumProperties(); ++i)
        {
            const auto name = state.getPropertyName (i);
            records << name.toString() << '=' << state[name].toString() << '\n';
        }
        return records;
    }

    void check (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Both live until the process ends: libFuzzer leaves through exit(), and JUCE must not be
    // shut down by static destructors running in an order of the linker's choosing.
    juce::initialiseJuce_GUI();
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tessaline-sample-fuzz", {}, false);
    folder.createDirectory();
    processor = new TessalineAudioProcessor();
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const auto selector = data[0];
    const auto isMain = (selector & 0x08) != 0;
    const auto slot = (selector >> 4) % 3;
    const auto variation = isMain ? SampleStatus::mainSample : 0;

    const auto file = folder.getChildFile (juce::String ("sample") + extensions[(selector & 0x07) % std::size (extensions)]);
    file.replaceWithData (data + 1, size - 1);

    const auto& held = isMain ? processor->samples.main() : processor->samples.slot (0, slot);
    const auto* before = held.latest();
    const auto recordsBefore = rootRecords();
    const auto mainDataBefore = processor->getMainSampleData();

    if (isMain)
        processor->loadMainSampleFile (file);
    else
        processor->loadVariationFile (0, slot, file);

    const auto status = processor->sampleStatus.get (variation, slot);
    const auto* after = held.latest();

    if (status.message.isNotEmpty())
    {
        check (status.message.startsWith (file.getFileName() + ": "));
        check (after == before);
        check (rootRecords() == recordsBefore);
        check (processor->getMainSampleData() == mainDataBefore);
    }
    else
    {
        check (status.state == SampleStatus::State::loaded && after != nullptr && after != before);
        check (after->getNumChannels() >= 1);
        check ((juce::int64) after->getNumChannels() * after->getNumSamples() <= (juce::int64) size * 16384);

        for (int c = 0; c < after->getNumChannels(); ++c)
            for (int i = 0; i < after->getNumSamples(); ++i)
                check (std::isfinite (after->getSample (c, i)));

        const auto& state = processor->parameters.state;
        if (isMain)
        {
            check ((int) state[SlotRecords::mainSampleNumCh] == after->getNumChannels());
            check ((int) state[SlotRecords::mainSampleNumSamples] == after->getNumSamples());
            check (processor->getMainSampleData().getSize() == sizeof (float) * (size_t) after->getNumChannels() * (size_t) after->getNumSamples());
        }
        else
        {
            check ((int) state[SlotRecords::numChannelsKey (0, slot)] == after->getNumChannels());
            check ((int) state[SlotRecords::numSamplesKey (0, slot)] == after->getNumSamples());
        }
    }

    // Every note plays the main sample; the default pattern plays variation 0 on every eighth.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    processor->processBlock (buffer, midi);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            check (std::isfinite (buffer.getSample (c, i)));

    processor->samples.freeRetired();
    return 0;
}
