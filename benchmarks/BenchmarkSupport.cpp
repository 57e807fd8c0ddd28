/*
 * Drives the plug-in's processor in process. timeBlocks renders 32 untimed blocks and then times
 * one block per iteration. restoreUntilReady prepares a new processor, restores a project into it,
 * and times the work until waitForDerivedAudio sees the engine report its derived audio ready.
 * derivedMemoryPerSlotMemory repeats that restore every iteration and weighs the derived buffers
 * of all 8 by 3 slots against the slots' own audio. projectWithEverySlot builds such a project
 * from one file.
 */
#include "BenchmarkSupport.h"

#include <chrono>

namespace BenchmarkSupport
{
void timeBlocks (benchmark::State& state, TessalineAudioProcessor& processor, const juce::MidiBuffer& midi,
                 const char* baseline, double sampleRate, int blockSize)
{
    constexpr int warmUpBlocks = 32;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer blockMidi;

    for (int b = 0; b < warmUpBlocks; ++b)
    {
        // processBlock takes the MIDI buffer by reference and may change it, so each block starts
        // from a fresh copy of `midi`.
        blockMidi = midi;
        processor.processBlock (buffer, blockMidi);
    }

    for (auto _ : state)
    {
        blockMidi = midi;
        processor.processBlock (buffer, blockMidi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    describe (state, baseline, blockSize / sampleRate);
}

void waitForDerivedAudio (TessalineAudioProcessor& processor, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;
    // Silent blocks with no MIDI are rendered between 1 ms sleeps until the engine says it is
    // ready. There is no time limit.
    while (! processor.engine.isDerivedAudioReady())
    {
        processor.processBlock (buffer, none);
        juce::Thread::sleep (1);
    }
}

std::unique_ptr<TessalineAudioProcessor> restoreUntilReady (benchmark::State& state, const juce::MemoryBlock& project,
                                                            double sampleRate, int blockSize)
{
    auto processor = std::make_unique<TessalineAudioProcessor>();
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    // The clock starts after preparation, so only the restore and the wait are counted.
    // SetIterationTime only counts when the benchmark uses manual time.
    const auto start = std::chrono::steady_clock::now();
    processor->setStateInformation (project.getData(), (int) project.getSize());
    waitForDerivedAudio (*processor, blockSize);
    state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    return processor;
}

void enableAllRows (TessalineAudioProcessor& processor)
{
    auto pattern = processor.parameters.state.getChildWithName ("SequencerState");
    for (int row = 0; row < 4; ++row)
        pattern.setProperty ("rowEnabled" + juce::String (row), true, nullptr);
}

PreparedProcessor::PreparedProcessor (double sampleRate, int blockSize)
    : tenSeconds (writeWav (folder.get(), "noise.wav", noise (2, (int) sampleRate * 10), sampleRate))
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void PreparedProcessor::set (const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    // The value arrives in the parameter's own units and is mapped to the normalised 0 to 1 range
    // before the host is notified.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::MemoryBlock projectWithEverySlot (const juce::File& file, const std::function<void (TessalineAudioProcessor&)>& configure)
{
    TessalineAudioProcessor source;
    for (int v = 0; v < 8; ++v)
        for (int s = 0; s < 3; ++s)
            source.loadVariationFile (v, s, file);
    if (configure)
        configure (source);

    juce::MemoryBlock project;
    source.getStateInformation (project);
    return project;
}

double derivedMemoryPerSlotMemory (
    benchmark::State& state, const juce::MemoryBlock& project, double sampleRate, int blockSize,
    const std::function<const juce::AudioBuffer<float>& (TessalineAudioProcessor&, int variation, int slot)>& derived)
{
    double derivedBytes = 0.0, slotBytes = 0.0;
    for (auto _ : state)
    {
        const auto processor = restoreUntilReady (state, project, sampleRate, blockSize);

        // Both sums are reset every iteration, so the ratio reflects the last restore only, not a
        // total over all of them.
        derivedBytes = slotBytes = 0.0;
        for (int v = 0; v < 8; ++v)
            for (int s = 0; s < 3; ++s)
            {
                derivedBytes += bytesOf (derived (*processor, v, s));
                slotBytes += bytesOf (*processor->samples.slot (v, s).current());
            }
    }
    // Derived copies exactly as large as their slots give 1.0. With no iterations, both sums stay
    // 0, so the result is 0/0.
    return derivedBytes / slotBytes;
}
}
