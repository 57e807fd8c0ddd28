#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <optional>

// The saved-state blob: a 4-byte magic number, the XML text's length, the text (UTF-8, one line,
// after the default XML declaration) and a zero byte, all integers little-endian: the framework's
// wrapper for state held as XML. The XML is a value tree: the root's properties are its
// attributes, every child tree a child element.
//
// Samples make up nearly all of a state, as Base64 text in root attributes. They are written
// straight from the audio into the blob and read straight from the blob into audio, in parallel,
// without building an XML document or strings for them.
namespace ProjectState
{
    inline constexpr juce::uint32 magicNumber = 0x21324356;
    inline constexpr int headerSize = 8; // magic and length, before the text

    //==============================================================================
    // Text inside a blob.
    struct TextView
    {
        const char* start = nullptr;
        size_t length = 0;
    };

    // A root attribute that the writer sets on top of the tree's own properties.
    struct Attribute
    {
        juce::Identifier name;

        // Its value: a sample's binary as Base64 (audio, or bytes already in the binary's form),
        // text, or text already written as XML (taken from another state), copied as it is.
        const juce::AudioBuffer<float>* audio = nullptr;
        const juce::MemoryBlock* binary = nullptr;
        juce::String text;
        TextView written;

        // Where the tree has no property of that name: true appends the attribute after the
        // others, false leaves it out.
        bool appendIfAbsent = true;
    };

    // Writes `tree` into `blob` (replacing its contents) exactly as the framework writes the XML
    // of a value tree, with each of `attributes`, in order, replacing the value of the root
    // property of its name where the tree has one.
    void write (const juce::ValueTree& tree, const std::vector<Attribute>& attributes, juce::MemoryBlock& blob);

    //==============================================================================
    struct ReadResult
    {
        // The tree the XML describes. Root attributes named in `sampleKeys` are empty properties
        // here; their text is in `sampleTexts`, in the blob.
        juce::ValueTree tree;
        std::map<juce::String, TextView> sampleTexts;
    };

    // Reads a blob. Returns nothing when it is too short, has another magic number, a length that
    // is not positive, or text that is not well-formed XML (among it text that is not valid
    // UTF-8 outside the sample texts, and text cut short). A length beyond the blob's end takes
    // the text that is there; the text ends at the first zero byte. A binary property (written by
    // the framework as "base64:name") whose text does not hold exactly the size it claims is left
    // out as damaged, so no allocation is larger than the text it comes from.
    std::optional<ReadResult> read (const void* data, size_t sizeInBytes, const juce::Array<juce::Identifier>& sampleKeys);

    //==============================================================================
    // A sample that a restore left out because its record is damaged: variation -1 is the main
    // sample.
    struct DamagedSample
    {
        int variation = -1, slot = -1;
        juce::String reason;
    };
}
