#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Saved states written by hand, as the plug-in stores them, for the tests that load the bundle.
namespace BundleStates
{
    // The saved state of `root` with the mix at 100 % and every step playing variation 1.
    inline juce::MemoryBlock withVariationOneOnEveryStep (juce::XmlElement& root)
    {
        auto* mix = root.createNewChildElement ("PARAM");
        mix->setAttribute ("id", "mix");
        mix->setAttribute ("value", 100);

        auto* pattern = root.createNewChildElement ("SequencerState");
        pattern->setAttribute ("rowEnabled0", 1);
        for (int step = 0; step < 32; ++step)
        {
            auto* pad = pattern->createNewChildElement ("Pad");
            pad->setAttribute ("index", step);
            pad->setAttribute ("value", 1);
        }

        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (root, blob);
        return blob;
    }

    // A saved state in which every step plays variation 1, whose first slot holds a 100-frame
    // stereo burst at 0.5, with the parameters given.
    inline juce::MemoryBlock stateWithBurst (std::initializer_list<std::pair<const char*, int>> settings)
    {
        juce::MemoryOutputStream binary;
        for (int i = 0; i < 2 * 100; ++i)
            binary.writeFloat (0.5f);

        juce::XmlElement root ("Parameters");
        root.setAttribute ("variation0slot0FilePath", "/nonexistent/burst.wav");
        root.setAttribute ("variation0_slot0_binary", juce::Base64::toBase64 (binary.getData(), binary.getDataSize()));
        root.setAttribute ("variation0_slot0_numCh", 2);
        root.setAttribute ("variation0_slot0_numSm", 100);

        for (const auto& [id, value] : settings)
        {
            auto* parameter = root.createNewChildElement ("PARAM");
            parameter->setAttribute ("id", id);
            parameter->setAttribute ("value", value);
        }

        return withVariationOneOnEveryStep (root);
    }

    // The burst, with sound 0's echo fully wet at `echoMs`.
    inline juce::MemoryBlock stateWithEchoingBurst (int echoMs)
    {
        return stateWithBurst ({ { "sound_0_echo_mix", 100 }, { "sound_0_echo_attribute", echoMs } });
    }
}
