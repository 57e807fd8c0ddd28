/*
 * Builds the SEQUENCER page around a Sequencer grid and a rewind button. Both are added hidden and
 * follow the page's visibility through visibilityChanged. The editor calls showProject to load the
 * pattern, showPlayingStep with each played step and showRewound after a rewind.
 * lastHighlightedStep remembers the one lit step, so each new step repaints at most two cells.
 */
#include "editor/SequencerPage.h"

#include "model/SequencerState.h"

SequencerPage::SequencerPage (juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state)
{
    // The processor's cursor reads the row switches from the state tree, which the grid writes.
    grid = std::make_unique<Sequencer> (valueTreeState);
    addChildComponent (*grid);

    rewindButton = std::make_unique<RewindButton>();
    addChildComponent (*rewindButton);
}

void SequencerPage::visibilityChanged()
{
    grid->setVisible (isVisible());
    rewindButton->setVisible (isVisible());
}

void SequencerPage::showProject()
{
    grid->showPattern (SequencerState::findOrCreate (valueTreeState.state));
    clearPlayingSteps();
}

void SequencerPage::showPlayingStep (int step)
{
    auto& steps = grid->steps;

    // Nothing is put out when the previous step was -1 or lies outside the grid.
    if (juce::isPositiveAndBelow (lastHighlightedStep, steps.size()))
    {
        steps[lastHighlightedStep]->isPlaying = false;
        steps[lastHighlightedStep]->repaint();
    }
    if (juce::isPositiveAndBelow (step, steps.size()))
    {
        steps[step]->isPlaying = true;
        steps[step]->repaint();
    }
    // An out-of-range step is stored too, so the next call has nothing to put out.
    lastHighlightedStep = step;
}

void SequencerPage::clearPlayingSteps()
{
    // Every step is checked instead of trusting lastHighlightedStep, so any lit step is put out.
    for (auto* step : grid->steps)
        if (step->isPlaying)
        {
            step->isPlaying = false;
            step->repaint();
        }

    lastHighlightedStep = -1;
}

void SequencerPage::showRewound()
{
    clearPlayingSteps();
    // -1 places the grid's cursor before the first step.
    grid->currentStep = -1;
}

void SequencerPage::resized()
{
    grid->setBounds (getLocalBounds());
    rewindButton->setBounds (724, 101, 24, 13);
}

void SequencerPage::paint (juce::Graphics& g)
{
    drawHeading (g, "SEQUENCER", { 52, 99, 104, 17 });
}
