// Samples played at another speed than their own, through the built bundle as a host plays them:
// slots of another rate than the session's, and the main sample at any note. Clean resampling
// keeps the tone that went in and nothing else, on time, the same in any block size; Vintage, and
// a state from before the choice existed, keep the linear path.

#include "../AudioMeasures.h"
#include "BundleHost.h"
#include "BundleStates.h"

#include <gtest/gtest.h>


namespace
{
    juce::File builtBundle()
    {
        return juce::File (TESSALINE_BUILT_BUNDLE);
    }

    enum class Resampling { clean, vintage, notRecorded };

    juce::String base64Of (const std::vector<float>& frames)
    {
        juce::MemoryOutputStream binary;
        for (const auto sample : frames)
            binary.writeFloat (sample);
        return juce::Base64::toBase64 (binary.getData(), binary.getDataSize());
    }

    void recordResampling (juce::XmlElement& root, Resampling resampling)
    {
        if (resampling == Resampling::notRecorded)
            return;

        auto* parameter = root.createNewChildElement ("PARAM");
        parameter->setAttribute ("id", "resampling");
        parameter->setAttribute ("value", resampling == Resampling::clean ? 0 : 1);
    }

    // A saved state whose variation 1, on every step, holds `frames` as a mono slot recorded at
    // `fileRate`, with the resampling given.
    juce::MemoryBlock stateWithSlot (const std::vector<float>& frames, double fileRate, Resampling resampling)
    {
        juce::XmlElement root ("Parameters");
        root.setAttribute ("variation0slot0FilePath", "/nonexistent/tone.wav");
        root.setAttribute ("variation0_slot0_binary", base64Of (frames));
        root.setAttribute ("variation0_slot0_numCh", 1);
        root.setAttribute ("variation0_slot0_numSm", (int) frames.size());
        root.setAttribute ("variation0_slot0_sampleRate", fileRate);

        recordResampling (root, resampling);
        return BundleStates::withVariationOneOnEveryStep (root);
    }

    // A saved state whose main sample is `frames`, mono, recorded at `fileRate`, with the
    // resampling given.
    juce::MemoryBlock stateWithMain (const std::vector<float>& frames, double fileRate, Resampling resampling)
    {
        juce::XmlElement root ("Parameters");
        root.setAttribute ("mainSampleNumCh", 1);
        root.setAttribute ("mainSampleNumSamples", (int) frames.size());
        root.setAttribute ("mainSampleLoaded", 1);
        root.setAttribute ("mainSampleRate", fileRate);
        root.setAttribute ("mainSampleBinary", base64Of (frames));
        recordResampling (root, resampling);

        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (root, blob);
        return blob;
    }

    // Sines of the given frequencies and amplitude 0.4 each, `seconds` long at `rate`.
    std::vector<float> sines (std::initializer_list<double> frequencies, double rate, double seconds)
    {
        std::vector<float> frames ((size_t) (seconds * rate));
        for (size_t i = 0; i < frames.size(); ++i)
        {
            double x = 0.0;
            for (const auto f : frequencies)
                x += 0.4 * std::sin (juce::MathConstants<double>::twoPi * f * (double) i / rate);
            frames[i] = (float) x;
        }
        return frames;
    }

    // How a render is made: offline, or in real time from the first block after the restore, or
    // in real time once the plug-in has made what the state needs.
    enum class Timing
    {
        offline,
        realTimeAtOnce,
        realTimeOnceReady
    };

    // Renders the state with one note (60 unless `note` says) at `noteAt`.
    juce::AudioBuffer<float> render (const juce::MemoryBlock& state, double sessionRate, int block, int numSamples,
                                     int noteAt = 0, Timing timing = Timing::offline, int note = 60)
    {
        juce::String error;
        auto plugin = BundleHost::load (builtBundle(), sessionRate, block, error, timing == Timing::offline);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin == nullptr)
            return {};
        EXPECT_TRUE (BundleHost::setProcessorState (*plugin, state));

        if (timing == Timing::realTimeOnceReady)
            BundleHost::finishPreparing (*plugin, block);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), noteAt);
        return BundleHost::render (*plugin, midi, numSamples, block);
    }

    // A click played at `noteAt` peaks there (one sample either way), at least as high as
    // `lowestPeak`, and nothing of the filter's ringing before it is heard.
    void expectClickOnTime (const juce::AudioBuffer<float>& out, int noteAt, float lowestPeak)
    {
        const auto* left = out.getReadPointer (0);
        const auto peak = std::max_element (left, left + out.getNumSamples(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_NEAR ((int) (peak - left), noteAt, 1);
        EXPECT_GT (std::abs (*peak), lowestPeak);
        EXPECT_EQ (out.getMagnitude (0, 0, noteAt), 0.0f);
    }

    constexpr double sessionRates[] { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    constexpr double fileRates[] { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
}

TEST (Resampling, ACleanSlotKeepsItsToneAndNothingElseAtEverySessionAndFileRate)
{
    // A tone at 85 % of the lower Nyquist frequency keeps its level; with a file of a higher rate
    // than the session's, a second tone above the session's Nyquist frequency must vanish. What
    // is left once the first tone is taken away (the second, images, aliases) stays 100 dB down.
    for (const auto sessionRate : sessionRates)
        for (const auto fileRate : fileRates)
        {
            SCOPED_TRACE (juce::String (fileRate) + " Hz file in a " + juce::String (sessionRate) + " Hz session");
            const auto nyquist = 0.5 * juce::jmin (fileRate, sessionRate);
            const auto wanted = 0.85 * nyquist;
            auto frequencies = { wanted };
            const auto vanishing = 0.5 * sessionRate * 1.1;
            const auto withVanishing = { wanted, vanishing };
            const auto both = fileRate > sessionRate && vanishing < 0.45 * fileRate;

            const auto slot = sines (both ? withVanishing : frequencies, fileRate, 0.1);
            const auto numSamples = (int) (0.1 * sessionRate);
            const auto out = render (stateWithSlot (slot, fileRate, Resampling::clean), sessionRate, 512, numSamples);
            ASSERT_EQ (out.getNumSamples(), numSamples);

            if (fileRate == sessionRate)
            {
                EXPECT_EQ (std::memcmp (out.getReadPointer (0), slot.data(), sizeof (float) * (size_t) numSamples), 0);
                continue;
            }

            const auto levels = AudioMeasures::toneLevels (out.getReadPointer (0), numSamples / 4, numSamples * 3 / 4,
                                                           wanted / sessionRate, 0.4);
            EXPECT_NEAR (levels.wantedDb, 0.0, 0.1);
            EXPECT_LE (levels.restDb, -100.0);
        }
}

TEST (Resampling, ACleanSlotStartsOnItsTriggerWithoutRingingBeforeIt)
{
    // A click at a slot's first frame peaks at the note's own sample, and nothing of the filter's
    // ringing before it is heard.
    constexpr int noteAt = 300;
    for (const auto sessionRate : { 22050.0, 48000.0, 192000.0 })
        for (const auto fileRate : { 8000.0, 44100.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (fileRate) + " Hz file in a " + juce::String (sessionRate) + " Hz session");
            std::vector<float> click ((size_t) (0.01 * fileRate), 0.0f);
            click[0] = 1.0f;

            expectClickOnTime (render (stateWithSlot (click, fileRate, Resampling::clean), sessionRate, 64, noteAt + 2000, noteAt),
                               noteAt, 0.1f);
        }
}

TEST (Resampling, AStateFromBeforeTheChoicePlaysVintageAndCleanDiffers)
{
    // 15 kHz recorded at 44.1 kHz in a 48 kHz session: the linear path dulls it by decibels.
    const auto slot = sines ({ 15000.0 }, 44100.0, 0.1);
    const auto old = render (stateWithSlot (slot, 44100.0, Resampling::notRecorded), 48000.0, 512, 4800);
    const auto vintage = render (stateWithSlot (slot, 44100.0, Resampling::vintage), 48000.0, 512, 4800);
    const auto clean = render (stateWithSlot (slot, 44100.0, Resampling::clean), 48000.0, 512, 4800);

    EXPECT_TRUE (AudioMeasures::sameSamples (old, vintage));
    EXPECT_LT (AudioMeasures::toneLevels (vintage.getReadPointer (0), 1200, 3600, 15000.0 / 48000.0, 0.4).wantedDb, -1.0);
    EXPECT_NEAR (AudioMeasures::toneLevels (clean.getReadPointer (0), 1200, 3600, 15000.0 / 48000.0, 0.4).wantedDb, 0.0, 0.1);
}

TEST (Resampling, ACleanRenderIsTheSameInAnyBlockSizeAndInRealTimeOnceConverted)
{
    // Two tones recorded at 44.1 kHz in a 48 kHz session, rendered offline twice in blocks of 512,
    // and in blocks of 1, 17 and 4096, come out sample for sample the same; so does a real-time
    // render made once the plug-in has had the time to convert.
    const auto state = stateWithSlot (sines ({ 1000.0, 12345.0 }, 44100.0, 0.2), 44100.0, Resampling::clean);
    const auto reference = render (state, 48000.0, 512, 12000, 333);
    ASSERT_GT (reference.getMagnitude (0, 0, reference.getNumSamples()), 0.5f);

    struct Case
    {
        int block;
        Timing timing;
    };
    for (const auto& c : { Case { 512, Timing::offline }, Case { 1, Timing::offline }, Case { 17, Timing::offline },
                           Case { 4096, Timing::offline }, Case { 512, Timing::realTimeOnceReady } })
    {
        SCOPED_TRACE (juce::String (c.block) + (c.timing == Timing::offline ? " offline" : " in real time"));
        EXPECT_TRUE (AudioMeasures::sameSamples (render (state, 48000.0, c.block, 12000, 333, c.timing), reference));
    }
}

TEST (Resampling, ASlotSoundsInRealTimeWhileItsConversionIsStillBeingMade)
{
    // The first block after a restore, before any conversion could be ready, plays the slot.
    const auto state = stateWithSlot (sines ({ 1000.0 }, 44100.0, 0.2), 44100.0, Resampling::clean);
    const auto out = render (state, 48000.0, 512, 512, 0, Timing::realTimeAtOnce);
    EXPECT_GT (out.getMagnitude (0, 100, 412), 0.3f);
}

namespace
{
    // How many of the main sample's frames a note plays in `outputSamples` at the session's rate.
    int framesPlayed (int note, double fileRate, double sessionRate, int outputSamples)
    {
        return (int) std::ceil (outputSamples * std::exp2 ((note - 24) / 12.0) * fileRate / sessionRate);
    }

    // Notes across the keyboard with file and session rates that take the main voice through its
    // ways of reading: slower than its own speed, just faster, an exact octave up, far up and
    // between octaves, the rates at both ends.
    struct MainCase
    {
        int note;
        double fileRate, sessionRate;
    };
    constexpr MainCase mainCases[] {
        { 0, 44100.0, 48000.0 },    { 12, 8000.0, 22050.0 },   { 23, 44100.0, 44100.0 }, { 24, 44100.0, 48000.0 },
        { 24, 96000.0, 48000.0 },   { 25, 48000.0, 48000.0 },  { 31, 48000.0, 96000.0 }, { 36, 48000.0, 48000.0 },
        { 43, 192000.0, 22050.0 },  { 60, 44100.0, 192000.0 }, { 84, 22050.0, 48000.0 }, { 100, 44100.0, 44100.0 },
        { 127, 8000.0, 192000.0 },
    };
}

TEST (Resampling, TheCleanMainSampleKeepsItsToneAndNothingElseAtEveryNote)
{
    // A tone just under nine tenths of the lower Nyquist frequency (the file's, or the session's
    // as the note plays it) keeps its level; a second tone that the note would take above the
    // session's Nyquist frequency must vanish, as must images and aliases: 100 dB down.
    constexpr int measured = 2048, skipped = 256;
    for (const auto& c : mainCases)
    {
        SCOPED_TRACE ("note " + juce::String (c.note) + ", " + juce::String (c.fileRate) + " Hz file in a "
                      + juce::String (c.sessionRate) + " Hz session");
        const auto speed = std::exp2 ((c.note - 24) / 12.0);
        const auto fileNyquist = 0.5 * c.fileRate, playedNyquist = 0.5 * c.sessionRate / speed;
        const auto wanted = 0.88 * juce::jmin (fileNyquist, playedNyquist);
        const auto vanishing = 1.12 * playedNyquist;
        const auto withVanishing = { wanted, vanishing };
        const auto wantedOnly = { wanted };

        const auto numSamples = skipped + measured;
        // The sample lasts well beyond what is measured: its abrupt end is not a tone.
        const auto main = sines (vanishing < 0.88 * fileNyquist ? withVanishing : wantedOnly, c.fileRate,
                                 framesPlayed (c.note, c.fileRate, c.sessionRate, numSamples + 1024) / c.fileRate);
        const auto out = render (stateWithMain (main, c.fileRate, Resampling::clean), c.sessionRate, 512, numSamples, 0, Timing::offline, c.note);
        ASSERT_EQ (out.getNumSamples(), numSamples);

        const auto levels = AudioMeasures::toneLevels (out.getReadPointer (0), skipped, numSamples, wanted * speed / c.sessionRate, 0.4);
        EXPECT_NEAR (levels.wantedDb, 0.0, 0.1);
        EXPECT_LE (levels.restDb, -100.0);
    }
}

TEST (Resampling, TheCleanMainSampleStartsOnItsTriggerWithoutRingingBeforeIt)
{
    constexpr int noteAt = 300;
    for (const auto& c : mainCases)
    {
        SCOPED_TRACE ("note " + juce::String (c.note) + ", " + juce::String (c.fileRate) + " Hz file in a "
                      + juce::String (c.sessionRate) + " Hz session");
        std::vector<float> click ((size_t) framesPlayed (c.note, c.fileRate, c.sessionRate, 400), 0.0f);
        click[0] = 1.0f;

        // Played faster than its own speed, the click keeps only the output's band: lower, wider.
        const auto speed = std::exp2 ((c.note - 24) / 12.0) * c.fileRate / c.sessionRate;
        expectClickOnTime (render (stateWithMain (click, c.fileRate, Resampling::clean), c.sessionRate, 64, noteAt + 400, noteAt, Timing::offline, c.note),
                           noteAt, (float) (0.5 / juce::jmax (1.0, speed)));
    }
}

TEST (Resampling, TheMainSampleAtItsOwnNoteAndRateIsExactAndVintageKeepsTheLinearPath)
{
    // At note 24 with the file at the session's rate the sample comes out as it went in. A 17 kHz
    // tone played an octave up lands above the Nyquist frequency of 48 kHz: the linear path folds
    // it back, loud; Clean removes it; a state from before the choice plays as Vintage does.
    const auto tone = sines ({ 17000.0 }, 48000.0, 0.2);
    const auto exact = render (stateWithMain (tone, 48000.0, Resampling::clean), 48000.0, 512, 4800, 0, Timing::offline, 24);
    EXPECT_EQ (std::memcmp (exact.getReadPointer (0), tone.data(), sizeof (float) * 4800), 0);

    const auto old = render (stateWithMain (tone, 48000.0, Resampling::notRecorded), 48000.0, 512, 4800, 0, Timing::offline, 36);
    const auto vintage = render (stateWithMain (tone, 48000.0, Resampling::vintage), 48000.0, 512, 4800, 0, Timing::offline, 36);
    const auto clean = render (stateWithMain (tone, 48000.0, Resampling::clean), 48000.0, 512, 4800, 0, Timing::offline, 36);
    EXPECT_TRUE (AudioMeasures::sameSamples (old, vintage));
    EXPECT_GT (AudioMeasures::levelDb (vintage.getReadPointer (0), 1200, 3600, 0.4), -20.0);
    EXPECT_LT (AudioMeasures::levelDb (clean.getReadPointer (0), 1200, 3600, 0.4), -100.0);
}

TEST (Resampling, TheCleanMainSampleIsTheSameInAnyBlockSizeAndInRealTimeOnceItsCopiesAreMade)
{
    // Played a fifth up (the sample itself, through a narrowed kernel) and two octaves and a bit
    // up (an octave copy read between octaves), offline in blocks of 512, 1, 17 and 4096 and in
    // real time once the plug-in has had the time to make its copies.
    const auto state = stateWithMain (sines ({ 1000.0, 2500.0 }, 44100.0, 0.6), 44100.0, Resampling::clean);
    for (const auto note : { 31, 50 })
    {
        SCOPED_TRACE ("note " + juce::String (note));
        const auto reference = render (state, 48000.0, 512, 6000, 333, Timing::offline, note);
        ASSERT_GT (reference.getMagnitude (0, 0, reference.getNumSamples()), 0.5f);

        struct Case
        {
            int block;
            Timing timing;
        };
        for (const auto& c : { Case { 1, Timing::offline }, Case { 17, Timing::offline }, Case { 4096, Timing::offline },
                               Case { 512, Timing::realTimeOnceReady } })
        {
            SCOPED_TRACE (juce::String (c.block) + (c.timing == Timing::offline ? " offline" : " in real time"));
            EXPECT_TRUE (AudioMeasures::sameSamples (render (state, 48000.0, c.block, 6000, 333, c.timing, note), reference));
        }
    }
}
