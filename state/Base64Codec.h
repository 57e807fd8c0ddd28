#pragma once

#include <cstddef>
#include <cstdint>

// Base64 with the standard alphabet (A-Z, a-z, 0-9, '+', '/') and '=' padding, written into and
// read from memory the caller provides, so that large binaries never pass through strings.
namespace Base64Codec
{
    // The number of characters that numBytes bytes encode to.
    constexpr size_t encodedSize (size_t numBytes) noexcept { return (numBytes + 2) / 3 * 4; }

    // Writes encodedSize (numBytes) characters. Encoding a long binary in pieces gives the same
    // text as encoding it whole when every piece but the last is a multiple of 3 bytes long.
    void encode (const void* bytes, size_t numBytes, char* out) noexcept;

    // Decodes text that is exactly the encoding of numBytes bytes: encodedSize (numBytes)
    // characters of the alphabet, with padding only where the encoding has it. Returns false for
    // any other text (and then `out` holds an unspecified part of the result). Like the encoder,
    // it can be given the text in pieces of whole 3-byte groups.
    bool decode (const char* text, size_t numChars, void* out, size_t numBytes) noexcept;
}
