#pragma once

#include "model/Parameters.h"
#include "realtime/Handover.h"

#include <juce_audio_formats/juce_audio_formats.h>

// The audio the plug-in plays: the main sample and the three slots of each of the eight
// variations. Each is handed to the audio thread whole (see Handover): the audio thread sees the
// old buffer or the new one, never one being replaced.
class SampleSlots
{
public:
    // Decoded audio and the sample rate it was recorded at (0 when unknown: it then plays frame for
    // frame at the host's rate).
    class Sample : public juce::AudioBuffer<float>
    {
    public:
        using juce::AudioBuffer<float>::AudioBuffer;

        double sampleRate = 0.0;

        // Tells one decoded sound from another for as long as the plug-in runs; a copy of a sample
        // holds the same audio and keeps its number.
        juce::uint64 serial = newSerial();

    private:
        static juce::uint64 newSerial() noexcept
        {
            static std::atomic<juce::uint64> next { 1 };
            return next++;
        }
    };

    // numChannels x numSamples of audio, contents uninitialised, in memory that takes 2 MB pages
    // where it is large: decoding a project's samples writes every byte of that memory for the
    // first time, and faulting it in 4 KB pages costs more than the decoding itself. Throws
    // std::bad_alloc when the memory cannot be had.
    static std::unique_ptr<Sample> allocate (int numChannels, int numSamples);

    // Decodes a whole audio file, keeping its channel count, frames and sample rate as they are (no
    // resampling); samples that are not finite become 0. The file is read by its content: the
    // format its extension names is tried first, then the others. An uncompressed file whose header
    // claims more frames than the file can hold gives the frames it holds. A WAV or AIFF file whose
    // writer left out the pad byte after an odd-sized chunk is read as if it were there, and one
    // damaged only after its audio keeps its audio. A compressed file gives the frames its header
    // claims, except that past 16 samples for each of its bytes it ends with its last sound once
    // its decoder, having read the whole file, gives nothing but silence. Returns null when the path is empty, the
    // file is missing or is a directory, no decoder accepts it, it has no channels or more than
    // 1024, an uncompressed file stores samples of other than 8, 16, 24 or 32 bits, before its
    // audio an AIFF file lists more markers or comments than it holds or a chunk of a WAV or AIFF
    // file claims more bytes than the file holds, a compressed file claims far more audio than its
    // size allows, or its frame count does not fit a 32-bit signed int; `whyNot` then receives a
    // sentence saying which.
    static std::unique_ptr<Sample> decodeFile (const juce::File& file, juce::String* whyNot = nullptr);

    // Opens a new stream over the same bytes at each call, or returns null when they cannot be read.
    using StreamSource = std::function<std::unique_ptr<juce::InputStream>()>;

    // Decodes audio as decodeFile does, from the bytes `open` gives: `name` is the file the bytes
    // are known by, whose extension picks the format tried first and whose name begins `whyNot`.
    static std::unique_ptr<Sample> decode (const juce::File& name, const StreamSource& open, juce::String* whyNot = nullptr);

    // Replaces every sample that is not a finite number by 0.
    static void removeNonFinite (juce::AudioBuffer<float>& audio) noexcept;

    Handover<Sample>& main() noexcept { return mainSample; }
    Handover<Sample>& slot (int variation, int slot) noexcept { return slots[(size_t) variation][(size_t) slot]; }

    // Producer side: frees every buffer the audio thread has given up.
    void freeRetired();

private:
    Handover<Sample> mainSample;
    std::array<std::array<Handover<Sample>, Parameters::slotsPerVariation>, Parameters::numVariations> slots;
};

// The records of loaded samples, as properties of the parameter state's root. Indices are
// zero-based: slot 2 of variation 3 is "variation3slot2FilePath", "variation3_slot2_binary", ...
//
// A loaded slot has all its records. Its binary record stands for the slot's audio: the tree
// holds it empty, and a saved state carries the audio's Base64 text under its name.
namespace SlotRecords
{
    juce::Identifier filePathKey (int variation, int slot);
    juce::Identifier binaryKey (int variation, int slot);
    juce::Identifier numChannelsKey (int variation, int slot);
    juce::Identifier numSamplesKey (int variation, int slot);
    juce::Identifier sampleRateKey (int variation, int slot);

    // Records a slot loaded from a file, in the order path, binary, channels, frames, rate.
    void write (juce::ValueTree& state, int variation, int slot, const juce::File& file, const SampleSlots::Sample& audio);

    // Removes all records of a slot.
    void remove (juce::ValueTree& state, int variation, int slot);

    inline const juce::Identifier mainSampleNumCh { "mainSampleNumCh" };
    inline const juce::Identifier mainSampleNumSamples { "mainSampleNumSamples" };
    inline const juce::Identifier mainSampleLoaded { "mainSampleLoaded" };
    inline const juce::Identifier mainSampleRate { "mainSampleRate" };

    // The main sample's audio as Base64, a record of saved states only: the processor keeps the
    // audio and its binary, the tree holds this record empty once a state was restored.
    inline const juce::Identifier mainSampleBinary { "mainSampleBinary" };
}
