// A block deep in an echo and reverb tail against a block of silence, through the same rack: the
// rack's delay lines and filters hold values at the bottom of the float range, where a processor
// without denormal suppression slows down. With the suppression the audio thread runs under
// (as processBlock sets it up), the tail costs what silence costs; without it, the figure shows
// what that suppression saves.

#include "effects/EffectRack.h"

#include "BenchmarkSupport.h"

#include <optional>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double blockSeconds = blockSize / sampleRate;

    // The echo halves every 500 ms: after 62 s a burst at -20 dB has reached the smallest normal
    // float, and the timed blocks that follow (about 11 s) stay below it.
    constexpr float echoMs = 500.0f;
    constexpr double tailSeconds = 62.0;

    void rackBlocks (benchmark::State& state, bool withBurst, bool suppressDenormals, const char* baseline)
    {
        std::optional<juce::ScopedNoDenormals> noDenormals;
        if (suppressDenormals)
            noDenormals.emplace();

        EffectRack rack;
        rack.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        rack.echo.update (echoMs, 100.0f);
        rack.space.update (100.0f, 100.0f);

        juce::AudioBuffer<float> block (2, blockSize);
        if (withBurst)
            block.makeCopyOf (BenchmarkSupport::noise (2, blockSize), true);
        else
            block.clear();

        rack.process (block);
        for (int b = 0; b < (int) (tailSeconds / blockSeconds); ++b)
        {
            block.clear();
            rack.process (block);
        }

        for (auto _ : state)
        {
            block.clear();
            rack.process (block);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        BenchmarkSupport::describe (state, baseline, blockSeconds);
    }

    void BM_RackSilence (benchmark::State& state) { rackBlocks (state, false, true, nullptr); }
    void BM_RackDeepTail (benchmark::State& state) { rackBlocks (state, true, true, "BM_RackSilence"); }
    void BM_RackSilenceWithDenormals (benchmark::State& state) { rackBlocks (state, false, false, nullptr); }
    void BM_RackDeepTailWithDenormals (benchmark::State& state) { rackBlocks (state, true, false, "BM_RackSilenceWithDenormals"); }
}

// A fixed number of blocks keeps every run inside the tail's deepest part.
BENCHMARK (BM_RackSilence)->Iterations (1000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RackDeepTail)->Iterations (1000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RackSilenceWithDenormals)->Iterations (1000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RackDeepTailWithDenormals)->Iterations (1000)->Unit (benchmark::kMicrosecond);
