#pragma once

#include "processor/PluginProcessor.h"

#include "BenchmarkCommon.h"

// Running the plug-in's processor in process.
namespace BenchmarkSupport
{
    // Times processBlock on stereo blocks of `blockSize` samples, each with `midi` (after a
    // warm-up), and describes the run against `baseline`.
    void timeBlocks (benchmark::State& state, TessalineAudioProcessor& processor, const juce::MidiBuffer& midi,
                     const char* baseline, double sampleRate, int blockSize = 512);

    // Renders silent blocks until every conversion and shifted copy the processor asks for is ready.
    void waitForDerivedAudio (TessalineAudioProcessor& processor, int blockSize);

    // A processor prepared at `sampleRate`, into which `project` was restored, once its derived
    // audio is ready; the time from the restore until then is the iteration's (UseManualTime).
    std::unique_ptr<TessalineAudioProcessor> restoreUntilReady (benchmark::State& state, const juce::MemoryBlock& project,
                                                                double sampleRate, int blockSize);

    // The saved project of a processor whose 24 slots all hold `file`, set up further by `configure`.
    juce::MemoryBlock projectWithEverySlot (const juce::File& file,
                                            const std::function<void (TessalineAudioProcessor&)>& configure = {});

    // Restores `project` until its derived audio is ready, once an iteration, and returns the memory
    // of the audio `derived` gives for each slot against the memory of the slots' own audio.
    double derivedMemoryPerSlotMemory (
        benchmark::State& state, const juce::MemoryBlock& project, double sampleRate, int blockSize,
        const std::function<const juce::AudioBuffer<float>& (TessalineAudioProcessor&, int variation, int slot)>& derived);

    // The memory a buffer's samples take, in bytes.
    inline double bytesOf (const juce::AudioBuffer<float>& audio)
    {
        return (double) audio.getNumChannels() * audio.getNumSamples() * sizeof (float);
    }

    // Lets the sequencer walk through all 32 steps.
    void enableAllRows (TessalineAudioProcessor& processor);

    // A processor prepared for stereo blocks, with ten seconds of stereo noise on disk to load.
    struct PreparedProcessor
    {
        PreparedProcessor (double sampleRate, int blockSize);

        // Sets a parameter in its own units, as the host would.
        void set (const juce::String& id, float value);

        const juce::ScopedJuceInitialiser_GUI juce;
        const TemporaryFolder folder;
        const juce::File tenSeconds;
        TessalineAudioProcessor processor;
    };
}
