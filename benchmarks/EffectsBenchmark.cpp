// The effect racks at full load: eight variations of three stereo slots, every effect switched in,
// against the floor of the same library DSP run bare on the same blocks, at 44.1, 48, 96 and
// 192 kHz in blocks of 64 and 512 samples, with the pitch stage in use and with its mix at 0. Also
// the cost of the effects switch's reset of all eight racks, on the audio thread, the space stage's
// reverb and the chorus (in use and dry) against the framework's, and how long the pitch stage's
// shifted copies take to make, off the audio thread.

#include "effects/Chorus.h"
#include "effects/FastRubberBandPitchShifter.h"
#include "effects/SpaceReverb.h"
#include "processor/PluginProcessor.h"

#include "BenchmarkFloors.h"
#include "BenchmarkSupport.h"

#include <chrono>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double blockSeconds = blockSize / sampleRate;
    constexpr float semitones = 7.0f;

    constexpr std::array<double, 4> loadRates { 44100.0, 48000.0, 96000.0, 192000.0 };
    constexpr std::array<int, 2> loadBlockSizes { 64, 512 };

    void effectsFullLoad (benchmark::State& state, double rate, int block, float pitchMix)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const BenchmarkSupport::TemporaryFolder folder;
        const auto oneSecond = BenchmarkSupport::writeWav (folder.get(), "noise.wav", BenchmarkSupport::noise (2, (int) rate), rate);

        TessalineAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);

        const auto set = [&processor] (const juce::String& id, float value)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };

        for (int v = 0; v < 8; ++v)
        {
            for (int s = 0; s < 3; ++s)
                processor.loadVariationFile (v, s, oneSecond);

            const auto sound = "sound_" + juce::String (v) + "_";
            set (sound + "pitch_attribute", semitones);
            for (const auto* effect : { "echo", "space", "chorus", "warmth" })
                set (sound + effect + "_mix", 40.0f);
            set (sound + "pitch_mix", pitchMix);
        }

        // The shifted copies are made on other threads.
        BenchmarkSupport::waitForDerivedAudio (processor, block);

        // One note per block walks through the eight variations, which keep sounding.
        BenchmarkSupport::enableAllRows (processor);
        juce::MidiBuffer note;
        note.addEvent (juce::MidiMessage::noteOn (1, 31, (juce::uint8) 100), 0);
        state.counters["latency"] = processor.getLatencySamples();
        state.counters["pitchMix"] = pitchMix;
        const auto floor = BenchmarkFloors::nameAt ("BM_EffectsLibraryFloor", rate, block);
        BenchmarkSupport::timeBlocks (state, processor, note, floor.c_str(), rate, block);
    }

    // Each floor right before its full load, for every rate and block size.
    const bool registered = []
    {
        for (const auto rate : loadRates)
            for (const auto block : loadBlockSizes)
            {
                benchmark::RegisterBenchmark (BenchmarkFloors::nameAt ("BM_EffectsLibraryFloor", rate, block).c_str(),
                                              [rate, block] (benchmark::State& state) { BenchmarkFloors::effectsLibrary (state, rate, block); });
                benchmark::RegisterBenchmark (BenchmarkFloors::nameAt ("BM_EffectsFullLoad", rate, block).c_str(),
                                              [rate, block] (benchmark::State& state) { effectsFullLoad (state, rate, block, 40.0f); });
                benchmark::RegisterBenchmark (BenchmarkFloors::nameAt ("BM_EffectsFullLoadPitchMix0", rate, block).c_str(),
                                              [rate, block] (benchmark::State& state) { effectsFullLoad (state, rate, block, 0.0f); });
            }
        return true;
    }();

    // The effects switch going off: all eight racks, each holding sound, cleared as the audio
    // thread does it.
    void BM_EffectsOffReset (benchmark::State& state)
    {
        std::array<EffectRack, 8> racks;
        for (auto& rack : racks)
            rack.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

        const auto source = BenchmarkSupport::noise (2, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);

        for (auto _ : state)
        {
            state.PauseTiming();
            for (auto& rack : racks)
            {
                block.makeCopyOf (source, true);
                rack.process (block);
            }
            state.ResumeTiming();

            for (auto& rack : racks)
                rack.reset();
        }

        BenchmarkSupport::describe (state, nullptr, blockSeconds);
    }

    // The space stage's reverb against the framework's, which it computes sample for sample the
    // same, on stereo noise at 192 kHz.
    constexpr double reverbRate = 192000.0;

    juce::Reverb::Parameters roomParameters()
    {
        juce::Reverb::Parameters parameters;
        parameters.roomSize = 0.4f;
        parameters.wetLevel = 1.0f;
        parameters.dryLevel = 0.0f;
        return parameters;
    }

    // Times a framework processor on blocks of stereo noise, in place, as a floor of its own.
    template <typename Processor>
    void timeInPlace (benchmark::State& state, Processor& processor, double rate)
    {
        auto block = BenchmarkSupport::noise (2, blockSize);
        for (auto _ : state)
        {
            juce::dsp::AudioBlock<float> audio (block);
            processor.process (juce::dsp::ProcessContextReplacing<float> (audio));
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        BenchmarkSupport::describe (state, nullptr, blockSize / rate);
    }

    void BM_FrameworkReverb (benchmark::State& state)
    {
        juce::dsp::Reverb reverb;
        reverb.prepare ({ reverbRate, (juce::uint32) blockSize, 2 });
        reverb.setParameters (roomParameters());
        timeInPlace (state, reverb, reverbRate);
    }

    void BM_SpaceReverb (benchmark::State& state)
    {
        SpaceReverb reverb;
        reverb.setSampleRate (reverbRate);
        reverb.setParameters (roomParameters());
        auto block = BenchmarkSupport::noise (2, blockSize);

        for (auto _ : state)
        {
            reverb.processStereo (block.getWritePointer (0), block.getWritePointer (1), blockSize);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        BenchmarkSupport::describe (state, "BM_FrameworkReverb", blockSize / reverbRate);
    }

    // The racks' chorus against the framework's, which it follows step for step, on stereo noise
    // at 192 kHz: in use (a mix of 40 %), and dry (a mix of 0), where it only keeps its ring and
    // sweep going.
    constexpr double chorusRate = reverbRate;

    void BM_FrameworkChorus (benchmark::State& state)
    {
        juce::dsp::Chorus<float> chorus;
        chorus.prepare ({ chorusRate, (juce::uint32) blockSize, 2 });
        chorus.setCentreDelay (Chorus::centreDelayMs);
        chorus.setRate (Chorus::rateHz);
        chorus.setDepth (Chorus::initialDepth);
        chorus.setMix (0.4f);
        chorus.reset();
        timeInPlace (state, chorus, chorusRate);
    }

    void rackChorus (benchmark::State& state, float mix)
    {
        Chorus chorus;
        chorus.prepare ({ chorusRate, (juce::uint32) blockSize, 2 });
        chorus.setMix (mix);
        chorus.reset();
        auto block = BenchmarkSupport::noise (2, blockSize);

        for (auto _ : state)
        {
            chorus.process (block);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        BenchmarkSupport::describe (state, "BM_FrameworkChorus", blockSize / chorusRate);
    }

    void BM_Chorus (benchmark::State& state) { rackChorus (state, 0.4f); }
    void BM_ChorusDry (benchmark::State& state) { rackChorus (state, 0.0f); }

    // One shifted copy of a second of stereo sound at 48 kHz, its channels side by side: how long
    // (wall-clock) a slot's shifted part takes to arrive after a change of pitch.
    void BM_PitchCopyOfOneStereoSecond (benchmark::State& state)
    {
        const auto shift = (float) state.range (0);
        const auto sound = BenchmarkSupport::noise (2, (int) sampleRate);
        const FastRubberBandPitchShifter shifter ((juce::uint32) sampleRate, std::pow (2.0f, shift / 12.0f));
        juce::AudioBuffer<float> copy;

        for (auto _ : state)
        {
            shifter.process (sound, copy);
            benchmark::DoNotOptimize (copy.getReadPointer (0));
        }

        state.counters["semitones"] = shift;
        BenchmarkSupport::describe (state, nullptr, 0.0, true);
    }

    // What a shifted copy costs regardless of its length (the stretcher's set-up, its study's
    // edges) against what it costs per second of sound: copies of 0.03 s and of 1 s of stereo
    // sound shifted a fifth up, timed one after the other, the cost a + b x seconds fitted to them.
    // Printed: the fixed part and a 0.3 s slot's part per second, as a ratio of the fixed part to a
    // 0.3 s slot's whole copy.
    void BM_PitchCopySetUpAgainstItsAudio (benchmark::State& state)
    {
        constexpr double shortSeconds = 0.03, longSeconds = 1.0, slotSeconds = 0.3;
        const auto shortSound = BenchmarkSupport::noise (2, (int) (shortSeconds * sampleRate));
        const auto longSound = BenchmarkSupport::noise (2, (int) (longSeconds * sampleRate));
        const FastRubberBandPitchShifter shifter ((juce::uint32) sampleRate, std::pow (2.0f, 7.0f / 12.0f));
        juce::AudioBuffer<float> copy;

        const auto timed = [&] (const juce::AudioBuffer<float>& sound)
        {
            const auto start = std::chrono::steady_clock::now();
            shifter.process (sound, copy);
            benchmark::DoNotOptimize (copy.getReadPointer (0));
            return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        };

        double shortTotal = 0.0, longTotal = 0.0;
        for (auto _ : state)
        {
            const auto shortTime = timed (shortSound);
            const auto longTime = timed (longSound);
            shortTotal += shortTime;
            longTotal += longTime;
            state.SetIterationTime (shortTime + longTime);
        }

        const auto iterations = (double) state.iterations();
        const auto perSecond = (longTotal - shortTotal) / iterations / (longSeconds - shortSeconds);
        const auto fixed = shortTotal / iterations - perSecond * shortSeconds;
        state.counters["fixed_ms"] = 1000.0 * fixed;
        state.counters["per_audio_second_ms"] = 1000.0 * perSecond;
        state.counters["fixed_x_slot_copy"] = fixed / (fixed + perSecond * slotSeconds);
        BenchmarkSupport::describe (state, nullptr, 0.0, true);
    }

    // A project whose 24 slots (a second of stereo sound each) are all pitched: from its restore
    // until every copy is ready, and the memory the copies take against the slots' audio.
    void BM_PitchCopiesAfterRestore (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const BenchmarkSupport::TemporaryFolder folder;
        const auto oneSecond = BenchmarkSupport::writeWav (folder.get(), "noise.wav", BenchmarkSupport::noise (2, (int) sampleRate), sampleRate);

        const auto project = BenchmarkSupport::projectWithEverySlot (oneSecond, [] (TessalineAudioProcessor& source)
        {
            for (int v = 0; v < 8; ++v)
            {
                source.parameters.getParameter ("sound_" + juce::String (v) + "_pitch_mix")->setValueNotifyingHost (0.5f);
                source.parameters.getParameter ("sound_" + juce::String (v) + "_pitch_attribute")->setValueNotifyingHost ((float) v / 8.0f);
            }
        });

        state.counters["copyMemoryPerSlotMemory"] = BenchmarkSupport::derivedMemoryPerSlotMemory (
            state, project, sampleRate, blockSize, [] (TessalineAudioProcessor& processor, int v, int s) -> const juce::AudioBuffer<float>&
            {
                return processor.engine.racks[(size_t) v].pitch.getCopy (s)->audio;
            });
        BenchmarkSupport::describe (state, nullptr, 0.0, true);
    }
}

BENCHMARK (BM_EffectsOffReset)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FrameworkReverb);
BENCHMARK (BM_SpaceReverb);
BENCHMARK (BM_FrameworkChorus);
BENCHMARK (BM_Chorus);
BENCHMARK (BM_ChorusDry);
BENCHMARK (BM_PitchCopyOfOneStereoSecond)->Arg (-12)->Arg (-7)->Arg (5)->Arg (7)->Arg (12)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PitchCopySetUpAgainstItsAudio)->UseManualTime()->Iterations (10);
BENCHMARK (BM_PitchCopiesAfterRestore)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
