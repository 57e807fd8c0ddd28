/*
 * Parses a state blob back into a value tree. read checks the header and bounds the text, then a
 * Parser walks it with one pointer, building the tree element by element. Root attributes named as
 * sample keys are not decoded: the parser only records where their text lies in the blob, so the
 * caller can decode the large samples later straight from those bytes. Every other name and value
 * goes through a strict UTF-8 check and entity decoding, and binary properties through their own
 * decoder. Malformed input makes the whole read return nothing, apart from damaged binary
 * properties, which are dropped.
 */
#include "state/ProjectState.h"

#include <array>
#include <cctype>
#include <cstring>

namespace ProjectState
{
namespace
{
    // Deeper than any state this plug-in writes by far; deeper input is refused rather than
    // followed down the stack.
    constexpr int maximumDepth = 32;

    // Only these four characters count as whitespace; any other control byte stops the step-over
    // where it appears.
    bool isWhitespace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Bytes from 0x80 up count as name characters so that a non-ASCII name scans as one run;
    // stringOf then checks that the run is valid UTF-8. A name may start with a digit or '-' here.
    bool isNameCharacter (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.' || (unsigned char) c >= 0x80;
    }

    // The value of each digit of the framework's binary text, -1 for characters that are none.
    constexpr auto binaryDigits = []
    {
        // Every entry starts at -1, so any byte outside the 64 digits, including every byte from
        // 0x80, reads as invalid.
        std::array<int, 256> table {};
        for (auto& digit : table)
            digit = -1;
        constexpr char digits[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        // Digit i of the string has value i: '.' is 0, 'A' is 1 and '+' is 63.
        for (int i = 0; i < 64; ++i)
            table[(size_t) (unsigned char) digits[i]] = i;
        return table;
    }();

    // Whether text is UTF-8 in its shortest form, without surrogates. The framework's own check
    // lets overlong forms through, which its strings then read as other characters, so that a
    // name read and written again would come back changed.
    bool isStrictUtf8 (const juce::uint8* p, const juce::uint8* end) noexcept
    {
        // Handed the position just after the lead byte, with count the number of continuation
        // bytes: it checks that count bytes remain, that the first lies in [low, high] and that
        // the rest lie in 0x80 to 0xbf.
        const auto continues = [&end] (const juce::uint8* q, juce::uint8 low, juce::uint8 high, int count)
        {
            if (end - q < count || *q < low || *q > high)
                return false;
            for (int i = 1; i < count; ++i)
                if (q[i] < 0x80 || q[i] > 0xbf)
                    return false;
            return true;
        };

        while (p < end)
        {
            const auto lead = *p++;
            // ASCII bytes stand alone.
            if (lead < 0x80)
                continue;

            // The bytes after each lead byte, and the range the first of them must fall in.
            int extra = 0;
            juce::uint8 low = 0x80, high = 0xbf;
            // 0xc0 and 0xc1 are not accepted as leads, as they could only begin overlong forms of
            // ASCII characters.
            if (lead >= 0xc2 && lead <= 0xdf)
            {
                extra = 1;
            }
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                extra = 2;
                // After 0xe0 the next byte must be at least 0xa0, which refuses three-byte forms
                // of characters that fit in two; after 0xed it must be at most 0x9f, which refuses
                // the surrogates U+D800 to U+DFFF.
                low = lead == 0xe0 ? 0xa0 : 0x80;
                high = lead == 0xed ? 0x9f : 0xbf;
            }
            else if (lead >= 0xf0 && lead <= 0xf4)
            {
                extra = 3;
                // After 0xf0, at least 0x90 refuses overlong four-byte forms; after 0xf4, at most
                // 0x8f keeps the character at or below U+10FFFF.
                low = lead == 0xf0 ? 0x90 : 0x80;
                high = lead == 0xf4 ? 0x8f : 0xbf;
            }
            else
            {
                // Stray continuation bytes, 0xc0, 0xc1 and 0xf5 to 0xff all land here.
                return false;
            }

            if (! continues (p, low, high, extra))
                return false;
            p += extra;
        }
        return true;
    }

    // Converts only after the strict check, so that every name and value in the tree is written
    // back as the same bytes.
    std::optional<juce::String> stringOf (const char* start, size_t length)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (start);
        if (! isStrictUtf8 (bytes, bytes + length))
            return {};
        return juce::String::fromUTF8 (start, (int) length);
    }

    // Reads the XML of a value tree: elements with attributes, nested; declarations, comments and
    // text between elements are stepped over, as a value tree has no place for them.
    class Parser
    {
    public:
        // The parser keeps references to the keys and the result, which must outlive it. p is its
        // only moving state; every step advances it and none moves it past end.
        Parser (const char* text, size_t length, const juce::Array<juce::Identifier>& keys, ReadResult& r)
            : p (text), end (text + length), sampleKeys (keys), result (r) {}

        // Steps over whitespace, declarations, comments and other '<!' sections before the root; a
        // section without its terminator fails the read. Nothing after the root element's end is
        // looked at.
        bool parseDocument()
        {
            for (;;)
            {
                skipWhitespace();
                if (startsWith ("<?"))
                {
                    if (! skipPast ("?>"))
                        return false;
                }
                else if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<!"))
                {
                    if (! skipPast (">"))
                        return false;
                }
                else
                {
                    break;
                }
            }

            // The root is parsed at depth 0, the only depth whose attributes may be sample texts.
            return startsWith ("<") && parseElement (result.tree, 0);
        }

    private:
        bool startsWith (const char* literal) const noexcept
        {
            const auto length = std::strlen (literal);
            // Compares only when enough bytes remain, so it never reads past end.
            return (size_t) (end - p) >= length && std::memcmp (p, literal, length) == 0;
        }

        bool skipPast (const char* literal) noexcept
        {
            const auto length = std::strlen (literal);
            // Searches byte by byte. When nothing is found the caller fails the read, so it does
            // not matter where p is left.
            for (; (size_t) (end - p) >= length; ++p)
                if (std::memcmp (p, literal, length) == 0)
                {
                    p += length;
                    return true;
                }
            return false;
        }

        void skipWhitespace() noexcept
        {
            while (p < end && isWhitespace (*p))
                ++p;
        }

        bool expect (char c) noexcept
        {
            if (p == end || *p != c)
                return false;
            ++p;
            return true;
        }

        // Returns the run of name characters as a pointer and length into the text, without
        // copying. An empty run is no name, and p has then not moved.
        std::optional<std::pair<const char*, size_t>> name() noexcept
        {
            const auto* start = p;
            while (p < end && isNameCharacter (*p))
                ++p;
            if (p == start)
                return {};
            return std::pair { start, (size_t) (p - start) };
        }

        // Depth counts from 0 at the root, so with maximumDepth at 32 at most 33 nested levels are
        // accepted. This bounds the recursion through parseChildren.
        bool parseElement (juce::ValueTree& tree, int depth)
        {
            if (depth > maximumDepth || ! expect ('<'))
                return false;

            const auto tag = name();
            const auto type = tag ? stringOf (tag->first, tag->second) : std::nullopt;
            if (! type)
                return false;

            // The element's type comes from its tag. The tree is replaced, so whatever tree the
            // caller passed in is discarded.
            tree = juce::ValueTree (*type);

            for (;;)
            {
                skipWhitespace();

                // Attributes are read until '/>' or '>'. No whitespace is required between them,
                // so a="1"b="2" is also accepted.
                if (startsWith ("/>"))
                {
                    p += 2;
                    return true;
                }

                if (startsWith (">"))
                {
                    ++p;
                    // The tag pointer kept from the opening is compared byte for byte with the
                    // closing tag once the children end at '</'.
                    return parseChildren (tree, depth) && closes (*tag);
                }

                // Only the root's attributes can be sample texts.
                if (! parseAttribute (tree, depth == 0))
                    return false;
            }
        }

        bool parseAttribute (juce::ValueTree& tree, bool isRoot)
        {
            const auto attributeName = name();
            const auto nameText = attributeName ? stringOf (attributeName->first, attributeName->second) : std::nullopt;
            skipWhitespace();
            if (! nameText || ! expect ('='))
                return false;

            skipWhitespace();
            if (p == end || (*p != '"' && *p != '\''))
                return false;

            const auto quote = *p++;
            // The value ends at the next matching quote. The other kind of quote may appear inside
            // it.
            const auto* closing = static_cast<const char*> (std::memchr (p, quote, (size_t) (end - p)));
            if (closing == nullptr)
                return false;

            // raw points into the blob, undecoded, and is valid only as long as the blob's data
            // is.
            const TextView raw { p, (size_t) (closing - p) };
            p = closing + 1;

            const juce::Identifier key (*nameText);
            // A sample's text is kept as raw bytes, entities and all, and is not validated here.
            // Its property is set empty so the tree still lists the name in its place. A key
            // repeated on the root keeps the later text.
            if (isRoot && sampleKeys.contains (key))
            {
                result.sampleTexts[*nameText] = raw;
                tree.setProperty (key, juce::String(), nullptr);
                return true;
            }

            // Every other value must decode, binary ones included, so invalid UTF-8 or a bad
            // entity anywhere fails the whole read.
            const auto value = decode (raw);
            if (! value)
                return false;

            // Binary properties, as the framework writes them. One whose text does not hold what
            // it claims is damaged and left out; the rest of the state still reads.
            if (nameText->startsWith ("base64:"))
            {
                // The property is named without its 'base64:' prefix. A damaged one is simply
                // absent, and the read still succeeds.
                if (auto binary = decodeBinary (raw))
                    tree.setProperty (nameText->substring (7), std::move (*binary), nullptr);
                return true;
            }

            // Setting a property that is already there replaces it, so a repeated attribute keeps
            // its last value.
            tree.setProperty (key, *value, nullptr);
            return true;
        }

        // The framework's binary text: the size in bytes in decimal, a dot, then the bytes as 6-bit
        // digits from ".A-Za-z0-9+", packed from the lowest bit up. The framework writes just
        // enough digits for the size (its older versions one more when the size's bits are a
        // multiple of six). Any other text is refused, so the size can never ask for more memory
        // than the text holds.
        static std::optional<juce::MemoryBlock> decodeBinary (TextView raw)
        {
            // The size digits are everything before the first dot. None, or more than 10, are
            // refused, which keeps the size below 10^10 and its arithmetic far from overflow.
            const auto* dot = static_cast<const char*> (std::memchr (raw.start, '.', raw.length));
            const auto numSizeDigits = dot != nullptr ? (size_t) (dot - raw.start) : 0;
            if (numSizeDigits == 0 || numSizeDigits > 10)
                return {};

            juce::int64 size = 0;
            for (const auto* c = raw.start; c != dot; ++c)
            {
                if (*c < '0' || *c > '9')
                    return {};
                size = size * 10 + (*c - '0');
            }

            const auto numDigits = raw.length - numSizeDigits - 1;
            // The digits needed for size bytes at 6 bits each, rounded up: 1 byte needs (8 + 5) /
            // 6 = 2 digits and 3 bytes need (24 + 5) / 6 = 4. Because 24 bits is a multiple of
            // six, the older form's fifth digit is also accepted. A size of 0 accepts no digit or
            // one.
            const auto needed = (size_t) ((size * 8 + 5) / 6);
            if (size > std::numeric_limits<int>::max() || numDigits < needed || numDigits > needed + 1)
                return {};

            // Holds exactly size bytes. The digit-count check above keeps that at about three
            // quarters of the digits' count.
            juce::MemoryBlock binary ((size_t) size);
            auto* out = static_cast<juce::uint8*> (binary.getData());
            juce::uint32 bits = 0;
            int numBits = 0;
            size_t written = 0;

            for (const auto* c = dot + 1; c != raw.start + raw.length; ++c)
            {
                const auto digit = binaryDigits[(size_t) (unsigned char) *c];
                if (digit < 0)
                    return {};

                // Each digit adds 6 bits above those still pending. Once 8 or more are pending,
                // the lowest byte goes out, so no more than 13 bits are ever pending.
                bits |= (juce::uint32) digit << numBits;
                numBits += 6;
                if (numBits >= 8)
                {
                    // Bits from the older form's extra digit, and any leftover bits, are dropped
                    // rather than written past the block.
                    if (written < (size_t) size)
                        out[written++] = (juce::uint8) bits;
                    bits >>= 8;
                    numBits -= 8;
                }
            }

            return binary;
        }

        // Attribute text with its entities replaced.
        static std::optional<juce::String> decode (TextView raw)
        {
            // Text without '&' is converted directly, without a copy. Otherwise the bytes are
            // rebuilt into a std::string, with each entity replaced by its UTF-8 encoding.
            const auto* ampersand = static_cast<const char*> (std::memchr (raw.start, '&', raw.length));
            if (ampersand == nullptr)
                return stringOf (raw.start, raw.length);

            std::string text;
            const auto* q = raw.start;
            const auto* rawEnd = raw.start + raw.length;

            while (q < rawEnd)
            {
                if (*q != '&')
                {
                    text += *q++;
                    continue;
                }

                // An '&' with no later ';' fails the value.
                const auto* semicolon = static_cast<const char*> (std::memchr (q, ';', (size_t) (rawEnd - q)));
                if (semicolon == nullptr)
                    return {};

                std::string entity (q + 1, semicolon);
                q = semicolon + 1;
                // Entity names are matched in lower case, so '&AMP;' and '&#X41;' are accepted as
                // '&' and 'A'.
                for (auto& c : entity)
                    c = (char) std::tolower ((unsigned char) c);

                // True when 1 to maxLength characters follow first and all of them are from
                // digits. The cap keeps std::stoll in range: 12 decimal or 8 hex digits stay far
                // below 2^63.
                const auto digitsFrom = [&entity] (size_t first, const char* digits, size_t maxLength)
                {
                    return entity.size() > first && entity.size() <= first + maxLength
                           && entity.find_first_not_of (digits, first) == std::string::npos;
                };

                // An unknown entity leaves character at 0, which the range check below refuses, so
                // the value fails.
                long long character = 0;
                if (entity == "amp") character = '&';
                else if (entity == "quot") character = '"';
                else if (entity == "apos") character = '\'';
                else if (entity == "lt") character = '<';
                else if (entity == "gt") character = '>';
                else if (entity.rfind ("#x", 0) == 0 && digitsFrom (2, "0123456789abcdef", 8))
                    character = std::stoll (entity.substr (2), nullptr, 16);
                else if (entity.rfind ("#", 0) == 0 && digitsFrom (1, "0123456789", 12))
                    character = std::stoll (entity.substr (1));

                // Only Unicode scalar values are kept: '&#0;', values above 0x10FFFF and
                // surrogates are refused.
                if (character <= 0 || character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff))
                    return {};

                text += juce::String::charToString ((juce::juce_wchar) character).toStdString();
            }

            // The rebuilt text is checked as a whole, since the bytes outside the entities have
            // not been checked yet.
            return stringOf (text.data(), text.size());
        }

        // Text between elements is stepped over by jumping to the next '<'. Comments, CDATA
        // sections, processing instructions and other '<!' sections are skipped to their
        // terminators. A run that never reaches '</' fails, so text cut short is refused.
        bool parseChildren (juce::ValueTree& tree, int depth)
        {
            for (;;)
            {
                const auto* next = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)));
                if (next == nullptr)
                    return false;

                p = next;

                if (startsWith ("</"))
                    return true;

                if (startsWith ("<!--") || startsWith ("<![CDATA[") || startsWith ("<?") || startsWith ("<!"))
                {
                    // CDATA is tested before the general '<!' case, so its ']]>' end is used
                    // rather than the first '>' inside it.
                    const auto* terminator = startsWith ("<!--") ? "-->" : startsWith ("<![CDATA[") ? "]]>" : startsWith ("<?") ? "?>" : ">";
                    if (! skipPast (terminator))
                        return false;
                    continue;
                }

                juce::ValueTree child;
                if (! parseElement (child, depth + 1))
                    return false;
                // Children are appended in document order, so their order in the tree matches the
                // XML.
                tree.appendChild (child, nullptr);
            }
        }

        // Called only after the text was seen to start with '</', so stepping over those two bytes
        // stays inside it. The closing name must equal the opening tag byte for byte; whitespace
        // is allowed before '>'.
        bool closes (std::pair<const char*, size_t> tag) noexcept
        {
            p += 2; // "</"
            const auto closingName = name();
            skipWhitespace();
            return closingName && closingName->second == tag.second
                   && std::memcmp (closingName->first, tag.first, tag.second) == 0 && expect ('>');
        }

        const char* p;
        const char* const end;
        const juce::Array<juce::Identifier>& sampleKeys;
        ReadResult& result;
    };
}

std::optional<ReadResult> read (const void* data, size_t sizeInBytes, const juce::Array<juce::Identifier>& sampleKeys)
{
    // At least one byte of text past the 8-byte header is required.
    if (data == nullptr || sizeInBytes <= (size_t) headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magicNumber)
        return {};

    // The length is read unsigned and cast to int, so values from 2^31 up come out negative and
    // are refused, as is zero.
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    const auto* text = bytes + headerSize;
    // A length longer than the blob is cut to what the blob holds: a 100-byte blob that claims 500
    // gives 92 bytes of text.
    const auto available = juce::jmin ((size_t) length, sizeInBytes - (size_t) headerSize);
    // The text ends at the first zero byte in that range, normally the terminator the writer adds;
    // without one, the whole range is parsed.
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));

    ReadResult result;
    Parser parser (text, zero != nullptr ? (size_t) (zero - text) : available, sampleKeys, result);
    if (! parser.parseDocument())
        return {};

    // The sample texts' views point into data, which must stay alive for as long as they are used.
    return result;
}
}
