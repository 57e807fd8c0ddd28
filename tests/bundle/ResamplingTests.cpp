// Samples of another rate than the session's, through the built bundle as a host plays them:
// Clean resampling keeps the tone that went in and nothing else, on time, the same in any block
// size; Vintage, and a state from before the choice existed, keep the linear path.

#include "../AudioMeasures.h"
#include "BundleHost.h"
#include "BundleStates.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
    juce::File builtBundle()
    {
        return juce::File (TESSALINE_BUILT_BUNDLE);
    }

    enum class Resampling { clean, vintage, notRecorded };

    // A saved state whose variation 1, on every step, holds `frames` as a mono slot recorded at
    // `fileRate`, with the resampling given.
    juce::MemoryBlock stateWithSlot (const std::vector<float>& frames, double fileRate, Resampling resampling)
    {
        juce::MemoryOutputStream binary;
        for (const auto sample : frames)
            binary.writeFloat (sample);

        juce::XmlElement root ("Parameters");
        root.setAttribute ("variation0slot0FilePath", "/nonexistent/tone.wav");
        root.setAttribute ("variation0_slot0_binary", juce::Base64::toBase64 (binary.getData(), binary.getDataSize()));
        root.setAttribute ("variation0_slot0_numCh", 1);
        root.setAttribute ("variation0_slot0_numSm", (int) frames.size());
        root.setAttribute ("variation0_slot0_sampleRate", fileRate);

        if (resampling != Resampling::notRecorded)
        {
            auto* parameter = root.createNewChildElement ("PARAM");
            parameter->setAttribute ("id", "resampling");
            parameter->setAttribute ("value", resampling == Resampling::clean ? 0 : 1);
        }

        return BundleStates::withVariationOneOnEveryStep (root);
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

    // Renders the state with one note at `noteAt`, offline unless `realTimeAfter` says how long to
    // give the plug-in in real-time blocks first.
    juce::AudioBuffer<float> render (const juce::MemoryBlock& state, double sessionRate, int block, int numSamples,
                                     int noteAt = 0, std::optional<int> realTimeBlocksFirst = {})
    {
        juce::String error;
        auto plugin = BundleHost::load (builtBundle(), sessionRate, block, error, ! realTimeBlocksFirst.has_value());
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin == nullptr)
            return {};
        EXPECT_TRUE (BundleHost::setProcessorState (*plugin, state));

        for (int i = 0; i < realTimeBlocksFirst.value_or (0); ++i)
        {
            BundleHost::render (*plugin, {}, block, block);
            juce::Thread::sleep (5);
        }

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), noteAt);
        return BundleHost::render (*plugin, midi, numSamples, block);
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

            const auto out = render (stateWithSlot (click, fileRate, Resampling::clean), sessionRate, 64, noteAt + 2000, noteAt);
            const auto* left = out.getReadPointer (0);
            const auto peak = std::max_element (left, left + out.getNumSamples(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_NEAR ((int) (peak - left), noteAt, 1);
            EXPECT_GT (std::abs (*peak), 0.1f);
            EXPECT_EQ (out.getMagnitude (0, 0, noteAt), 0.0f);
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
        std::optional<int> realTimeBlocksFirst;
    };
    for (const auto& c : { Case { 512, {} }, Case { 1, {} }, Case { 17, {} }, Case { 4096, {} }, Case { 512, 400 } })
    {
        SCOPED_TRACE (juce::String (c.block) + (c.realTimeBlocksFirst ? " in real time" : " offline"));
        EXPECT_TRUE (AudioMeasures::sameSamples (render (state, 48000.0, c.block, 12000, 333, c.realTimeBlocksFirst), reference));
    }
}

TEST (Resampling, ASlotSoundsInRealTimeWhileItsConversionIsStillBeingMade)
{
    // The first block after a restore, before any conversion could be ready, plays the slot.
    const auto state = stateWithSlot (sines ({ 1000.0 }, 44100.0, 0.2), 44100.0, Resampling::clean);
    const auto out = render (state, 48000.0, 512, 512, 0, 0);
    EXPECT_GT (out.getMagnitude (0, 100, 412), 0.3f);
}
