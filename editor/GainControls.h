#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The gain sliders and their captions (IN, MIX and OUT under both pages, VELOCITY on the
// dashboard): a thin horizontal slider on a parameter, with a label that rests on its caption,
// reads the value while the slider moves and takes a typed value.
namespace GainControls
{
    // The text a gain label shows for a value: "0 dB" near 0, "-6.00 dB", "50.00 %" (the mix and
    // the velocity sensitivity).
    juce::String valueText (const juce::String& parameterID, double value);

    // Styles the slider and its label, attaches the slider to the parameter and connects the
    // label to both; the caller adds them to its component and keeps the attachment.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attach (juce::Slider& slider, juce::Label& label,
                                                                                  juce::AudioProcessorValueTreeState& state,
                                                                                  const juce::String& parameterID,
                                                                                  const juce::String& caption,
                                                                                  juce::LookAndFeel& sliderLook);
}
