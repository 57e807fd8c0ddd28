#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

// Loading a VST3 bundle through JUCE's VST3 hosting, the way a DAW does.
namespace BundleHost
{
    // The installed bundle, ~/.vst3/Tessaline.vst3.
    juce::File installedBundle();

    // Creates an instance of the bundle's plug-in, prepared for stereo output at the given rate and
    // block size, and for offline processing (VST3's kOffline, as a DAW's export declares it) when
    // `offline` is set. On failure returns null and describes the problem in `error`.
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error, bool offline = false);

    // The plug-in's own saved-state blob (what its getStateInformation writes and its
    // setStateInformation reads), exchanged with the plug-in's VST3 component directly, as a host
    // stores it in a project: nothing is copied on the way but what the plug-in's VST3 wrapper
    // copies itself. Returns false when the plug-in has no VST3 component or refuses the state.
    juce::MemoryBlock getProcessorState (juce::AudioPluginInstance& plugin);
    bool setProcessorState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& processorState);

    // The hosted parameter that the plug-in publishes under a string ID, or null.
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id);

    // Renders `numSamples` samples, block by block, with each MIDI event of `midi` in its block.
    juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::MidiBuffer& midi,
                                     int numSamples, int blockSize);

    // Has a real-time instance finish what it is still making for its state (conversions, copies)
    // however busy the machine: one block of silence rendered offline, where the plug-in waits
    // for that work, then back to real time.
    void finishPreparing (juce::AudioPluginInstance& plugin, int blockSize);
}
