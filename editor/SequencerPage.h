#pragma once

#include "components/Sequencer.h"
#include "editor/EditorButtons.h"
#include "editor/EditorPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The SEQUENCER page: the step grid, which edits the project's pattern, and a rewind.
class SequencerPage : public EditorPage
{
public:
    explicit SequencerPage (juce::AudioProcessorValueTreeState& state);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The controls are hidden with the page, so that each says itself whether it can be seen.
    void visibilityChanged() override;

    // The project's pattern, read again (on opening and after a restore), with no step lit.
    void showProject();

    // Lights the step that the latest note-on played and puts out the one lit before; an index out
    // of range lights none.
    void showPlayingStep (int step);
    void clearPlayingSteps();
    // After a rewind: no step lit, and the grid's cursor before the first step.
    void showRewound();

    int getLastHighlightedStep() const noexcept { return lastHighlightedStep; }

    // The controls, public so that tests and the gallery can reach them as a user would.
    std::unique_ptr<Sequencer> grid;
    std::unique_ptr<RewindButton> rewindButton;

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    int lastHighlightedStep = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerPage)
};
