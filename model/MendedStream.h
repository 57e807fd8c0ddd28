#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The first bytes of a stream with zero bytes put in at given places: a RIFF or AIFF file as it
// should have been written, for readers that expect the pad byte after every odd-sized chunk
// where its writer left some out, and that end before a chunk that cannot be read.
class MendedStream : public juce::InputStream
{
public:
    // `padsAt` are offsets in the source, ascending, before each of which a zero byte is put in;
    // the source's bytes from `sourceEnd` on are left out.
    MendedStream (std::unique_ptr<juce::InputStream> source, const std::vector<juce::int64>& padsAt, juce::int64 sourceEnd);

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int numBytes) override;

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<juce::int64> zeros; // where each zero put in lies among the mended bytes, ascending
    juce::int64 length = 0, position = 0;
};
