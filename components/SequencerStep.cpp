/*
 * Shows one sequencer step: an editable label holding its pad's "value" property, outlined, and
 * filled while the step plays. Typed text is clamped to 1..8 and written to the pad. The step also
 * listens to the pad, so a value written elsewhere shows up here.
 */
#include "components/SequencerStep.h"

#include "model/SequencerState.h"

SequencerStep::SequencerStep (juce::ValueTree pad) : padTree (std::move (pad))
{
    // Added here and removed in the destructor; the pair must stay matched so a deleted step is
    // not called back.
    padTree.addListener (this);

    stepValueLabel.setEditable (true, false, false);
    stepValueLabel.setJustificationType (juce::Justification::centred);
    stepValueLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    stepValueLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentWhite);
    stepValueLabel.setColour (juce::Label::outlineColourId, juce::Colours::white);
    stepValueLabel.setBorderSize (juce::BorderSize<int> (1));
    addAndMakeVisible (stepValueLabel);
    showPadValue();

    // The clamped value is written back into the label as well, because setProperty notifies
    // nobody when the value is unchanged. For example, a pad already at 8 with "12" typed would
    // otherwise keep showing "12".
    stepValueLabel.onTextChange = [this]
    {
        const auto variation = variationFromText (stepValueLabel.getText());
        padTree.setProperty (SequencerState::value, variation, nullptr);
        stepValueLabel.setText (juce::String (variation), juce::dontSendNotification);
    };
}

SequencerStep::~SequencerStep()
{
    padTree.removeListener (this);
}

int SequencerStep::variationFromText (const juce::String& text)
{
    // atoi gives 0 for non-numeric text and stops at the first non-digit, so "3x" reads as 3.
    const auto typed = std::atoi (text.trim().toRawUTF8());
    // Example: 0, negatives and 1 give 1, 9 and above give 8, and 5 stays 5.
    return typed > 8 ? 8 : (typed < 2 ? 1 : typed);
}

void SequencerStep::showPadValue()
{
    // A pad without the property shows 1.
    stepValueLabel.setText (juce::String ((int) padTree.getProperty (SequencerState::value, 1)), juce::dontSendNotification);
}

void SequencerStep::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Shown as written, without limiting: the grid never writes a value outside 1..8 itself.
    if (tree == padTree && property == SequencerState::value)
        showPadValue();
}

void SequencerStep::paint (juce::Graphics& g)
{
    // The fill goes under the outline and is drawn only while isPlaying is set.
    if (isPlaying)
        g.fillAll (juce::Colour::fromString ("ff3a104a"));

    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (getLocalBounds().toFloat(), 2.0f, 1.0f);
}

void SequencerStep::resized()
{
    stepValueLabel.setBounds (getLocalBounds());
}
