// Saving and restoring a full project: a 10-second stereo main sample and 24 loaded 10-second
// stereo slots at 48 kHz, a state of about 128 MB. Compared with a plain memcpy of the state's
// size in the same run, into memory already in use and into freshly allocated memory; each also
// reports the peak of the process's resident memory during one save or restore, above what it
// held before, as a multiple of the state's size (peak_x_state).

#include "processor/PluginProcessor.h"

#include "BenchmarkSupport.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numSamples = (int) sampleRate * 10;
    constexpr int blockSize = 512;

    // A loaded project, built by each benchmark before it starts timing.
    struct Project
    {
        Project()
        {
            // Played at the samples' own rate, as a host would, so that no conversion runs in the
            // background while a save or restore is measured.
            processor.prepareToPlay (sampleRate, blockSize);
            for (int i = 0; i < 25; ++i)
                files.add (BenchmarkSupport::writeWav (folder.get(), "sample" + juce::String (i) + ".wav",
                                                       BenchmarkSupport::noise (2, numSamples)));

            processor.loadMainSampleFile (files[24]);
            for (int v = 0; v < 8; ++v)
                for (int s = 0; s < 3; ++s)
                    processor.loadVariationFile (v, s, files[v * 3 + s]);

            processor.getStateInformation (saved);
        }

        const juce::ScopedJuceInitialiser_GUI juce;
        BenchmarkSupport::TemporaryFolder folder;
        juce::Array<juce::File> files;
        TessalineAudioProcessor processor;
        juce::MemoryBlock saved;
    };

    void BM_MemcpyState (benchmark::State& state)
    {
        Project p;
        juce::MemoryBlock copy (p.saved.getSize());
        std::memcpy (copy.getData(), p.saved.getData(), p.saved.getSize());

        for (auto _ : state)
        {
            std::memcpy (copy.getData(), p.saved.getData(), p.saved.getSize());
            benchmark::DoNotOptimize (copy.getData());
        }

        state.counters["state_MB"] = (double) p.saved.getSize() / (1 << 20);
        BenchmarkSupport::describe (state, nullptr, 0.0, true);
    }

    void BM_MemcpyStateIntoFreshMemory (benchmark::State& state)
    {
        Project p;
        for (auto _ : state)
        {
            juce::MemoryBlock copy (p.saved.getSize());
            std::memcpy (copy.getData(), p.saved.getData(), p.saved.getSize());
            benchmark::DoNotOptimize (copy.getData());
        }

        BenchmarkSupport::describe (state, "BM_MemcpyState", 0.0, true);
    }

    void BM_SaveState (benchmark::State& state)
    {
        Project p;
        BenchmarkSupport::measurePeak (state, p.saved.getSize(), [&p] { juce::MemoryBlock blob; p.processor.getStateInformation (blob); });

        for (auto _ : state)
        {
            juce::MemoryBlock blob;
            p.processor.getStateInformation (blob);
            benchmark::DoNotOptimize (blob.getData());
        }

        BenchmarkSupport::describe (state, "BM_MemcpyState", 0.0, true);
    }

    void restoreRepeatedly (benchmark::State& state, Project& p)
    {
        TessalineAudioProcessor reopened;
        reopened.prepareToPlay (sampleRate, blockSize);
        BenchmarkSupport::measurePeak (state, p.saved.getSize(), [&] { reopened.setStateInformation (p.saved.getData(), (int) p.saved.getSize()); });

        for (auto _ : state)
            reopened.setStateInformation (p.saved.getData(), (int) p.saved.getSize());

        BenchmarkSupport::describe (state, "BM_MemcpyState", 0.0, true);
    }

    // The slot files still exist: each slot is decoded from its file.
    void BM_RestoreStateWithFiles (benchmark::State& state)
    {
        Project p;
        restoreRepeatedly (state, p);
    }

    // The files have moved: every sample comes back from the audio stored in the state.
    void BM_RestoreStateFilesMoved (benchmark::State& state)
    {
        Project p;
        const juce::File moved (p.folder.get().getSiblingFile (p.folder.get().getFileName() + "-moved"));
        p.folder.get().moveFileTo (moved);
        restoreRepeatedly (state, p);
        moved.moveFileTo (p.folder.get());
    }

    // The files are gone.
    void BM_RestoreStateFilesMissing (benchmark::State& state)
    {
        Project p;
        for (const auto& file : p.files)
            file.deleteFile();
        restoreRepeatedly (state, p);
    }
}

BENCHMARK (BM_MemcpyState)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (BM_MemcpyStateIntoFreshMemory)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (BM_SaveState)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (BM_RestoreStateWithFiles)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (BM_RestoreStateFilesMoved)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (BM_RestoreStateFilesMissing)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
