// tessaline-soak: loads the built Tessaline bundle through JUCE's VST3 hosting, as a DAW does, and
// keeps every thread a host uses busy with it at once, for a given time:
// - an audio thread renders blocks back to back, with note-ons and note-offs;
// - a host worker thread saves the state and restores one every 100 ms through the plug-in's VST3
//   component, and the message thread (this program's main thread, running the message loop) does
//   the same, while it also opens and closes the editor and moves parameters as a user would;
// - the restored states bring slots in from sample files that exist, from their stored audio when
//   the files have gone, and empty them again;
// - an automation thread moves all of the plug-in's parameters, one after another.
//
// Built with ThreadSanitizer, the first data race it sees ends the program (exit code 66). Besides
// that it passes when the audio thread finished every block it started and kept going, no block
// held a sample that is not a finite number, and the heap did not grow across 1000 restores.

#include "BundleHost.h"
#include "model/Parameters.h"
#include "tools/render/KitState.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

#include <unistd.h>

// ThreadSanitizer's settings for this program: stop at the first report, with a distinct exit code.
// TSAN_OPTIONS set in the environment come on top.
extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1:exitcode=66:second_deadlock_stack=1";
}

// The bytes the program's heap holds now, as the sanitizer's allocator counts them.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int restoreIntervalMs = 100;
    constexpr int messageThreadTurnMs = 30;
    constexpr int slotFrames = 9600;

    // The heap is compared between restores 100 to 199 (after a warm-up) and restores 900 to 999,
    // each time at its lowest, which leaves out what saves, restores and blocks in flight hold.
    constexpr int restoresToCheck = 1000;
    constexpr int windowLength = 100;
    constexpr int baselineStart = 100, finalStart = restoresToCheck - windowLength;

    // Growth the heap may show between the two windows. What is in flight at the lowest point still
    // varies by several megabytes: pitch shifters being rebuilt for automated pitches (each holds
    // Rubber Band's buffers), buffers a restore replaced that wait to be freed, messages queued for
    // the message thread. Runs measured from -2.7 MB to +15 MB. Each slot holds 75 kB of audio:
    // leaking one slot's audio, or 42 kB of anything, at each restore adds up to more than this
    // over the 800 restores between the windows.
    constexpr size_t allowedHeapGrowth = 32 * 1024 * 1024;

    constexpr double progressIntervalSeconds = 10.0;

    // The audio thread counts as stuck when it finished no block for this long.
    constexpr double stuckAfterSeconds = 30.0;

    struct Options
    {
        double seconds = 60.0;
        juce::File bundle { TESSALINE_BUILT_BUNDLE };
    };

    size_t residentBytes()
    {
        long pages = 0, resident = 0;
        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (statm);
        }
        return (size_t) resident * (size_t) sysconf (_SC_PAGESIZE);
    }

    juce::String megabytes (size_t bytes) { return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB"; }

    //==============================================================================
    // The states the soak restores, built from the plug-in's own default state.
    struct States
    {
        juce::MemoryBlock fromFiles;   // every slot names a sample file that exists
        juce::MemoryBlock filesMoved;  // the same slots, whose files have gone: their stored audio plays
        juce::MemoryBlock cleared;     // every slot empty
    };

    juce::AudioBuffer<float> slotAudio (int variation, int slot)
    {
        juce::AudioBuffer<float> audio (2, slotFrames);
        const auto frequency = 110.0 * (1 + variation) * (1 + slot);
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < slotFrames; ++i)
                audio.setSample (c, i, 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate)
                                           * (1.0f - (float) i / slotFrames));
        return audio;
    }

    // The middle slot of each variation is recorded at another rate than the session's, so that
    // every restore has slots converted in the background while the audio thread plays.
    double slotRate (int slot)
    {
        return slot == 1 ? 44100.0 : sampleRate;
    }

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                              (unsigned int) audio.getNumChannels(), 24, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            throw std::runtime_error (("cannot write " + file.getFullPathName()).toStdString());
    }

    States makeStates (const juce::MemoryBlock& defaultState, const juce::File& directory)
    {
        const auto build = [&] (auto&& fill)
        {
            juce::String error;
            auto kit = KitState::fromBlob (defaultState, error);
            if (! kit)
                throw std::runtime_error (("the plug-in's state does not read back: " + error).toStdString());
            fill (*kit);
            return std::move (*kit).toBlob();
        };

        const auto present = directory.getChildFile ("present"), moved = directory.getChildFile ("moved");
        present.createDirectory();

        juce::AudioBuffer<float> main (1, 2400);
        for (int i = 0; i < main.getNumSamples(); ++i)
            main.setSample (0, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 55.0 * i / sampleRate));

        const auto withSlotsIn = [&] (const juce::File& folder)
        {
            return [&, folder] (KitState& kit)
            {
                kit.setMainSample (main, sampleRate);
                for (int v = 0; v < Parameters::numVariations; ++v)
                    for (int s = 0; s < Parameters::slotsPerVariation; ++s)
                        kit.setSlot (v, s, slotAudio (v, s), slotRate (s), folder.getChildFile ("slot" + juce::String (v) + juce::String (s) + ".wav").getFullPathName());
            };
        };

        for (int v = 0; v < Parameters::numVariations; ++v)
            for (int s = 0; s < Parameters::slotsPerVariation; ++s)
                writeWav (present.getChildFile ("slot" + juce::String (v) + juce::String (s) + ".wav"), slotAudio (v, s), slotRate (s));

        States states;
        states.fromFiles = build (withSlotsIn (present));
        states.filesMoved = build (withSlotsIn (moved));
        states.cleared = build ([] (KitState& kit)
        {
            for (int v = 0; v < Parameters::numVariations; ++v)
                for (int s = 0; s < Parameters::slotsPerVariation; ++s)
                    kit.setSlot (v, s, juce::AudioBuffer<float> (1, 0), 0.0, {});
        });
        return states;
    }

    //==============================================================================
    class Soak
    {
    public:
        Soak (juce::AudioPluginInstance& pluginToSoak, States statesToRestore)
            : plugin (pluginToSoak), states (std::move (statesToRestore))
        {
            for (auto* parameter : plugin.getParameters())
                parameters.push_back (parameter);
        }

        // Runs the soak for `seconds` (and on until 1000 restores are done); returns whether it passed.
        bool run (double seconds)
        {
            rssAtStart = residentBytes();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto elapsed = [start] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };

            const auto running = [this] (void (Soak::*work)())
            {
                ++threadsRunning;
                return std::thread ([this, work]
                {
                    (this->*work)();
                    --threadsRunning;
                });
            };
            auto audio = running (&Soak::renderBlocks);
            auto worker = running (&Soak::restoreEveryInterval);
            auto automation = running (&Soak::automateParameters);

            auto lastBlocks = blocksFinished.load();
            auto lastProgress = elapsed();
            auto nextRestore = elapsed();
            auto nextEditorToggle = elapsed();
            auto nextProgressLine = progressIntervalSeconds;
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            juce::Random random (7);

            while (! stuck && (elapsed() < seconds || restores.load() < restoresToCheck))
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                const auto now = elapsed();

                if (const auto blocks = blocksFinished.load(); blocks != lastBlocks)
                {
                    lastBlocks = blocks;
                    lastProgress = now;
                }
                stuck = now - lastProgress > stuckAfterSeconds;

                if (now >= nextProgressLine)
                {
                    nextProgressLine += progressIntervalSeconds;
                    std::cout << juce::String (now, 0) << " s: " << blocksFinished.load() << " blocks, " << restores.load()
                              << " restores" << std::endl;
                }

                // The message thread never waits for the worker, whose restore needs it.
                if (now >= nextRestore)
                    if (std::unique_lock<std::mutex> oneAtATime (stateCalls, std::try_to_lock); oneAtATime.owns_lock())
                    {
                        nextRestore += restoreIntervalMs / 1000.0;
                        saveAndRestore (messageThreadRestores);
                    }

                if (now >= nextEditorToggle)
                {
                    nextEditorToggle += 1.0;
                    if (editor != nullptr)
                        editor.reset();
                    else
                        editor.reset (plugin.createEditorIfNeeded());
                }

                // A user dragging a control: a gesture around a change the host hears of.
                auto* parameter = parameters[(size_t) random.nextInt ((int) parameters.size())];
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (random.nextFloat());
                parameter->endChangeGesture();
            }

            // The worker's restore may be waiting for the message thread, which keeps running
            // until the others have stopped.
            finished = true;
            while (threadsRunning.load() > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            for (auto* thread : { &audio, &worker, &automation })
                thread->join();
            editor.reset();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            rssAtEnd = residentBytes();

            return report (elapsed());
        }

    private:
        // Audio thread: blocks back to back, a note starting in most of them and the one before
        // it ending, at random places in the block.
        void renderBlocks()
        {
            juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
            juce::MidiBuffer midi;
            juce::Random random (1);
            int sounding = -1;

            while (! finished)
            {
                midi.clear();
                if (random.nextInt (4) != 0)
                {
                    if (sounding >= 0)
                        midi.addEvent (juce::MidiMessage::noteOff (1, sounding), random.nextInt (blockSize));
                    sounding = 24 + random.nextInt (48);
                    midi.addEvent (juce::MidiMessage::noteOn (1, sounding, (juce::uint8) (1 + random.nextInt (127))), random.nextInt (blockSize));
                }

                buffer.clear();
                ++blocksStarted;
                plugin.processBlock (buffer, midi);
                ++blocksFinished;

                for (int c = 0; c < buffer.getNumChannels(); ++c)
                {
                    const auto* samples = buffer.getReadPointer (c);
                    if (! std::all_of (samples, samples + blockSize, [] (float x) { return std::isfinite (x); }))
                    {
                        ++blocksWithNonFinite;
                        break;
                    }
                }
            }
        }

        // A host thread other than the message thread, saving and restoring on its own schedule.
        void restoreEveryInterval()
        {
            auto next = std::chrono::steady_clock::now();
            while (! finished)
            {
                {
                    const std::lock_guard<std::mutex> oneAtATime (stateCalls);
                    saveAndRestore (workerRestores);
                }
                // A worker running behind still leaves the message thread a turn.
                next = std::max (next + std::chrono::milliseconds (restoreIntervalMs),
                                 std::chrono::steady_clock::now() + std::chrono::milliseconds (messageThreadTurnMs));
                std::this_thread::sleep_until (next);
            }
        }

        // Host automation: each parameter in turn moves to a new value, all 110 every 110 ms.
        void automateParameters()
        {
            juce::Random random (3);
            for (size_t i = 0; ! finished; ++i)
            {
                parameters[i % parameters.size()]->setValue (random.nextFloat());
                ++parameterChanges;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        // Saves the plug-in's state, then restores one: what it just saved, or one of the prepared
        // states, in turn.
        // A host makes one state call to an instance at a time, from whichever thread: the caller
        // holds `stateCalls`.
        void saveAndRestore (std::atomic<int>& count)
        {
            const auto saved = BundleHost::getProcessorState (plugin);
            if (saved.isEmpty())
                ++failedCalls;

            const auto turn = count++ % 4;
            const auto& state = turn == 0 ? saved : turn == 1 ? states.fromFiles : turn == 2 ? states.filesMoved : states.cleared;
            if (! BundleHost::setProcessorState (plugin, state))
                ++failedCalls;

            const auto restore = restores++;
            if (restore == baselineStart)
                rssAfterWarmUp = residentBytes();
            if (restore < restoresToCheck)
                heapAfterRestore[(size_t) restore] = __sanitizer_get_current_allocated_bytes();
        }

        bool report (double seconds)
        {
            const auto lowest = [this] (int first)
            {
                return *std::min_element (heapAfterRestore.begin() + first, heapAfterRestore.begin() + first + windowLength);
            };
            const auto heapBaseline = lowest (baselineStart), heapFinal = lowest (finalStart);
            const auto heapGrowth = heapFinal > heapBaseline ? heapFinal - heapBaseline : 0;

            std::cout << "soaked for " << juce::String (seconds, 1) << " s\n"
                      << "blocks rendered: " << blocksFinished.load() << " of " << blocksStarted.load() << " started ("
                      << juce::String (blocksFinished.load() * blockSize / sampleRate, 1) << " s of audio)\n"
                      << "blocks with a non-finite sample: " << blocksWithNonFinite.load() << "\n"
                      << "restores: " << restores.load() << " (" << workerRestores.load() << " on a host thread, "
                      << messageThreadRestores.load() << " on the message thread)\n"
                      << "parameter changes by automation: " << parameterChanges.load() << "\n"
                      << "refused saves or restores: " << failedCalls.load() << "\n"
                      << "resident memory: " << megabytes (rssAtStart) << " at the start, " << megabytes (rssAfterWarmUp)
                      << " after " << baselineStart << " restores, " << megabytes (rssAtEnd) << " at the end\n"
                      << "heap at its lowest, restores " << baselineStart << "-" << baselineStart + windowLength - 1 << ": "
                      << heapBaseline << " bytes; restores " << finalStart << "-" << restoresToCheck - 1 << ": " << heapFinal
                      << " bytes (" << (juce::int64) heapFinal - (juce::int64) heapBaseline << ")\n";

            juce::StringArray failures;
            if (stuck)
                failures.add ("the audio thread finished no block for " + juce::String (stuckAfterSeconds) + " s");
            if (blocksFinished.load() != blocksStarted.load() || blocksFinished.load() == 0)
                failures.add ("not every block started was finished");
            if (blocksWithNonFinite.load() != 0)
                failures.add ("blocks with non-finite samples");
            if (failedCalls.load() != 0)
                failures.add ("the plug-in refused saves or restores");
            if (restores.load() < restoresToCheck)
                failures.add ("fewer than " + juce::String (restoresToCheck) + " restores");
            if (heapGrowth > allowedHeapGrowth)
                failures.add ("the heap grew by " + juce::String (heapGrowth) + " bytes across the restores (allowed: "
                              + juce::String (allowedHeapGrowth) + ")");

            for (const auto& failure : failures)
                std::cout << "FAILED: " << failure << "\n";
            if (failures.isEmpty())
                std::cout << "passed\n";
            return failures.isEmpty();
        }

        juce::AudioPluginInstance& plugin;
        const States states;
        std::vector<juce::AudioProcessorParameter*> parameters;
        std::mutex stateCalls;

        std::atomic<bool> finished { false }, stuck { false };
        std::atomic<int> threadsRunning { 0 };
        std::atomic<juce::int64> blocksStarted { 0 }, blocksFinished { 0 }, blocksWithNonFinite { 0 }, parameterChanges { 0 };
        std::atomic<int> restores { 0 }, workerRestores { 0 }, messageThreadRestores { 0 }, failedCalls { 0 };
        std::array<size_t, restoresToCheck> heapAfterRestore {};
        std::atomic<size_t> rssAtStart { 0 }, rssAfterWarmUp { 0 }, rssAtEnd { 0 };
    };

    Options parse (const juce::StringArray& args)
    {
        Options options;
        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--seconds" && i + 1 < args.size())
                options.seconds = args[++i].getDoubleValue();
            else if (args[i] == "--bundle" && i + 1 < args.size())
                options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            else
                throw std::runtime_error ("usage: tessaline-soak [--seconds N] [--bundle PATH]");
        }
        return options;
    }
}

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        juce::StringArray args;
        for (int i = 1; i < argc; ++i)
            args.add (argv[i]);
        const auto options = parse (args);

        juce::String error;
        auto plugin = BundleHost::load (options.bundle, sampleRate, blockSize, error);
        if (plugin == nullptr)
            throw std::runtime_error (error.toStdString());

        const juce::TemporaryFile directory;
        directory.getFile().createDirectory();
        auto states = makeStates (BundleHost::getProcessorState (*plugin), directory.getFile());

        const auto passed = Soak (*plugin, std::move (states)).run (options.seconds);
        directory.getFile().deleteRecursively();
        return passed ? 0 : 1;
    }
    catch (const std::exception& failure)
    {
        std::cerr << "tessaline-soak: " << failure.what() << "\n";
        return 2;
    }
}
