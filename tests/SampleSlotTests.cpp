/*
 * Tests how the processor decodes sample files into its variation slots and main sample, how it
 * records them in its parameter state, and how SampleBinary stores audio as bytes and as base64.
 * The helpers in the anonymous namespace write audio files by hand, each with one damaged header
 * field or chunk. Each test then checks that loading either keeps the audio the file really holds,
 * or changes nothing and reports a reason through sampleStatus. Later tests drive the background
 * request path, where newer requests, clears and restores win over decodes still running, and kit
 * drops that fill slots across variations in order.
 */
#include "TestSupport.h"

#include "model/KitFiles.h"
#include "state/SampleBinary.h"

using namespace TestSupport;

namespace
{
    // Records every property change of a tree.
    struct ChangeRecorder : juce::ValueTree::Listener
    {
        // Listens from construction until destruction; the tree must outlive the recorder, which
        // keeps a reference to it.
        explicit ChangeRecorder (juce::ValueTree& t) : tree (t) { tree.addListener (this); }
        ~ChangeRecorder() override { tree.removeListener (this); }

        // Records only property changes, by name and in arrival order; changes to children are not
        // recorded.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            changes.add (property.toString());
        }

        juce::ValueTree& tree;
        juce::StringArray changes;
    };

    // Returns the slot's newest audio, or nullptr when the slot has never held any, as the failure
    // test expects.
    const juce::AudioBuffer<float>* latestSlot (TessalineAudioProcessor& processor, int variation, int slot)
    {
        return processor.samples.slot (variation, slot).latest();
    }

    // Writes a PCM WAV file whose data chunk claims `claimedBytes` bytes but holds only `frames`,
    // and whose header claims `channels` channels.
    juce::File writeWavClaiming (const TemporaryFolder& folder, juce::uint32 claimedBytes,
                                 int bitsPerSample, const std::vector<juce::int16>& frames, juce::uint16 channels = 1)
    {
        // Builds a 44-byte header by hand (RIFF, a 16-byte fmt chunk and a data chunk header),
        // then appends the samples.
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size is the data claim plus the 36 header bytes that follow the size field, so
        // it overstates the file exactly as the data chunk does.
        out.writeInt ((int) (claimedBytes + 36));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);     // PCM
        out.writeShort ((short) channels);
        out.writeInt (48000);
        // The byte rate and block align are worked out for one channel whatever `channels` says,
        // so only the channel field differs from a mono file.
        out.writeInt (48000 * bitsPerSample / 8);
        out.writeShort ((short) (bitsPerSample / 8));
        out.writeShort ((short) bitsPerSample);
        out.write ("data", 4);
        out.writeInt ((int) claimedBytes);
        for (const auto frame : frames)
        {
            // 8-bit WAV samples are unsigned, so each signed value is offset by 128; 16-bit
            // samples are written as they are, little-endian.
            if (bitsPerSample == 8)
                out.writeByte ((char) (frame + 128));
            else
                out.writeShort (frame);
        }

        // The name carries the bit depth and channel count, so each variant gets its own file; a
        // second call with the same pair overwrites the first.
        const auto file = folder.get().getChildFile ("claims" + juce::String (bitsPerSample) + "-" + juce::String (channels) + ".wav");
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    // Where a damaged chunk goes in a file: before its audio or at its end.
    enum class Place { beforeAudio, atEnd };

    // Puts `chunk` into the file `plain` holds, before the chunk `audioId` or at the end, and
    // corrects the size in its header (little-endian for RIFF, big-endian for AIFF).
    juce::File insertChunk (const TemporaryFolder& folder, const juce::String& name, const juce::File& plain,
                            const char* audioId, const juce::MemoryBlock& chunk, Place place)
    {
        juce::MemoryBlock bytes;
        plain.loadFileAsData (bytes);
        const auto* start = static_cast<const char*> (bytes.getData());
        // Offset of the first match of the four-byte id. When the id is absent, the search returns
        // the end, and the chunk goes at the end in either place.
        const auto audio = (size_t) (std::search (start, start + bytes.getSize(), audioId, audioId + 4) - start);
        // The insert shifts everything after it, so the audio chunk ends up after the new chunk.
        bytes.insert (chunk.getData(), chunk.getSize(), place == Place::beforeAudio ? audio : bytes.getSize());

        // The container size counts every byte after the 8-byte id and size fields, recomputed
        // here after the insertion.
        const auto size = (juce::uint32) bytes.getSize() - 8;
        auto* header = static_cast<juce::uint8*> (bytes.getData()) + 4;
        // AIFF containers start with FORM and store sizes big-endian; anything else is treated as
        // little-endian RIFF.
        const auto bigEndian = std::memcmp (bytes.getData(), "FORM", 4) == 0;
        // Writes the four size bytes most significant first for AIFF and least significant first
        // for RIFF.
        for (int i = 0; i < 4; ++i)
            header[i] = (juce::uint8) (size >> (bigEndian ? 24 - 8 * i : 8 * i));

        const auto file = folder.get().getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // A WAV file with a `chunk` chunk that claims `claimedBytes` bytes and holds 16.
    juce::File writeWavWithChunk (const TemporaryFolder& folder, const char* chunk, juce::uint32 claimedBytes, Place place)
    {
        // The chunk id, its claimed size, then 16 bytes of value 1, so the claim and the bytes
        // held differ unless claimedBytes is 16.
        juce::MemoryOutputStream out;
        out.write (chunk, 4);
        out.writeInt ((int) claimedBytes);
        out.writeRepeatedByte (1, 16);
        // The id is trimmed for the file name, so an id padded with a space adds no space to the
        // name. plain.wav is written beside the file and is read again later as the undamaged
        // reference.
        return insertChunk (folder, juce::String (chunk).trim() + (place == Place::atEnd ? "-at-end" : "") + ".wav",
                            folder.writeAudio ("plain.wav", ramp (1, 100)), "data", out.getMemoryBlock(), place);
    }

    // An AIFF file whose marker or comment chunk counts 65535 entries and holds none.
    juce::File writeAiffCounting (const TemporaryFolder& folder, const char* chunk, Place place)
    {
        // A chunk size of 2 holds just the 16-bit entry count, 65535, and no entries.
        juce::MemoryOutputStream out;
        out.write (chunk, 4);
        out.writeIntBigEndian (2);
        out.writeShortBigEndian ((short) 0xffff);
        // The chunk goes before SSND, which holds AIFF's sound data, or at the end; plain.aiff is
        // written beside it as the undamaged reference.
        return insertChunk (folder, juce::String (chunk) + (place == Place::atEnd ? "-at-end" : "") + ".aiff",
                            folder.writeAudio ("plain.aiff", ramp (1, 100)), "SSND", out.getMemoryBlock(), place);
    }

    // An AIFF file whose header claims samples of `bits` bits.
    juce::File writeAiffWithSampleBits (const TemporaryFolder& folder, juce::uint16 bits)
    {
        juce::MemoryBlock bytes;
        // Starts from a valid AIFF file, so only the bit depth is wrong.
        folder.writeAudio ("plain.aiff", ramp (1, 100)).loadFileAsData (bytes);

        // COMM: the chunk's id and size, the channels (2 bytes), the frames (4), then the bits.
        const auto* start = static_cast<const char*> (bytes.getData());
        // "COMM" + 4 points just past the literal's four characters, so the search matches the id
        // without its terminating null.
        const auto comm = std::search (start, start + bytes.getSize(), "COMM", "COMM" + 4) - start;
        // Offset 14 is 4 bytes of id, 4 of size, 2 of channels and 4 of frames; the 16-bit depth
        // is stored high byte first.
        static_cast<juce::uint8*> (bytes.getData())[comm + 14] = (juce::uint8) (bits >> 8);
        static_cast<juce::uint8*> (bytes.getData())[comm + 15] = (juce::uint8) bits;

        const auto file = folder.get().getChildFile ("bits" + juce::String (bits) + ".aiff");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // A 16-bit FLAC file of mono `audio` whose header then claims `claimedSamples`.
    juce::File writeFlacClaiming (const TemporaryFolder& folder, const juce::AudioBuffer<float>& audio, juce::uint64 claimedSamples)
    {
        juce::MemoryBlock bytes;
        {
            // The writer lives in this inner scope, so it is destroyed and has finished writing
            // before the bytes are patched below.
            juce::FlacAudioFormat flac;
            // The stream writes into `bytes` from its start rather than after existing content.
            std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                                   48000.0, 1, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        // STREAMINFO follows "fLaC" and its block header; the total sample count is the low
        // 36 bits of its big-endian 64-bit word at offset 10.
        auto* info = static_cast<juce::uint8*> (bytes.getData()) + 8 + 10;
        // Reads the eight bytes big-endian into one word.
        juce::uint64 word = 0;
        for (int i = 0; i < 8; ++i)
            word = (word << 8) | info[i];
        // Keeps the top 28 bits, which belong to other STREAMINFO fields, and replaces the low 36.
        // claimedSamples must fit in 36 bits or it would spill into them; 0x7fffffff and 2^24 both
        // fit.
        word = (word & ~((juce::uint64 (1) << 36) - 1)) | claimedSamples;
        // Writes the word back big-endian, with its least significant byte last.
        for (int i = 7; i >= 0; --i, word >>= 8)
            info[i] = (juce::uint8) (word & 0xff);

        const auto file = folder.get().getChildFile ("claims.flac");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // An 8-bit mono WAV file of `frames` with an odd-sized chunk before its audio and a "smpl"
    // chunk after it, the audio odd-sized too; `padded` says whether the pad byte is written after
    // each odd-sized chunk, as it should be.
    juce::File writeWavWithOddChunks (const TemporaryFolder& folder, const std::vector<juce::uint8>& frames, bool padded)
    {
        // The audio must be odd-sized so that its pad byte matters.
        jassert (frames.size() % 2 == 1);
        juce::MemoryOutputStream body;
        // Writes each chunk with its true, unpadded size; the pad byte is the only difference
        // between the two variants.
        const auto chunk = [&body, padded] (const char* id, const void* data, size_t size)
        {
            body.write (id, 4);
            body.writeInt ((int) size);
            body.write (data, size);
            if (padded && size % 2 == 1)
                body.writeByte (0);
        };

        juce::MemoryOutputStream format;
        // The fmt chunk describes 8-bit mono at 22050 Hz, with a byte rate of 22050 and a block
        // align of 1.
        format.writeShort (1); // PCM
        format.writeShort (1);
        format.writeInt (22050);
        format.writeInt (22050);
        format.writeShort (1);
        format.writeShort (8);
        chunk ("fmt ", format.getData(), format.getDataSize());
        // A three-byte chunk before the audio, so leaving out its pad byte shifts every later
        // chunk back by one byte.
        chunk ("JUNK", "odd", 3);
        chunk ("data", frames.data(), frames.size());
        // 36 zero bytes, the size of a smpl chunk with no loops.
        const std::array<char, 36> loops {};
        chunk ("smpl", loops.data(), loops.size());

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size counts the WAVE id plus all the chunks.
        out.writeInt ((int) body.getDataSize() + 4);
        out.write ("WAVE", 4);
        out << body.getMemoryBlock();

        const auto file = folder.get().getChildFile (padded ? "padded.wav" : "unpadded.wav");
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    // What an 8-bit WAV file's bytes stand for.
    std::vector<float> unsigned8BitSamples (const juce::uint8* bytes, size_t numBytes)
    {
        std::vector<float> samples;
        // Unsigned 8-bit samples centre on 128: byte 0 gives -1, 128 gives 0 and 255 gives
        // 127/128.
        for (size_t i = 0; i < numBytes; ++i)
            samples.push_back ((float) (bytes[i] - 128) / 128.0f);
        return samples;
    }

    // Loads `file` into slot 1 of variation 1 and as the main sample, and checks that both hold
    // the `expected` samples of channel 0 at `rate`.
    void expectLoadedAs (PreparedProcessor& p, const juce::File& file, const std::vector<float>& expected, double rate)
    {
        // Loads the same file both ways; slot (0, 0) and the main sample must each match
        // `expected` sample for sample.
        p.processor.loadVariationFile (0, 0, file);
        p.processor.loadMainSampleFile (file);

        for (const auto* loaded : { p.processor.samples.slot (0, 0).latest(), p.processor.samples.main().latest() })
        {
            ASSERT_NE (loaded, nullptr);
            ASSERT_EQ (loaded->getNumSamples(), (int) expected.size());
            EXPECT_EQ (loaded->sampleRate, rate);
            for (int i = 0; i < loaded->getNumSamples(); ++i)
                ASSERT_EQ (loaded->getSample (0, i), expected[(size_t) i]) << i;
        }
        // An empty message means neither load left a problem to show.
        EXPECT_EQ (p.processor.sampleStatus.get (0, 0).message, "");
        EXPECT_EQ (p.processor.sampleStatus.get (SampleStatus::mainSample, 0).message, "");
    }

    // A file of the tests' own decoded; a failure names the reason it was given.
    std::unique_ptr<SampleSlots::Sample> decodeExpectingAudio (const char* folder, const char* name)
    {
        juce::String whyNot;
        // When decodeFile returns nullptr, the reason it put in whyNot is printed with the
        // failure.
        auto sample = SampleSlots::decodeFile (juce::File (folder).getChildFile (name), &whyNot);
        EXPECT_NE (sample, nullptr) << whyNot;
        return sample;
    }
}

TEST (SampleBinary, EncodesFramesInOrderAsLittleEndianFloats)
{
    // Two channels of two frames with a distinct value in each place, so the bytes show the order:
    // frame 0's channels first, then frame 1's.
    juce::AudioBuffer<float> audio (2, 2);
    audio.setSample (0, 0, 0.5f);
    audio.setSample (1, 0, 0.25f);
    audio.setSample (0, 1, -1.0f);
    audio.setSample (1, 1, 0.0f);

    const auto binary = SampleBinary::encode (audio);
    const juce::uint8 expected[] { 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E,
                                   0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x00 };
    ASSERT_EQ (binary.getSize(), sizeof (expected));
    EXPECT_EQ (std::memcmp (binary.getData(), expected, sizeof (expected)), 0);

    // toBase64 of the encoded bytes and writeBase64 straight from the audio must give the same
    // text.
    EXPECT_EQ (SampleBinary::toBase64 (binary), "AAAAPwAAgD4AAIC/AAAAAA==");
    // base64SizeOf gives the exact text length, and the buffer is prefilled with '?' so any
    // character writeBase64 left unwritten would show.
    std::string text (SampleBinary::base64SizeOf (audio), '?');
    SampleBinary::writeBase64 (audio, text.data());
    EXPECT_EQ (text, "AAAAPwAAgD4AAIC/AAAAAA==");

    // Decodes the text back into audio and compares the two encodings byte for byte.
    const auto decoded = SampleBinary::fromBase64 (text.data(), text.size(), 2, 2);
    ASSERT_NE (decoded, nullptr);
    EXPECT_EQ (bytesOf (SampleBinary::encode (*decoded)), bytesOf (binary));
}

TEST (SampleBinary, DecodesWhatIsThereAndSilenceForTheRest)
{
    // Three channels of seven frames, 84 bytes once encoded.
    const auto source = ramp (3, 7);
    const auto binary = SampleBinary::encode (source);

    const auto whole = SampleBinary::decode (binary.getData(), binary.getSize(), 3, 7);
    ASSERT_NE (whole, nullptr);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (whole->getSample (c, i), source.getSample (c, i));

    // Ten bytes: two whole samples of frame 0, the rest silent.
    const auto shortened = SampleBinary::decode (binary.getData(), 10, 3, 7);
    ASSERT_NE (shortened, nullptr);
    EXPECT_EQ (shortened->getSample (0, 0), source.getSample (0, 0));
    EXPECT_EQ (shortened->getSample (1, 0), source.getSample (1, 0));
    EXPECT_EQ (shortened->getSample (2, 0), 0.0f);
    // getMagnitude (1, 6) is the all-channel overload over frames 1 to 6, so every frame after
    // frame 0 is checked to be silent.
    EXPECT_EQ (shortened->getMagnitude (1, 6), 0.0f);

    // A negative channel or frame count gives nullptr.
    EXPECT_EQ (SampleBinary::decode (binary.getData(), binary.getSize(), -1, 7), nullptr);
    EXPECT_EQ (SampleBinary::decode (binary.getData(), binary.getSize(), 2, -7), nullptr);

}

TEST (SampleBinary, SamplesThatAreNotFiniteDecodeAsSilence)
{
    juce::AudioBuffer<float> source (2, 3);
    // NaN and both infinities must come back as 0, while the largest finite float is kept as it
    // is.
    const float values[2][3] { { std::numeric_limits<float>::quiet_NaN(), 0.5f, std::numeric_limits<float>::infinity() },
                               { -0.25f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max() } };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            source.setSample (c, i, values[c][i]);

    const auto binary = SampleBinary::encode (source);
    const auto text = SampleBinary::toBase64 (binary);
    // The same bytes, decoded directly and through base64, must treat non-finite values alike.
    const std::array<std::unique_ptr<SampleSlots::Sample>, 2> decodings { SampleBinary::decode (binary.getData(), binary.getSize(), 2, 3),
                                                                          SampleBinary::fromBase64 (text.toRawUTF8(), (size_t) text.length(), 2, 3) };
    for (const auto& decoded : decodings)
    {
        ASSERT_NE (decoded, nullptr);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ (decoded->getSample (c, i), std::isfinite (values[c][i]) ? values[c][i] : 0.0f) << c << ", " << i;
    }
}

TEST (SampleBinary, TextIsDecodedOnlyWhenItIsExactlyTheEncodingOfTheCounts)
{
    // Mono, so that 0, 1 and 2 leftover bytes in the last group all occur.
    for (const auto numSamples : { 0, 1, 2, 3, 5000, 6145, 20000 })
    {
        SCOPED_TRACE (numSamples);
        // At 4 bytes a sample, 1 sample is 4 bytes with one leftover, 2 samples are 8 bytes with
        // two, and 3 samples are 12 bytes with none.
        const auto audio = ramp (1, numSamples, 0.37f);
        const auto text = SampleBinary::toBase64 (SampleBinary::encode (audio));
        std::string written (SampleBinary::base64SizeOf (audio), '?');
        SampleBinary::writeBase64 (audio, written.data());
        EXPECT_EQ (juce::String (written), text);
        // The text must also match juce::Base64's standard encoding of the same bytes.
        EXPECT_EQ (text, juce::Base64::toBase64 (SampleBinary::encode (audio).getData(), SampleBinary::encode (audio).getSize()));

        const auto decoded = SampleBinary::fromBase64 (text.toRawUTF8(), (size_t) text.length(), 1, numSamples);
        ASSERT_NE (decoded, nullptr);
        EXPECT_EQ (bytesOf (SampleBinary::encode (*decoded)), bytesOf (SampleBinary::encode (audio)));
    }

    // Text for 16 bytes, which decodes only when channels × samples is 4.
    const juce::String good = "AAAAPwAAgD4AAIC/AAAAAA==";
    const auto decodes = [] (const juce::String& text, int numChannels, int numSamples)
    {
        return SampleBinary::fromBase64 (text.toRawUTF8(), (size_t) text.length(), numChannels, numSamples) != nullptr;
    };
    EXPECT_TRUE (decodes (good, 2, 2));
    // Both 2 × 2 and 1 × 4 call for the same 16 bytes, so both decode.
    EXPECT_TRUE (decodes (good, 1, 4));
    EXPECT_FALSE (decodes (good, 2, 3));                      // counts call for more
    EXPECT_FALSE (decodes (good, 1, 3));                      // counts call for less
    // Dropping the last group leaves valid base64 for 12 bytes, too few for the counts.
    EXPECT_FALSE (decodes (good.dropLastCharacters (4), 2, 2)); // cut short
    EXPECT_FALSE (decodes (good.replace ("gD4", "g!4"), 2, 2)); // not the alphabet
    EXPECT_FALSE (decodes (good.replace ("==", "A="), 2, 2));   // padding missing
    EXPECT_FALSE (decodes (good.replace ("AA==", "AB=="), 2, 2)); // bits beyond the data
    EXPECT_FALSE (decodes (good.replace ("AIC/", "AI=/"), 2, 2)); // padding inside
    // A negative channel count is refused even though the text would otherwise fit.
    EXPECT_FALSE (decodes (good, -1, 2));
}

TEST (SampleSlots, LoadingKeepsTheFileAsItIsAndRecordsIt)
{
    struct Case
    {
        const char* name;
        int numChannels;
        double fileRate;
    };
    // One, two and six channels at three sample rates, plus FLAC and AIFF; each must keep its own
    // channel count and length.
    const Case cases[] { { "mono.wav", 1, 48000.0 }, { "stereo.wav", 2, 44100.0 }, { "six.wav", 6, 96000.0 },
                         { "stereo.flac", 2, 48000.0 }, { "stereo.aiff", 2, 48000.0 } };

    PreparedProcessor p;
    int slot = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto audio = ramp (c.numChannels, 1234, 0.0004f);
        const auto file = p.files.writeAudio (c.name, audio, c.fileRate);
        // Slots fill three to a variation: cases 0 to 2 go to variation 0, and cases 3 and 4 go to
        // slots 0 and 1 of variation 1.
        const auto variation = slot / 3, s = slot % 3;
        p.processor.loadVariationFile (variation, s, file);
        ++slot;

        const auto* loaded = latestSlot (p.processor, variation, s);
        ASSERT_NE (loaded, nullptr);
        EXPECT_EQ (loaded->getNumChannels(), c.numChannels);
        EXPECT_EQ (loaded->getNumSamples(), 1234);
        EXPECT_NEAR (loaded->getSample (c.numChannels - 1, 1000), audio.getSample (c.numChannels - 1, 1000), 1.0e-4f);

        const auto& state = p.processor.parameters.state;
        const auto prefix = "variation" + juce::String (variation);
        // The path key is spelt without underscores; the other slot keys use them.
        EXPECT_EQ (state[juce::Identifier (prefix + "slot" + juce::String (s) + "FilePath")].toString(), file.getFullPathName());
        EXPECT_EQ ((int) state[juce::Identifier (prefix + "_slot" + juce::String (s) + "_numCh")], c.numChannels);
        EXPECT_EQ ((int) state[juce::Identifier (prefix + "_slot" + juce::String (s) + "_numSm")], 1234);
        // The binary is kept both in the tree and in the saved XML, as the base64 of the decoded
        // audio's encoding.
        EXPECT_TRUE (state.hasProperty (juce::Identifier (prefix + "_slot" + juce::String (s) + "_binary")));
        EXPECT_EQ (savedXml (p.processor)->getStringAttribute (prefix + "_slot" + juce::String (s) + "_binary"),
                   SampleBinary::toBase64 (SampleBinary::encode (*loaded)));
    }
}

TEST (SampleSlots, RecordsAreWrittenInOrderAndReplacedByASecondLoad)
{
    PreparedProcessor p;
    const auto first = p.files.writeAudio ("first.wav", ramp (1, 100));
    const auto second = p.files.writeAudio ("second.wav", ramp (2, 50), 44100.0);

    // The first load happens before the recorder exists, so only the second load's changes are
    // recorded.
    p.processor.loadVariationFile (3, 2, first);
    ChangeRecorder recorder (p.processor.parameters.state);
    p.processor.loadVariationFile (3, 2, second);

    // Exactly one change per property, in this order, with the sample rate written last.
    EXPECT_EQ (recorder.changes, juce::StringArray ({ "variation3slot2FilePath", "variation3_slot2_binary",
                                                      "variation3_slot2_numCh", "variation3_slot2_numSm",
                                                      "variation3_slot2_sampleRate" }));
    const auto& state = p.processor.parameters.state;
    int slotKeys = 0;
    for (int i = 0; i < state.getNumProperties(); ++i)
        slotKeys += state.getPropertyName (i).toString().startsWith ("variation3") ? 1 : 0;
    // Five keys for variation 3 after two loads into the same slot, because the second load
    // replaced the first one's records.
    EXPECT_EQ (slotKeys, 5);
    EXPECT_EQ (state["variation3slot2FilePath"].toString(), second.getFullPathName());
    EXPECT_EQ ((int) state["variation3_slot2_numSm"], 50);
    EXPECT_EQ ((double) state["variation3_slot2_sampleRate"], 44100.0);
}

TEST (SampleSlots, AZeroFrameFileGivesAnEmptySlotWithItsRecords)
{
    PreparedProcessor p;
    // Two channels and no frames.
    const auto file = p.files.writeAudio ("empty.wav", juce::AudioBuffer<float> (2, 0));
    p.processor.loadVariationFile (0, 0, file);

    const auto* loaded = latestSlot (p.processor, 0, 0);
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->getNumChannels(), 2);
    EXPECT_EQ (loaded->getNumSamples(), 0);

    const auto& state = p.processor.parameters.state;
    // No frames encode to no bytes, so the binary record is an empty string.
    EXPECT_EQ (state["variation0_slot0_binary"].toString(), "");
    EXPECT_EQ ((int) state["variation0_slot0_numSm"], 0);
    EXPECT_EQ (state["variation0slot0FilePath"].toString(), file.getFullPathName());
}

TEST (SampleSlots, BadFilesChangeNothingAndSayWhy)
{
    PreparedProcessor p;
    const auto good = p.files.writeAudio ("good.wav", ramp (2, 300));
    p.processor.loadVariationFile (1, 1, good);
    p.processor.loadMainSampleFile (good);
    // Snapshots taken after one good load, so each bad file can be shown to change none of them.
    const auto stateBefore = p.processor.parameters.state.toXmlString();
    const auto* slotBefore = latestSlot (p.processor, 1, 1);
    const auto* mainBefore = p.processor.samples.main().latest();

    // An empty File, a missing path and a folder all count as missing; each of the rest carries
    // one damage. 0xa110 read as a signed 16-bit number is -24304, the value its message names.
    const struct { juce::File file; const char* reason; } bad[] {
        { {}, "the file is missing" },
        { p.files.get().getChildFile ("missing.wav"), "the file is missing" },
        { p.files.get(), "the file is missing" },
        { p.files.writeText ("notes.wav", "this is not audio"), "not an audio file that can be read" },
        { writeFlacClaiming (p.files, juce::AudioBuffer<float> (1, 4096), 0x7fffffff), "damaged: it claims far more audio than it holds" },
        { writeWavClaiming (p.files, 2, 16, { 0 }, 0xfc02), "damaged: it claims 4294966274 channels" },
        { writeWavClaiming (p.files, 2, 16, { 0 }, 1025), "damaged: it claims 1025 channels" },
        { writeAiffCounting (p.files, "MARK", Place::beforeAudio), "damaged: it lists more markers or comments than it holds" },
        { writeAiffCounting (p.files, "COMT", Place::beforeAudio), "damaged: it lists more markers or comments than it holds" },
        { writeWavWithChunk (p.files, "smpl", 0xfffffff0, Place::beforeAudio), "damaged: a chunk claims more bytes than the file holds" },
        { writeWavWithChunk (p.files, "bext", 0x7fffffff, Place::beforeAudio), "damaged: a chunk claims more bytes than the file holds" },
        { writeAiffWithSampleBits (p.files, 4), "damaged: it claims samples of 4 bits" },
        { writeAiffWithSampleBits (p.files, 12), "damaged: it claims samples of 12 bits" },
        { writeAiffWithSampleBits (p.files, 0xa110), "damaged: it claims samples of -24304 bits" },
        { juce::File (TESSALINE_HOSTILE_INPUTS).getChildFile ("aiff-reads-forever.aiff"), "damaged: a chunk claims more bytes than the file holds" },
    };

    for (const auto& [file, reason] : bad)
    {
        SCOPED_TRACE (file.getFullPathName());
        p.processor.loadVariationFile (1, 1, file);
        p.processor.loadMainSampleFile (file);

        EXPECT_EQ (latestSlot (p.processor, 1, 1), slotBefore);
        EXPECT_EQ (p.processor.samples.main().latest(), mainBefore);
        EXPECT_EQ (p.processor.parameters.state.toXmlString(), stateBefore);
        // The main sample still holds the good file's encoding: 4 bytes × 2 channels × 300 frames,
        // 2400 bytes.
        EXPECT_EQ (p.processor.getMainSampleData().getSize(), 4u * 2u * 300u);

        for (const auto& entry : { p.processor.sampleStatus.get (1, 1), p.processor.sampleStatus.get (SampleStatus::mainSample, 0) })
        {
            EXPECT_EQ (entry.state, SampleStatus::State::loaded); // still holding what it held
            // The message contains the reason as one part; it also carries the file's name.
            EXPECT_TRUE (entry.message.contains (reason)) << entry.message;
        }
    }

    // With nothing held before, the slot shows the failure.
    p.processor.loadVariationFile (2, 0, p.files.writeText ("other.wav", "still not audio"));
    // The slot was empty before, so this time the state is failed rather than loaded.
    EXPECT_EQ (p.processor.sampleStatus.get (2, 0).state, SampleStatus::State::failed);
    EXPECT_EQ (latestSlot (p.processor, 2, 0), nullptr);

    // Indices out of range are ignored.
    p.processor.loadVariationFile (8, 0, good);
    p.processor.loadVariationFile (0, 3, good);
    p.processor.loadVariationFile (-1, 0, good);
    p.processor.clearVariationFile (0, -1);
    EXPECT_EQ (p.processor.parameters.state.toXmlString(), stateBefore);
}

TEST (SampleSlots, AHeaderClaimingMoreThanTheFileHoldsGivesWhatItHolds)
{
    // Placeholder lengths as a stopped recorder leaves them; the 16-bit claim alone would be
    // 2^31 - 1 frames, 8 GB of decoded audio.
    PreparedProcessor p;
    // Eight small signed frames, far fewer than the header's claim.
    const std::vector<juce::int16> frames { 0, 64, -64, 32, 16, -16, 8, 4 };

    for (const auto bits : { 8, 16 })
    {
        SCOPED_TRACE (bits);
        auto held = frames;
        if (bits == 8)
            for (auto& frame : held)
                frame = (juce::int16) (frame / 2);

        // Claims 0xfffffffe bytes; the decode must stop at the frames actually written.
        const auto file = writeWavClaiming (p.files, 0xfffffffeu, bits, held);
        p.processor.loadVariationFile (4, 1, file);

        const auto* loaded = latestSlot (p.processor, 4, 1);
        ASSERT_NE (loaded, nullptr);
        ASSERT_EQ (loaded->getNumSamples(), (int) held.size());

        // Full scale is 128 for 8-bit and 32768 for 16-bit, the divisors that turn the held
        // integers into the expected floats.
        const auto fullScale = bits == 8 ? 128.0f : 32768.0f;
        for (int i = 0; i < loaded->getNumSamples(); ++i)
            EXPECT_FLOAT_EQ (loaded->getSample (0, i), (float) held[(size_t) i] / fullScale) << i;
    }
}

TEST (SampleSlots, ACompressedFileClaimingMoreThanItHoldsEndsWithItsSound)
{
    // 2^24 frames claimed by a file of about 6 KB of noise: some 3000 samples a byte, as a file of
    // digital silence could hold, and 64 MB of audio if believed. The noise stays above zero: the
    // framework's FLAC reader shifts negative samples to the left, which the sanitizers stop at.
    PreparedProcessor p;
    // Positive-only noise in [0, 0.9), seeded with 3 so the file is the same on every run.
    juce::AudioBuffer<float> audio (1, 3000);
    juce::Random random (3);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, random.nextFloat() * 0.9f);

    // Claims 2^24 frames, about 5,600 times the 3000 actually written.
    const auto file = writeFlacClaiming (p.files, audio, 1u << 24);
    p.processor.loadVariationFile (0, 0, file);
    const auto* loaded = p.processor.samples.slot (0, 0).latest();
    ASSERT_NE (loaded, nullptr);

    // The file's audio, then silence: no more than is believed of a file of its size (16 samples
    // a byte) and a piece of decoding.
    ASSERT_GE (loaded->getNumSamples(), audio.getNumSamples());
    // At most 16 samples for each byte of the file, plus 32768 for one piece of decoding beyond
    // that.
    EXPECT_LE (loaded->getNumSamples(), file.getSize() * 16 + (1 << 15));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_NEAR (loaded->getSample (0, i), audio.getSample (0, i), 1.0f / 32768.0f) << i;
    // Every frame after the written ones is silent.
    EXPECT_EQ (loaded->getMagnitude (0, audio.getNumSamples(), loaded->getNumSamples() - audio.getNumSamples()), 0.0f);
}

TEST (SampleSlots, DamageAfterTheAudioCostsOnlyWhatFollowsIt)
{
    PreparedProcessor p;
    // The same damages that make BadFilesChangeNothingAndSayWhy refuse a file, placed after the
    // audio here, where the file must still load.
    const juce::File damaged[] { writeWavWithChunk (p.files, "smpl", 0xfffffff0, Place::atEnd),
                                 writeWavWithChunk (p.files, "bext", 0x7fffffff, Place::atEnd),
                                 writeAiffCounting (p.files, "MARK", Place::atEnd),
                                 writeAiffCounting (p.files, "COMT", Place::atEnd) };

    for (const auto& file : damaged)
    {
        SCOPED_TRACE (file.getFileName());
        // The undamaged sibling written by the same helper, decoded to give the expected samples
        // and rate.
        const auto plain = SampleSlots::decodeFile (file.getSiblingFile ("plain" + file.getFileExtension()));
        ASSERT_NE (plain, nullptr);
        std::vector<float> expected (plain->getReadPointer (0), plain->getReadPointer (0) + plain->getNumSamples());
        expectLoadedAs (p, file, expected, plain->sampleRate);
    }
}

TEST (SampleSlots, APadByteLeftOutIsLookedForOneByteBack)
{
    // Seven bytes, an odd count, covering 0, 128 and 255 and values just either side of 128.
    const std::vector<juce::uint8> frames { 128, 200, 56, 255, 0, 129, 127 };
    for (const auto padded : { true, false })
    {
        SCOPED_TRACE (padded);
        // A fresh processor for each case, so the first case's loads cannot satisfy the second's
        // checks.
        PreparedProcessor p;
        expectLoadedAs (p, writeWavWithOddChunks (p.files, frames, padded), unsigned8BitSamples (frames.data(), frames.size()), 22050.0);
    }

    // A tracker's snare whose "data" chunk is not followed by its pad byte, and whose last chunk
    // claims more than the file holds.
    PreparedProcessor p;
    const auto snare = juce::File (TESSALINE_SAMPLE_FILES).getChildFile ("124382__cubix__8bit-snare.wav");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (snare.loadFileAsData (bytes));
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    // Checks the file's layout before relying on it: the data id at 36, its size at 40 and its
    // samples from 44.
    ASSERT_EQ (std::memcmp (data + 36, "data", 4), 0);
    // The expected samples are the data chunk's own bytes, taken up to the size its header gives.
    expectLoadedAs (p, snare, unsigned8BitSamples (data + 44, juce::ByteOrder::littleEndianInt (data + 40)), 22050.0);
}

TEST (SampleSlots, ACompressedFileWhoseDecoderStopsReadingEndsWhereItsSizeIsBelieved)
{
    // A damaged FLAC file of 5,393 bytes with three channels whose header claims millions of
    // frames: its decoder, stuck on the damage, reads no more of the file and gives silence for
    // every frame asked of it. The audio is the 28,762 frames its size makes believable, and the
    // silence after them ends the decoding instead of being decoded up to the claim.
    const auto sample = decodeExpectingAudio (TESSALINE_HOSTILE_INPUTS, "flac-decoder-stops-reading.flac");
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->getNumChannels(), 3);
    // 16 samples a byte over 3 channels: 5393 × 16 = 86,288 samples, which divided by 3 and
    // rounded down gives 28,762 frames.
    EXPECT_EQ (sample->getNumSamples(), 5393 * 16 / 3);
}

TEST (SampleSlots, ACompressedFileCutShortKeepsTheAudioBeforeTheCut)
{
    // Its decoder fails where the bytes end, some 18,000 frames in: the tone before that is kept,
    // and what the decoder could not give is silence.
    const auto sample = decodeExpectingAudio (TESSALINE_SAMPLE_FILES, "tone-cut-short.mp3");
    ASSERT_NE (sample, nullptr);
    ASSERT_GE (sample->getNumSamples(), 18000);

    // From the end of the decoder's delay to two thirds of the way to the cut, window by window.
    constexpr int window = 1000;
    // Ten windows from frame 2000 to frame 12000, each with a peak above 0.4.
    for (int start = 2000; start < 12000; start += window)
        EXPECT_GT (sample->getMagnitude (0, start, window), 0.4f) << start;
    // The last window lies in the part the decoder could not give, so it is silent.
    EXPECT_TRUE (juce::approximatelyEqual (sample->getMagnitude (0, sample->getNumSamples() - window, window), 0.0f));
}

TEST (SampleSlots, EveryFileOfDebiansDrumKitsLoads)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the framework's FLAC reader shifts negative samples to the left, which the sanitizers stop at";
#endif
    // The path where Debian's hydrogen-drumkits package installs; where it is absent, the test
    // skips.
    const juce::File kits ("/usr/share/hydrogen/data/drumkits");
    if (! kits.isDirectory())
        GTEST_SKIP() << "Debian's hydrogen-drumkits is not installed";

    const auto files = kits.findChildFiles (juce::File::findFiles, true, "*.wav;*.flac;*.aif;*.aiff");
    ASSERT_GE (files.size(), 754);

    PreparedProcessor p;
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFullPathName());
        // Each file replaces the one before in the same slot and in the main sample, so each check
        // sees only that file's result.
        p.processor.loadVariationFile (0, 0, file);
        p.processor.loadMainSampleFile (file);
        EXPECT_EQ (p.processor.sampleStatus.get (0, 0).message, "");
        EXPECT_EQ (p.processor.sampleStatus.get (SampleStatus::mainSample, 0).message, "");
        EXPECT_EQ (p.processor.parameters.state["variation0slot0FilePath"].toString(), file.getFullPathName());
        ASSERT_NE (latestSlot (p.processor, 0, 0), nullptr);
        EXPECT_GT (latestSlot (p.processor, 0, 0)->getNumSamples(), 0);
    }
}

TEST (SampleSlots, ClearingEmptiesTheSlotAndRemovesItsRecords)
{
    PreparedProcessor p;
    p.processor.loadVariationFile (5, 0, p.files.writeAudio ("a.wav", ramp (2, 100)));
    p.processor.clearVariationFile (5, 0);

    const auto* cleared = latestSlot (p.processor, 5, 0);
    ASSERT_NE (cleared, nullptr);
    // A cleared slot holds an empty buffer with zero channels and frames, not nullptr.
    EXPECT_EQ (cleared->getNumSamples(), 0);
    EXPECT_EQ (cleared->getNumChannels(), 0);
    // The path, binary and both count records are all removed.
    for (const auto* key : { "variation5slot0FilePath", "variation5_slot0_binary", "variation5_slot0_numCh", "variation5_slot0_numSm" })
        EXPECT_FALSE (p.processor.parameters.state.hasProperty (key)) << key;

    // Clearing a slot that is already empty tells no listener anything.
    ChangeRecorder recorder (p.processor.parameters.state);
    p.processor.clearVariationFile (5, 0);
    // Slot (2, 2) was never loaded, so clearing it is a second call that changes nothing.
    p.processor.clearVariationFile (2, 2);
    EXPECT_TRUE (recorder.changes.isEmpty());
}

TEST (SampleSlots, MainSampleLoadRecordsCountsAndKeepsTheBinaryOutOfTheTree)
{
    PreparedProcessor p;
    const auto audio = ramp (2, 640);
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", audio));

    const auto& state = p.processor.parameters.state;
    EXPECT_EQ ((int) state["mainSampleNumCh"], 2);
    EXPECT_EQ ((int) state["mainSampleNumSamples"], 640);
    EXPECT_TRUE ((bool) state["mainSampleLoaded"]);
    // The main sample's audio is not kept as a tree property; getMainSampleData returns its
    // encoding instead.
    EXPECT_FALSE (state.hasProperty ("mainSampleBinary"));
    EXPECT_EQ (bytesOf (p.processor.getMainSampleData()), bytesOf (SampleBinary::encode (audio)));
}

TEST (SampleSlots, FilesAreReadByTheirContentWhateverTheirName)
{
    PreparedProcessor p;
    // Each file is written under its true format's extension, then moved to a name that suggests
    // another format or none.
    for (const auto& [written, renamed] : { std::pair { "take.aiff", "aiff-named.wav" }, std::pair { "take.flac", "flac-named.aiff" },
                                            std::pair { "take.wav", "wav-named.flac" }, std::pair { "take.wav", "no-extension" } })
    {
        SCOPED_TRACE (renamed);
        auto file = p.files.writeAudio (written, ramp (2, 700));
        const auto target = p.files.get().getChildFile (renamed);
        // Removes a target left by an earlier case so that the move can succeed.
        target.deleteFile();
        ASSERT_TRUE (file.moveFileTo (target));

        p.processor.loadVariationFile (1, 1, target);
        ASSERT_NE (latestSlot (p.processor, 1, 1), nullptr);
        EXPECT_EQ (latestSlot (p.processor, 1, 1)->getNumSamples(), 700);
        EXPECT_NEAR (latestSlot (p.processor, 1, 1)->getSample (1, 9), ramp (2, 700).getSample (1, 9), 1.0e-5f);
        EXPECT_EQ (p.processor.parameters.state["variation1slot1FilePath"].toString(), target.getFullPathName());
        // Cleared so the next case loads into an empty slot.
        p.processor.clearVariationFile (1, 1);
    }
}

TEST (SampleSlots, BackgroundLoadsShowLoadingAndTheNewestRequestWins)
{
    PreparedProcessor p;
    auto& state = p.processor.parameters.state;
    const auto& status = p.processor.sampleStatus;
    const auto entry = [&status] { return status.get (4, 2); };

    // A long file asked for first, a short one right after: the short one is decoded first and the
    // long one, finishing later, must not replace it.
    const auto longFile = p.files.writeAudio ("long.wav", ramp (2, 48000 * 10));
    const auto shortFile = p.files.writeAudio ("short.wav", ramp (1, 100));
    // Recording starts before either request, so every state change from both loads is counted.
    ChangeRecorder recorder (state);

    p.processor.requestVariationFile (4, 2, longFile);
    EXPECT_EQ (entry().state, SampleStatus::State::loading);
    EXPECT_EQ (entry().file, longFile);
    p.processor.requestVariationFile (4, 2, shortFile);
    EXPECT_EQ (entry().file, shortFile);
    EXPECT_FALSE (state.hasProperty ("variation4slot2FilePath")); // nothing until it is decoded

    // The short file's decode reaches loaded first.
    ASSERT_TRUE (pumpUntil ([&] { return entry().state == SampleStatus::State::loaded; }));
    EXPECT_EQ (state["variation4slot2FilePath"].toString(), shortFile.getFullPathName());

    // Let the long decode finish and be handed in: it is dropped.
    ASSERT_TRUE (pumpUntil ([&p] { return p.processor.getNumLoadsPending() == 0; }));
    EXPECT_EQ (state["variation4slot2FilePath"].toString(), shortFile.getFullPathName());
    EXPECT_EQ ((int) state["variation4_slot2_numSm"], 100);
    EXPECT_EQ (latestSlot (p.processor, 4, 2)->getNumSamples(), 100);
    // The path was written only once, by the short file; the long decode's late arrival wrote
    // nothing.
    EXPECT_EQ (std::count (recorder.changes.begin(), recorder.changes.end(), "variation4slot2FilePath"), 1);
    EXPECT_EQ (entry().state, SampleStatus::State::loaded);

    // A clear wins over a load still running; so does a restore.
    p.processor.requestVariationFile (4, 2, longFile);
    // Clearing while the long decode still runs empties the slot at once, and the decode's later
    // arrival is dropped.
    p.processor.clearVariationFile (4, 2);
    EXPECT_EQ (entry().state, SampleStatus::State::empty);
    p.processor.requestVariationFile (5, 0, longFile);
    // A fresh processor's state holds no samples, so restoring it must also cancel the pending
    // load into (5, 0).
    PreparedProcessor other;
    juce::MemoryBlock blob;
    other.processor.getStateInformation (blob);
    p.processor.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (pumpUntil ([&p] { return p.processor.getNumLoadsPending() == 0; }));
    EXPECT_FALSE (state.hasProperty ("variation4slot2FilePath"));
    EXPECT_FALSE (state.hasProperty ("variation5slot0FilePath"));
    EXPECT_EQ (status.get (5, 0).state, SampleStatus::State::empty);
    // One restore so far on this processor.
    EXPECT_EQ (status.getRestoreCount(), 1);
}

TEST (SampleSlots, StatusFollowsFailuresRestoresAndReportedProblems)
{
    PreparedProcessor p;
    const auto& status = p.processor.sampleStatus;

    // A file that fails on an empty slot: failed, with a reason; the main sample likewise.
    p.processor.requestVariationFile (0, 1, p.files.writeText ("notes.wav", "not audio"));
    // A path that was never written, so the main sample fails as missing.
    p.processor.requestMainSampleFile (p.files.get().getChildFile ("gone.wav"));
    ASSERT_TRUE (pumpUntil ([&] { return status.get (0, 1).state == SampleStatus::State::failed
                                         && status.get (SampleStatus::mainSample, 0).state == SampleStatus::State::failed; }));
    EXPECT_EQ (status.get (0, 1).message, "notes.wav: not an audio file that can be read (WAV, AIFF, FLAC, MP3 or Ogg Vorbis)");
    EXPECT_EQ (status.get (SampleStatus::mainSample, 0).message, "gone.wav: the file is missing");
    // A failed main sample leaves no loaded record.
    EXPECT_FALSE (p.processor.parameters.state.hasProperty ("mainSampleLoaded"));

    // A restore shows what the project holds; a problem the restore reports stays shown.
    PreparedProcessor other;
    other.processor.loadVariationFile (3, 0, other.files.writeAudio ("a.wav", ramp (1, 50)));
    other.processor.loadVariationFile (3, 1, other.files.writeAudio ("b.wav", ramp (1, 50)));
    juce::MemoryBlock blob;
    other.processor.getStateInformation (blob);

    // Restoring replaces every status, so slot (0, 1)'s failure and the main sample's both go back
    // to empty.
    p.processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (status.get (3, 0).state, SampleStatus::State::loaded);
    EXPECT_EQ (status.get (0, 1).state, SampleStatus::State::empty);
    EXPECT_EQ (status.get (SampleStatus::mainSample, 0).state, SampleStatus::State::empty);

    // A problem reported after the restore marks that slot failed and shows the given text as it
    // is.
    p.processor.reportSlotProblem (3, 1, "slot 2 of variation 4: its audio is damaged");
    EXPECT_EQ (status.get (3, 1).state, SampleStatus::State::failed);
    EXPECT_EQ (status.get (3, 1).message, "slot 2 of variation 4: its audio is damaged");
}

TEST (Kit, ADropFillsTheSlotsInNaturalOrderSkippingWhatCannotBeRead)
{
    PreparedProcessor p;
    const auto kit = p.files.get().getChildFile ("kit");
    kit.createDirectory();
    const auto level = [&kit, &p] (const juce::String& name, float value)
    {
        return p.files.writeAudio ("kit/" + name, constant ({ value }, 100));
    };
    // Natural order differs from plain text order here: snare 2 comes before snare 10.
    level ("snare 10.wav", 0.3f);
    level ("snare 2.wav", 0.2f);
    level ("kick.wav", 0.1f);
    kit.getChildFile ("notes.txt").replaceWithText ("not audio");
    // A hidden file and a file in a subfolder, both at 0.9, neither of which may reach a slot.
    level (".hidden.wav", 0.9f);
    kit.getChildFile ("inner").createDirectory();
    level ("inner/deep.wav", 0.9f);
    // Named .wav but not audio, so it is reported as unreadable alongside notes.txt.
    kit.getChildFile ("tom.wav").replaceWithText ("RIFF broken");

    // What variation 2 held stays beyond the kit's reach.
    p.processor.loadVariationFile (1, 1, p.files.writeAudio ("kept.wav", constant ({ 0.5f }, 50)));

    p.processor.requestKit ({ kit.getFullPathName() });
    // Slot (1, 0), past the three readable files, shows loading while the kit is decoded and ends
    // up empty.
    EXPECT_EQ (p.processor.sampleStatus.get (1, 0).state, SampleStatus::State::loading);
    ASSERT_TRUE (pumpUntil ([&p] { return p.processor.getNumLoadsPending() == 0; }));

    const auto held = [&p] (int v, int s)
    {
        const auto* audio = p.processor.samples.slot (v, s).latest();
        // 0 stands for an empty slot or one with no frames.
        return audio != nullptr && audio->getNumSamples() > 0 ? audio->getSample (0, 0) : 0.0f;
    };
    // kick, snare 2 and snare 10 fill variation 0 in that order.
    EXPECT_FLOAT_EQ (held (0, 0), 0.1f);
    EXPECT_FLOAT_EQ (held (0, 1), 0.2f);
    EXPECT_FLOAT_EQ (held (0, 2), 0.3f);
    EXPECT_FLOAT_EQ (held (1, 0), 0.0f);
    EXPECT_FLOAT_EQ (held (1, 1), 0.5f);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ (p.processor.sampleStatus.get (0, s).state, SampleStatus::State::loaded);
    EXPECT_EQ (p.processor.sampleStatus.get (1, 0).state, SampleStatus::State::empty);
    EXPECT_EQ (p.processor.sampleStatus.get (1, 1).state, SampleStatus::State::loaded);
    EXPECT_EQ (p.processor.parameters.state["variation0slot1FilePath"].toString(), kit.getChildFile ("snare 2.wav").getFullPathName());
    // The report counts the loaded files and names the unreadable ones; the hidden and nested
    // files, which the kit does not take, are not named.
    EXPECT_EQ (p.processor.sampleStatus.getKitReport(), "Kit: 3 files loaded; could not read notes.txt, tom.wav");

    // A single file asked for afterwards clears the report.
    p.processor.requestVariationFile (4, 0, kit.getChildFile ("kick.wav"));
    EXPECT_EQ (p.processor.sampleStatus.getKitReport(), "");
    // Waits for that load so the processor is idle when the test ends.
    ASSERT_TRUE (pumpUntil ([&p] { return p.processor.getNumLoadsPending() == 0; }));
}

TEST (Kit, MoreFilesThanSlotsFillEverySlotAndSaySoAndNewerRequestsWin)
{
    PreparedProcessor p;
    juce::StringArray paths;
    // 27 hits at levels 1/32 to 27/32, so each slot's first sample shows which file it holds.
    for (int i = 1; i <= 27; ++i)
        paths.add (p.files.writeAudio ("hit" + juce::String (i) + ".wav", constant ({ (float) i / 32.0f }, 64)).getFullPathName());

    p.processor.requestKit (paths);
    // Requested after the kit, but aimed at the kit's last slot, (7, 2).
    p.processor.requestVariationFile (7, 2, p.files.writeAudio ("late.wav", constant ({ -0.5f }, 64)));
    ASSERT_TRUE (pumpUntil ([&p] { return p.processor.getNumLoadsPending() == 0; }));

    // The first 23 slots hold hits 1 to 23 in order; the 24th, (7, 2), holds the later request
    // instead.
    for (int i = 0; i < 23; ++i)
        EXPECT_FLOAT_EQ (p.processor.samples.slot (i / 3, i % 3).latest()->getSample (0, 0), (float) (i + 1) / 32.0f) << i;
    EXPECT_FLOAT_EQ (p.processor.samples.slot (7, 2).latest()->getSample (0, 0), -0.5f);
    // The kit still counts 24 files loaded and says the three files beyond the 24 slots were left
    // out.
    EXPECT_EQ (p.processor.sampleStatus.getKitReport(), "Kit: 24 files loaded; only 24 slots, 3 more files left out");

    // Several paths, or a single folder, make a kit; a single file or an empty list does not.
    EXPECT_TRUE (KitFiles::isKit (paths));
    EXPECT_FALSE (KitFiles::isKit ({ paths[0] }));
    EXPECT_TRUE (KitFiles::isKit ({ p.files.get().getFullPathName() }));
    EXPECT_FALSE (KitFiles::isKit ({}));
}

