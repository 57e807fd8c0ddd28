// libFuzzer target: arbitrary bytes through the sample decoders alone, read from memory without a
// plug-in instance, files or threads. The first byte's low three bits pick the extension the bytes
// are known by, and so the decoder tried first (WAV, AIFF, FLAC, MP3, Ogg Vorbis, none), as in
// SampleFileFuzzer.cpp; the rest is the file.
// A decode must end, refuse with a reason naming the file, or give finite audio no larger than
// the bytes can describe.

#include "model/SampleSlots.h"

namespace
{
    void check (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    const char* const names[] { "sample.wav", "sample.aiff", "sample.flac", "sample.mp3", "sample.ogg", "sample.bin" };

    // The most audio any decoder may give per byte of file (see SampleSlots).
    constexpr juce::int64 maxSamplesPerByte = 16384;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const auto name = juce::File ("/fuzz").getChildFile (names[(data[0] & 0x07) % std::size (names)]);
    const auto* bytes = data + 1;
    const auto numBytes = size - 1;

    juce::String whyNot;
    const auto audio = SampleSlots::decode (name, [bytes, numBytes]
    {
        return std::make_unique<juce::MemoryInputStream> (bytes, numBytes, false);
    }, &whyNot);

    if (audio == nullptr)
    {
        check (whyNot.startsWith (name.getFileName() + ": "));
        return 0;
    }

    check (whyNot.isEmpty());
    check (audio->getNumChannels() >= 1);
    check ((juce::int64) audio->getNumChannels() * audio->getNumSamples() <= (juce::int64) numBytes * maxSamplesPerByte);
    check (audio->sampleRate >= 0.0 && std::isfinite (audio->sampleRate));

    // A float is not finite when its exponent bits are all set: adding one to that exponent carries
    // into the sign bit. The bits of every sample are gathered without a branch, so that checking
    // costs little beside decoding.
    juce::uint32 carries = 0;
    for (int c = 0; c < audio->getNumChannels(); ++c)
    {
        const auto* samples = audio->getReadPointer (c);
        for (int i = 0; i < audio->getNumSamples(); ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            carries |= (bits & 0x7f800000u) + 0x00800000u;
        }
    }
    check ((carries & 0x80000000u) == 0);

    return 0;
}
