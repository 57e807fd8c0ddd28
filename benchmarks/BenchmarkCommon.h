#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

// What every benchmark program shares, whether it runs the plug-in's code in process or hosts its
// bundle: describing a run against its baseline, test audio and a temporary folder. The program's
// main (in BenchmarkCommon.cpp) prints every benchmark as a ratio to its baseline from the same
// run and, where it stands for audio, as a percentage of real time.
namespace BenchmarkSupport
{
    // Names the benchmark measured in the same run that this one is compared with (null for a
    // baseline), and the audio time one iteration stands for (0 when it stands for none). Work
    // spread over threads is compared by its wall-clock time (with UseRealTime), the rest by the
    // CPU time of the benchmark's thread.
    void describe (benchmark::State& state, const char* baseline, double audioSecondsPerIteration,
                   bool wallClock = false);

    // Runs `operation` once and records the peak of the process's resident memory it added, as a
    // multiple of `referenceBytes`, in the counter peak_x_state (Linux): above what the process
    // held before, once the C library had given back what it kept of freed memory.
    void measurePeak (benchmark::State& state, size_t referenceBytes, const std::function<void()>& operation);

    // Reproducible noise, numChannels x numSamples, between -0.1 and 0.1.
    juce::AudioBuffer<float> noise (int numChannels, int numSamples);

    juce::File writeWav (const juce::File& folder, const juce::String& name, const juce::AudioBuffer<float>& audio,
                         double sampleRate = 48000.0);

    class TemporaryFolder
    {
    public:
        TemporaryFolder();
        ~TemporaryFolder();
        const juce::File& get() const noexcept { return folder; }

    private:
        juce::File folder;
    };
}
