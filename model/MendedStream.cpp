/*
 * Presents a source stream with zero bytes inserted at given source offsets and cut off at a given
 * end. Reads serve the inserted zeros directly and fetch the rest from the source in runs between
 * them.
 */
#include "model/MendedStream.h"

MendedStream::MendedStream (std::unique_ptr<juce::InputStream> s, const std::vector<juce::int64>& padsAt, juce::int64 sourceEnd)
    : source (std::move (s))
{
    zeros.reserve (padsAt.size());
    // Each earlier zero shifts the later ones by one, so source offsets {10, 20} become mended
    // offsets {10, 21}.
    for (const auto pad : padsAt)
        zeros.push_back (pad + (juce::int64) zeros.size());
    length = sourceEnd + (juce::int64) zeros.size();
}

bool MendedStream::setPosition (juce::int64 newPosition)
{
    // Clamped into 0 to length, so a seek always reports success.
    position = juce::jlimit ((juce::int64) 0, length, newPosition);
    return true;
}

int MendedStream::read (void* destination, int numBytes)
{
    auto* out = static_cast<char*> (destination);
    int done = 0;

    while (done < numBytes && position < length)
    {
        const auto next = std::lower_bound (zeros.begin(), zeros.end(), position);
        if (next != zeros.end() && *next == position)
        {
            out[done++] = 0;
            ++position;
            continue;
        }

        // The source's bytes up to the next zero put in.
        const auto runEnd = next != zeros.end() ? *next : length;
        // A run stops at the next zero or at the mended end, so one source read never spans an
        // inserted byte.
        const auto wanted = (int) juce::jmin ((juce::int64) (numBytes - done), runEnd - position);
        // The zeros before this position number next − begin, so mended position 15, after a zero
        // at 10, reads source byte 14.
        if (! source->setPosition (position - (next - zeros.begin())))
            break;

        const auto got = source->read (out + done, wanted);
        if (got <= 0)
            break;

        done += got;
        position += got;
    }

    return done;
}
