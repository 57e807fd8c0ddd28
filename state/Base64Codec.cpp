/*
 * Encodes three bytes at a time into four characters, with two look-ups in a table of character
 * pairs. Decodes four characters at a time with four tables that each put a character's six bits
 * in place in a 24-bit group. Any bad character sets bit 24; that bit is gathered over all whole
 * groups and tested once after the loop. The last, partial group is handled on its own, with its
 * padding and unused bits checked.
 */
#include "state/Base64Codec.h"

#include <array>

namespace Base64Codec
{
namespace
{
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr uint32_t invalid = 1u << 24; // above every 24-bit group, so one test finds any bad character

    // Every pair of characters for a 12-bit value, so that a 3-byte group takes two look-ups.
    constexpr auto pairs = []
    {
        // Entry i holds the character for i's high six bits, then the one for its low six; for
        // example 0x041 gives "BB".
        std::array<std::array<char, 2>, 4096> table {};
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = { alphabet[i >> 6], alphabet[i & 63] };
        return table;
    }();

    // The 6-bit value of a character, already shifted into its place in a 24-bit group.
    constexpr auto digitsAt (int shift)
    {
        std::array<uint32_t, 256> table {};
        for (auto& entry : table)
            entry = invalid;
        for (uint32_t i = 0; i < 64; ++i)
            table[(unsigned char) alphabet[i]] = i << shift;
        return table;
    }

    constexpr auto digits0 = digitsAt (18), digits1 = digitsAt (12), digits2 = digitsAt (6), digits3 = digitsAt (0);

    inline uint32_t group (const unsigned char* in) noexcept
    {
        return (uint32_t) in[0] << 16 | (uint32_t) in[1] << 8 | in[2];
    }

    inline void putPair (char* out, uint32_t twelveBits) noexcept
    {
        out[0] = pairs[twelveBits][0];
        out[1] = pairs[twelveBits][1];
    }
}

void encode (const void* bytes, size_t numBytes, char* out) noexcept
{
    const auto* in = static_cast<const unsigned char*> (bytes);
    // For example, 7 bytes give 6 here, and the one byte left goes to case 1 below.
    const auto* wholeEnd = in + numBytes / 3 * 3;

    for (; in != wholeEnd; in += 3, out += 4)
    {
        const auto bits = group (in);
        putPair (out, bits >> 12);
        putPair (out + 2, bits & 0xfff);
    }

    switch (numBytes % 3)
    {
        case 1:
            // Shifting the lone byte left by 4 gives 12 bits with a zero low end: 0xFF becomes
            // 0xFF0, written as "/w".
            putPair (out, (uint32_t) in[0] << 4);
            out[2] = out[3] = '=';
            break;
        case 2:
        {
            const auto bits = (uint32_t) in[0] << 16 | (uint32_t) in[1] << 8;
            putPair (out, bits >> 12);
            // The third character takes bits 11 to 6; bits 7 to 0 are zero because no third byte
            // exists.
            out[2] = alphabet[(bits >> 6) & 63];
            out[3] = '=';
            break;
        }
        default:
            break;
    }
}

bool decode (const char* text, size_t numChars, void* out, size_t numBytes) noexcept
{
    // Checked first, so that every read below stays within the numChars characters.
    if (numChars != encodedSize (numBytes))
        return false;

    const auto* in = reinterpret_cast<const unsigned char*> (text);
    auto* bytes = static_cast<unsigned char*> (out);
    const auto numGroups = numBytes / 3;
    uint32_t faults = 0;

    for (size_t g = 0; g < numGroups; ++g, in += 4, bytes += 3)
    {
        const auto bits = digits0[in[0]] | digits1[in[1]] | digits2[in[2]] | digits3[in[3]];
        // Bytes are still written for a bad group, which is why `out` is unspecified when false is
        // returned.
        faults |= bits;
        bytes[0] = (unsigned char) (bits >> 16);
        bytes[1] = (unsigned char) (bits >> 8);
        bytes[2] = (unsigned char) bits;
    }

    if ((faults & invalid) != 0)
        return false;

    // The last group: one byte in two characters and "==", or two in three and "=". Its unused
    // bits must be zero, as the encoder writes them.
    switch (numBytes % 3)
    {
        case 1:
        {
            const auto bits = digits0[in[0]] | digits1[in[1]];
            // Two characters fill bits 23 to 12, but the byte uses only 23 to 16, so bits 15 to 12
            // must be zero.
            if ((bits & (invalid | 0xffff)) != 0 || in[2] != '=' || in[3] != '=')
                return false;
            bytes[0] = (unsigned char) (bits >> 16);
            break;
        }
        case 2:
        {
            const auto bits = digits0[in[0]] | digits1[in[1]] | digits2[in[2]];
            if ((bits & (invalid | 0xff)) != 0 || in[3] != '=')
                return false;
            bytes[0] = (unsigned char) (bits >> 16);
            bytes[1] = (unsigned char) (bits >> 8);
            break;
        }
        default:
            break;
    }

    return true;
}
}
