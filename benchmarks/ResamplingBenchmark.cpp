// Clean resampling off the audio thread: how long a stereo second takes to convert to the
// session's rate, against reading the same second at its speed with linear interpolation (what
// Vintage does while it plays), and how soon after a restore all 24 slots of a project recorded
// at 44.1 kHz play converted in a 48 kHz session, with the memory the conversions take against
// the slots' audio; and how long the octave copies of a stereo second of main sample take to make,
// against the same floor, with their memory against the sample's.

#include "processor/PluginProcessor.h"
#include "resampling/OctaveCopies.h"
#include "resampling/SampleRateConverter.h"

#include "BenchmarkSupport.h"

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
