// A full project restored through the built bundle's VST3 component, as a host opens a project: the
// state StateBenchmark.cpp restores in process (a 10-second stereo main sample and 24 such slots at
// 48 kHz, about 128 MB), its sample files gone, handed to IComponent::setState. Compared with a
// memcpy of the state's size in the same run; reports the peak of the process's resident memory
// during one restore, above what it held before, as a multiple of the state's size (peak_x_state).

#include "BundleHost.h"
#include "KitState.h"

#include "BenchmarkCommon.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numSamples = (int) sampleRate * 10;

    juce::MemoryBlock fullProject (juce::AudioPluginInstance& plugin)
    {
        juce::String error;
        auto kit = KitState::fromBlob (BundleHost::getProcessorState (plugin), error);
        if (! kit)
            throw std::runtime_error (error.toStdString());

        const auto audio = BenchmarkSupport::noise (2, numSamples);
        kit->setMainSample (audio, sampleRate);
        for (int v = 0; v < 8; ++v)
            for (int s = 0; s < 3; ++s)
                kit->setSlot (v, s, audio, sampleRate, {});
        return std::move (*kit).toBlob();
    }

    juce::MemoryBlock fullProjectFromBundle()
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        juce::String error;
        const auto plugin = BundleHost::load (juce::File (TESSALINE_BUILT_BUNDLE), sampleRate, 512, error, false);
        if (plugin == nullptr)
            throw std::runtime_error (error.toStdString());
        return fullProject (*plugin);
    }

    void BM_BundleMemcpyState (benchmark::State& state)
    {
        const auto saved = fullProjectFromBundle();
        juce::MemoryBlock copy (saved.getSize());
        for (auto _ : state)
        {
            std::memcpy (copy.getData(), saved.getData(), saved.getSize());
            benchmark::DoNotOptimize (copy.getData());
        }

        state.counters["state_MB"] = (double) saved.getSize() / (1 << 20);
        BenchmarkSupport::describe (state, nullptr, 0.0, true);
    }

    void BM_BundleRestoreState (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        juce::String error;
        const auto plugin = BundleHost::load (juce::File (TESSALINE_BUILT_BUNDLE), sampleRate, 512, error, false);
        if (plugin == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        const auto saved = fullProject (*plugin);
        const auto restore = [&plugin, &saved]
        {
            if (! BundleHost::setProcessorState (*plugin, saved))
                throw std::runtime_error ("the bundle refused the state");
        };

        try
        {
            BenchmarkSupport::measurePeak (state, saved.getSize(), restore);
            for (auto _ : state)
                restore();
        }
        catch (const std::exception& e)
        {
            state.SkipWithError (e.what());
            return;
        }

        BenchmarkSupport::describe (state, "BM_BundleMemcpyState", 0.0, true);
    }
}

BENCHMARK (BM_BundleMemcpyState)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (BM_BundleRestoreState)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
