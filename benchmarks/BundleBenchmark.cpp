// The plug-in as a host plays it: the built VST3 bundle loaded through JUCE's VST3 hosting, a note
// at the start of every block, each block timed in real-time playback. Eight variations of three
// 0.3 s stereo slots, kept busy through all five effects, with the pitch stage in use and with its
// mix at 0, and with the pitch stage in use and every slot, variation and the main voice shaped
// (tune, start, reverse, pan, decay, choke, envelope), at 48 and 192 kHz in 512-sample blocks,
// against the effects' library floor; the main voice alone (at a few notes, read the Clean and
// the Vintage way) and the eight variations with the effects off, against the buffer-summing floor.
//
// The pitch stages' copies are made before the timing starts: the first block is rendered offline,
// which waits for them, and the rest in real time, as playback after an export would be.

#include "BundleHost.h"
#include "KitState.h"

#include "BenchmarkCommon.h"
#include "BenchmarkFloors.h"

namespace
{
    constexpr int blockSize = 512;
    constexpr std::array<double, 2> loadRates { 48000.0, 192000.0 };
    constexpr double slotSeconds = 0.3;
    constexpr double mainSampleSeconds = 10.0;
    constexpr float semitones = 7.0f;
    constexpr float effectMix = 40.0f;

    // The note that plays the main sample seven semitones up.
    constexpr int note = 31;

    // Notes for the main voice alone: below its own note, a fifth up, three octaves up, and
    // near the top, on a copy many octaves down.
    constexpr int mainVoiceNotes[] { 12, 31, 60, 100 };

    constexpr auto summingFloor = "BM_BufferSummingBaseline";

    enum class Load { effects, effectsPitchMix0, effectsShaped, mainVoice, variationsEffectsOff };

    // Sets a hosted parameter to a value in its own units, as a host's automation would.
    void set (juce::AudioPluginInstance& plugin, const juce::String& id, float value)
    {
        auto* parameter = BundleHost::findParameter (plugin, id);
        if (parameter == nullptr)
            throw std::runtime_error ("the bundle has no parameter " + id.toStdString());
        parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (value)));
    }

    // The kit in the plug-in's saved state: the main sample, or three slots in every variation.
    juce::MemoryBlock kitFor (juce::AudioPluginInstance& plugin, Load load, double sampleRate)
    {
        juce::String error;
        auto kit = KitState::fromBlob (BundleHost::getProcessorState (plugin), error);
        if (! kit)
            throw std::runtime_error (error.toStdString());

        if (load == Load::mainVoice)
        {
            kit->setMainSample (BenchmarkSupport::noise (2, (int) (mainSampleSeconds * sampleRate)), sampleRate);
        }
        else
        {
            const auto slot = BenchmarkSupport::noise (2, (int) (slotSeconds * sampleRate));
            for (int v = 0; v < 8; ++v)
                for (int s = 0; s < 3; ++s)
                    kit->setSlot (v, s, slot, sampleRate, {});
        }

        return std::move (*kit).toBlob();
    }

    struct Play
    {
        int note = ::note;
        bool vintage = false;
    };

    void playBundle (benchmark::State& state, Load load, double sampleRate, const std::string& floor, Play play = {})
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        juce::String error;
        const auto plugin = BundleHost::load (juce::File (TESSALINE_BUILT_BUNDLE), sampleRate, blockSize, error, true);
        if (plugin == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;

        try
        {
            if (! BundleHost::setProcessorState (*plugin, kitFor (*plugin, load, sampleRate)))
                throw std::runtime_error ("the bundle refused the kit");

            if (load == Load::variationsEffectsOff)
                set (*plugin, "effectsOn", 0.0f);

            if (auto* resampling = BundleHost::findParameter (*plugin, "resampling"))
                resampling->setValueNotifyingHost (play.vintage ? 1.0f : 0.0f);

            if (load == Load::effects || load == Load::effectsPitchMix0 || load == Load::effectsShaped)
                for (int v = 0; v < 8; ++v)
                {
                    const auto sound = "sound_" + juce::String (v) + "_";
                    set (*plugin, sound + "pitch_attribute", semitones);
                    for (const auto* effect : { "echo", "space", "chorus", "warmth" })
                        set (*plugin, sound + effect + "_mix", effectMix);
                    set (*plugin, sound + "pitch_mix", load == Load::effectsPitchMix0 ? 0.0f : effectMix);
                }

            // Every shaping in use; the decay is long enough for the slots to play on, and each
            // note chokes the variation before it, whose effects ring on.
            if (load == Load::effectsShaped)
            {
                for (const auto& [id, value] : { std::pair { "main_attack", 0.01f }, std::pair { "main_decay", 0.2f },
                                                 std::pair { "main_sustain", 60.0f }, std::pair { "main_release", 0.05f } })
                    set (*plugin, id, value);
                for (int v = 1; v <= 8; ++v)
                {
                    const auto variation = "variation_" + juce::String (v) + "_";
                    set (*plugin, variation + "choke", 1.0f);
                    for (int s = 1; s <= 3; ++s)
                        for (const auto& [setting, value] : { std::pair { "tune", -3.0f }, std::pair { "pan", 30.0f },
                                                              std::pair { "start", 10.0f }, std::pair { "reverse", 1.0f },
                                                              std::pair { "decay", 5000.0f } })
                            set (*plugin, variation + "slot_" + juce::String (s) + "_" + setting, value);
                }
            }
        }
        catch (const std::exception& e)
        {
            state.SkipWithError (e.what());
            return;
        }

        // Offline, the plug-in makes every copy its pitch stages ask for before it renders; the
        // settings above reach it with this block.
        plugin->processBlock (buffer, midi);
        plugin->setNonRealtime (false);

        // The sequencer walks through the eight variations, one a block, so that all of them keep
        // sounding; the main voice restarts every block while the one before fades out.
        const auto noteOn = juce::MidiMessage::noteOn (1, play.note, (juce::uint8) 100);
        constexpr int warmUpBlocks = 32;
        for (int b = 0; b < warmUpBlocks; ++b)
        {
            midi.clear();
            midi.addEvent (noteOn, 0);
            plugin->processBlock (buffer, midi);
        }

        for (auto _ : state)
        {
            midi.clear();
            midi.addEvent (noteOn, 0);
            plugin->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["latency"] = plugin->getLatencySamples();
        BenchmarkSupport::describe (state, floor.c_str(), blockSize / sampleRate);
    }

    void registerLoad (const char* kind, Load load, double sampleRate, const std::string& floor)
    {
        benchmark::RegisterBenchmark (BenchmarkFloors::nameAt (kind, sampleRate, blockSize).c_str(),
                                      [=] (benchmark::State& state) { playBundle (state, load, sampleRate, floor); });
    }

    // Each floor right before the loads compared with it.
    const bool registered = []
    {
        for (const auto rate : loadRates)
        {
            const auto floor = BenchmarkFloors::nameAt ("BM_EffectsLibraryFloor", rate, blockSize);
            benchmark::RegisterBenchmark (floor.c_str(), [rate] (benchmark::State& state) { BenchmarkFloors::effectsLibrary (state, rate, blockSize); });
            registerLoad ("BM_BundleFullLoad", Load::effects, rate, floor);
            registerLoad ("BM_BundleFullLoadPitchMix0", Load::effectsPitchMix0, rate, floor);
            registerLoad ("BM_BundleFullLoadShaped", Load::effectsShaped, rate, floor);
        }

        constexpr auto rate = 48000.0;
        benchmark::RegisterBenchmark (summingFloor, [] (benchmark::State& state) { BenchmarkFloors::bufferSumming (state, rate, blockSize); });
        for (const auto vintage : { false, true })
            for (const auto played : mainVoiceNotes)
                benchmark::RegisterBenchmark (BenchmarkFloors::nameAt (vintage ? "BM_BundleMainVoiceVintage" : "BM_BundleMainVoiceClean", rate, blockSize)
                                                  .append ("/note:" + std::to_string (played)).c_str(),
                                              [=] (benchmark::State& state) { playBundle (state, Load::mainVoice, rate, summingFloor, { played, vintage }); });
        registerLoad ("BM_BundleEightVariationsEffectsOff", Load::variationsEffectsOff, rate, summingFloor);
        return true;
    }();
}
