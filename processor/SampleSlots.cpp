/*
 * Decodes audio files into Sample buffers by their content rather than their extension, replaces
 * samples that are not finite by 0, frees buffers the audio thread has retired, and builds the
 * keys under which each slot's records sit in the state tree. decodeFile finds a format through
 * createReader and reports why it failed through whyNot; adopt applies the same sample-rate and
 * non-finite rules to a buffer it takes over.
 */
#include "processor/SampleSlots.h"

namespace
{
    // A reader for the file's content, whatever its name says: its extension only decides which
    // format is tried first.
    std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        // Formats that claim the file by its extension come first, then every other one, so a
        // misnamed file is still tried with each format.
        std::vector<juce::AudioFormat*> order;
        for (auto* format : formats)
            if (format->canHandleFile (file))
                order.push_back (format);
        for (auto* format : formats)
            if (! format->canHandleFile (file))
                order.push_back (format);

        // Each try opens a new stream and hands it over with release(): with true, createReaderFor
        // deletes the stream when it fails, and the reader owns it when it succeeds.
        for (auto* format : order)
            if (auto stream = file.createInputStream())
                if (std::unique_ptr<juce::AudioFormatReader> reader { format->createReaderFor (stream.release(), true) })
                    return reader;

        return {};
    }
}

std::unique_ptr<SampleSlots::Sample> SampleSlots::decodeFile (const juce::File& file, juce::String* whyNot)
{
    const auto fail = [whyNot, &file] (const juce::String& reason) -> std::unique_ptr<Sample>
    {
        if (whyNot != nullptr)
            *whyNot = file.getFileName() + ": " + reason;
        return {};
    };

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return fail ("the file is missing");

    const auto reader = createReader (file);
    if (reader == nullptr || reader->numChannels < 1)
        return fail ("not an audio file that can be read (WAV, AIFF, FLAC, MP3 or Ogg Vorbis)");

    // Frame counts from 0 up to the largest int pass, since the buffer is indexed by int; a
    // negative or larger count is refused.
    if (! juce::isPositiveAndNotGreaterThan (reader->lengthInSamples, (juce::int64) std::numeric_limits<int>::max()))
        return fail ("too long to load");

    const auto numSamples = (int) reader->lengthInSamples;

    try
    {
        auto audio = std::make_unique<Sample> ((int) reader->numChannels, numSamples);
        // Cleared first so that any frames the reader does not write stay silent.
        audio->clear();
        reader->read (audio.get(), 0, numSamples, 0, true, true);
        // A rate that is 0, negative, NaN or infinite is stored as 0, the value meaning unknown.
        audio->sampleRate = reader->sampleRate > 0.0 && std::isfinite (reader->sampleRate) ? reader->sampleRate : 0.0;
        removeNonFinite (*audio);
        return audio;
    }
    catch (const std::bad_alloc&)
    {
        // A buffer too large to allocate becomes a reported failure instead of an exception
        // leaving the decoder.
        return fail ("not enough memory to load it");
    }
}

std::unique_ptr<SampleSlots::Sample> SampleSlots::Sample::adopt (juce::AudioBuffer<float>&& audio, double sampleRate)
{
    auto sample = std::make_unique<Sample>();
    // Move-assigning the base part takes over the buffer's storage without copying its samples.
    static_cast<juce::AudioBuffer<float>&> (*sample) = std::move (audio);
    sample->sampleRate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 0.0;
    removeNonFinite (*sample);
    return sample;
}

void SampleSlots::removeNonFinite (juce::AudioBuffer<float>& audio) noexcept
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        auto* samples = audio.getWritePointer (c);
        std::replace_if (samples, samples + audio.getNumSamples(), [] (float x) { return ! std::isfinite (x); }, 0.0f);
    }
}

void SampleSlots::freeRetired()
{
    // Producer side only: each Handover releases the buffers its consumer has given up, the main
    // sample first, then every slot of every variation.
    mainSample.freeRetired();

    for (auto& variation : slots)
        for (auto& handover : variation)
            handover.freeRetired();
}

namespace SlotRecords
{
namespace
{
    juce::Identifier slotKey (int variation, int slot, const char* infix, const char* suffix)
    {
        // For variation 3, slot 2, infix "_slot" and suffix "_binary" this gives
        // "variation3_slot2_binary".
        return "variation" + juce::String (variation) + infix + juce::String (slot) + suffix;
    }

    juce::String plainPrefix (int variation, int slot) { return slotKey (variation, slot, "slot", "").toString(); }
    juce::String underscoredPrefix (int variation, int slot) { return slotKey (variation, slot, "_slot", "_").toString(); }
}

bool belongsToSlot (const juce::Identifier& key, int variation, int slot)
{
    const auto name = key.toString();
    return name.startsWith (plainPrefix (variation, slot)) || name.startsWith (underscoredPrefix (variation, slot));
}

juce::Identifier moveToSlot (const juce::Identifier& key, int fromVariation, int fromSlot, int toVariation, int toSlot)
{
    const auto name = key.toString();
    // Only the prefix is swapped and the rest of the name kept: moving "variation0_slot1_numCh"
    // from variation 0 slot 1 to variation 2 slot 0 gives "variation2_slot0_numCh".
    for (const auto& [from, to] : { std::pair { underscoredPrefix (fromVariation, fromSlot), underscoredPrefix (toVariation, toSlot) },
                                    std::pair { plainPrefix (fromVariation, fromSlot), plainPrefix (toVariation, toSlot) } })
        if (name.startsWith (from))
            return to + name.substring (from.length());
    return key;
}

juce::Identifier filePathKey (int variation, int slot) { return slotKey (variation, slot, "slot", "FilePath"); }
juce::Identifier binaryKey (int variation, int slot) { return slotKey (variation, slot, "_slot", "_binary"); }
juce::Identifier numChannelsKey (int variation, int slot) { return slotKey (variation, slot, "_slot", "_numCh"); }
juce::Identifier numSamplesKey (int variation, int slot) { return slotKey (variation, slot, "_slot", "_numSm"); }
juce::Identifier sampleRateKey (int variation, int slot) { return slotKey (variation, slot, "_slot", "_sampleRate"); }
}
