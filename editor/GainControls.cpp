/*
 * Sets up a slider with its label for one gain-like parameter and formats the value the label
 * reads out.
 */
#include "editor/GainControls.h"

#include "components/ValueLabel.h"
#include "look/Fonts.h"
#include "model/Parameters.h"

juce::String GainControls::valueText (const juce::String& parameterID, double value)
{
    // Mix and velocity read in percent with two decimals; every other parameter reads in decibels.
    if (parameterID == Parameters::mix || parameterID == Parameters::velocity)
        return juce::String (value, 2) + " %";

    // Values that two decimals would round to zero read as "0 dB"; for example 0.004 reads "0 dB"
    // and 3.5 reads "3.50 dB".
    return value > -0.005 && value < 0.005 ? juce::String ("0 dB") : juce::String (value, 2) + " dB";
}

std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> GainControls::attach (juce::Slider& slider, juce::Label& label,
                                                                                            juce::AudioProcessorValueTreeState& state,
                                                                                            const juce::String& parameterID,
                                                                                            const juce::String& caption,
                                                                                            juce::LookAndFeel& sliderLook)
{
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 40, 80);
    // The slider keeps a pointer to this look-and-feel, so the caller must keep it alive or reset
    // the slider's look-and-feel before destroying it.
    slider.setLookAndFeel (&sliderLook);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    slider.setColour (juce::Slider::trackColourId, juce::Colours::white);
    slider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The returned attachment links slider and parameter only as long as the caller keeps it.
    auto attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, slider);

    label.setFont (Fonts::regular (17.0f, 0.1f));
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (true, false, false);

    const auto* value = state.getRawParameterValue (parameterID);
    // getRawParameterValue gives null for an unknown ID, and the read-out dereferences this
    // pointer.
    jassert (value != nullptr);
    // The read-out reads the parameter's live value each time it is called, rather than a copy
    // taken here.
    const auto readOut = [value, parameterID] { return valueText (parameterID, value->load()); };
    ValueLabel::connect (label, slider, caption, state.getParameter (parameterID), readOut, readOut);
    return attachment;
}
