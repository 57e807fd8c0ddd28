// What the plug-in wrappers of "Tessaline" create: the stereo instrument.

#include "processor/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessalineAudioProcessor (TessalineAudioProcessor::Outputs::stereo);
}
