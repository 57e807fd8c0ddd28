// The projects of the golden saved states in this folder, built step by step as they were when
// the states were written: small projects with every kind of record, text that needs escaping
// and properties of every value type.

#include "GoldenProjects.h"

namespace
{
    // Writes a 32-bit float WAV at 48 kHz where channel c holds 0.9·sin(0.37·(i+1)·(c+1)). Each
    // channel differs, and every run gives the same bytes: for i = 0 and c = 0 the sample is about
    // 0.325.
    juce::File writeWav (const juce::File& folder, const juce::String& name, int numChannels, int numSamples)
    {
        // At least one frame, so a zero-length request still has a buffer to write from; writing
        // zero samples gives a header with no audio.
        juce::AudioBuffer<float> audio (numChannels, juce::jmax (1, numSamples));
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                audio.setSample (c, i, std::sin (0.37f * (float) (i + 1) * (float) (c + 1)) * 0.9f);

        const auto file = folder.getChildFile (name);
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        // Once created, the writer owns the stream and deletes it, so the pointer is released
        // right after; the file is complete only when the writer is destroyed as the function
        // returns.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, (unsigned int) numChannels, 32, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
        return file;
    }

    juce::MemoryBlock saveState (TessalineAudioProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    // Takes a value in the parameter's own units and passes it on in the 0 to 1 range, through the
    // path a host change takes.
    void set (TessalineAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

namespace GoldenProjects
{
juce::File folder()
{
    return juce::File (TESSALINE_GOLDEN_STATES);
}

std::map<juce::String, juce::MemoryBlock> save()
{
    std::map<juce::String, juce::MemoryBlock> states;

    // A path with an ampersand, angle brackets, both quotes and accented letters, so saved file
    // names need escaping; it is emptied first so nothing from an earlier run stays.
    const juce::File samples (juce::String::fromUTF8 ("/tmp/tessaline-golden/Drums & <Loops> \"x\" 'y' \xc3\xa9t\xc3\xa9"));
    samples.deleteRecursively();
    samples.createDirectory();

    {
        // Saved from its own instance, which is destroyed before the kit is built.
        TessalineAudioProcessor processor;
        processor.prepareToPlay (48000.0, 64);
        states["fresh"] = saveState (processor);
    }

    TessalineAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    set (processor, "mix", 80.0f);
    set (processor, "variation_2_slot_3_volume", -4.5f);
    set (processor, "sound_3_echo_attribute", 0.123456f);
    processor.loadMainSampleFile (writeWav (samples, "main.wav", 2, 7));
    processor.loadVariationFile (0, 0, writeWav (samples, "mono.wav", 1, 5));
    processor.loadVariationFile (1, 2, writeWav (samples, "stereo.wav", 2, 4));
    processor.loadVariationFile (3, 1, writeWav (samples, "six.wav", 6, 3));
    // Zero frames: a slot loaded from an empty file.
    processor.loadVariationFile (7, 2, writeWav (samples, "empty.wav", 2, 0));

    auto& state = processor.parameters.state;
    auto pattern = state.getChildWithName ("SequencerState");
    pattern.setProperty ("rowEnabled2", true, nullptr);
    pattern.getChild (4).setProperty ("value", 7, nullptr);
    pattern.setProperty ("remark", juce::String::fromUTF8 ("tab\tline\nreturn\r&<>\"' \xc3\xa9 \xf0\x9f\x98\x80 `^"), nullptr);
    state.setProperty ("uiPageNum", 1, nullptr);
    // One property of each remaining value type: a double, a bool, a 64-bit integer past the
    // 32-bit range (2^40) and binary data.
    state.setProperty ("someRate", 44100.0, nullptr);
    state.setProperty ("someFlag", true, nullptr);
    state.setProperty ("someLarge", (juce::int64) 1 << 40, nullptr);
    state.setProperty ("someBlob", juce::var (juce::MemoryBlock ("\x01\x02\xff", 3)), nullptr);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90), 3);
    midi.addEvent (juce::MidiMessage::noteOn (1, 41, (juce::uint8) 90), 9);
    // Plays one block with two notes, so the state is saved after the instance has played.
    processor.processBlock (buffer, midi);
    const auto kit = states["kit"] = saveState (processor);

    // Reopened with the files gone, then changed: the main sample's text now sits in the tree
    // before the records added afterwards.
    samples.getChildFile ("stereo.wav").deleteFile();
    // With these files gone, the reopened project must restore their slots from the audio stored
    // in the state.
    samples.getChildFile ("six.wav").deleteFile();
    TessalineAudioProcessor reopened;
    reopened.prepareToPlay (48000.0, 64);
    reopened.setStateInformation (kit.getData(), (int) kit.getSize());
    reopened.loadMainSampleFile (writeWav (samples, "main2.wav", 1, 6));
    reopened.loadVariationFile (5, 0, writeWav (samples, "late.wav", 1, 2));
    reopened.clearVariationFile (0, 0);
    states["reopened"] = saveState (reopened);

    // Removes /tmp/tessaline-golden with every sample written during the build.
    samples.getParentDirectory().deleteRecursively();
    return states;
}
}
