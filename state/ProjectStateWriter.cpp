/*
 * Builds a state blob in two passes over the same writing code: putDocument first runs into a
 * Measure that only adds up sizes, then into an Output that copies into a blob of exactly that
 * size. Both passes must produce the same bytes, which the assertion after the second pass checks.
 * Bulk texts, the samples and text already written as XML, are only reserved as gaps in the second
 * pass and filled afterwards in parallel, each into its own gap. The length field is patched last.
 */
#include "state/ProjectState.h"

#include "model/LargePages.h"
#include "state/Base64Codec.h"
#include "state/Parallel.h"
#include "state/SampleBinary.h"

#include <array>

namespace ProjectState
{
namespace
{
    // Written before the root element on the same line, trailing space included, in both passes.
    constexpr char declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    // The characters the framework's XML writer copies as they are; it writes every other one as
    // an entity.
    constexpr auto plainCharacters = []
    {
        // Everything not listed here goes through putEscaped's entity path, including control
        // characters, the double quote, '&', '<', '>' and every byte from 0x80. The apostrophe is
        // listed, so it is copied as it is.
        std::array<bool, 256> table {};
        for (int c = 'a'; c <= 'z'; ++c) table[(size_t) c] = true;
        for (int c = 'A'; c <= 'Z'; ++c) table[(size_t) c] = true;
        for (int c = '0'; c <= '9'; ++c) table[(size_t) c] = true;
        for (const auto c : std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\"))
            table[(size_t) (unsigned char) c] = true;
        return table;
    }();

    // Attributes whose text the writer copies or produces itself, rather than escaping it: the
    // samples and text already written as XML. These make up nearly all of a state.
    bool isBulk (const Attribute& attribute) noexcept
    {
        // An attribute whose written view has a start counts as bulk even when its length is zero.
        return attribute.audio != nullptr || attribute.binary != nullptr || attribute.written.start != nullptr;
    }

    // Must give exactly the number of characters writeBulk produces for the same attribute;
    // otherwise the gaps reserved in the blob would not line up with what is written into them.
    size_t bulkSizeOf (const Attribute& bulk) noexcept
    {
        if (bulk.audio != nullptr)
            return SampleBinary::base64SizeOf (*bulk.audio);
        if (bulk.binary != nullptr)
            return Base64Codec::encodedSize (bulk.binary->getSize());
        return bulk.written.length;
    }

    void writeBulk (const Attribute& bulk, char* out) noexcept
    {
        if (bulk.audio != nullptr)
            SampleBinary::writeBase64 (*bulk.audio, out);
        else if (bulk.binary != nullptr)
            Base64Codec::encode (bulk.binary->getData(), bulk.binary->getSize(), out);
        else
            std::memcpy (out, bulk.written.start, bulk.written.length);
    }

    // A root attribute as it will be written: text, or bulk text the writer produces.
    struct RootAttribute
    {
        juce::String name, text;
        // Points at a caller's Attribute, which must outlive the write; when it is set, text is
        // not used.
        const Attribute* bulk = nullptr;
    };

    // The name and text under which the framework writes a property.
    RootAttribute attributeFor (const juce::Identifier& name, const juce::var& value)
    {
        // A binary property goes under 'base64:' plus its name, in the framework's binary text
        // that the reader's decodeBinary takes apart. Any other value goes as its string.
        if (const auto* binary = value.getBinaryData())
            return { "base64:" + name.toString(), binary->toBase64Encoding() };

        return { name.toString(), value.toString() };
    }

    std::vector<RootAttribute> rootAttributes (const juce::ValueTree& tree, const std::vector<Attribute>& attributes)
    {
        // The tree's own properties come first, in their order.
        std::vector<RootAttribute> result;
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            result.push_back (attributeFor (name, tree[name]));
        }

        for (const auto& attribute : attributes)
        {
            const auto* bulk = isBulk (attribute) ? &attribute : nullptr;
            const auto name = attribute.name.toString();
            // An attribute replaces the entry with its name in place, keeping the property's
            // position. An attribute given twice ends with the later value at the first one's
            // place.
            auto existing = std::find_if (result.begin(), result.end(), [&name] (const RootAttribute& a) { return a.name == name; });

            if (existing != result.end())
                *existing = { name, attribute.text, bulk };
            else if (attribute.appendIfAbsent)
                result.push_back ({ name, attribute.text, bulk });
        }

        return result;
    }

    // The size of a document, found by writing it to nothing.
    struct Measure
    {
        // Bytes are only counted, never read.
        void put (const char*, size_t numBytes) noexcept { size += numBytes; }
        void putBulk (const Attribute& bulk) noexcept { size += bulkSizeOf (bulk); }

        size_t size = 0;
    };

    // Writes a document into memory of the measured size, leaving room for each bulk text, which
    // is written afterwards, all of them in parallel.
    struct Output
    {
        void put (const char* bytes, size_t numBytes) noexcept
        {
            std::memcpy (out, bytes, numBytes);
            out += numBytes;
        }

        // Records the gap's position and its attribute, then moves past it by the bulk's size,
        // leaving those bytes unwritten for now.
        void putBulk (const Attribute& bulk)
        {
            bulks.push_back ({ out, &bulk });
            out += bulkSizeOf (bulk);
        }

        char* out;
        // Each gap with its attribute. The gaps never overlap, so they can be filled from several
        // threads at once.
        std::vector<std::pair<char*, const Attribute*>> bulks;
    };

    template <typename Sink>
    void put (Sink& sink, const char* text)
    {
        sink.put (text, std::strlen (text));
    }

    template <typename Sink>
    void put (Sink& sink, const juce::String& text)
    {
        // Writes the string's UTF-8 bytes unescaped; names and element types go this way.
        sink.put (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // Attribute text as the framework escapes it: plain characters as they are, the rest as
    // entities, non-ASCII characters by their code point.
    template <typename Sink>
    void putEscaped (Sink& sink, const juce::String& text)
    {
        const auto* p = text.toRawUTF8();
        const auto* end = p + text.getNumBytesAsUTF8();

        while (p < end)
        {
            // Each run of plain bytes is copied with one put, so text that needs no escaping costs
            // one call.
            const auto* run = p;
            while (p < end && plainCharacters[(size_t) (unsigned char) *p])
                ++p;
            sink.put (run, (size_t) (p - run));

            if (p == end)
                break;

            // Decodes one whole UTF-8 character, so 'é' becomes '&#233;' rather than one entity
            // per byte.
            juce::CharPointer_UTF8 character (p);
            const auto c = (juce::uint32) character.getAndAdvance();
            p = character.getAddress();

            switch (c)
            {
                case '&': put (sink, "&amp;"); break;
                case '"': put (sink, "&quot;"); break;
                case '>': put (sink, "&gt;"); break;
                case '<': put (sink, "&lt;"); break;
                // A newline, for example, is written as '&#10;'.
                default:  put (sink, "&#" + juce::String (c) + ";"); break;
            }
        }
    }

    template <typename Sink>
    void putAttribute (Sink& sink, const RootAttribute& attribute)
    {
        put (sink, " ");
        put (sink, attribute.name);
        put (sink, "=\"");
        if (attribute.bulk != nullptr)
            sink.putBulk (*attribute.bulk);
        else
            putEscaped (sink, attribute.text);
        put (sink, "\"");
    }

    template <typename Sink>
    void putElement (Sink& sink, const juce::ValueTree& tree, const std::vector<RootAttribute>& attributes)
    {
        put (sink, "<");
        put (sink, tree.getType().toString());

        for (const auto& attribute : attributes)
            putAttribute (sink, attribute);

        // An element without children closes itself, even when it has attributes.
        if (tree.getNumChildren() == 0)
        {
            put (sink, "/>");
            return;
        }

        put (sink, ">");
        for (const auto& child : tree)
        {
            // Children carry only their own properties; the caller's attributes apply to the root
            // alone.
            std::vector<RootAttribute> childAttributes;
            for (int i = 0; i < child.getNumProperties(); ++i)
                childAttributes.push_back (attributeFor (child.getPropertyName (i), child[child.getPropertyName (i)]));
            putElement (sink, child, childAttributes);
        }
        put (sink, "</");
        put (sink, tree.getType().toString());
        put (sink, ">");
    }

    template <typename Sink>
    void putDocument (Sink& sink, const juce::ValueTree& tree, const std::vector<RootAttribute>& attributes)
    {
        const auto magic = juce::ByteOrder::swapIfBigEndian (magicNumber);
        sink.put (reinterpret_cast<const char*> (&magic), sizeof (magic));
        // Also written while measuring, so the measured size includes it.
        sink.put ("\0\0\0\0", 4); // the length, filled in at the end
        put (sink, declaration);
        putElement (sink, tree, attributes);
        // The zero byte ends the text. It counts in the blob's size but not in the length.
        sink.put ("\0", 1);
    }
}

void write (const juce::ValueTree& tree, const std::vector<Attribute>& attributes, juce::MemoryBlock& blob)
{
    const auto root = rootAttributes (tree, attributes);

    Measure measure;
    putDocument (measure, tree, root);

    // Sized once, from the measure, so the second pass writes into a block that never grows.
    blob.setSize (measure.size);
    LargePages::advise (blob.getData(), blob.getSize());

    Output output { static_cast<char*> (blob.getData()), {} };
    putDocument (output, tree, root);
    jassert (output.out == static_cast<char*> (blob.getData()) + blob.getSize());

    // Runs only after the second pass, when every gap is known. Each call fills one gap, and no
    // two indices touch the same bytes.
    runInParallel ((int) output.bulks.size(), [&output] (int i)
    {
        writeBulk (*output.bulks[(size_t) i].second, output.bulks[(size_t) i].first);
    });

    // The length leaves out the 8-byte header and the trailing zero: a 1000-byte blob stores 991.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (blob.getSize() - (size_t) headerSize - 1));
    std::memcpy (static_cast<char*> (blob.getData()) + 4, &length, sizeof (length));
}
}
