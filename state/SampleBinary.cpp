/*
 * Converts audio to and from its binary form: 32-bit floats stored little-endian, interleaved
 * frame by frame. encode and decode work on a whole binary. writeBase64 and fromBase64 go through
 * a fixed piece buffer, so a sample's Base64 text is made or read without the whole binary
 * existing in memory. A Cursor carries the position in the audio from one piece to the next, so
 * the pieces must be handled in order.
 */
#include "state/SampleBinary.h"

#include "state/Base64Codec.h"

#include <array>

namespace SampleBinary
{
namespace
{
    // Audio is converted a piece at a time through a small buffer of interleaved words. A multiple
    // of 3 words, so that every piece but the last is whole Base64 groups.
    constexpr size_t wordsPerPiece = 3 * 2048;
    using Piece = std::array<char, wordsPerPiece * sizeof (float)>;

    // A place in the audio in the binary's order: frame by frame, channel by channel.
    struct Cursor
    {
        int channel = 0, frame = 0;

        // Channels vary fastest: with 2 channels, the order of (channel, frame) is (0,0), (1,0),
        // (0,1), (1,1).
        void advance (int numChannels) noexcept
        {
            if (++channel == numChannels)
            {
                channel = 0;
                ++frame;
            }
        }
    };

    void interleave (const juce::AudioBuffer<float>& audio, Cursor& cursor, size_t numWords, char* out) noexcept
    {
        for (size_t word = 0; word < numWords; ++word, out += sizeof (float))
        {
            const auto sample = audio.getReadPointer (cursor.channel)[cursor.frame];
            juce::uint32 bits;
            std::memcpy (&bits, &sample, sizeof (bits));
            // Bytes are swapped on big-endian machines only, so the binary is little-endian
            // everywhere.
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            std::memcpy (out, &bits, sizeof (bits));
            cursor.advance (audio.getNumChannels());
        }
    }

    void deinterleave (const char* in, size_t numWords, juce::AudioBuffer<float>& audio, Cursor& cursor) noexcept
    {
        for (size_t word = 0; word < numWords; ++word, in += sizeof (float))
        {
            juce::uint32 bits;
            std::memcpy (&bits, in, sizeof (bits));
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            float sample;
            std::memcpy (&sample, &bits, sizeof (sample));
            // NaN and infinite values are read as silence, so a damaged binary cannot put them
            // into the audio.
            audio.getWritePointer (cursor.channel)[cursor.frame] = std::isfinite (sample) ? sample : 0.0f;
            cursor.advance (audio.getNumChannels());
        }
    }

    size_t numWordsOf (const juce::AudioBuffer<float>& audio) noexcept
    {
        return (size_t) audio.getNumChannels() * (size_t) audio.getNumSamples();
    }
}

juce::MemoryBlock encode (const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock binary (sizeOf (audio.getNumChannels(), audio.getNumSamples()));
    Cursor cursor;
    interleave (audio, cursor, numWordsOf (audio), static_cast<char*> (binary.getData()));
    return binary;
}

std::unique_ptr<SampleSlots::Sample> decode (const void* data, size_t numBytes, int numChannels, int numSamples)
{
    // Negative sizes give no sample.
    if (numChannels < 0 || numSamples < 0)
        return {};

    try
    {
        auto audio = SampleSlots::allocate (numChannels, numSamples);

        // Whole frames and channels only: the sizes are checked as size_t so that nothing overflows.
        Cursor cursor;
        // A binary shorter than the audio fills only what it holds. Bytes beyond the audio, and a
        // trailing part of a word, are ignored.
        const auto numWords = juce::jmin (numWordsOf (*audio), numBytes / sizeof (float));
        deinterleave (static_cast<const char*> (data), numWords, *audio, cursor);

        // What the binary lacks is silent: the rest of the frame it ends in, then the frames after.
        for (auto c = cursor.channel; c > 0 && c < numChannels; ++c)
            audio->setSample (c, cursor.frame, 0.0f);
        // With 2 channels and 4 frames, a 20-byte binary gives 5 words: frames 0 and 1, and
        // channel 0 of frame 2. The cursor stops at channel 1 of frame 2, so that sample is zeroed
        // and frames 3 on are cleared.
        const auto firstSilentFrame = cursor.frame + (cursor.channel > 0 ? 1 : 0);
        if (firstSilentFrame < numSamples)
            audio->clear (firstSilentFrame, numSamples - firstSilentFrame);
        return audio;
    }
    catch (const std::bad_alloc&)
    {
        // A failed allocation gives no sample rather than an exception for the caller.
        return {};
    }
}

size_t sizeOf (int numChannels, int numSamples) noexcept
{
    // Negative counts count as zero.
    return (size_t) juce::jmax (0, numChannels) * (size_t) juce::jmax (0, numSamples) * sizeof (float);
}

size_t base64SizeOf (const juce::AudioBuffer<float>& audio) noexcept
{
    return Base64Codec::encodedSize (sizeOf (audio.getNumChannels(), audio.getNumSamples()));
}

void writeBase64 (const juce::AudioBuffer<float>& audio, char* out) noexcept
{
    Piece piece;
    Cursor cursor;

    // A full piece is 24576 bytes, a multiple of 3, so each piece's encoding ends on a whole group
    // and the next piece's can follow it directly.
    for (auto remaining = numWordsOf (audio); remaining > 0;)
    {
        const auto numWords = juce::jmin (remaining, wordsPerPiece);
        const auto numBytes = numWords * sizeof (float);
        interleave (audio, cursor, numWords, piece.data());
        Base64Codec::encode (piece.data(), numBytes, out);
        out += Base64Codec::encodedSize (numBytes);
        remaining -= numWords;
    }
}

std::unique_ptr<SampleSlots::Sample> fromBase64 (const char* text, size_t numChars, int numChannels, int numSamples)
{
    // The text must have exactly the length the sizes give, so a sample cut short or with extra
    // text is refused before anything is allocated.
    if (numChannels < 0 || numSamples < 0 || numChars != Base64Codec::encodedSize (sizeOf (numChannels, numSamples)))
        return {};

    auto audio = SampleSlots::allocate (numChannels, numSamples);
    Piece piece;
    Cursor cursor;

    for (auto remaining = numWordsOf (*audio); remaining > 0;)
    {
        const auto numWords = juce::jmin (remaining, wordsPerPiece);
        const auto numBytes = numWords * sizeof (float);
        const auto numPieceChars = Base64Codec::encodedSize (numBytes);

        // A piece that does not decode ends the read with no sample.
        if (! Base64Codec::decode (text, numPieceChars, piece.data(), numBytes))
            return {};

        deinterleave (piece.data(), numWords, *audio, cursor);
        text += numPieceChars;
        remaining -= numWords;
    }

    return audio;
}

juce::String toBase64 (const juce::MemoryBlock& binary)
{
    // Encodes into a buffer of exactly the encoded size, then copies the characters into a String.
    const auto numChars = Base64Codec::encodedSize (binary.getSize());
    juce::HeapBlock<char> chars (numChars);
    Base64Codec::encode (binary.getData(), binary.getSize(), chars.get());
    return juce::String (chars.get(), numChars);
}
}
