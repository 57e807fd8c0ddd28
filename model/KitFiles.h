#pragma once

#include <juce_core/juce_core.h>

// A kit in one drop: the files that a folder, or several files dropped at once, offer to the
// variation slots, which they fill in order (variation 1 slots 1 to 3, then variation 2, ...).
namespace KitFiles
{
    // As many files as there are slots are taken.
    inline constexpr int maxFiles = 24;

    // The dropped files and the files inside the dropped folders (not their folders nor hidden
    // files), in natural order of their paths ("kick 2" before "kick 10").
    juce::Array<juce::File> candidates (const juce::StringArray& paths);

    // Whether a drop is a kit: more than one path, or a folder.
    bool isKit (const juce::StringArray& paths);

    // What a kit drop left out, to show; empty when every file went into a slot.
    // `unreadable` are the names of the files that could not be decoded, `leftOut` how many
    // files were not tried because every slot was taken.
    juce::String report (int loaded, const juce::StringArray& unreadable, int leftOut);
}
