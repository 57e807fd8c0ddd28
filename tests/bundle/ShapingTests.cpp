// How each sound is shaped, as a host hears it through the built bundle: the main voice's envelope
// and one-shot switch, a variation choked by the next note, a slot's pan and decay, and its tune,
// start and reverse, made ahead of time.

#include "../AudioMeasures.h"
#include "BundleHost.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int rootNote = 24; // plays the main sample at its own speed

    // What a saved state holds: a mono main sample, the audio of variation 1's first slot, which
    // variation each step of the first row plays (0 for none), and parameters.
    struct Project
    {
        std::vector<float> main;
        std::vector<std::vector<float>> slot; // its channels
        std::vector<int> pads { 1 };         // repeated over the row; steps without a pad are skipped
        std::vector<std::pair<const char*, double>> settings;
        double slotRate = 0.0; // not recorded when 0
    };

    juce::String base64Of (const std::vector<std::vector<float>>& channels)
    {
        juce::MemoryOutputStream binary;
        for (const auto& channel : channels)
            for (const auto value : channel)
                binary.writeFloat (value);
        return juce::Base64::toBase64 (binary.getData(), binary.getDataSize());
    }

    juce::MemoryBlock stateOf (const Project& project)
    {
        juce::XmlElement root ("Parameters");
        if (! project.main.empty())
        {
            root.setAttribute ("mainSampleNumCh", 1);
            root.setAttribute ("mainSampleNumSamples", (int) project.main.size());
            root.setAttribute ("mainSampleLoaded", 1);
            root.setAttribute ("mainSampleBinary", base64Of ({ project.main }));
        }
        if (! project.slot.empty())
        {
            root.setAttribute ("variation0slot0FilePath", "/nonexistent/slot.wav");
            root.setAttribute ("variation0_slot0_binary", base64Of (project.slot));
            root.setAttribute ("variation0_slot0_numCh", (int) project.slot.size());
            root.setAttribute ("variation0_slot0_numSm", (int) project.slot.front().size());
            if (project.slotRate > 0.0)
                root.setAttribute ("variation0_slot0_sampleRate", project.slotRate);
        }

        auto settings = project.settings;
        settings.insert (settings.begin(), { { "mix", 100.0 }, { "effectsOn", 0.0 } });
        for (const auto& [id, value] : settings)
        {
            auto* parameter = root.createNewChildElement ("PARAM");
            parameter->setAttribute ("id", id);
            parameter->setAttribute ("value", value);
        }

        auto* pattern = root.createNewChildElement ("SequencerState");
        pattern->setAttribute ("rowEnabled0", 1);
        for (int step = 0; step < 32; ++step)
            if (const auto pad = project.pads[(size_t) step % project.pads.size()]; pad > 0)
            {
                auto* element = pattern->createNewChildElement ("Pad");
                element->setAttribute ("index", step);
                element->setAttribute ("value", pad);
            }

        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (root, blob);
        return blob;
    }

    juce::MidiBuffer notes (std::initializer_list<int> onsets, std::initializer_list<int> offs = {})
    {
        juce::MidiBuffer midi;
        for (const auto position : onsets)
            midi.addEvent (juce::MidiMessage::noteOn (1, rootNote, (juce::uint8) 100), position);
        for (const auto position : offs)
            midi.addEvent (juce::MidiMessage::noteOff (1, rootNote), position);
        return midi;
    }

    // Renders in real time, or offline as an export does.
    juce::AudioBuffer<float> render (const Project& project, const juce::MidiBuffer& midi, int numSamples,
                                     double rate = 48000.0, int block = 512, bool offline = false)
    {
        juce::String error;
        auto plugin = BundleHost::load (juce::File (TESSALINE_BUILT_BUNDLE), rate, block, error, offline);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin == nullptr || ! BundleHost::setProcessorState (*plugin, stateOf (project)))
        {
            ADD_FAILURE() << "the bundle did not take the state";
            return {};
        }
        EXPECT_EQ (plugin->getLatencySamples(), 0);
        return BundleHost::render (*plugin, midi, numSamples, block);
    }

    juce::AudioBuffer<float> renderOffline (const Project& project, int numSamples, double rate = 48000.0, int block = 512)
    {
        return render (project, notes ({ 0 }), numSamples, rate, block, true);
    }

    std::vector<float> sine (double cyclesPerSample, int numSamples)
    {
        std::vector<float> frames ((size_t) numSamples);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * cyclesPerSample * (double) i);
        return frames;
    }

    // Frame i holds (i + 1) / numSamples: each sample says where it came from.
    std::vector<float> ramp (int numSamples)
    {
        std::vector<float> frames ((size_t) numSamples);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = (float) (i + 1) / (float) numSamples;
        return frames;
    }

    // The frequency of a steady tone on channel 0 of [start, end), in cycles per sample, from the
    // first and last of its upward zero crossings, placed between samples by linear interpolation.
    double frequencyOf (const juce::AudioBuffer<float>& audio, int start, int end)
    {
        const auto* x = audio.getReadPointer (0);
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (int i = start + 1; i < end; ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const auto at = i - 1 + (double) -x[i - 1] / ((double) x[i] - x[i - 1]);
                if (crossings++ == 0)
                    first = at;
                last = at;
            }
        return crossings > 1 ? (crossings - 1) / (last - first) : 0.0;
    }

    // One past the last sample of channel 0 that is not 0.
    int soundingLength (const juce::AudioBuffer<float>& audio)
    {
        for (int i = audio.getNumSamples(); --i >= 0;)
            if (audio.getSample (0, i) != 0.0f)
                return i + 1;
        return 0;
    }

    std::vector<float> constant (float value, int numSamples)
    {
        return std::vector<float> ((size_t) numSamples, value);
    }

    // The first sample at or after `from` on channel 0 for which `isTrue` holds; -1 if none.
    template <typename Predicate>
    int firstWhere (const juce::AudioBuffer<float>& audio, int from, Predicate isTrue)
    {
        for (int i = from; i < audio.getNumSamples(); ++i)
            if (isTrue (audio.getSample (0, i)))
                return i;
        return -1;
    }

    double decibels (float gain)
    {
        return juce::Decibels::gainToDecibels ((double) std::abs (gain), -400.0);
    }
}

TEST (Shaping, TheMainEnvelopesStagesLandWithinAMillisecondOfTheirTimes)
{
    struct Case
    {
        double rate;
        int block;
        float attack, decay, sustain, release;
    };
    const Case cases[] {
        { 44100.0, 17, 0.05f, 0.1f, 40.0f, 0.2f },
        { 96000.0, 512, 0.2f, 0.03f, 0.0f, 0.005f },
        { 22050.0, 4096, 0.0f, 0.25f, 70.0f, 0.4f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, attack " + juce::String (c.attack) + " s");
        const auto at = [&c] (double seconds) { return juce::roundToInt (seconds * c.rate); };
        const auto noteOff = at (c.attack + c.decay + 0.1);
        const auto numSamples = noteOff + at (c.release + 0.05);
        const auto out = render ({ constant (0.5f, numSamples), {}, { 0 },
                                   { { "main_attack", c.attack }, { "main_decay", c.decay }, { "main_sustain", c.sustain },
                                     { "main_release", c.release } } },
                                 notes ({ 0 }, { noteOff }), numSamples, c.rate, c.block);
        ASSERT_EQ (out.getNumSamples(), numSamples);

        const auto peak = 0.5f;
        const auto sustain = peak * c.sustain / 100.0f;
        const auto millisecond = c.rate / 1000.0;

        // The attack rises to full level, linearly: half way up at half its time.
        const auto top = firstWhere (out, 0, [peak] (float x) { return x >= peak * 0.999f; });
        EXPECT_NEAR (top, at (c.attack), millisecond);
        if (c.attack > 0.0f)
            EXPECT_NEAR (out.getSample (0, at (c.attack / 2)), peak / 2, 0.01f);

        // The decay falls to the sustain level and stays there until the note-off.
        const auto settled = firstWhere (out, top, [sustain] (float x) { return x <= sustain + 0.0001f; });
        EXPECT_NEAR (settled, at (c.attack + c.decay), millisecond);
        EXPECT_NEAR (out.getSample (0, noteOff - 1), sustain, 0.0001f);

        // The release falls from there to silence.
        const auto silent = firstWhere (out, noteOff, [] (float x) { return x == 0.0f; });
        EXPECT_NEAR (silent, noteOff + (sustain > 0.0f ? at (c.release) : 0), millisecond);
        EXPECT_EQ (out.getMagnitude (0, silent, numSamples - silent), 0.0f);
    }
}

TEST (Shaping, AOneShotMainVoiceIgnoresNoteOffAndPlaysToItsEnd)
{
    constexpr int length = 24000, noteOff = 4800, numSamples = 30000;
    for (const auto oneShot : { false, true })
    {
        SCOPED_TRACE (oneShot ? "one-shot" : "held");
        const auto out = render ({ constant (0.5f, length), {}, { 0 }, { { "main_oneshot", oneShot ? 1.0 : 0.0 } } },
                                 notes ({ 0 }, { noteOff }), numSamples);

        const auto end = firstWhere (out, 0, [] (float x) { return x == 0.0f; });
        EXPECT_EQ (end, oneShot ? length : noteOff + juce::roundToInt (0.005 * 48000.0));
        EXPECT_EQ (out.getMagnitude (0, end, numSamples - end), 0.0f);
        if (oneShot)
            EXPECT_EQ (out.getSample (0, length - 1), 0.5f);
    }
}

TEST (Shaping, AChokedVariationFadesWithinFiveMillisecondsOfTheNextNoteAtEveryBlockSize)
{
    // Variation 1 plays a long constant; the next note's step names variation 2, which is empty (the
    // first note plays step 2 of the row).
    constexpr double rate = 48000.0;
    constexpr int nextNote = 10007, numSamples = 20000;
    const auto fade = juce::roundToInt (0.005 * rate);

    for (const auto choke : { false, true })
    {
        SCOPED_TRACE (choke ? "choked" : "not choked");
        const Project project { {}, { constant (0.25f, 48000) }, { 2, 1 }, { { "variation_1_choke", choke ? 1.0 : 0.0 } } };

        juce::AudioBuffer<float> first;
        for (const auto block : { 1, 17, 512, 4096 })
        {
            SCOPED_TRACE ("blocks of " + juce::String (block));
            const auto out = render (project, notes ({ 0, nextNote }), numSamples, rate, block);
            ASSERT_EQ (out.getNumSamples(), numSamples);

            EXPECT_EQ (out.getSample (0, nextNote - 1), 0.25f);
            if (choke)
            {
                EXPECT_NEAR (out.getSample (1, nextNote + fade / 2), 0.125f, 0.001f);
                EXPECT_GT (out.getSample (0, nextNote + fade - 1), 0.0f);
                EXPECT_EQ (out.getMagnitude (nextNote + fade, numSamples - nextNote - fade), 0.0f);
            }
            else
            {
                EXPECT_EQ (out.getSample (0, numSamples - 1), 0.25f);
            }

            if (first.getNumSamples() == 0)
                first = out;
            else
                EXPECT_TRUE (AudioMeasures::sameSamples (out, first));
        }
    }
}

TEST (Shaping, AChokedVariationsEchoRingsOn)
{
    // A short burst through a fully wet echo: the choke cuts the slot, not what the echo holds.
    constexpr int nextNote = 2000, numSamples = 24000;
    const Project burst { {}, { constant (0.5f, 4800) }, { 2, 1 },
                          { { "effectsOn", 1.0 }, { "sound_0_echo_mix", 100.0 }, { "sound_0_echo_attribute", 150.0 },
                            { "variation_1_choke", 1.0 } } };
    const auto out = render (burst, notes ({ 0, nextNote }), numSamples);
    ASSERT_EQ (out.getNumSamples(), numSamples);

    // The echo of the first 150 ms comes back after the choke.
    const auto echo = juce::roundToInt (0.15 * 48000.0);
    EXPECT_GT (out.getMagnitude (0, echo + 100, 1000), 0.05f);
}

TEST (Shaping, PanPlacesAMonoSlotAndBalancesAStereoOneAtConstantPower)
{
    constexpr int numSamples = 4800;
    struct Case
    {
        int channels;
        double pan;
        float left, right; // gains of the slot's own level
    };
    const Case cases[] {
        { 1, 0.0, 1.0f, 1.0f },
        { 1, -100.0, std::sqrt (2.0f), 0.0f },
        { 1, 100.0, 0.0f, std::sqrt (2.0f) },
        { 1, 50.0, std::sqrt (2.0f) * std::cos (0.375f * juce::MathConstants<float>::pi),
                   std::sqrt (2.0f) * std::sin (0.375f * juce::MathConstants<float>::pi) },
        { 2, 0.0, 1.0f, 1.0f },
        { 2, 100.0, 0.0f, 1.0f },
        { 2, -50.0, 1.0f, std::sqrt (2.0f) * std::sin (0.125f * juce::MathConstants<float>::pi) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, pan " + juce::String (c.pan));
        std::vector<std::vector<float>> slot ((size_t) c.channels, constant (0.25f, numSamples));
        const auto out = render ({ {}, slot, { 1 }, { { "variation_1_slot_1_pan", c.pan } } }, notes ({ 0 }), numSamples);
        ASSERT_EQ (out.getNumSamples(), numSamples);

        const auto left = out.getSample (0, 100), right = out.getSample (1, 100);
        EXPECT_NEAR (left, 0.25f * c.left, 1.0e-6f);
        EXPECT_NEAR (right, 0.25f * c.right, 1.0e-6f);
        if (c.channels == 1)
            EXPECT_NEAR (left * left + right * right, 2 * 0.25f * 0.25f, 1.0e-6f);
        for (const auto& [side, gain] : { std::pair { 0, c.left }, std::pair { 1, c.right } })
            if (gain == 0.0f)
                EXPECT_LE (decibels (out.getMagnitude (side, 0, numSamples) / 0.25f), -100.0);

        // At the centre, bit for bit what the slot plays unpanned.
        if (c.pan == 0.0)
            EXPECT_TRUE (AudioMeasures::sameSamples (out, render ({ {}, slot, { 1 }, {} }, notes ({ 0 }), numSamples)));
    }
}

TEST (Shaping, APanMovedWhileTheSlotPlaysGlidesThereInTenMilliseconds)
{
    // A mono slot panned hard left, turned hard right as a host's automation would from the
    // second block on: its sides cross in straight lines over 10 ms from that block's first
    // sample, with no step on the way, and then stay where the new pan puts them.
    constexpr int block = 512, numBlocks = 4, glide = 480;
    const auto level = 0.25f * std::sqrt (2.0f);
    juce::String error;
    auto plugin = BundleHost::load (juce::File (TESSALINE_BUILT_BUNDLE), 48000.0, block, error, false);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (BundleHost::setProcessorState (*plugin, stateOf ({ {}, { constant (0.25f, block * numBlocks) }, { 1 },
                                                                     { { "variation_1_slot_1_pan", -100.0 } } })));
    auto* pan = BundleHost::findParameter (*plugin, "variation_1_slot_1_pan");
    ASSERT_NE (pan, nullptr);

    juce::AudioBuffer<float> out (2, block * numBlocks);
    for (int b = 0; b < numBlocks; ++b)
    {
        if (b == 1)
            pan->setValueNotifyingHost (1.0f);
        juce::AudioBuffer<float> piece (out.getArrayOfWritePointers(), 2, b * block, block);
        auto midi = b == 0 ? notes ({ 0 }) : juce::MidiBuffer();
        plugin->processBlock (piece, midi);
    }

    EXPECT_FLOAT_EQ (out.getSample (0, block - 1), level);
    EXPECT_EQ (out.getSample (1, block - 1), 0.0f);
    for (const auto k : { 0, glide / 4, glide / 2, glide - 1 })
    {
        EXPECT_NEAR (out.getSample (1, block + k), level * (float) (k + 1) / glide, 1.0e-5f) << k;
        EXPECT_NEAR (out.getSample (0, block + k), level * (float) (glide - k - 1) / glide, 1.0e-5f) << k;
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 1; i < out.getNumSamples(); ++i)
            ASSERT_LE (std::abs (out.getSample (c, i) - out.getSample (c, i - 1)), 1.01f * level / glide) << c << ", " << i;
    EXPECT_FLOAT_EQ (out.getSample (1, block + glide), level);
    EXPECT_LE (decibels (out.getMagnitude (0, block + glide, out.getNumSamples() - block - glide) / 0.25f), -100.0);
}

TEST (Shaping, DecayReachesMinusSixtyDecibelsAtItsTimeThenSilence)
{
    struct Case
    {
        double rate;
        int block;
        double decayMs;
    };
    for (const auto& c : { Case { 48000.0, 512, 200.0 }, Case { 22050.0, 17, 1000.0 }, Case { 192000.0, 4096, 50.0 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, decay " + juce::String (c.decayMs) + " ms");
        const auto time = juce::roundToInt (c.decayMs * 0.001 * c.rate);
        const auto numSamples = time + 1000;
        const Project project { {}, { constant (0.25f, numSamples) }, { 1 }, { { "variation_1_slot_1_decay", c.decayMs } } };
        const auto out = render (project, notes ({ 0 }), numSamples, c.rate, c.block);
        ASSERT_EQ (out.getNumSamples(), numSamples);

        const auto levelAt = [&out] (int i) { return decibels (out.getSample (0, i) / 0.25f); };
        EXPECT_NEAR (levelAt (0), 0.0, 0.01);
        EXPECT_NEAR (levelAt (time / 2), -30.0, 0.1);
        EXPECT_NEAR (levelAt (time - 1), -60.0, 0.1);
        EXPECT_EQ (out.getMagnitude (time, numSamples - time), 0.0f);
    }

    // The same whatever the block size.
    const Project decaying { {}, { constant (0.25f, 12000) }, { 1 }, { { "variation_1_slot_1_decay", 200.0 } } };
    EXPECT_TRUE (AudioMeasures::sameSamples (render (decaying, notes ({ 0 }), 12000, 48000.0, 1),
                                             render (decaying, notes ({ 0 }), 12000, 48000.0, 4096)));

    // At the top of its range there is no decay: bit for bit the slot as it was.
    const Project plain { {}, { constant (0.25f, 9600) }, { 1 }, {} };
    auto off = plain;
    off.settings = { { "variation_1_slot_1_decay", 10000.0 } };
    EXPECT_TRUE (AudioMeasures::sameSamples (render (off, notes ({ 0 }), 9600), render (plain, notes ({ 0 }), 9600)));
}

TEST (Shaping, TuneMovesATonesPitchAndScalesItsLengthByTheInverse)
{
    // Clean and Vintage, from the session's rate and from another; the tone is 1 kHz at the file's rate.
    struct Case
    {
        double fileRate;
        double tune;
        double resampling;
    };
    const Case cases[] {
        { 48000.0, 12.0, 0.0 }, { 48000.0, -12.0, 0.0 }, { 44100.0, 12.0, 0.0 }, { 44100.0, -12.0, 0.0 },
        { 44100.0, 12.0, 1.0 }, { 48000.0, -7.0, 1.0 },
    };
    constexpr double session = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " Hz file, tune " + juce::String (c.tune) + (c.resampling > 0.5 ? ", Vintage" : ", Clean"));
        const auto length = (int) (0.25 * c.fileRate);
        const Project project { {}, { sine (1000.0 / c.fileRate, length) }, { 1 },
                                { { "variation_1_slot_1_tune", c.tune }, { "resampling", c.resampling } }, c.fileRate };
        const auto out = renderOffline (project, 48000);
        ASSERT_EQ (out.getNumSamples(), 48000);

        const auto speed = std::pow (2.0, c.tune / 12.0);
        const auto expectedLength = length * session / c.fileRate / speed;
        const auto played = soundingLength (out);
        EXPECT_NEAR (played, expectedLength, 2.0 + 0.001 * expectedLength);
        EXPECT_NEAR (frequencyOf (out, 100, played - 100) * session, 1000.0 * speed, 1000.0 * speed * 0.001);
    }
}

TEST (Shaping, StartSkipsItsMillisecondsAndReversePlaysTheSlotBackwards)
{
    constexpr int length = 12000;
    struct Case
    {
        double startMs;
        bool reverse;
        int firstFrame; // of the slot, the first that plays; -1: nothing plays
    };
    const Case cases[] {
        { 100.0, false, 4800 }, { 12.5, false, 600 }, { 0.0, true, length - 1 }, { 50.0, true, length - 1 - 2400 },
        { 250.0, false, -1 }, { 10000.0, true, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("start " + juce::String (c.startMs) + " ms" + (c.reverse ? ", reversed" : ""));
        const Project project { {}, { ramp (length) }, { 1 },
                                { { "variation_1_slot_1_start", c.startMs }, { "variation_1_slot_1_reverse", c.reverse ? 1.0 : 0.0 } } };
        const auto out = renderOffline (project, length + 1000);
        ASSERT_EQ (out.getNumSamples(), length + 1000);

        if (c.firstFrame < 0)
        {
            EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
            continue;
        }

        // Every frame is the slot's own, in order or backwards, from the first one on.
        const auto expected = ramp (length);
        const auto count = c.reverse ? c.firstFrame + 1 : length - c.firstFrame;
        EXPECT_EQ (soundingLength (out), count);
        auto exact = true;
        for (int i = 0; i < count; ++i)
            exact = exact && out.getSample (0, i) == expected[(size_t) (c.reverse ? c.firstFrame - i : c.firstFrame + i)];
        EXPECT_TRUE (exact);
    }
}

TEST (Shaping, PreparedAudioIsWaitedForOfflineRepeatableAndTheSameInRealTimeOnceReady)
{
    const Project project { {}, { sine (440.0 / 44100.0, 22050) }, { 1 },
                            { { "variation_1_slot_1_tune", -5.0 }, { "variation_1_slot_1_start", 20.0 },
                              { "variation_1_slot_1_reverse", 1.0 }, { "effectsOn", 1.0 }, { "sound_0_pitch_mix", 50.0 } }, 44100.0 };
    constexpr int numSamples = 40000;
    const auto offline = renderOffline (project, numSamples);
    EXPECT_GT (offline.getMagnitude (0, 0, 1000), 0.1f);
    EXPECT_TRUE (AudioMeasures::sameSamples (offline, renderOffline (project, numSamples)));

    // In real time, once the audio has been made, a note sounds as it does offline.
    juce::String error;
    auto plugin = BundleHost::load (juce::File (TESSALINE_BUILT_BUNDLE), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (BundleHost::setProcessorState (*plugin, stateOf (project)));
    BundleHost::finishPreparing (*plugin, 512);
    EXPECT_TRUE (AudioMeasures::sameSamples (BundleHost::render (*plugin, notes ({ 0 }), numSamples, 512), offline));
}
