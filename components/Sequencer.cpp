/*
 * Builds the step grid from a "SequencerState" tree and keeps the grid, its row switches and the
 * tree in step. showPattern replaces every step with one per pad child, reads each row's enabled
 * flag from the tree and sets the switches to match without firing them. A click on a switch goes
 * through switchRow to setRowEnabled, which updates the flag, the steps' look, the tree property
 * and then `onRowEnabledChanged`, in that order. resized places steps on an eight-column grid and
 * each switch beside its row.
 */
#include "components/Sequencer.h"

#include "BinaryData.h"
#include "model/SequencerState.h"

namespace
{
    constexpr float rowSpacing = 41.85f;
    constexpr float firstRowY = 157.3f;
    // The switches sit at x 188, left of the first step column at 228.
    constexpr int toggleX = 188, toggleSize = 13;

    // y of row r, in single precision: 157, 199, 241 and 282 once truncated.
    float rowY (int row) { return (float) row * rowSpacing + firstRowY; }
}

Sequencer::Sequencer (juce::AudioProcessorValueTreeState& state)
{
    const auto power = juce::ImageCache::getFromMemory (BinaryData::powerIcon, BinaryData::powerIconSize);
    // Starting at 1 leaves rowToggles[0] null, which is why later code checks each switch for
    // null.
    for (int row = 1; row < SequencerState::numRows; ++row)
    {
        auto toggle = std::make_unique<juce::ImageButton> ("rowToggle" + juce::String (row));
        addAndMakeVisible (*toggle);
        toggle->setClickingTogglesState (true);
        toggle->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        toggle->setImages (true, true, true, power, 1.0f, juce::Colours::transparentBlack, power, 1.0f,
                           juce::Colours::transparentBlack, power, 1.0f, juce::Colours::transparentBlack, 0.0f);
        // With clicking toggling the state, the state has already flipped by the time onClick
        // runs, so switchRow reads the new value.
        toggle->onClick = [this, row] { switchRow (row); };
        rowToggles[(size_t) row] = std::move (toggle);
    }

    showPattern (SequencerState::findOrCreate (state.state));
    setSize (800, 500);
}

void Sequencer::showPattern (juce::ValueTree newSequencerState)
{
    sequencerState = std::move (newSequencerState);
    // OwnedArray deletes the old steps here, and each removes its listener from its old pad as it
    // goes.
    steps.clear();

    for (int row = 0; row < SequencerState::numRows; ++row)
        rowEnabledFlags[(size_t) row] = SequencerState::isRowEnabled (sequencerState, row);

    // getChild gives an invalid tree past the last child, so a tree with fewer children yields
    // fewer steps, filling only the first cells.
    for (int i = 0; i < SequencerState::numSteps; ++i)
        if (const auto pad = sequencerState.getChild (i); pad.isValid())
            addAndMakeVisible (steps.add (new SequencerStep (pad)));

    for (int row = 0; row < SequencerState::numRows; ++row)
    {
        // Row 0 has no switch but still gets its steps dimmed or enabled from the tree.
        showRowEnabled (row);
        if (auto* toggle = rowToggles[(size_t) row].get())
        {
            // dontSendNotification keeps onClick from firing, so restoring a pattern neither
            // writes the tree back nor calls `onRowEnabledChanged`.
            toggle->setToggleState (rowEnabledFlags[(size_t) row], juce::dontSendNotification);
            toggle->setAlpha (rowEnabledFlags[(size_t) row] ? 1.0f : 0.5f);
        }
    }

    resized();
}

void Sequencer::showRowEnabled (int row)
{
    const auto enabled = rowEnabledFlags[(size_t) row];
    // Row r covers step indices r·stepsPerRow up to (r+1)·stepsPerRow − 1; the steps.size() bound
    // covers a tree with fewer pads.
    for (int i = row * SequencerState::stepsPerRow; i < (row + 1) * SequencerState::stepsPerRow && i < steps.size(); ++i)
    {
        steps[i]->setEnabled (enabled);
        steps[i]->setAlpha (enabled ? 1.0f : 0.5f);
    }
}

void Sequencer::switchRow (int row)
{
    auto& toggle = *rowToggles[(size_t) row];
    const auto enabled = toggle.getToggleState();
    toggle.setAlpha (enabled ? 1.0f : 0.5f);
    setRowEnabled (row, enabled);
}

void Sequencer::setRowEnabled (int row, bool enabled)
{
    rowEnabledFlags[(size_t) row] = enabled;
    showRowEnabled (row);

    // No undo manager, so the change is not undoable.
    sequencerState.setProperty (SequencerState::rowEnabledKey (row), enabled, nullptr);

    if (onRowEnabledChanged)
        onRowEnabledChanged (row, enabled);
}

void Sequencer::resized()
{
    for (int i = 0; i < steps.size(); ++i)
        steps[i]->setBounds (columnX[(size_t) (i % 8)], (int) rowY (i / 8), stepSize, stepSize);

    for (int row = 1; row < SequencerState::numRows; ++row)
        if (rowToggles[(size_t) row] != nullptr)
            rowToggles[(size_t) row]->setBounds (toggleX, (int) (rowY (row) + 10.0f), toggleSize, toggleSize);
}
