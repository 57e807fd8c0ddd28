// What the bundle added to the instrument it first was, as a host sees it: everything is off in a
// state that does not mention it, and does what it says once switched on.

#include "../AudioMeasures.h"
#include "BundleHost.h"
#include "BundleStates.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int rootNote = 24; // plays the main sample at its own speed

    juce::File builtBundle()
    {
        return juce::File (TESSALINE_BUILT_BUNDLE);
    }

    juce::File multiOutBundle()
    {
        return juce::File (TESSALINE_MULTI_OUT_BUNDLE);
    }

    // A saved state with a constant mono main sample of 0.5 and variation 1 on every step, whose
    // slot holds a constant of 0.25, at a mix of 100 % and the parameters given.
    juce::MemoryBlock stateWithConstants (std::initializer_list<std::pair<const char*, double>> settings)
    {
        const auto binaryOf = [] (float value, int numSamples)
        {
            juce::MemoryOutputStream binary;
            for (int i = 0; i < numSamples; ++i)
                binary.writeFloat (value);
            return juce::Base64::toBase64 (binary.getData(), binary.getDataSize());
        };

        juce::XmlElement root ("Parameters");
        root.setAttribute ("mainSampleNumCh", 1);
        root.setAttribute ("mainSampleNumSamples", 96000);
        root.setAttribute ("mainSampleLoaded", 1);
        root.setAttribute ("mainSampleBinary", binaryOf (0.5f, 96000));
        root.setAttribute ("variation0slot0FilePath", "/nonexistent/level.wav");
        root.setAttribute ("variation0_slot0_binary", binaryOf (0.25f, 96000));
        root.setAttribute ("variation0_slot0_numCh", 1);
        root.setAttribute ("variation0_slot0_numSm", 96000);

        for (const auto& [id, value] : settings)
        {
            auto* parameter = root.createNewChildElement ("PARAM");
            parameter->setAttribute ("id", id);
            parameter->setAttribute ("value", value);
        }

        return BundleStates::withVariationOneOnEveryStep (root);
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, int blockSize, const juce::MemoryBlock& state)
    {
        juce::String error;
        auto plugin = BundleHost::load (builtBundle(), sampleRate, blockSize, error);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin != nullptr)
            EXPECT_TRUE (BundleHost::setProcessorState (*plugin, state));
        return plugin;
    }

    juce::MidiBuffer notes (std::initializer_list<std::pair<int, int>> velocitiesAndPositions)
    {
        juce::MidiBuffer midi;
        for (const auto& [velocity, position] : velocitiesAndPositions)
            midi.addEvent (juce::MidiMessage::noteOn (1, rootNote, (juce::uint8) velocity), position);
        return midi;
    }
}

TEST (AddedFeatures, AStateWithoutThemRendersAsWithThemOffAtEveryRateAndBlockSize)
{
    // The velocities of the notes make no difference while the sensitivity is at its default.
    for (const auto& [rate, block] : { std::pair { 22050.0, 1 }, std::pair { 48000.0, 512 }, std::pair { 192000.0, 4096 } })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (block));
        const auto numSamples = (int) (0.5 * rate);
        const auto position = [rate] (double seconds) { return (int) (seconds * rate); };

        auto without = load (rate, block, stateWithConstants ({ { "sound_0_echo_mix", 30 } }));
        auto off = load (rate, block, stateWithConstants ({ { "sound_0_echo_mix", 30 }, { "velocity", 0 }, { "sound_0_echo_sync", 0 },
                                                            { "sound_0_echo_note", 6 }, { "main_oneshot", 0 }, { "main_attack", 0 },
                                                            { "main_decay", 0.5 }, { "main_sustain", 100 }, { "main_release", 0.005 },
                                                            { "variation_1_choke", 0 }, { "variation_1_slot_1_tune", 0 },
                                                            { "variation_1_slot_1_pan", 0 }, { "variation_1_slot_1_start", 0 },
                                                            { "variation_1_slot_1_reverse", 0 }, { "variation_1_slot_1_decay", 10000 } }));
        ASSERT_TRUE (without != nullptr && off != nullptr);

        const auto plain = BundleHost::render (*without, notes ({ { 100, 0 }, { 100, position (0.1) }, { 100, position (0.2) } }), numSamples, block);
        const auto varied = BundleHost::render (*off, notes ({ { 1, 0 }, { 127, position (0.1) }, { 40, position (0.2) } }), numSamples, block);

        EXPECT_TRUE (AudioMeasures::sameSamples (plain, varied));
        EXPECT_GT (plain.getMagnitude (0, numSamples), 0.5f);
    }
}

TEST (AddedFeatures, VelocityScalesEachNoteFromItsNoteOn)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto plugin = load (rate, block, stateWithConstants ({ { "velocity", 100 } }));
    ASSERT_NE (plugin, nullptr);

    const auto latency = plugin->getLatencySamples();
    const auto out = BundleHost::render (*plugin, notes ({ { 127, 0 }, { 64, 4800 }, { 1, 9600 } }), 14400 + latency, block);

    // Each note restarts the main sample (0.5) and variation 1 (0.25 at a mix of 100 %).
    const auto levelOf = [&out, latency] (int position) { return juce::Decibels::gainToDecibels (out.getSample (0, position + latency) / 0.75f, -200.0f); };
    EXPECT_NEAR (levelOf (2400), 0.0f, 0.001f);
    EXPECT_GE (levelOf (7200), -12.0f);
    EXPECT_LE (levelOf (7200), -6.0f);
    EXPECT_LE (levelOf (12000), -36.0f);
}

TEST (AddedFeatures, AVariationWithItsOutputEnabledLeavesTheMainOutputForIt)
{
    // Every step plays variation 1 (0.25) over the main sample (0.5); with variation 1's output
    // enabled, the main output keeps the main sample and variation 1 comes out on its own at the
    // output gain; the other outputs stay silent.
    constexpr double rate = 44100.0;
    constexpr int block = 128;

    for (const auto enabled : { false, true })
    {
        SCOPED_TRACE (enabled ? "enabled" : "disabled");
        juce::String error;
        auto plugin = BundleHost::load (multiOutBundle(), rate, block, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_EQ (plugin->getBusCount (false), 9);

        plugin->releaseResources();
        auto layout = plugin->getBusesLayout();
        for (int bus = 1; bus < 9; ++bus)
            layout.outputBuses.getReference (bus) = enabled && bus <= 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        plugin->prepareToPlay (rate, block);
        ASSERT_EQ (plugin->getTotalNumOutputChannels(), enabled ? 6 : 2);
        ASSERT_TRUE (BundleHost::setProcessorState (*plugin, stateWithConstants ({ { "output", -6 }, { "effectsOn", 0 } })));

        const auto latency = plugin->getLatencySamples();
        const auto out = BundleHost::render (*plugin, notes ({ { 100, 0 } }), latency + 1000, block);
        const auto gain = juce::Decibels::decibelsToGain (-6.0f);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_FLOAT_EQ (out.getSample (ch, latency + 500), gain * (enabled ? 0.5f : 0.75f));
            if (enabled)
            {
                EXPECT_FLOAT_EQ (out.getSample (2 + ch, latency + 500), gain * 0.25f);
                EXPECT_EQ (out.getMagnitude (4 + ch, 0, out.getNumSamples()), 0.0f);
            }
        }
    }
}
