#pragma once

#include "processor/Handover.h"
#include "processor/Parameters.h"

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

        // Takes over the audio (no copy); samples that are not finite become 0.
        static std::unique_ptr<Sample> adopt (juce::AudioBuffer<float>&& audio, double sampleRate);

        double sampleRate = 0.0;
    };

    // Decodes a whole audio file, keeping its channel count, frames and sample rate as they are (no
    // resampling); samples that are not finite become 0. The file is read by its content: the
    // format its extension names is tried first, then the others. Returns null when the path is
    // empty, the file is missing or is a directory, no decoder accepts it, it has no channels, or
    // its frame count does not fit a 32-bit signed int; `whyNot` then receives a sentence saying which.
    static std::unique_ptr<Sample> decodeFile (const juce::File& file, juce::String* whyNot = nullptr);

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
namespace SlotRecords
{
    juce::Identifier filePathKey (int variation, int slot);
    juce::Identifier binaryKey (int variation, int slot);
    juce::Identifier numChannelsKey (int variation, int slot);
    juce::Identifier numSamplesKey (int variation, int slot);
    juce::Identifier sampleRateKey (int variation, int slot);

    // Every record of a slot begins with "variation<v>slot<s>" or "variation<v>_slot<s>_".
    bool belongsToSlot (const juce::Identifier& key, int variation, int slot);

    // The same record for another slot.
    juce::Identifier moveToSlot (const juce::Identifier& key, int fromVariation, int fromSlot, int toVariation, int toSlot);

    inline const juce::Identifier mainSampleNumCh { "mainSampleNumCh" };
    inline const juce::Identifier mainSampleNumSamples { "mainSampleNumSamples" };
    inline const juce::Identifier mainSampleLoaded { "mainSampleLoaded" };
    inline const juce::Identifier mainSampleRate { "mainSampleRate" };
}
