// The benchmarks' main: Google Benchmark's usual table, then every benchmark as a ratio to its
// baseline from the same run and, where it stands for audio, as a percentage of real time.

#include "BenchmarkCommon.h"

#include <fstream>
#include <iostream>

#include <malloc.h>

namespace BenchmarkSupport
{
namespace
{
    constexpr auto audioCounter = "audio_s";
    constexpr auto baselinePrefix = "vs ";
    constexpr auto wallClockCounter = "wall_clock";

    // The resident memory of the process, and its peak since the last reset, in bytes (Linux).
    juce::int64 residentBytes (const char* field)
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith (field))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
        return 0;
    }
}

void measurePeak (benchmark::State& state, size_t referenceBytes, const std::function<void()>& operation)
{
    // Memory the C library still holds from what was freed before would be used again unseen, so
    // it goes back to the system first: the peak then counts all that the operation needs.
    malloc_trim (0);

    // Resets the peak to what is resident now. The file is written in place: the framework's
    // replaceWithText writes a temporary file beside it, which /proc refuses, and the peak would
    // then stay the highest of the whole run.
    std::ofstream ("/proc/self/clear_refs") << "5" << std::flush;
    if (residentBytes ("VmHWM") > residentBytes ("VmRSS") + (1 << 20))
    {
        state.SkipWithError ("the process's peak resident memory cannot be reset");
        return;
    }
    const auto before = residentBytes ("VmRSS");
    operation();
    state.counters["peak_x_state"] = (double) (residentBytes ("VmHWM") - before) / (double) referenceBytes;
}

void describe (benchmark::State& state, const char* baseline, double audioSecondsPerIteration, bool wallClock)
{
    if (wallClock)
        state.counters[wallClockCounter] = 1.0;

    if (baseline != nullptr)
        state.SetLabel (std::string (baselinePrefix) + baseline);

    if (audioSecondsPerIteration > 0.0)
        state.counters[audioCounter] = audioSecondsPerIteration;
}

juce::AudioBuffer<float> noise (int numChannels, int numSamples)
{
    juce::Random random (7);
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
    return audio;
}

juce::File writeWav (const juce::File& folder, const juce::String& name, const juce::AudioBuffer<float>& audio,
                     double sampleRate)
{
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

TemporaryFolder::TemporaryFolder() : folder (juce::File::createTempFile ("tessaline-bench"))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

namespace
{
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (const auto& run : runs)
                if (run.run_type == Run::RT_Iteration || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                    results.push_back (run);
        }

        void printRatios() const
        {
            std::cout << "\nTime per iteration (the median where repeated; wall-clock where marked, else CPU) as a ratio to its baseline from this run:\n";

            for (const auto& run : results)
            {
                std::cout << "  " << run.run_name.function_name << ": "
                          << juce::String (toSeconds (run) * 1000.0, 3) << " ms";

                if (run.report_label.rfind (baselinePrefix, 0) == 0)
                    if (const auto* baseline = find (run.report_label.substr (std::string (baselinePrefix).size())))
                        std::cout << ", " << juce::String (toSeconds (run) / toSeconds (*baseline), 2) << "x "
                                  << baseline->run_name.function_name;

                if (const auto audio = run.counters.find (audioCounter); audio != run.counters.end())
                    std::cout << ", " << juce::String (100.0 * toSeconds (run) / audio->second.value, 3) << " % of real time";

                std::cout << "\n";
            }
        }

    private:
        static double toSeconds (const Run& run)
        {
            const auto time = run.counters.count (wallClockCounter) != 0 ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
            return time / benchmark::GetTimeUnitMultiplier (run.time_unit);
        }

        const Run* find (const std::string& name) const
        {
            for (const auto& run : results)
                if (run.run_name.function_name == name)
                    return &run;
            return nullptr;
        }

        std::vector<Run> results;
    };
}
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    BenchmarkSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
