#include "model/SampleSlots.h"

#include "model/LargePages.h"
#include "model/MendedStream.h"

namespace
{
    struct Opened
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        bool compressed = false;
    };

    // A reader for the content, whatever its name says: the extension only decides which format
    // is tried first.
    Opened openReader (const juce::File& name, const SampleSlots::StreamSource& open)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        std::vector<juce::AudioFormat*> order;
        for (auto* format : formats)
            if (format->canHandleFile (name))
                order.push_back (format);
        for (auto* format : formats)
            if (! format->canHandleFile (name))
                order.push_back (format);

        for (auto* format : order)
            if (auto stream = open())
                if (std::unique_ptr<juce::AudioFormatReader> reader { format->createReaderFor (stream.release(), true) })
                    return { std::move (reader), format->isCompressed() };

        return {};
    }

    // What the chunks of a WAV (RIFF, RF64, BW64) or AIFF file say, walked as the readers walk them.
    struct Layout
    {
        juce::int64 audioStart = 0; // 0 when the file is not laid out as either
        bool markersFit = true;     // false when an AIFF marker or comment chunk before the audio counts more than it holds
        bool chunksFit = true;      // false when a chunk before the audio claims more bytes than follow it
        juce::int64 end = 0;        // where the readers stop: the file's end, or the first damaged chunk after the audio

        // Where pad bytes that the writer left out belong, in ascending order.
        std::vector<juce::int64> missingPads;

        // Whether the readers must be given the bytes mended (see MendedStream) to walk them as
        // this walk did, and how many bytes they are then given.
        bool needsMending (juce::int64 fileBytes) const noexcept { return ! missingPads.empty() || end < fileBytes; }
        juce::int64 mendedBytes() const noexcept { return end + (juce::int64) missingPads.size(); }
    };

    // Chunk ids are letters, digits, spaces and underscores ("fmt ", "LIST", "_PMX").
    bool looksLikeChunkId (const char* id) noexcept
    {
        return std::all_of (id, id + 4, [] (char c) { return std::isalnum ((unsigned char) c) || c == ' ' || c == '_'; });
    }

    Layout readLayout (std::unique_ptr<juce::InputStream> stream)
    {
        Layout layout;
        juce::BufferedInputStream in (stream.release(), 4096, true);
        const auto fileBytes = in.getTotalLength();
        layout.end = fileBytes;

        char kind[4] {};
        if (in.read (kind, 4) != 4)
            return layout;

        const auto aiff = std::memcmp (kind, "FORM", 4) == 0;
        if (! aiff && std::memcmp (kind, "RIFF", 4) != 0 && std::memcmp (kind, "RF64", 4) != 0 && std::memcmp (kind, "BW64", 4) != 0)
            return layout;

        auto audioFound = false;
        for (juce::int64 position = 12; position + 8 <= fileBytes;)
        {
            in.setPosition (position);
            char id[4] {};
            in.read (id, 4);
            const auto size = (juce::int64) (juce::uint32) (aiff ? in.readIntBigEndian() : in.readInt());
            const auto body = position + 8;

            // The readers allocate a chunk's claimed size to read it into, and walk the entries it
            // counts within that size: a few bytes claiming 4 GB take 4 GB and seconds. Only the
            // audio's size may run past the end, as stopped recorders leave it.
            const auto isAudio = std::memcmp (id, aiff ? "SSND" : "data", 4) == 0;
            const auto fits = isAudio || size <= fileBytes - body;

            // The AIFF reader reads as many markers and comments as their chunks count, past the
            // chunk's end and the file's if need be, and files each under its own name: a 100-byte
            // file counting 65535 of them holds it for about a second. Each takes at least 8 bytes
            // (a marker's id, position and empty name with its pad byte; a comment's time, marker
            // and text length).
            auto markersFit = true;
            if (aiff && (std::memcmp (id, "MARK", 4) == 0 || std::memcmp (id, "COMT", 4) == 0))
            {
                const auto count = (juce::int64) (juce::uint16) in.readShortBigEndian();
                markersFit = 2 + 8 * count <= juce::jmin (size, fileBytes - body);
            }

            if (! fits || ! markersFit)
            {
                // Damage after the audio costs only the chunks from there on, which the readers
                // are not given; before it, the file is refused.
                if (audioFound)
                    layout.end = position;
                layout.chunksFit = audioFound || fits;
                layout.markersFit = audioFound || markersFit;
                return layout;
            }

            if (! audioFound && isAudio)
            {
                layout.audioStart = (aiff ? body + 8 + in.readIntBigEndian() : body) + (juce::int64) layout.missingPads.size();
                audioFound = true;
            }

            // An odd-sized chunk is followed by a zero pad byte. Some writers leave it out: where
            // no chunk header follows the pad but one starts in its place, the walk goes on from
            // there and the readers are given the pad.
            position = body + size;
            if ((size & 1) != 0)
            {
                char next[5] {};
                in.setPosition (position);
                const auto padMissing = position + 8 <= fileBytes && in.read (next, 5) == 5
                                        && next[0] != 0 && looksLikeChunkId (next) && ! looksLikeChunkId (next + 1);
                if (padMissing)
                    layout.missingPads.push_back (position);
                else
                    ++position;
            }
        }
        return layout;
    }

    // A compressed file of pure digital silence holds a few hundred to a couple of thousand samples
    // per byte. A claim far beyond that comes from a damaged or hostile header, and believing it
    // would have a file of a few bytes take gigabytes of memory.
    constexpr juce::int64 maxCompressedSamplesPerByte = 16384;

    // How much audio a compressed file is believed to hold for each of its bytes before it is
    // decoded: recordings hold a few samples a byte (the drum kits Debian packages at most 2.3,
    // speech at a low bit rate about ten).
    constexpr juce::int64 believedCompressedSamplesPerByte = 16;

    // Audio is read this many samples at a time: where a reader fails, the piece it fails on is
    // silence and the pieces before it are kept (a compressed file cut short in a download).
    constexpr int samplesPerPiece = 1 << 13;

    int framesPerPiece (int numChannels) noexcept
    {
        return juce::jmax (1, samplesPerPiece / numChannels);
    }

    // Reads `numSamples` frames from frame `start` of the file into `audio` from frame `destination`
    // on, a piece at a time; what the reader cannot give is silence.
    void readInto (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& audio, int destination,
                   juce::int64 start, int numSamples)
    {
        const auto frames = framesPerPiece (audio.getNumChannels());
        for (int done = 0; done < numSamples; done += frames)
        {
            const auto piece = juce::jmin (frames, numSamples - done);
            if (! reader.read (&audio, destination + done, piece, start + done, true, true))
                audio.clear (destination + done, piece);
        }
    }

    bool isSilent (const juce::AudioBuffer<float>& audio) noexcept
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const auto* samples = audio.getReadPointer (c);
            if (std::any_of (samples, samples + audio.getNumSamples(), [] (float x) { return x != 0.0f; }))
                return false;
        }
        return true;
    }

    // The frames of the next piece of compressed audio to decode from frame `decoded` on: a whole
    // piece, or less where it would cross `believed` or `claimed`.
    int nextPiece (juce::int64 decoded, juce::int64 believed, juce::int64 claimed, int numChannels) noexcept
    {
        return (int) juce::jmin ((juce::int64) framesPerPiece (numChannels), (decoded < believed ? believed : claimed) - decoded);
    }

    // How a claim beyond what a file's size makes believable is decoded, and what is kept of it. The
    // decoders give silence for whatever they cannot decode: what is believed is kept whatever it
    // holds; past it, silence only where sound follows it, and decoding ends once the decoder,
    // having read the whole file or having read nothing more of it meanwhile, has given as much
    // silence in a row as was believed. Only the pieces with sound are kept, so that a damaged
    // claim costs memory only for what is kept; the sample is made from them once its length is
    // known.
    std::unique_ptr<SampleSlots::Sample> decodeBeyondBelief (juce::AudioFormatReader& reader, juce::int64 claimed, juce::int64 believed)
    {
        const auto numChannels = (int) reader.numChannels;
        const auto patience = juce::jmax ((juce::int64) framesPerPiece (numChannels), believed);

        struct Piece
        {
            juce::int64 start;
            juce::AudioBuffer<float> audio;
        };
        std::vector<Piece> sounding;
        juce::AudioBuffer<float> spare;

        juce::int64 decoded = 0, length = 0;
        juce::int64 silence = 0;                             // frames of silence decoded past what is believed and kept
        auto readWhenSilent = reader.input->getPosition();  // how far the decoder had read at that silence's first piece

        // A decoder that has stopped reading the file (at its end, or stuck on damage) gives
        // nothing but silence from then on.
        const auto stoppedReading = [&] { return reader.input->isExhausted() || reader.input->getPosition() == readWhenSilent; };

        while (decoded < claimed && ! (silence >= patience && stoppedReading()))
        {
            const auto piece = nextPiece (decoded, believed, claimed, numChannels);
            spare.setSize (numChannels, piece, false, false, true);
            readInto (reader, spare, 0, decoded, piece);
            const auto start = decoded;
            decoded += piece;

            const auto sound = ! isSilent (spare);
            if (sound)
            {
                sounding.push_back ({ start, std::move (spare) });
                spare = {};
            }

            if (sound || decoded <= believed)
            {
                length = decoded;
                silence = 0;
            }
            else
            {
                if (silence == 0)
                    readWhenSilent = reader.input->getPosition();
                silence += piece;
            }
        }

        auto audio = SampleSlots::allocate (numChannels, (int) length);
        int filled = 0;
        for (const auto& piece : sounding)
        {
            audio->clear (filled, (int) piece.start - filled);
            for (int c = 0; c < numChannels; ++c)
                audio->copyFrom (c, (int) piece.start, piece.audio, c, 0, piece.audio.getNumSamples());
            filled = (int) piece.start + piece.audio.getNumSamples();
        }
        audio->clear (filled, (int) length - filled);
        return audio;
    }

    // Decodes the `claimed` frames of compressed audio, or, where the claim is beyond what the
    // file's size makes believable, what is kept of them.
    std::unique_ptr<SampleSlots::Sample> decodeCompressed (juce::AudioFormatReader& reader, int claimed, juce::int64 fileBytes)
    {
        const auto numChannels = (int) reader.numChannels;
        const auto believed = juce::jmin ((juce::int64) claimed, fileBytes * believedCompressedSamplesPerByte / numChannels);
        if (believed < claimed)
            return decodeBeyondBelief (reader, claimed, believed);

        auto audio = SampleSlots::allocate (numChannels, claimed);
        readInto (reader, *audio, 0, 0, claimed);
        return audio;
    }

    // Far more than any recording has (seventh-order ambisonics has 64).
    constexpr int maxChannels = 1024;

    // The sample sizes the WAV and AIFF readers convert. They take a header's size as it is and
    // read whole frames through a buffer of 5760 bytes: a larger frame never fits, and the reader
    // asks for no bytes again and again without end, while a frame of a few bits has no bytes at
    // all, and the readers divide by its size.
    constexpr std::array<unsigned int, 4> uncompressedSampleBits { 8, 16, 24, 32 };
    static_assert (maxChannels * 32 / 8 <= 480 * 3 * 4, "every frame the readers are given fits their buffer");
}

std::unique_ptr<SampleSlots::Sample> SampleSlots::decodeFile (const juce::File& file, juce::String* whyNot)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        if (whyNot != nullptr)
            *whyNot = file.getFileName() + ": the file is missing";
        return {};
    }

    return decode (file, [&file]() -> std::unique_ptr<juce::InputStream> { return file.createInputStream(); }, whyNot);
}

std::unique_ptr<SampleSlots::Sample> SampleSlots::decode (const juce::File& name, const StreamSource& open, juce::String* whyNot)
{
    const auto fail = [whyNot, &name] (const juce::String& reason) -> std::unique_ptr<Sample>
    {
        if (whyNot != nullptr)
            *whyNot = name.getFileName() + ": " + reason;
        return {};
    };

    auto stream = open();
    if (stream == nullptr)
        return fail ("the file cannot be read");
    auto fileBytes = stream->getTotalLength();

    const auto layout = readLayout (std::move (stream));
    if (! layout.markersFit)
        return fail ("damaged: it lists more markers or comments than it holds");
    if (! layout.chunksFit)
        return fail ("damaged: a chunk claims more bytes than the file holds");

    const auto mended = layout.needsMending (fileBytes);
    const StreamSource openMended = [&open, &layout]() -> std::unique_ptr<juce::InputStream>
    {
        if (auto source = open())
            return std::make_unique<MendedStream> (std::move (source), layout.missingPads, layout.end);
        return {};
    };
    if (mended)
        fileBytes = layout.mendedBytes();

    const auto [reader, compressed] = openReader (name, mended ? openMended : open);
    if (reader == nullptr || reader->numChannels < 1)
        return fail ("not an audio file that can be read (WAV, AIFF, FLAC, MP3 or Ogg Vorbis)");

    // The readers take a header's channel count as it is; a negative 16-bit count comes out near 2^32.
    if (reader->numChannels > (unsigned int) maxChannels)
        return fail ("damaged: it claims " + juce::String (reader->numChannels) + " channels");

    if (! compressed && std::find (uncompressedSampleBits.begin(), uncompressedSampleBits.end(), reader->bitsPerSample) == uncompressedSampleBits.end())
        return fail ("damaged: it claims samples of " + juce::String ((int) reader->bitsPerSample) + " bits");

    const auto numChannels = (juce::int64) reader->numChannels;
    auto length = reader->lengthInSamples;

    // An uncompressed file cannot hold more frames than there are bytes after its header. Recorders
    // stopped before they could finish the header leave a placeholder length (often 0xffffffff
    // bytes): only the frames the file holds are read.
    if (! compressed)
    {
        const auto audioBytes = fileBytes - juce::jlimit ((juce::int64) 0, fileBytes, layout.audioStart);
        length = juce::jmin (length, audioBytes / (numChannels * juce::jmax (1, ((int) reader->bitsPerSample + 7) / 8)));
    }
    else if (length > fileBytes * maxCompressedSamplesPerByte / numChannels)
        return fail ("damaged: it claims far more audio than it holds");

    if (! juce::isPositiveAndNotGreaterThan (length, (juce::int64) std::numeric_limits<int>::max()))
        return fail ("too long to load");

    const auto numSamples = (int) length;

    try
    {
        auto audio = compressed ? decodeCompressed (*reader, numSamples, fileBytes) : allocate ((int) reader->numChannels, numSamples);
        if (! compressed)
            readInto (*reader, *audio, 0, 0, numSamples);

        audio->sampleRate = reader->sampleRate > 0.0 && std::isfinite (reader->sampleRate) ? reader->sampleRate : 0.0;
        removeNonFinite (*audio);
        return audio;
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory to load it");
    }
}

std::unique_ptr<SampleSlots::Sample> SampleSlots::allocate (int numChannels, int numSamples)
{
    jassert (numChannels >= 0 && numSamples >= 0);
    constexpr auto pageSize = LargePages::size;
    const auto numBytes = (size_t) numChannels * (size_t) numSamples * sizeof (float);

    // A large block is mapped on its own, and one whose size is a whole number of 2 MB pages starts
    // on a page boundary. A sample whose last page would be at least half used is given room up to
    // that boundary (at most a third more than it needs), then told its real size, which keeps
    // the memory.
    const auto padded = numChannels > 0 && numBytes >= pageSize && numBytes % pageSize >= pageSize / 2;
    auto paddedSamples = (juce::int64) numSamples;
    if (padded)
    {
        constexpr size_t allocationOverhead = 256; // the channel list, the buffer's and malloc's own
        paddedSamples = (juce::int64) ((numBytes + pageSize - numBytes % pageSize - allocationOverhead - (size_t) numChannels * sizeof (float*))
                                       / ((size_t) numChannels * sizeof (float)));
    }

    auto audio = std::make_unique<Sample> (numChannels, (int) juce::jlimit ((juce::int64) numSamples, (juce::int64) std::numeric_limits<int>::max(), paddedSamples));
    audio->setSize (numChannels, numSamples, false, false, true);

    if (numBytes >= pageSize)
    {
        // The whole pages of the block: from the boundary just before the samples when the block
        // starts there, up to the end of the room it was given.
        const auto data = (uintptr_t) audio->getWritePointer (0);
        const auto boundaryBefore = data / pageSize * pageSize;
        const auto aligned = data - boundaryBefore < 4096;
        const auto first = aligned ? boundaryBefore : boundaryBefore + pageSize;
        const auto end = data + numBytes;
        const auto last = aligned && padded ? (end + pageSize - 1) / pageSize * pageSize : end / pageSize * pageSize;
        if (last > first)
            LargePages::advise ((void*) first, last - first);
    }

    return audio;
}

void SampleSlots::removeNonFinite (juce::AudioBuffer<float>& audio) noexcept
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        auto* samples = audio.getWritePointer (c);
        std::replace_if (samples, samples + audio.getNumSamples(), [] (float x) { return ! std::isfinite (x); }, 0.0f);
    }
}

void SampleSlots::freeRetired()
{
    mainSample.freeRetired();

    for (auto& variation : slots)
        for (auto& handover : variation)
            handover.freeRetired();
}

namespace SlotRecords
{
namespace
{
    juce::Identifier slotKey (int variation, int slot, const char* infix, const char* suffix)
    {
        return "variation" + juce::String (variation) + infix + juce::String (slot) + suffix;
    }
}

juce::Identifier filePathKey (int variation, int slot) { return slotKey (variation, slot, "slot", "FilePath"); }
juce::Identifier binaryKey (int variation, int slot) { return slotKey (variation, slot, "_slot", "_binary"); }
juce::Identifier numChannelsKey (int variation, int slot) { return slotKey (variation, slot, "_slot", "_numCh"); }
juce::Identifier numSamplesKey (int variation, int slot) { return slotKey (variation, slot, "_slot", "_numSm"); }
juce::Identifier sampleRateKey (int variation, int slot) { return slotKey (variation, slot, "_slot", "_sampleRate"); }
}

namespace SlotRecords
{
void write (juce::ValueTree& state, int variation, int slot, const juce::File& file, const SampleSlots::Sample& audio)
{
    state.setProperty (filePathKey (variation, slot), file.getFullPathName(), nullptr);
    // The record's text stays empty, but listeners learn that the audio it stands for changed.
    if (const auto key = binaryKey (variation, slot); state.hasProperty (key) && state[key].toString().isEmpty())
        state.sendPropertyChangeMessage (key);
    else
        state.setProperty (key, juce::String(), nullptr);
    state.setProperty (numChannelsKey (variation, slot), audio.getNumChannels(), nullptr);
    state.setProperty (numSamplesKey (variation, slot), audio.getNumSamples(), nullptr);
    state.setProperty (sampleRateKey (variation, slot), audio.sampleRate, nullptr);
}

void remove (juce::ValueTree& state, int variation, int slot)
{
    for (const auto& key : { filePathKey (variation, slot), binaryKey (variation, slot),
                             numChannelsKey (variation, slot), numSamplesKey (variation, slot), sampleRateKey (variation, slot) })
        state.removeProperty (key, nullptr);
}
}
