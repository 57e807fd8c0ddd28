#pragma once

#include "model/SampleSlots.h"

#include <memory>

// Decoded audio as stored in a project: frames in order, each frame's channels in order, every
// sample a 32-bit float written as 4 little-endian bytes. No header; the channel and frame counts
// travel separately. In a saved state it is Base64 text (standard alphabet, with padding).
namespace SampleBinary
{
    juce::MemoryBlock encode (const juce::AudioBuffer<float>& audio);

    // Rebuilds numChannels x numSamples of audio; samples missing at the end of a short binary are
    // silent, and so are samples that are not finite numbers. Returns null for negative counts, or
    // when the buffer cannot be allocated.
    std::unique_ptr<SampleSlots::Sample> decode (const void* data, size_t numBytes, int numChannels, int numSamples);

    // The size of the binary of numChannels x numSamples, and of its Base64 text.
    size_t sizeOf (int numChannels, int numSamples) noexcept;
    size_t base64SizeOf (const juce::AudioBuffer<float>& audio) noexcept;

    // Writes the Base64 text of the audio's binary, base64SizeOf (audio) characters, straight from
    // the audio.
    void writeBase64 (const juce::AudioBuffer<float>& audio, char* out) noexcept;

    // Rebuilds the audio straight from Base64 text that is exactly the encoding of a binary of
    // numChannels x numSamples, with samples that are not finite numbers silent. Returns null when
    // it is not. Throws std::bad_alloc when the audio
    // cannot be allocated.
    std::unique_ptr<SampleSlots::Sample> fromBase64 (const char* text, size_t numChars, int numChannels, int numSamples);

    // Base64 of a binary held in memory.
    juce::String toBase64 (const juce::MemoryBlock& binary);
}
