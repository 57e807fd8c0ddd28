// Clean resampling off the audio thread: how long a stereo second takes to convert to the
// session's rate, against reading the same second at its speed with linear interpolation (what
// Vintage does while it plays), and how soon after a restore all 24 slots of a project recorded
// at 44.1 kHz play converted in a 48 kHz session, with the memory the conversions take against
// the slots' audio; how soon after its tune changes a stereo second at the session's rate plays
// its new audio, against converting that second alone; and how long the octave copies of a
// stereo second of main sample take to make, against reading it linearly, with their memory
// against the sample's.

#include "processor/PluginProcessor.h"
#include "resampling/OctaveCopies.h"
#include "resampling/SampleRateConverter.h"

#include "BenchmarkSupport.h"

#include <chrono>

namespace
{
    constexpr double sessionRate = 48000.0;
    constexpr int blockSize = 512;

    std::string nameAt (const char* kind, double fileRate)
    {
        return std::string (kind) + "/" + std::to_string ((int) fileRate);
    }

    // A stereo second at 44.1 kHz read at 48 kHz with linear interpolation, into memory that is
    // already there: the floor.
    void linearSecondFloor (benchmark::State& state, double fileRate)
    {
        const auto second = BenchmarkSupport::noise (2, (int) fileRate);
        juce::AudioBuffer<float> out (2, (int) std::ceil (sessionRate));
        const auto step = fileRate / sessionRate;

        for (auto _ : state)
        {
            for (int c = 0; c < 2; ++c)
            {
                const auto* in = second.getReadPointer (c);
                auto* o = out.getWritePointer (c);
                const auto last = second.getNumSamples() - 1;
                auto p = 0.0;
                for (int i = 0; i < out.getNumSamples(); ++i, p += step)
                {
                    const auto index = juce::jmin ((int) p, last - 1);
                    const auto frac = (float) (p - index);
                    o[i] = in[index] + frac * (in[index + 1] - in[index]);
                }
            }
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }

        BenchmarkSupport::describe (state, nullptr, 1.0);
    }

    // The same second converted by the band-limited filter, output memory included.
    void convertOneStereoSecond (benchmark::State& state, double fileRate)
    {
        const auto second = BenchmarkSupport::noise (2, (int) fileRate);

        for (auto _ : state)
        {
            auto converted = SampleRateConverter::convert (second, fileRate, sessionRate);
            benchmark::DoNotOptimize (converted->getReadPointer (0));
        }

        BenchmarkSupport::describe (state, nameAt ("BM_LinearSecondFloor", fileRate).c_str(), 1.0);
    }

    // A stereo second at the session's rate tuned down a semitone by the band-limited filter, on
    // this thread: the floor of a tune change.
    void BM_TuneOneStereoSecond (benchmark::State& state)
    {
        const auto second = BenchmarkSupport::noise (2, (int) sessionRate);
        for (auto _ : state)
        {
            auto tuned = SampleRateConverter::convert (second, sessionRate, sessionRate / std::pow (2.0, -1.0 / 12.0));
            benchmark::DoNotOptimize (tuned->getReadPointer (0));
        }
        BenchmarkSupport::describe (state, nullptr, 1.0);
    }

    // A slot holding that second in a 48 kHz session whose tune moves: from the move until the
    // slot plays its new audio, with blocks rendered back to back meanwhile, as a host would.
    void BM_TuneChangeUntilReady (benchmark::State& state)
    {
        BenchmarkSupport::PreparedProcessor p (sessionRate, blockSize);
        const auto second = BenchmarkSupport::writeWav (p.folder.get(), "second.wav", BenchmarkSupport::noise (2, (int) sessionRate), sessionRate);
        p.processor.loadVariationFile (0, 0, second);
        BenchmarkSupport::waitForDerivedAudio (p.processor, blockSize);

        const auto tune = Parameters::slotSettingId (0, 0, Parameters::SlotSetting::tune);
        auto semitones = 0.0f;
        for (auto _ : state)
        {
            semitones = semitones == -1.0f ? -2.0f : -1.0f;
            const auto start = std::chrono::steady_clock::now();
            p.set (tune, semitones);
            BenchmarkSupport::waitForDerivedAudio (p.processor, blockSize);
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }

        const auto* slot = p.processor.samples.slot (0, 0).current();
        if (slot == nullptr || &p.processor.engine.getPlayedSlot (0, 0, *slot) == slot)
            state.SkipWithError ("the slot plays its own audio");
        BenchmarkSupport::describe (state, "BM_TuneOneStereoSecond", 0.0, true);
    }

    // The octave copies of a stereo second of main sample, made as the background job makes them.
    void BM_MainOctaveCopies (benchmark::State& state)
    {
        SampleSlots::Sample main;
        main.makeCopyOf (BenchmarkSupport::noise (2, (int) sessionRate));
        main.sampleRate = sessionRate;

        double copiesBytes = 0.0;
        for (auto _ : state)
        {
            OctaveCopies octaves;
            const auto order = octaves.orderFor (&main, true);
            octaves.fill (*order, main);
            octaves.acquire();

            state.PauseTiming();
            copiesBytes = 0.0;
            if (const auto* copies = octaves.copiesOf (main))
                for (const auto& copy : copies->octaves)
                    copiesBytes += BenchmarkSupport::bytesOf (*copy);
            state.ResumeTiming();
        }

        if (copiesBytes == 0.0)
            state.SkipWithError ("no octave copies were made");
        state.counters["copiesMemoryPerMainMemory"] = copiesBytes / BenchmarkSupport::bytesOf (main);
        BenchmarkSupport::describe (state, nameAt ("BM_LinearSecondFloor", sessionRate).c_str(), 1.0);
    }

    // A project whose 24 slots hold two seconds of 44.1 kHz stereo sound, restored into a 48 kHz
    // session: from the restore until every slot plays its converted audio.
    void BM_ConversionsAfterRestore (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const BenchmarkSupport::TemporaryFolder folder;
        const auto twoSeconds = BenchmarkSupport::writeWav (folder.get(), "noise.wav", BenchmarkSupport::noise (2, 88200), 44100.0);

        const auto project = BenchmarkSupport::projectWithEverySlot (twoSeconds);

        state.counters["convertedMemoryPerSlotMemory"] = BenchmarkSupport::derivedMemoryPerSlotMemory (
            state, project, sessionRate, blockSize, [&state] (TessalineAudioProcessor& processor, int v, int s) -> const juce::AudioBuffer<float>&
            {
                const auto* slot = processor.samples.slot (v, s).current();
                const auto& played = processor.engine.getPlayedSlot (v, s, *slot);
                if (&played == slot)
                    state.SkipWithError ("a slot plays unconverted");
                return played;
            });
        BenchmarkSupport::describe (state, nullptr, 0.0, true);
    }

    // Each floor right before the conversion compared with it.
    const bool registered = []
    {
        for (const auto fileRate : { 44100.0, 48000.0, 96000.0 })
        {
            benchmark::RegisterBenchmark (nameAt ("BM_LinearSecondFloor", fileRate).c_str(),
                                          [fileRate] (benchmark::State& state) { linearSecondFloor (state, fileRate); });
            if (fileRate == sessionRate)
            {
                benchmark::RegisterBenchmark ("BM_MainOctaveCopies", BM_MainOctaveCopies)->Unit (benchmark::kMillisecond);
                continue;
            }
            benchmark::RegisterBenchmark (nameAt ("BM_ConvertOneStereoSecond", fileRate).c_str(),
                                          [fileRate] (benchmark::State& state) { convertOneStereoSecond (state, fileRate); })
                ->Unit (benchmark::kMillisecond);
        }
        return true;
    }();
}

BENCHMARK (BM_ConversionsAfterRestore)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TuneOneStereoSecond)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TuneChangeUntilReady)->UseManualTime()->Iterations (20)->Unit (benchmark::kMillisecond);
