/*
 * Builds and reads the step-pattern tree. The default pattern cycles variations 1 to 8 along each
 * row of eight pads. Row switches are numbered properties, and both a missing switch and a missing
 * tree fall back to the defaults.
 */
#include "model/SequencerState.h"

namespace SequencerState
{
juce::Identifier rowEnabledKey (int row)
{
    return "rowEnabled" + juce::String (row);
}

bool isRowEnabled (const juce::ValueTree& sequencerState, int row)
{
    return sequencerState.getProperty (rowEnabledKey (row), defaultRowEnabled (row));
}

juce::ValueTree createDefault()
{
    juce::ValueTree tree (type);

    for (int i = 0; i < numSteps; ++i)
        tree.appendChild (juce::ValueTree (pad, { { index, i }, { value, (i % stepsPerRow) + 1 } }), nullptr);

    for (int row = 0; row < numRows; ++row)
        tree.setProperty (rowEnabledKey (row), defaultRowEnabled (row), nullptr);

    return tree;
}

juce::ValueTree findOrCreate (juce::ValueTree& root)
{
    auto existing = root.getChildWithName (type);
    if (existing.isValid())
        return existing;

    auto created = createDefault();
    root.appendChild (created, nullptr);
    return created;
}
}
