// tessaline-render as its users run it: a separate process driving the built VST3 bundle.

#include "BundleHost.h"

#include <gtest/gtest.h>

namespace
{
    // Every test WAV is written at this rate, and renders that pass no --rate are read back as if
    // at it, so a time of t seconds is sample t * 48000 (0.25 s is sample 12000).
    constexpr double sampleRate = 48000.0;

    // One renderer run. exitCode is -1 when the process could not start, and output then holds
    // only that reason.
    struct Result
    {
        int exitCode;
        juce::String output;
    };

    // Google Test builds a new fixture object for each test, so each test gets its own temp folder
    // from the member below, and all of its inputs and outputs sit in that folder.
    class Renderer : public testing::Test
    {
    protected:
        // createTempFile only chooses an unused name, so the folder is made here before any file()
        // path in it is written.
        void SetUp() override { folder.createDirectory(); }
        void TearDown() override { folder.deleteRecursively(); }

        // The name may include a subfolder, as "kit/1.wav" does, and that subfolder must already
        // exist before anything is written to it.
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        // Every run loads one bundle, the built stereo one by default. The multi-output test
        // passes the other bundle here.
        Result run (juce::StringArray arguments, const juce::String& bundle = TESSALINE_BUILT_BUNDLE) const
        {
            // The renderer executable becomes the first element, which ChildProcess::start runs as
            // the program. The test's own arguments follow it.
            arguments.insert (0, TESSALINE_RENDERER);
            // The bundle is always appended after the test's arguments.
            arguments.addArray ({ "--bundle", bundle });

            juce::ChildProcess process;
            // Both streams are captured, so an expected message is found whether the renderer
            // prints it to stdout or stderr.
            if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
                return { -1, "could not start" };

            // The output is read to the end before waiting. The wait that follows therefore only
            // collects the exit code of a process that has already closed its output.
            const auto output = process.readAllProcessOutput();
            process.waitForProcessToFinish (60000);
            // getExitCode returns an unsigned value. The cast lets tests compare it with the plain
            // ints 0, 1 and 2.
            return { (int) process.getExitCode(), output };
        }

        // Writes the buffer as a WAV at the given rate, with one file channel per buffer channel.
        // A 32-bit WAV from JUCE holds floating-point samples, so a level like 3/16 reaches the
        // renderer exactly.
        juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = sampleRate) const
        {
            const auto target = file (name);
            auto stream = std::make_unique<juce::FileOutputStream> (target);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
            // Once the writer exists it owns the stream and deletes it itself. Releasing it here
            // keeps the stream from being deleted twice, and the file is complete when the writer
            // is destroyed at the end of this function.
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            return target;
        }

        // On a missing or undecodable file this records a non-fatal failure and returns an empty
        // buffer, so the test continues and its later size or sample checks fail too.
        juce::AudioBuffer<float> readWav (const juce::String& name) const
        {
            juce::WavAudioFormat wav;
            // The true argument gives the reader ownership of the input stream it is handed.
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file (name)), true));
            if (reader == nullptr)
            {
                ADD_FAILURE() << "no WAV at " << name;
                return {};
            }
            // The buffer takes the file's full length and channel count. A stereo render therefore
            // reads back as two channels.
            juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            return audio;
        }

        // A MIDI file of notes on note 60, each (velocity, start tick) held for 120 ticks, at 480
        // ticks a quarter note: at the default 120 beats per minute 240 ticks are 0.25 s.
        juce::File writeMidi (const juce::String& name, const std::vector<std::pair<int, double>>& notes) const
        {
            // Each note becomes a note-on and a note-off 120 ticks later. The notes { 127, 0 } and
            // { 64, 240 } become notes starting at 0 s and 0.25 s, each lasting 0.125 s.
            juce::MidiMessageSequence track;
            for (const auto& [velocity, tick] : notes)
            {
                track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) velocity), tick);
                track.addEvent (juce::MidiMessage::noteOff (1, 60), tick + 120.0);
            }
            juce::MidiFile midi;
            midi.setTicksPerQuarterNote (480);
            midi.addTrack (track);
            juce::FileOutputStream stream (file (name));
            midi.writeTo (stream);
            // The file is flushed before its path is returned, so the renderer process started
            // afterwards reads the whole file.
            stream.flush();
            return file (name);
        }

        // The level slots fully mixed in with the effects off, into a 32-bit file `out`.
        juce::StringArray levelRender (const juce::String& out, const juce::StringArray& settings = {}) const
        {
            // The caller's settings come after the defaults. The multi-output test uses this to
            // pass effectsOn=1 after the default effectsOn=0.
            auto arguments = levelSlots();
            arguments.addArray ({ "--set", "mix=100", "--set", "effectsOn=0" });
            arguments.addArray (settings);
            // A 32-bit float output and a 0.2 s tail let tests compare levels to within 1e-6 and
            // keep the render short.
            arguments.addArray ({ "--bits", "32", "--tail", "0.2", "--out", file (out).getFullPathName() });
            return arguments;
        }

        // Variation v (counted from 1) holds a short mono constant of v / 16.
        juce::StringArray levelSlots() const
        {
            // Writes level1.wav through level8.wav, each 4800 samples long (0.1 s at 48 kHz). Each
            // file goes to slot 1 of its variation, so variation 2 plays 0.125 and variation 8
            // plays 0.5.
            juce::StringArray arguments;
            for (int v = 1; v <= 8; ++v)
            {
                juce::AudioBuffer<float> level (1, 4800);
                level.clear();
                juce::FloatVectorOperations::fill (level.getWritePointer (0), (float) v / 16.0f, 4800);
                // Each pair reads as --slot 3.1=<folder>/level3.wav, meaning variation 3, slot 1.
                arguments.addArray ({ "--slot", juce::String (v) + ".1=" + writeWav ("level" + juce::String (v) + ".wav", level).getFullPathName() });
            }
            return arguments;
        }

        // const, and initialised once per fixture, so SetUp, TearDown and every file() call refer
        // to the same folder.
        const juce::File folder { juce::File::createTempFile ("tessaline-render-test") };
    };

    // A mono sine wave of seconds * rate samples, truncated, with peak amplitude level. For
    // example, sine (200.0, 2.0) has 96000 samples swinging between -0.5 and 0.5.
    juce::AudioBuffer<float> sine (double frequency, double seconds, double rate = sampleRate, float level = 0.5f)
    {
        juce::AudioBuffer<float> audio (1, (int) (seconds * rate));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
        return audio;
    }

    // Counts the rising zero crossings of channel 0 over a window: a frequency estimate.
    double frequencyAround (const juce::AudioBuffer<float>& audio, double fromSeconds, double toSeconds, double rate = sampleRate)
    {
        // rate must be the rate of the buffer, or the window lands at the wrong samples. The pitch
        // test passes the render rate for this reason.
        const auto from = (int) (fromSeconds * rate), to = (int) (toSeconds * rate);
        int crossings = 0;
        for (int i = from + 1; i < to; ++i)
            crossings += audio.getSample (0, i - 1) < 0.0f && audio.getSample (0, i) >= 0.0f ? 1 : 0;
        // A miss of one crossing over a 0.3 s window shifts the result by about 3.3 Hz. That is
        // why the tests allow 7 Hz here and 4 Hz in the pitch test.
        return crossings / (toSeconds - fromSeconds);
    }
}

// Note 24 plays the main sample at its own pitch and note 36 an octave up. Note 12 plays it an
// octave down, so 200 Hz becomes 400 Hz at 1 s and 100 Hz at 2 s. mix=0 keeps the variations out
// of the output.
TEST_F (Renderer, NotesTransposeTheMainSample)
{
    const auto main = writeWav ("sine.wav", sine (200.0, 2.0));
    const auto result = run ({ "--main", main.getFullPathName(), "--notes", "24,36@1s,12@2s", "--set", "mix=0",
                               "--tail", "1", "--bits", "32", "--out", file ("out.wav").getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto out = readWav ("out.wav");
    // 3.5 s at 48 kHz is 168000 samples.
    ASSERT_EQ (out.getNumSamples(), (int) (3.5 * sampleRate));
    // Each window starts 0.1 s after its note, so the note's onset is left out of the count.
    EXPECT_NEAR (frequencyAround (out, 0.1, 0.4), 200.0, 7.0);
    EXPECT_NEAR (frequencyAround (out, 1.1, 1.4), 400.0, 7.0);
    EXPECT_NEAR (frequencyAround (out, 2.1, 2.4), 100.0, 7.0);
}

TEST_F (Renderer, ANoteIsHeardWhenItWasWrittenAtEveryRate)
{
    // The plug-in's latency is made up for, as a DAW's export does: a click played by a note at
    // 0.5 s starts at 0.5 s in the file. In a session of a lower rate than the file's 48 kHz,
    // Clean resampling keeps only the session's band of the click: a lower peak, still on time.
    juce::AudioBuffer<float> click (1, 1);
    // A one-sample impulse at 48 kHz. At a render rate other than 48 kHz it has to be resampled.
    click.setSample (0, 0, 1.0f);
    const auto main = writeWav ("click.wav", click);

    for (const auto rate : { 22050, 44100, 48000, 96000, 192000 })
    {
        SCOPED_TRACE (rate);
        const auto result = run ({ "--main", main.getFullPathName(), "--notes", "24@0.5s", "--set", "mix=0", "--rate",
                                   juce::String (rate), "--tail", "0.5", "--bits", "32", "--out", file ("out.wav").getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto out = readWav ("out.wav");
        // rate / 2 is the sample at 0.5 s in a file at that rate. For 44100 that is sample 22050.
        const auto at = rate / 2;
        // This overload takes the magnitude over all channels of samples [0, at). Nothing may
        // sound before the note's time, which would be latency left uncorrected.
        EXPECT_EQ (out.getMagnitude (0, at), 0.0f);
        // The sample at 0.5 s must be the loudest on channel 0 across the whole file.
        EXPECT_EQ (std::abs (out.getSample (0, at)), out.getMagnitude (0, 0, out.getNumSamples()));
        // At 48 kHz and above the click passes through unchanged. Below that, the required peak
        // scales with the rate: above 0.184 at 22050 Hz, and above 0.3675 at 44100 Hz.
        if (rate >= sampleRate)
            EXPECT_FLOAT_EQ (out.getSample (0, at), 1.0f);
        else
            EXPECT_GT (out.getSample (0, at), 0.4f * (float) (rate / sampleRate));
    }
}

// Eight notes 0.25 s apart, written once as a note list and once as a MIDI file. In the list, a
// bare number after @ (0.25) and one ending in s (0.5s) are both expected to mean seconds.
TEST_F (Renderer, VariationsPlayInPatternOrderFromNotesOrAMidiFile)
{
    std::vector<std::pair<int, double>> notes;
    for (int i = 0; i < 8; ++i)
        notes.push_back ({ 100, i * 240.0 });
    writeMidi ("phrase.mid", notes);
    auto fromNotes = levelRender ("notes.wav");
    fromNotes.addArray ({ "--notes", "60,60@0.25,60@0.5s,60@0.75,60@1s,60@1.25,60@1.5,60@1.75" });
    auto fromMidi = levelRender ("midi.wav");
    fromMidi.addArray ({ "--midi", file ("phrase.mid").getFullPathName() });

    // Both renders must come out the same, each into its own file.
    for (const auto& [arguments, name] : { std::pair { fromNotes, "notes.wav" }, std::pair { fromMidi, "midi.wav" } })
    {
        SCOPED_TRACE (name);
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto out = readWav (name);
        std::vector<int> heard;
        for (int i = 0; i < 8; ++i)
            heard.push_back (juce::roundToInt (out.getSample (0, (int) ((i * 0.25 + 0.01) * sampleRate)) * 16.0f));
        EXPECT_EQ (heard, (std::vector<int> { 2, 3, 4, 5, 6, 7, 8, 1 }));
    }
}

// The stereo render is the reference. Adding the main output to all eight variation outputs from
// the multi-output bundle must reproduce it to within 1e-6 per sample.
TEST_F (Renderer, EveryOutputOfTheMultiOutputBundleCarriesItsOwnAndTogetherTheyMakeTheStereoRender)
{
    // The eight level slots, one note each, with variation 2 through a wet echo and a main sample
    // playing over them.
    auto arguments = levelRender ("out.wav", { "--set", "effectsOn=1", "--set", "sound_1_echo_mix=50",
                                               "--main", writeWav ("sine.wav", sine (150.0, 1.0)).getFullPathName() });
    arguments.addArray ({ "--notes", "60,60@0.25,60@0.5s,60@0.75,60@1s,60@1.25,60@1.5,60@1.75" });

    const auto stereo = run (arguments);
    ASSERT_EQ (stereo.exitCode, 0) << stereo.output;
    // The reference is read now, because the multi-output run writes its main output to the same
    // out.wav.
    const auto mixed = readWav ("out.wav");

    arguments.addArray ({ "--outputs", "all" });
    const auto separate = run (arguments, TESSALINE_MULTI_OUT_BUNDLE);
    ASSERT_EQ (separate.exitCode, 0) << separate.output;
    // There are eight variations, so the run writes no ninth variation file.
    EXPECT_FALSE (file ("out-variation-9.wav").exists());

    // The main output keeps the main sample alone; each variation's output its own level, and
    // nothing while another variation plays.
    auto sum = readWav ("out.wav");
    ASSERT_EQ (sum.getNumSamples(), mixed.getNumSamples());
    // The main output holds only the 0.5-level sine.
    EXPECT_NEAR (sum.getMagnitude (0, sum.getNumSamples()), 0.5f, 0.01f);
    for (int v = 1; v <= 8; ++v)
    {
        SCOPED_TRACE (v);
        const auto own = readWav ("out-variation-" + juce::String (v) + ".wav");
        ASSERT_EQ (own.getNumChannels(), 2);
        ASSERT_EQ (own.getNumSamples(), sum.getNumSamples());
        const auto playsFrom = (v + 6) % 8 * 0.25; // the pattern plays variations 2 to 8, then 1
        const auto level = own.getSample (0, (int) ((playsFrom + 0.01) * sampleRate));
        // Variation 2 goes through the 50% wet echo, so only its presence is checked. The others
        // must keep their exact slot level.
        if (v == 2)
            EXPECT_GT (level, 0.02f);
        else
            EXPECT_NEAR (level, (float) v / 16.0f, 1.0e-6f);
        // This is the magnitude over both channels before the variation's note. For variation 2,
        // which plays at 0 s, the range is empty.
        EXPECT_EQ (own.getMagnitude (0, (int) (playsFrom * sampleRate)), 0.0f);
        for (int c = 0; c < 2; ++c)
            sum.addFrom (c, 0, own, c, 0, own.getNumSamples());
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sum.getNumSamples(); ++i)
            ASSERT_NEAR (sum.getSample (c, i), mixed.getSample (c, i), 1.0e-6f) << c << ", " << i;

    // The stereo bundle has no variation outputs to write.
    const auto refused = run (arguments);
    // Asking the stereo bundle for separate outputs fails with exit code 1, and the message names
    // the bundle that has them.
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.output.contains ("Tessaline Multi-Out.vst3")) << refused.output;
}

TEST_F (Renderer, NotesAndMidiFilesCarryTheirVelocities)
{
    // Variations 2, 3 and 4 at velocities 127, 64 and 1 (a note without one has 100), from the
    // note list and from a MIDI file.
    writeMidi ("velocities.mid", { { 127, 0.0 }, { 64, 240.0 }, { 1, 480.0 }, { 100, 720.0 } });
    auto fromNotes = levelRender ("notes.wav", { "--set", "velocity=100" });
    fromNotes.addArray ({ "--notes", "60v127,60v64@0.25,60v1@0.5s,60@0.75" });
    auto fromMidi = levelRender ("midi.wav", { "--set", "velocity=100" });
    fromMidi.addArray ({ "--midi", file ("velocities.mid").getFullPathName() });

    for (const auto& [arguments, name] : { std::pair { fromNotes, "notes.wav" }, std::pair { fromMidi, "midi.wav" } })
    {
        SCOPED_TRACE (name);
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto out = readWav (name);
        // The gain is relative to the variation's own level. The -200 floor turns a silent sample
        // into -200 dB instead of minus infinity.
        const auto decibelsAt = [&out] (int note, float level)
        {
            return juce::Decibels::gainToDecibels (out.getSample (0, (int) ((note * 0.25 + 0.01) * sampleRate)) / level, -200.0f);
        };
        EXPECT_NEAR (decibelsAt (0, 2.0f / 16.0f), 0.0f, 0.01f);
        EXPECT_GE (decibelsAt (1, 3.0f / 16.0f), -12.0f);
        EXPECT_LE (decibelsAt (1, 3.0f / 16.0f), -6.0f);
        EXPECT_LE (decibelsAt (2, 4.0f / 16.0f), -36.0f);
        // 40 * log10 (100 / 127) is about -4.15 dB, a square law. The same law puts velocity 64 at
        // about -11.9 dB, inside the window checked above.
        EXPECT_NEAR (decibelsAt (3, 5.0f / 16.0f), 40.0f * std::log10 (100.0f / 127.0f), 0.01f);
    }

    // A velocity of 0, of 128, a missing one, and a non-number are each expected to exit with code
    // 2 and name the allowed range.
    for (const auto* bad : { "60v0", "60v128", "60v", "60vx@1" })
    {
        SCOPED_TRACE (bad);
        const auto result = run ({ "--notes", bad, "--out", file ("bad.wav").getFullPathName() });
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_TRUE (result.output.contains ("velocities 1 to 127")) << result.output;
    }
}

TEST_F (Renderer, AnEchoThatFollowsTheSongRepeatsAtItsNoteValueAtTheTempo)
{
    // Variation 2's short constant through sound 1's wet echo, at an eighth note or a dotted
    // quarter; with no tempo, at its own 200 ms.
    struct Case { const char* tempo; int note; double seconds; };
    // Index 6 is an eighth note and index 10 a dotted quarter. At 90 bpm the expected delay is
    // 0.333 s (16000 samples), at 140 bpm it is 0.214 s (about 10286 samples) and 0.643 s (about
    // 30857 samples), and with no tempo it is 0.2 s (9600 samples).
    for (const auto& c : { Case { "90", 6, 60.0 / 90.0 / 2.0 }, Case { "140", 6, 60.0 / 140.0 / 2.0 },
                           Case { "140", 10, 60.0 / 140.0 * 1.5 }, Case { nullptr, 6, 0.2 } })
    {
        SCOPED_TRACE (c.tempo != nullptr ? c.tempo : "no tempo");
        auto arguments = levelSlots();
        // With an echo mix of 100, the test expects nothing before the first repeat. The first
        // sample above 0.01 therefore marks the echo's delay.
        arguments.addArray ({ "--notes", "60", "--set", "sound_1_echo_mix=100", "--set", "sound_1_echo_sync=1",
                              "--set", "sound_1_echo_note=" + juce::String (c.note), "--bits", "32", "--tail", "1",
                              "--out", file ("echo.wav").getFullPathName() });
        if (c.tempo != nullptr)
            arguments.addArray ({ "--tempo", c.tempo });

        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto out = readWav ("echo.wav");

        int first = -1;
        for (int i = 0; i < out.getNumSamples() && first < 0; ++i)
            if (std::abs (out.getSample (0, i)) > 0.01f)
                first = i;
        // The echo's timing is expected to within 2 samples.
        EXPECT_NEAR (first, c.seconds * sampleRate, 2.0);
    }

    // A tempo below 20 is rejected with exit code 2 before anything renders.
    const auto bad = run ({ "--notes", "60", "--tempo", "10", "--out", file ("bad.wav").getFullPathName() });
    EXPECT_EQ (bad.exitCode, 2);
    EXPECT_TRUE (bad.output.contains ("--tempo must be between 20 and 400")) << bad.output;
    // Note index 15 is one past the highest index, 14, and fails with exit code 1.
    const auto badNote = run ({ "--notes", "60", "--set", "sound_1_echo_note=15", "--out", file ("bad.wav").getFullPathName() });
    EXPECT_EQ (badNote.exitCode, 1);
    EXPECT_TRUE (badNote.output.contains ("must be an index from 0 (1/32) to 14 (1/2 triplet)")) << badNote.output;
}

TEST_F (Renderer, AKitFolderFillsTheSlotsInNaturalOrder)
{
    // 1, 2, 3 fill variation 1 (0.07 together), 4 and 10 variation 2 (0.24); the text file is
    // skipped and named. The first note plays variation 2, the eighth variation 1.
    const auto kit = file ("kit");
    kit.createDirectory();
    // The files are written out of order, so the slot order depends on their names and not on when
    // they were written. Natural order puts 10 after 4, where a plain text sort would put it after
    // 1.
    for (const auto& [name, value] : { std::pair { "10.wav", 0.16f }, std::pair { "1.wav", 0.01f }, std::pair { "2.wav", 0.02f },
                                       std::pair { "3.wav", 0.04f }, std::pair { "4.wav", 0.08f } })
    {
        juce::AudioBuffer<float> level (1, 4800);
        juce::FloatVectorOperations::fill (level.getWritePointer (0), value, 4800);
        writeWav ("kit/" + juce::String (name), level);
    }
    // This file has a .wav name but holds text. It must be reported by name and must not stop the
    // render.
    kit.getChildFile ("junk.wav").replaceWithText ("not audio");

    const auto result = run ({ "--kit", kit.getFullPathName(), "--set", "mix=100", "--set", "effectsOn=0", "--bits", "32", "--tail", "0.2",
                               "--notes", "60,60@0.25,60@0.5s,60@0.75,60@1s,60@1.25,60@1.5,60@1.75", "--out", file ("kit.wav").getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Kit: 5 files loaded; could not read junk.wav")) << result.output;

    const auto out = readWav ("kit.wav");
    const auto at = [&out] (int note) { return out.getSample (0, (int) ((note * 0.25 + 0.01) * sampleRate)); };
    // The first note plays variation 2, which sums to 0.16 + 0.08. The second plays variation 3,
    // which the kit leaves empty. The eighth plays variation 1, which sums to 0.01 + 0.02 + 0.04.
    EXPECT_NEAR (at (0), 0.24f, 1.0e-5f);
    EXPECT_NEAR (at (1), 0.0f, 1.0e-5f);
    EXPECT_NEAR (at (7), 0.07f, 1.0e-5f);

    // A kit folder that does not exist fails with exit code 1.
    const auto missing = run ({ "--kit", file ("nowhere").getFullPathName(), "--notes", "60", "--out", file ("x.wav").getFullPathName() });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_TRUE (missing.output.contains ("no such folder")) << missing.output;
}

TEST_F (Renderer, SlotVolumesAndTheMixScaleTheVariations)
{
    auto arguments = levelSlots();
    arguments.addArray ({ "--set", "variation_2_slot_1_volume=6", "--set", "mix=25", "--set", "effectsOn=0",
                          "--notes", "60", "--bits", "32", "--tail", "0", "--out", file ("out.wav").getFullPathName() });
    const auto result = run (arguments);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // Variation 2's level of 0.125 is raised by +6 dB (a factor of about 1.995) and scaled by a
    // mix of 25%. That gives about 0.0624, read 100 samples after the single note.
    EXPECT_NEAR (readWav ("out.wav").getSample (0, 100), 2.0f / 16.0f * std::pow (10.0f, 6.0f / 20.0f) * 0.25f, 1.0e-6f);
}

TEST_F (Renderer, ASavedStateRendersTheSameInAFreshInstanceWithoutItsFiles)
{
    // The first render loads files, changes effect settings, and saves the state alongside its
    // output.
    auto first = levelSlots();
    first.addArray ({ "--main", writeWav ("sine.wav", sine (150.0, 1.0)).getFullPathName(), "--set", "sound_2_echo_mix=50",
                      "--set", "sound_2_space_mix=30", "--notes", "30,31,32,33", "--bits", "32",
                      "--save-state", file ("kit.state").getFullPathName(), "--out", file ("first.wav").getFullPathName() });
    const auto saved = run (first);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    // All source files are deleted before the second render. That render must therefore get the
    // audio from the state file alone.
    for (int v = 1; v <= 8; ++v)
        file ("level" + juce::String (v) + ".wav").deleteFile();
    file ("sine.wav").deleteFile();

    const auto restored = run ({ "--state", file ("kit.state").getFullPathName(), "--notes", "30,31,32,33", "--bits", "32",
                                 "--out", file ("second.wav").getFullPathName() });
    ASSERT_EQ (restored.exitCode, 0) << restored.output;

    // Every sample on both channels must match exactly. The magnitude check makes sure two silent
    // files cannot pass as equal.
    const auto a = readWav ("first.wav"), b = readWav ("second.wav");
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.1f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << ", " << i;
}

TEST_F (Renderer, DemoWritesAudioAndAPicture)
{
    // The demo needs no inputs. It writes both the WAV and a PNG, and prints the PNG's path.
    const auto result = run ({ "--demo", "--out", file ("demo.wav").getFullPathName(), "--png", file ("demo.png").getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Wrote " + file ("demo.png").getFullPathName()));

    const auto audio = readWav ("demo.wav");
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);
    const auto picture = juce::ImageFileFormat::loadFrom (file ("demo.png"));
    EXPECT_EQ (picture.getWidth(), 1200);
    EXPECT_EQ (picture.getHeight(), 360);
}

TEST_F (Renderer, BadInputIsNamedAndWritesNothing)
{
    // The folder of damaged input files used by this test and the binary-property test.
    const juce::File hostile (TESSALINE_HOSTILE_INPUTS);
    file ("noise.wav").replaceWithText ("not audio at all");
    // A file that does not hold a valid saved state.
    file ("garbage.state").replaceWithText ("VC2!garbage");
    const auto out = file ("out.wav").getFullPathName();
    const auto png = file ("out.png").getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };
    // Each case gives its arguments, the expected exit code and part of the expected message. In
    // the cases here, code 2 comes with a malformed option, slot, setting or note list, and code 1
    // with a file or parameter value that fails.
    const Case cases[] {
        { { "--notes", "60", "--slot", "9.1=" + file ("noise.wav").getFullPathName(), "--out", out }, 2, "bad slot '9.1=" },
        { { "--notes", "60", "--slot", "1.4=x.wav", "--out", out }, 2, "bad slot" },
        { { "--notes", "60", "--slot", "one=x.wav", "--out", out }, 2, "bad slot" },
        { { "--notes", "60", "--main", file ("missing.wav").getFullPathName(), "--out", out }, 1, "no such file: " },
        { { "--notes", "60", "--slot", "2.2=" + file ("noise.wav").getFullPathName(), "--out", out }, 1, "cannot decode audio file" },
        { { "--notes", "60", "--slot", "2.1=" + hostile.getChildFile ("aiff-reads-forever.aiff").getFullPathName(), "--out", out }, 1,
          "damaged: a chunk claims more bytes than the file holds" },
        { { "--notes", "60", "--set", "loudness=3", "--out", out }, 1, "unknown parameter 'loudness'" },
        { { "--notes", "60", "--set", "mix=150", "--out", out }, 1, "value 150 for mix is outside its range" },
        { { "--notes", "60", "--set", "sound_0_echo_attribute=1", "--out", out }, 1, "outside its range" },
        { { "--notes", "60", "--set", "mix=loud", "--out", out }, 2, "bad setting 'mix=loud'" },
        { { "--notes", "60", "--state", file ("garbage.state").getFullPathName(), "--out", out, "--png", png }, 1, "is not a Tessaline state" },
        { { "--notes", "60", "--state", file ("missing.state").getFullPathName(), "--out", out }, 1, "cannot read state file" },
        { { "--notes", "60,x", "--out", out }, 2, "bad note 'x'" },
        { { "--notes", "60@2s,61@1s", "--out", out }, 2, "bad note" },
        { { "--midi", file ("missing.mid").getFullPathName(), "--out", out }, 1, "cannot read MIDI file" },
        { { "--out", out }, 2, "nothing to play" },
        { { "--notes", "60" }, 2, "nothing to write" },
        { { "--notes", "60", "--out", file ("out.mp3").getFullPathName() }, 2, "must name a .wav file" },
        { { "--notes", "60", "--rate", "1000", "--out", out }, 2, "--rate must be between" },
        { { "--notes", "60", "--loud", "--out", out }, 2, "unknown option '--loud'" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        // No case may leave a partly written output file behind, including the case that also asks
        // for a PNG.
        EXPECT_FALSE (file ("out.wav").exists());
        EXPECT_FALSE (file ("out.png").exists());
    }

    // A bundle that does not load.
    juce::ChildProcess process;
    // The test's own folder is passed as the bundle, so loading fails. Reading the output before
    // waiting follows the same order as run().
    ASSERT_TRUE (process.start (juce::StringArray { TESSALINE_RENDERER, "--demo", "--bundle", folder.getFullPathName(), "--out", out },
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    EXPECT_TRUE (process.readAllProcessOutput().contains ("cannot load the bundle"));
    process.waitForProcessToFinish (60000);
    // getExitCode is unsigned here, hence 1u.
    EXPECT_EQ (process.getExitCode(), 1u);
    EXPECT_FALSE (file ("out.wav").exists());
}

TEST_F (Renderer, AStateWithADamagedBinaryPropertyRendersWithoutIt)
{
    // Each state file has a damaged binary property. Rendering must still succeed and produce a
    // normal stereo file.
    for (const auto* name : { "state-binary-size-negative.state", "state-binary-size-2e9.state" })
    {
        SCOPED_TRACE (name);
        const auto result = run ({ "--state", juce::File (TESSALINE_HOSTILE_INPUTS).getChildFile (name).getFullPathName(),
                                   "--notes", "60", "--out", file ("out.wav").getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (readWav ("out.wav").getNumChannels(), 2);
        // The output is deleted after each case, so the next readWav cannot pick up the previous
        // case's file.
        file ("out.wav").deleteFile();
    }
}

TEST_F (Renderer, HelpDescribesTheOptions)
{
    const auto result = run ({ "--help" });
    EXPECT_EQ (result.exitCode, 0);
    // Each listed usage fragment must appear in the help text. The failure message names the
    // fragment that is missing.
    for (const auto* option : { "Usage: tessaline-render", "--main FILE", "--slot V.S=FILE", "--notes LIST", "--midi FILE",
                                "--set NAME=VALUE", "--state FILE", "--save-state FILE", "--rate", "--block", "--tail",
                                "--out FILE.wav", "--png FILE.png" })
        EXPECT_TRUE (result.output.contains (option)) << option;
}

TEST_F (Renderer, PitchedSoundsRenderCompletelyAndTheSameEveryTimeInAnyBlockSize)
{
    // A hit an octave down at pitch mix 100 in the four variations the notes play: every note is
    // heard, two renders are byte for byte the same, and so is the audio in blocks of 16 (the
    // renderer's smallest), 17, 512 and 4096 samples.
    juce::AudioBuffer<float> burst (2, 4800);
    // A fixed seed gives the same noise burst on every run. It decays as exp(-i / 600), so by
    // sample 600 it has fallen to about 0.18 of full scale.
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < burst.getNumSamples(); ++i)
            burst.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-i / 600.0));
    const auto slot = writeWav ("burst.wav", burst);

    const auto render = [&] (const juce::String& name, int block)
    {
        juce::StringArray arguments { "--notes", "36@0.1s,36@1s,36@2s,36@3s", "--tail", "0.5", "--block", juce::String (block),
                                      "--bits", "32", "--out", file (name).getFullPathName() };
        // Variations 2 to 5 each get the burst in slot 1, and their sound (index v - 1) is pitched
        // down 12 semitones at full pitch mix.
        for (int v = 2; v <= 5; ++v)
            arguments.addArray ({ "--slot", juce::String (v) + ".1=" + slot.getFullPathName(), "--set",
                                  "sound_" + juce::String (v - 1) + "_pitch_attribute=-12", "--set", "sound_" + juce::String (v - 1) + "_pitch_mix=100" });
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return readWav (name);
    };

    const auto first = render ("first.wav", 512);
    const auto second = render ("second.wav", 512);
    juce::MemoryBlock a, b;
    file ("first.wav").loadFileAsData (a);
    file ("second.wav").loadFileAsData (b);
    // This compares the whole files, header included, byte for byte.
    EXPECT_TRUE (a == b);

    for (const auto note : { 0.1, 1.0, 2.0, 3.0 })
        EXPECT_GT (first.getMagnitude (0, (int) (note * sampleRate), 4800), 0.05f) << note;

    for (const auto block : { 16, 17, 4096 })
    {
        SCOPED_TRACE (block);
        const auto other = render ("block.wav", block);
        ASSERT_EQ (other.getNumSamples(), first.getNumSamples());
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (other.getReadPointer (c), first.getReadPointer (c), sizeof (float) * (size_t) first.getNumSamples()), 0);
    }
}

TEST_F (Renderer, EverySampleKeepsItsPitchAtAnyRate)
{
    // A 441 Hz tone recorded at 44.1, 48 and 96 kHz, as main sample and as a slot, rendered at
    // other rates: it sounds at 441 Hz every time.
    for (const auto fileRate : { 44100.0, 48000.0, 96000.0 })
        for (const auto renderRate : { 44100, 48000, 96000 })
        {
            // Only pairs where the file rate and render rate differ are tested, so each run needs
            // resampling.
            if (renderRate == (int) fileRate)
                continue;

            SCOPED_TRACE (juce::String (fileRate) + " Hz file at " + juce::String (renderRate) + " Hz");
            // The tone is rewritten for each file rate, and the WAV header carries that rate to
            // the renderer.
            const auto tone = writeWav ("tone.wav", sine (441.0, 1.0, fileRate), fileRate);

            for (const auto asMain : { true, false })
            {
                juce::StringArray arguments { "--notes", "24@0s", "--tail", "1", "--rate", juce::String (renderRate), "--bits", "32",
                                              "--out", file ("out.wav").getFullPathName() };
                // As the main sample with mix 0, note 24 plays the tone unshifted. As slot 2.1
                // with mix 100, the first note plays variation 2.
                arguments.addArray (asMain ? juce::StringArray { "--main", tone.getFullPathName(), "--set", "mix=0" }
                                           : juce::StringArray { "--slot", "2.1=" + tone.getFullPathName(), "--set", "mix=100" });
                const auto result = run (arguments);
                ASSERT_EQ (result.exitCode, 0) << result.output;
                // The output is at the render rate, so the window is placed using that rate.
                EXPECT_NEAR (frequencyAround (readWav ("out.wav"), 0.1, 0.4, renderRate), 441.0, 4.0) << (asMain ? "main" : "slot");
            }
        }
}

TEST_F (Renderer, AnOutputAboveFullScaleIsReportedAndKeptInFloatingPoint)
{
    // A peak of 1.5 is 20 * log10 (1.5), or about +3.5 dBFS. That is the figure the 24-bit run is
    // expected to report.
    const auto loud = writeWav ("loud.wav", sine (200.0, 0.5, sampleRate, 1.5f));
    const auto render = [&] (int bits)
    {
        return run ({ "--main", loud.getFullPathName(), "--notes", "24@0s", "--set", "mix=0", "--bits", juce::String (bits),
                      "--out", file ("out.wav").getFullPathName() });
    };

    const auto pcm = render (24);
    ASSERT_EQ (pcm.exitCode, 0) << pcm.output;
    EXPECT_TRUE (pcm.output.contains ("+3.5 dBFS, above full scale")) << pcm.output;

    const auto floating = render (32);
    ASSERT_EQ (floating.exitCode, 0) << floating.output;
    EXPECT_FALSE (floating.output.contains ("above full scale")) << floating.output;
    // The float file keeps the 1.5 peak within the first 0.5 s instead of stopping at 1.0.
    EXPECT_NEAR (readWav ("out.wav").getMagnitude (0, (int) (0.5 * sampleRate)), 1.5f, 0.01f);

    const auto quiet = run ({ "--demo", "--out", file ("demo.wav").getFullPathName() });
    ASSERT_EQ (quiet.exitCode, 0) << quiet.output;
    EXPECT_FALSE (quiet.output.contains ("above full scale")) << quiet.output;
    // -1 dBFS is a gain of about 0.891. The demo must stay below it, and it prints no warning.
    EXPECT_LT (readWav ("demo.wav").getMagnitude (0, readWav ("demo.wav").getNumSamples()), juce::Decibels::decibelsToGain (-1.0f));
}
