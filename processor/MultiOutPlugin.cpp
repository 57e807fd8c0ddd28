// What the plug-in wrappers of "Tessaline Multi-Out" create: the instrument with an output of each
// variation's own besides the main one.

#include "processor/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessalineAudioProcessor (TessalineAudioProcessor::Outputs::multi);
}
