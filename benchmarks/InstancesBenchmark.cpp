// Many instances in one host process: the built VST3 bundle loaded 1 and 16 times through JUCE's
// VST3 hosting at 48 kHz in 512-sample blocks, each given a small kit in its saved state (a 0.1 s
// main sample and 24 stereo 0.3 s slots, every effect at 40 %, pitch +7, so that every slot also
// has a shifted copy). Printed per instance, against the process as it was before the first load:
//
// - resident memory added, empty, with the kit restored and its copies made, and after 4 s of
//   playing (a note every block), as a ratio to the audio the instance holds (slots, main sample
//   and copies) and in MB;
// - threads added;
// - the time from the last state handed over until every instance has all its copies, against the
//   processor time the work pool's threads spent meanwhile divided by the number of cores (1 when
//   every core was kept busy throughout);
// - the audio thread's share of a core with nothing sounding.

#include "BundleHost.h"
#include "KitState.h"

#include "BenchmarkCommon.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double mainSeconds = 0.1, slotSeconds = 0.3, playSeconds = 4.0;
    constexpr float semitones = 7.0f, effectMix = 40.0f;
    constexpr int idleBlocks = 2000;

    // The note that plays the main sample seven semitones up.
    constexpr int note = 31;

    double residentBytes()
    {
        std::ifstream statm ("/proc/self/statm");
        double pages = 0.0, resident = 0.0;
        statm >> pages >> resident;
        return resident * (double) sysconf (_SC_PAGESIZE);
    }

    // Processor seconds spent by the calling thread.
    double threadSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    int numThreads()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    // Processor seconds spent by the threads of the plug-ins' work pool.
    double workPoolSeconds()
    {
        double ticks = 0.0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            if (! task.getChildFile ("comm").loadFileAsString().startsWith ("Tessaline work"))
                continue;

            // utime and stime are the 14th and 15th fields, counted after the name in parentheses.
            const auto stat = task.getChildFile ("stat").loadFileAsString();
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
            ticks += fields[11].getDoubleValue() + fields[12].getDoubleValue();
        }
        return ticks / (double) sysconf (_SC_CLK_TCK);
    }

    void set (juce::AudioPluginInstance& plugin, const juce::String& id, float value)
    {
        auto* parameter = BundleHost::findParameter (plugin, id);
        if (parameter == nullptr)
            throw std::runtime_error ("the bundle has no parameter " + id.toStdString());
        parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (value)));
    }

    // The kit as a host would store it in a project: samples and settings in the saved state.
    juce::MemoryBlock kitState()
    {
        juce::String error;
        auto plugin = BundleHost::load (juce::File (TESSALINE_BUILT_BUNDLE), sampleRate, blockSize, error);
        if (plugin == nullptr)
            throw std::runtime_error (error.toStdString());

        for (int v = 0; v < 8; ++v)
        {
            const auto sound = "sound_" + juce::String (v) + "_";
            set (*plugin, sound + "pitch_attribute", semitones);
            for (const auto* effect : { "pitch", "echo", "space", "chorus", "warmth" })
                set (*plugin, sound + effect + "_mix", effectMix);
        }

        auto kit = KitState::fromBlob (BundleHost::getProcessorState (*plugin), error);
        if (! kit)
            throw std::runtime_error (error.toStdString());

        kit->setMainSample (BenchmarkSupport::noise (2, (int) (mainSeconds * sampleRate)), sampleRate);
        const auto slot = BenchmarkSupport::noise (2, (int) (slotSeconds * sampleRate));
        for (int v = 0; v < 8; ++v)
            for (int s = 0; s < 3; ++s)
                kit->setSlot (v, s, slot, sampleRate, {});
        return std::move (*kit).toBlob();
    }

    // The audio an instance holds: its samples and a copy of every slot.
    double heldBytes()
    {
        return (double) sizeof (float) * 2.0 * sampleRate * (mainSeconds + 2.0 * 24.0 * slotSeconds);
    }

    void openInstances (benchmark::State& state, int count)
    {
        const juce::ScopedJuceInitialiser_GUI juce;

        try
        {
            const auto kit = kitState();
            const auto held = heldBytes();
            const auto cores = (double) std::max (1u, std::thread::hardware_concurrency());

            for (auto _ : state)
            {
                const auto report = [&] (const char* name, double bytesBefore)
                {
                    const auto added = (residentBytes() - bytesBefore) / count;
                    state.counters[std::string (name) + "_MB"] = added / 1.0e6;
                    state.counters[std::string (name) + "_x_audio"] = added / held;
                };

                const auto bytesBefore = residentBytes();
                const auto threadsBefore = numThreads();

                // Loaded for offline processing, as a project is opened for an export: the first
                // block waits for the instance's copies.
                std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
                for (int i = 0; i < count; ++i)
                {
                    juce::String error;
                    plugins.push_back (BundleHost::load (juce::File (TESSALINE_BUILT_BUNDLE), sampleRate, blockSize, error, true));
                    if (plugins.back() == nullptr)
                        throw std::runtime_error (error.toStdString());
                }
                report ("empty", bytesBefore);
                state.counters["threads_added"] = numThreads() - threadsBefore;

                const auto workBefore = workPoolSeconds();
                for (auto& plugin : plugins)
                    if (! BundleHost::setProcessorState (*plugin, kit))
                        throw std::runtime_error ("the bundle refused the kit");

                const auto handedOver = std::chrono::steady_clock::now();
                juce::AudioBuffer<float> buffer (2, blockSize);
                juce::MidiBuffer midi;
                for (auto& plugin : plugins)
                    plugin->processBlock (buffer, midi);
                const std::chrono::duration<double> ready = std::chrono::steady_clock::now() - handedOver;
                const auto workSeconds = workPoolSeconds() - workBefore;

                state.counters["ready_s"] = ready.count();
                state.counters["copy_cpu_s"] = workSeconds;
                state.counters["ready_x_cpu_per_core"] = ready.count() / (workSeconds / cores);
                report ("restored", bytesBefore);

                // Played in real time, a note every block, every instance in turn.
                const auto noteOn = juce::MidiMessage::noteOn (1, note, (juce::uint8) 100);
                for (auto& plugin : plugins)
                    plugin->setNonRealtime (false);
                for (int b = 0; b < (int) (playSeconds * sampleRate / blockSize); ++b)
                    for (auto& plugin : plugins)
                    {
                        midi.clear();
                        midi.addEvent (noteOn, 0);
                        plugin->processBlock (buffer, midi);
                    }
                report ("played", bytesBefore);

                // Let every tail die away, then time blocks with nothing sounding.
                midi.clear();
                for (int b = 0; b < (int) (10.0 * sampleRate / blockSize); ++b)
                    for (auto& plugin : plugins)
                        plugin->processBlock (buffer, midi);

                const auto idleStart = threadSeconds();
                for (int b = 0; b < idleBlocks; ++b)
                    for (auto& plugin : plugins)
                        plugin->processBlock (buffer, midi);
                const auto idleSeconds = threadSeconds() - idleStart;
                state.counters["idle_core_percent"] = 100.0 * idleSeconds / (count * idleBlocks * blockSize / sampleRate);
            }
        }
        catch (const std::exception& e)
        {
            state.SkipWithError (e.what());
        }
    }

    const bool registered = []
    {
        for (const auto count : { 1, 16 })
            benchmark::RegisterBenchmark (("BM_Instances/" + std::to_string (count)).c_str(),
                                          [count] (benchmark::State& state) { openInstances (state, count); })
                ->Iterations (1)
                ->Unit (benchmark::kMillisecond);
        return true;
    }();
}
