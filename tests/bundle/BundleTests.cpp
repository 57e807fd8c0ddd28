// Loads the built VST3 bundle through JUCE's VST3 hosting and checks what a host sees.

#include "../AudioMeasures.h"
#include "BundleHost.h"
#include "BundleStates.h"

#include <gtest/gtest.h>

using namespace BundleStates;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    juce::File builtBundle()
    {
        return juce::File (TESSALINE_BUILT_BUNDLE);
    }

    juce::File multiOutBundle()
    {
        return juce::File (TESSALINE_MULTI_OUT_BUNDLE);
    }

    // The unique ID JUCE's hosting gives a VST3 class: a hash of the four words of its class ID,
    // which JUCE's VST3 wrapper makes of two fixed words and the manufacturer and plug-in codes.
    int uniqueIdOfClass (juce::uint32 manufacturerCode, juce::uint32 pluginCode)
    {
        juce::uint32 hash = 0;
        for (const auto word : { 0xABCDEF01u, 0x9182FAEBu, manufacturerCode, pluginCode })
            hash = hash * 31 + word;
        return (int) hash;
    }

    constexpr juce::uint32 fourCharacterCode (const char (&code)[5])
    {
        return (juce::uint32) code[0] << 24 | (juce::uint32) code[1] << 16 | (juce::uint32) code[2] << 8 | (juce::uint32) code[3];
    }

    // A saved state written by hand, as the plug-in stores it: a main sample of `frames` mono
    // frames, each sample a little-endian float, as Base64.
    juce::MemoryBlock stateWithMainSample (const std::vector<float>& frames)
    {
        juce::MemoryOutputStream binary;
        for (const auto sample : frames)
            binary.writeFloat (sample);

        juce::XmlElement root ("Parameters");
        root.setAttribute ("mainSampleNumCh", 1);
        root.setAttribute ("mainSampleNumSamples", (int) frames.size());
        root.setAttribute ("mainSampleLoaded", 1);
        root.setAttribute ("mainSampleBinary", juce::Base64::toBase64 (binary.getData(), binary.getDataSize()));

        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (root, blob);
        return blob;
    }

    // Renders again in blocks of 1, 17 and 4096 samples and expects every sample of `reference`
    // (rendered in blocks of 512).
    void expectTheSameInOtherBlockSizes (const juce::AudioBuffer<float>& reference,
                                         const std::function<juce::AudioBuffer<float> (int block)>& render)
    {
        for (const auto block : { 1, 17, 4096 })
        {
            SCOPED_TRACE (block);
            const auto other = render (block);
            ASSERT_EQ (other.getNumSamples(), reference.getNumSamples());
            for (int c = 0; c < reference.getNumChannels(); ++c)
                for (int i = 0; i < reference.getNumSamples(); ++i)
                    ASSERT_EQ (other.getSample (c, i), reference.getSample (c, i)) << c << ", " << i;
        }
    }

    class Bundle : public testing::Test
    {
    protected:
        void SetUp() override
        {
            juce::String error;
            plugin = BundleHost::load (builtBundle(), sampleRate, blockSize, error);
            ASSERT_NE (plugin, nullptr) << error;
        }

        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };
}

TEST (Bundles, IdentifyThemselvesAsCorvaneInstrumentsTheStereoOneWithOneOutputTheOtherWithTheVariationsOutputs)
{
    // Projects saved before the plug-in came in two name the one with the variations' outputs, by
    // the class ID that its plug-in code "Tsln" gives: the multi-output plug-in keeps it.
    for (const auto& [bundle, name, pluginCode, numBuses] : { std::tuple { builtBundle(), "Tessaline", fourCharacterCode ("Tsls"), 1 },
                                                              std::tuple { multiOutBundle(), "Tessaline Multi-Out", fourCharacterCode ("Tsln"), 9 } })
    {
        SCOPED_TRACE (name);
        juce::String error;
        auto plugin = BundleHost::load (bundle, sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;

        const auto description = plugin->getPluginDescription();
        EXPECT_EQ (description.name, name);
        EXPECT_EQ (description.manufacturerName, "Corvane");
        EXPECT_EQ (description.pluginFormatName, "VST3");
        EXPECT_EQ (description.uniqueId, uniqueIdOfClass (fourCharacterCode ("Crvn"), pluginCode));
        EXPECT_TRUE (description.isInstrument);
        EXPECT_EQ (description.category, "Instrument|Synth");

        EXPECT_TRUE (plugin->acceptsMidi());
        EXPECT_FALSE (plugin->producesMidi());
        EXPECT_EQ (plugin->getLatencySamples(), 0);
        EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
        EXPECT_EQ (plugin->getBusCount (true), 0);
        ASSERT_EQ (plugin->getBusCount (false), numBuses);
        EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
        EXPECT_EQ (plugin->getBus (false, 0)->getNumberOfChannels(), 2);
        for (int v = 1; v < numBuses; ++v)
        {
            EXPECT_EQ (plugin->getBus (false, v)->getName(), "Variation " + juce::String (v));
            EXPECT_FALSE (plugin->getBus (false, v)->isEnabled());
        }
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    }
}

TEST (Bundles, AKitSavedInEitherPluginOpensInTheOtherAndSoundsTheSame)
{
    // A main sample and variation 1's echoing burst, saved through one plug-in's VST3 component as
    // a host stores it, opened in the other: the same state, the same sound on the main output.
    const auto burst = stateWithEchoingBurst (20);
    const auto root = juce::AudioProcessor::getXmlFromBinary (burst.getData(), (int) burst.getSize());
    ASSERT_NE (root, nullptr);
    juce::MemoryOutputStream binary;
    for (int i = 0; i < 3000; ++i)
        binary.writeFloat ((float) ((i * 37) % 101) / 200.0f - 0.25f);
    root->setAttribute ("mainSampleNumCh", 1);
    root->setAttribute ("mainSampleNumSamples", 3000);
    root->setAttribute ("mainSampleLoaded", 1);
    root->setAttribute ("mainSampleBinary", juce::Base64::toBase64 (binary.getData(), binary.getDataSize()));
    juce::MemoryBlock kit;
    juce::AudioProcessor::copyXmlToBinary (*root, kit);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 29, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 17, (juce::uint8) 90), 3000);

    for (const auto& [from, to] : { std::pair { builtBundle(), multiOutBundle() }, std::pair { multiOutBundle(), builtBundle() } })
    {
        SCOPED_TRACE (from.getFileName() + " to " + to.getFileName());
        juce::String error;
        auto saver = BundleHost::load (from, sampleRate, blockSize, error, true);
        ASSERT_NE (saver, nullptr) << error;
        ASSERT_TRUE (BundleHost::setProcessorState (*saver, kit));
        BundleHost::findParameter (*saver, "output")->setValueNotifyingHost (0.25f);
        const auto saved = BundleHost::getProcessorState (*saver);

        auto opener = BundleHost::load (to, sampleRate, blockSize, error, true);
        ASSERT_NE (opener, nullptr) << error;
        ASSERT_TRUE (BundleHost::setProcessorState (*opener, saved));
        EXPECT_EQ (BundleHost::getProcessorState (*opener), saved);

        const auto expected = BundleHost::render (*saver, midi, 16 * blockSize, blockSize);
        const auto heard = BundleHost::render (*opener, midi, 16 * blockSize, blockSize);
        EXPECT_GT (heard.getMagnitude (0, heard.getNumSamples()), 0.01f);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (heard.getReadPointer (c), expected.getReadPointer (c), sizeof (float) * (size_t) heard.getNumSamples()), 0) << c;
    }
}

TEST_F (Bundle, PublishesTheParametersAndOnlyTheWrappersBypassBeyondThem)
{
    constexpr int numParameters = 261; // the instrument's own; the wrapper's bypass comes after them
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), numParameters + 1);

    const std::pair<int, const char*> named[] {
        { 0, "Effects On" }, { 3, "Input" }, { 4, "Mix" }, { 5, "Output" },
        { 6, "Variation 1 Slot 1 Volume" }, { 29, "Variation 8 Slot 3 Volume" },
        { 30, "Sound 1 Pitch Range" }, { 32, "Sound 1 Echo Time" }, { 109, "Sound 8 Warmth Mix" }, { 110, "Velocity" }, { 111, "Sound 1 Echo Sync" }, { 126, "Sound 8 Echo Note" },
        { 127, "Resampling" }, { 128, "Variation 1 Slot 1 Tune" }, { 247, "Variation 8 Slot 3 Decay" },
        { 248, "Main One-Shot" }, { 252, "Main Release" }, { 253, "Variation 1 Choke" }, { 260, "Variation 8 Choke" },
    };
    for (const auto& [index, name] : named)
        EXPECT_EQ (parameters[index]->getName (100), name) << index;

    for (int i = 0; i < numParameters; ++i)
        EXPECT_TRUE (parameters[i]->isAutomatable()) << i;

    EXPECT_EQ (parameters[numParameters], plugin->getBypassParameter());

    // Defaults as a host reads them: the mix at 50 %, the echo time at 200 ms.
    EXPECT_EQ (parameters[4]->getText (parameters[4]->getValue(), 100).getFloatValue(), 50.0f);
    EXPECT_EQ (parameters[32]->getText (parameters[32]->getValue(), 100).getIntValue(), 200);
}

TEST_F (Bundle, IsSilentWithoutMidi)
{
    const auto out = BundleHost::render (*plugin, {}, 8 * blockSize, blockSize);
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

TEST_F (Bundle, PlaysTheMainSampleTransposedAfterANote)
{
    std::vector<float> frames (4000);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.5f * std::sin (0.01f * (float) i);
    BundleHost::setProcessorState (*plugin, stateWithMainSample (frames));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 100);
    const auto out = BundleHost::render (*plugin, midi, 12 * blockSize, blockSize);

    // Note 36 plays an octave up: output sample 100 + i reads source sample 2 i, heard after the
    // latency the plug-in reports.
    const auto start = 100 + plugin->getLatencySamples();
    EXPECT_EQ (out.getMagnitude (0, start), 0.0f);
    for (int i = 0; i < 1999; i += 97)
    {
        EXPECT_FLOAT_EQ (out.getSample (0, start + i), frames[(size_t) (2 * i)]) << i;
        EXPECT_FLOAT_EQ (out.getSample (1, start + i), frames[(size_t) (2 * i)]) << i;
    }
    EXPECT_EQ (out.getMagnitude (start + 2000, out.getNumSamples() - start - 2000), 0.0f);
}

TEST_F (Bundle, AStateSavedThroughTheHostRendersTheSameInAFreshInstance)
{
    std::vector<float> frames (3000);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = (float) ((i * 37) % 101) / 200.0f - 0.25f;
    BundleHost::setProcessorState (*plugin, stateWithMainSample (frames));
    plugin->getParameters()[5]->setValueNotifyingHost (0.25f); // output gain -12 dB

    const auto saved = BundleHost::getProcessorState (*plugin);
    ASSERT_GT (saved.getSize(), 9u);

    juce::String error;
    auto fresh = BundleHost::load (builtBundle(), sampleRate, blockSize, error);
    ASSERT_NE (fresh, nullptr) << error;
    BundleHost::setProcessorState (*fresh, saved);
    EXPECT_FLOAT_EQ (fresh->getParameters()[5]->getValue(), 0.25f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 29, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 17, (juce::uint8) 100), 1000);
    const auto expected = BundleHost::render (*plugin, midi, 12 * blockSize, blockSize);
    const auto heard = BundleHost::render (*fresh, midi, 12 * blockSize, blockSize);

    EXPECT_GT (heard.getMagnitude (0, heard.getNumSamples()), 0.01f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < heard.getNumSamples(); ++i)
            ASSERT_EQ (heard.getSample (c, i), expected.getSample (c, i)) << c << ", " << i;
}

TEST_F (Bundle, HostileProjectsNeitherCrashNorHangTheHost)
{
    const juce::File hostile (TESSALINE_HOSTILE_INPUTS);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);

    // States whose binary properties claim sizes their text cannot hold.
    for (const auto* name : { "state-binary-size-negative.state", "state-binary-size-2e9.state" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock blob;
        ASSERT_TRUE (hostile.getChildFile (name).loadFileAsData (blob));
        BundleHost::setProcessorState (*plugin, blob);

        const auto saved = BundleHost::getProcessorState (*plugin);
        EXPECT_GT (saved.getSize(), 9u);
        EXPECT_FALSE (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9).contains ("base64:x"));
        const auto out = BundleHost::render (*plugin, midi, 4 * blockSize, blockSize);
        EXPECT_EQ (out.findMinMax (0, 0, out.getNumSamples()), juce::Range<float> (0.0f, 0.0f));
    }

    // A project whose slot names a sample file that would never finish decoding: the file is
    // refused, and the slot plays the audio stored with the project.
    juce::MemoryOutputStream binary;
    for (int i = 0; i < 2 * 100; ++i)
        binary.writeFloat (0.5f);
    juce::XmlElement root ("Parameters");
    root.setAttribute ("variation0slot0FilePath", hostile.getChildFile ("aiff-reads-forever.aiff").getFullPathName());
    root.setAttribute ("variation0_slot0_binary", juce::Base64::toBase64 (binary.getData(), binary.getDataSize()));
    root.setAttribute ("variation0_slot0_numCh", 2);
    root.setAttribute ("variation0_slot0_numSm", 100);
    BundleHost::setProcessorState (*plugin, withVariationOneOnEveryStep (root));

    const auto out = BundleHost::render (*plugin, midi, 8 * blockSize, blockSize);
    EXPECT_NEAR (out.getMagnitude (0, out.getNumSamples()), 0.5f, 0.01f);
}

TEST_F (Bundle, SoundOnesEchoRepeatsAtTheEchoTime)
{
    BundleHost::setProcessorState (*plugin, stateWithEchoingBurst (50));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    const auto out = BundleHost::render (*plugin, midi, 20 * blockSize, blockSize);

    // Fully wet: the burst itself is gone, its repeats come every 2400 samples, 6 dB apart, all
    // one reported latency after the note.
    const auto at = [this] (int sample) { return plugin->getLatencySamples() + sample; };
    const auto feedback = std::pow (10.0f, -0.3f);
    EXPECT_LT (out.getMagnitude (0, at (2400)), 1.0e-5f);
    EXPECT_NEAR (out.getSample (0, at (2400 + 50)), 0.5f * feedback, 1.0e-4f);
    EXPECT_NEAR (out.getSample (1, at (2400 + 50)), 0.5f * feedback, 1.0e-4f);
    EXPECT_LT (out.getMagnitude (0, at (2500 + 5), 4800 - 2500 - 10), 1.0e-5f);
    EXPECT_NEAR (out.getSample (0, at (4800 + 50)), 0.5f * feedback * feedback, 1.0e-4f);
}

namespace
{
    // A saved state whose main sample, or else the first slot of variation 1 (which every step
    // plays, at a mix of 100 %), is `frames` mono frames of `level`, recorded at `recordedRate`
    // (without a rate record when 0).
    juce::MemoryBlock stateWithMonoSample (bool asMainSample, int frames, float level, double recordedRate)
    {
        juce::MemoryOutputStream binary;
        for (int i = 0; i < frames; ++i)
            binary.writeFloat (level);
        const auto text = juce::Base64::toBase64 (binary.getData(), binary.getDataSize());

        juce::XmlElement root ("Parameters");
        if (asMainSample)
        {
            root.setAttribute ("mainSampleNumCh", 1);
            root.setAttribute ("mainSampleNumSamples", frames);
            root.setAttribute ("mainSampleLoaded", 1);
            if (recordedRate > 0.0)
                root.setAttribute ("mainSampleRate", recordedRate);
            root.setAttribute ("mainSampleBinary", text);
        }
        else
        {
            root.setAttribute ("variation0_slot0_binary", text);
            root.setAttribute ("variation0_slot0_numCh", 1);
            root.setAttribute ("variation0_slot0_numSm", frames);
            if (recordedRate > 0.0)
                root.setAttribute ("variation0_slot0_sampleRate", recordedRate);
        }

        return withVariationOneOnEveryStep (root);
    }

    int lastSoundingSample (const juce::AudioBuffer<float>& audio)
    {
        for (int i = audio.getNumSamples(); --i >= 0;)
            if (audio.getSample (0, i) != 0.0f)
                return i;
        return -1;
    }
}

namespace
{
    // A saved state in which every step plays variation 1, whose first slot holds `frames`
    // (mono, recorded at `recordedRate`), shifted by sound 0's pitch stage at full mix.
    juce::MemoryBlock stateWithPitchedSlot (const std::vector<float>& frames, double recordedRate, int semitones)
    {
        juce::MemoryOutputStream binary;
        for (const auto sample : frames)
            binary.writeFloat (sample);

        juce::XmlElement root ("Parameters");
        root.setAttribute ("variation0_slot0_binary", juce::Base64::toBase64 (binary.getData(), binary.getDataSize()));
        root.setAttribute ("variation0_slot0_numCh", 1);
        root.setAttribute ("variation0_slot0_numSm", (int) frames.size());
        root.setAttribute ("variation0_slot0_sampleRate", recordedRate);

        for (const auto& [id, value] : { std::pair { "sound_0_pitch_attribute", semitones }, std::pair { "sound_0_pitch_mix", 100 } })
        {
            auto* parameter = root.createNewChildElement ("PARAM");
            parameter->setAttribute ("id", id);
            parameter->setAttribute ("value", value);
        }

        return withVariationOneOnEveryStep (root);
    }

}

TEST (BundleTimeline, EverythingStartsOnItsNoteWithNoLatencyAtEveryRate)
{
    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto asMainSample : { true, false })
        {
            SCOPED_TRACE (juce::String (rate) + (asMainSample ? " Hz, main sample" : " Hz, mono slot"));
            juce::String error;
            auto plugin = BundleHost::load (builtBundle(), rate, blockSize, error);
            ASSERT_NE (plugin, nullptr) << error;
            EXPECT_EQ (plugin->getLatencySamples(), 0);

            BundleHost::setProcessorState (*plugin, stateWithMonoSample (asMainSample, 1, 1.0f, rate));
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100), 37);
            const auto out = BundleHost::render (*plugin, midi, 4 * blockSize, blockSize);

            // A one-frame click, on both channels, exactly on time.
            EXPECT_EQ (out.getMagnitude (0, 37), 0.0f);
            EXPECT_EQ (out.getSample (0, 37), 1.0f);
            EXPECT_EQ (out.getSample (1, 37), 1.0f);
            EXPECT_EQ (out.getMagnitude (38, out.getNumSamples() - 38), 0.0f);
        }

        // A short hit shifted an octave either way, rendered offline: it lands where the hit
        // itself would, within 5 ms.
        juce::Random random (9);
        std::vector<float> hit ((size_t) (0.2 * rate));
        for (size_t i = 0; i < hit.size(); ++i)
            hit[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-(double) i / (0.005 * rate));
        juce::AudioBuffer<float> dry (1, (int) (37 + hit.size()));
        dry.clear();
        for (size_t i = 0; i < hit.size(); ++i)
            dry.setSample (0, 37 + (int) i, hit[i]);

        for (const auto semitones : { -12, 12 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, shifted by " + juce::String (semitones));
            juce::String error;
            auto plugin = BundleHost::load (builtBundle(), rate, blockSize, error, true);
            ASSERT_NE (plugin, nullptr) << error;
            BundleHost::setProcessorState (*plugin, stateWithPitchedSlot (hit, rate, semitones));

            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100), 37);
            const auto out = BundleHost::render (*plugin, midi, dry.getNumSamples(), blockSize);
            EXPECT_EQ (out.getMagnitude (0, 37), 0.0f);
            EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.05f);
            EXPECT_NEAR (AudioMeasures::energyCentre (out), AudioMeasures::energyCentre (dry), 0.005 * rate);
        }
    }
}

TEST (BundleTimeline, APitchedRenderIsTheSameInAnyHostBlockSizeAndInRealTimeOnceItsCopiesAreMade)
{
    // Rendered offline in blocks of 1, 17, 512 or 4096 samples, a pitched render comes out sample
    // for sample the same; so does a real-time render made after the plug-in has had the time to
    // make its copies. Two kits: the echoing burst shifted down a fifth, and a hit shifted down a
    // fifth at full mix whose last fifth lies below the level at which a variation counts as
    // silent, while its slot still plays.
    juce::Random random (11);
    std::vector<float> fading ((size_t) (0.3 * sampleRate));
    for (size_t i = 0; i < fading.size(); ++i)
        fading[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f) * std::pow (10.0f, -6.0f * (float) i / (float) fading.size());

    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> state;
        std::vector<std::pair<const char*, float>> settings; // normalised, set after the state
        std::vector<std::pair<int, int>> notes;              // note, sample
        std::vector<std::pair<int, bool>> blocks;            // besides 512 offline; whether offline
    };
    const Case cases[] {
        { "echoing burst", [] { return stateWithEchoingBurst (30); },
          { { "sound_0_pitch_attribute", (-7.0f + 12.0f) / 24.0f }, { "sound_0_pitch_mix", 0.6f } }, { { 60, 333 }, { 62, 5001 } },
          { { 1, true }, { 17, true }, { 4096, true }, { 512, false } } },
        { "hit fading below the silence level", [&fading] { return stateWithPitchedSlot (fading, sampleRate, -7); },
          {}, { { 60, 333 } }, { { 17, true }, { 4096, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto render = [&c] (int block, bool offline)
        {
            juce::String error;
            auto plugin = BundleHost::load (builtBundle(), sampleRate, block, error, offline);
            EXPECT_NE (plugin, nullptr) << error;
            if (plugin == nullptr)
                return juce::AudioBuffer<float>();

            BundleHost::setProcessorState (*plugin, c.state());
            for (const auto& [id, value] : c.settings)
                BundleHost::findParameter (*plugin, id)->setValueNotifyingHost (value);

            if (! offline)
                BundleHost::finishPreparing (*plugin, block);

            juce::MidiBuffer midi;
            for (const auto& [note, at] : c.notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), at);
            return BundleHost::render (*plugin, midi, 16384, block);
        };

        const auto reference = render (512, true);
        ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.1f);

        for (const auto& [block, offline] : c.blocks)
        {
            SCOPED_TRACE (juce::String (block) + (offline ? " offline" : " in real time"));
            const auto other = render (block, offline);
            ASSERT_EQ (other.getNumSamples(), reference.getNumSamples());
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < reference.getNumSamples(); ++i)
                    ASSERT_EQ (other.getSample (ch, i), reference.getSample (ch, i)) << ch << ", " << i;
        }
    }
}

TEST (BundleTimeline, SamplesPlayAtTheRateTheyWereRecordedAt)
{
    // 4410 frames recorded at 44.1 kHz last 0.1 s, 4800 samples at 48 kHz; a state written before
    // rates were recorded plays its frames one for one, as it always did.
    struct Case
    {
        bool asMainSample;
        double recordedRate;
        int heardFor;
    };
    const Case cases[] { { true, 44100.0, 4800 }, { false, 44100.0, 4800 }, { true, 0.0, 4410 }, { false, 0.0, 4410 },
                         { false, 96000.0, 2205 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.asMainSample ? "main sample at " : "slot at ") + juce::String (c.recordedRate));
        juce::String error;
        auto plugin = BundleHost::load (builtBundle(), sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
        BundleHost::setProcessorState (*plugin, stateWithMonoSample (c.asMainSample, 4410, 0.5f, c.recordedRate));

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100), 0);
        const auto latency = plugin->getLatencySamples();
        const auto out = BundleHost::render (*plugin, midi, latency + 6000, blockSize);
        EXPECT_NEAR (lastSoundingSample (out) - latency, c.heardFor - 1, 1);
        EXPECT_FLOAT_EQ (out.getSample (1, latency + 1000), 0.5f);
    }
}

TEST (BundleTimeline, RendersTheSameInAnyHostBlockSize)
{
    // The echoing burst and a note-off, sliced by the host into blocks of 1, 17, 512 or 4096
    // samples (each prepared for its size), come out sample for sample the same.
    const auto render = [] (int block)
    {
        juce::String error;
        auto plugin = BundleHost::load (builtBundle(), sampleRate, block, error);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin == nullptr)
            return juce::AudioBuffer<float>();

        BundleHost::setProcessorState (*plugin, stateWithEchoingBurst (30));
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 333);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 2000);
        midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 5001);
        return BundleHost::render (*plugin, midi, 16384, block);
    };

    const auto reference = render (512);
    ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.1f);

    expectTheSameInOtherBlockSizes (reference, render);
}

TEST (BundleTimeline, AChorusedRenderIsTheSameInAnyHostBlockSizeAtEveryRate)
{
    // The burst, echoing every 30 ms, through sound 0's chorus deep and at 60 %: its sweep and its
    // smoothing run on across the host's blocks, so that blocks of 1, 17, 512 or 4096 samples give
    // the same samples at each rate.
    for (const auto rate : { 22050.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto render = [rate] (int block)
        {
            juce::String error;
            auto plugin = BundleHost::load (builtBundle(), rate, block, error);
            EXPECT_NE (plugin, nullptr) << error;
            if (plugin == nullptr)
                return juce::AudioBuffer<float>();

            BundleHost::setProcessorState (*plugin, BundleStates::stateWithBurst ({ { "sound_0_echo_mix", 100 },
                                                                                    { "sound_0_echo_attribute", 30 },
                                                                                    { "sound_0_chorus_mix", 60 },
                                                                                    { "sound_0_chorus_attribute", 80 } }));
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            return BundleHost::render (*plugin, midi, (int) (0.3 * rate), block);
        };

        // The chorus was heard: its delayed copy of the first echo, before the second.
        const auto reference = render (512);
        const auto afterFirstEcho = (int) (0.03 * rate) + 100;
        ASSERT_GT (reference.getMagnitude (0, afterFirstEcho, (int) (0.025 * rate)), 0.05f);

        expectTheSameInOtherBlockSizes (reference, render);
    }
}

TEST (BundleHost, ReportsABundleThatIsNotThere)
{
    juce::String error;
    EXPECT_EQ (BundleHost::load (juce::File ("/nonexistent/Tessaline.vst3"), sampleRate, blockSize, error), nullptr);
    EXPECT_TRUE (error.contains ("no VST3 bundle"));
}
