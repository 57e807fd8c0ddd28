#pragma once

#include "processor/PluginProcessor.h"

// The golden saved states, fixtures written by the plug-in before its state writer was replaced,
// and the projects they were saved from.
namespace GoldenProjects
{
    // The folder of the fixtures, "<name>.state".
    juce::File folder();

    // Builds each project again, with the same samples at the same paths, and saves it: name to
    // state, as the plug-in saves it today.
    std::map<juce::String, juce::MemoryBlock> save();
}
