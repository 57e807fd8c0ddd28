/*
 * Builds one sound's effect panel: five effects, each with an attribute knob and a mix knob placed
 * from fixed coordinate tables, plus an echo-sync toggle that swaps the echo time knob for a note
 * knob in the same spot. Each knob is bound to its parameter by a slider attachment and gets an
 * editable label whose text comes from readOut through ValueLabel. The panel owns the
 * look-and-feel objects and detaches every user of them in its destructor.
 */
#include "components/EffectChain.h"

#include "components/ValueLabel.h"
#include "look/Fonts.h"
#include "model/Parameters.h"

namespace
{
    // Indexed by knob number, with each effect's attribute caption followed by its mix caption.
    constexpr std::array<const char*, EffectChain::numKnobs> captions { "RANGE", "MIX", "TIME", "MIX", "SIZE", "MIX", "DEPTH", "MIX", "COLOR", "MIX" };
    constexpr std::array<int, EffectChain::numKnobs> knobX { 61, 112, 208, 260, 356, 407, 503, 554, 650, 701 };
    // These titles follow the order of Parameters::Effect, because parameterIdOf casts knob / 2 to
    // that enum.
    constexpr std::array<const char*, 5> titles { "PITCH", "ECHO", "SPACE", "CHORUS", "WARMTH" };
    constexpr std::array<int, 5> titleX { 73, 220, 367, 515, 662 };
    // One separator sits between each pair of neighbouring effect groups, four in all.
    constexpr std::array<float, 4> separatorX { 178.2f, 325.4125f, 472.6125f, 619.8125f };

    constexpr int knobSize = 38, knobY = 40;
    // Knob 2 is the attribute of effect 1, the echo.
    constexpr int echoTimeKnob = 2;
    const juce::Rectangle<int> echoSyncBounds { 287, 19, 34, 12 };

    juce::String parameterIdOf (int sound, int knob)
    {
        // For example, knob 3 gives effect 1 and, being odd, its mix ID, while knob 4 gives effect
        // 2's attribute ID.
        const auto effect = static_cast<Parameters::Effect> (knob / 2);
        return knob % 2 == 0 ? Parameters::effectAttributeId (sound, effect) : Parameters::effectMixId (sound, effect);
    }
}

EffectChain::EffectChain (juce::AudioProcessorValueTreeState& state, int sound)
    : parameters (state), soundIndex (sound), knobLookAndFeel (std::make_unique<OutlineKnobLookAndFeel>()),
      switchLookAndFeel (std::make_unique<ChainSelectorLookAndFeel>())
{
    // The panel itself draws only separators: clicks on its empty parts reach what lies beneath,
    // such as the bottom edge of the chain buttons, which it overlaps.
    setInterceptsMouseClicks (false, true);

    // Transparent fill and outline leave only the white thumb visible.
    knobLookAndFeel->setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
    knobLookAndFeel->setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    knobLookAndFeel->setColour (juce::Slider::thumbColourId, juce::Colours::white);

    for (int i = 0; i < numKnobs; ++i)
        setUpKnob (knobs[(size_t) i], parameterIdOf (soundIndex, i), captions[(size_t) i]);
    setUpKnob (echoNoteKnob, Parameters::echoNoteId (soundIndex), "NOTE");

    echoSyncButton.setLookAndFeel (switchLookAndFeel.get());
    echoSyncButton.setClickingTogglesState (true);
    echoSyncButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    echoSyncButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour::fromString ("FF3a104a"));
    echoSyncButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    echoSyncButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    echoSyncButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    echoSyncButton.setTooltip ("Echo in time with the song");
    // The explicit call below sets the initial visibility, since the attachment may already have
    // set the toggle before anything else does.
    echoSyncButton.onStateChange = [this] { showEchoTimeOrNote(); };
    echoSyncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, Parameters::echoSyncId (soundIndex), echoSyncButton);
    addAndMakeVisible (echoSyncButton);
    showEchoTimeOrNote();

    for (size_t e = 0; e < titleLabels.size(); ++e)
    {
        auto& title = titleLabels[e];
        addAndMakeVisible (title);
        title.setText (titles[e], juce::dontSendNotification);
        title.setJustificationType (juce::Justification::centred);
        title.setColour (juce::Label::textColourId, juce::Colours::white);
        title.setFont (juce::Font (14.0f).withExtraKerningFactor (0.1f));
    }
}

EffectChain::~EffectChain()
{
    // The look-and-feel objects are destroyed with the panel, so no child may keep a pointer to
    // them afterwards.
    for (auto& knob : knobs)
        knob.slider.setLookAndFeel (nullptr);
    echoNoteKnob.slider.setLookAndFeel (nullptr);
    echoSyncButton.setLookAndFeel (nullptr);
}

void EffectChain::setUpKnob (Knob& knob, const juce::String& parameterID, const juce::String& caption)
{
    addAndMakeVisible (knob.slider);
    knob.slider.setLookAndFeel (knobLookAndFeel.get());
    knob.slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The attachment keeps slider and parameter in step in both directions once the slider's style
    // is set.
    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterID, knob.slider);
    addAndMakeVisible (knob.label);
    makeDynamicLabel (knob.label, caption, parameterID, knob.slider);
}

void EffectChain::showEchoTimeOrNote()
{
    // On means following the song, so the note knob replaces the time knob and its label.
    const auto following = echoSyncButton.getToggleState();
    auto& time = knobs[(size_t) echoTimeKnob];
    time.slider.setVisible (! following);
    time.label.setVisible (! following);
    echoNoteKnob.slider.setVisible (following);
    echoNoteKnob.label.setVisible (following);
}

juce::String EffectChain::readOut (const juce::String& parameterID, float rawValue)
{
    // Matching runs on the lower-cased ID, so case does not matter. For a note, a raw 2.6 rounds
    // to index 3, and values out of range are clamped to the first or last name.
    const auto id = parameterID.toLowerCase();
    if (id.contains ("echo_note"))
        return Parameters::echoNoteNames[(size_t) juce::jlimit (0, Parameters::numEchoNotes - 1, juce::roundToInt (rawValue))];

    const auto isEchoTime = id.contains ("echo_attribute");
    const auto unit = id.contains ("pitch_attribute") ? ""
                    : isEchoTime                      ? " ms"
                    : (id.contains ("_mix") || id.contains ("space_attribute") || id.contains ("chorus_attribute")
                       || id.contains ("warmth_attribute")) ? " %" : "";
    // Echo time shows no decimals followed by " ms". Other values show two decimals, so a mix of
    // 50 reads "50.00 %" and a pitch of -2 reads "-2.00".
    return (isEchoTime ? juce::String ((double) rawValue, 0) : juce::String (rawValue, 2)) + unit;
}

void EffectChain::makeDynamicLabel (juce::Label& label, const juce::String& caption, const juce::String& parameterID, juce::Slider& slider)
{
    label.setEditable (true, false, false);
    label.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    label.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    label.setJustificationType (juce::Justification::centred);
    // JUCE 7 has no portable typeface metrics; the embedded face's own metrics stand in for them.
    label.setFont (Fonts::regular (15.0f, 0.1f));

    const auto value = [this, parameterID]
    {
        // An unknown ID reads as 0 instead of dereferencing null.
        const auto* raw = parameters.getRawParameterValue (parameterID);
        return raw != nullptr ? raw->load() : 0.0f;
    };
    // The second text function gives the bare value with two decimals and no unit.
    ValueLabel::connect (label, slider, caption, parameters.getParameter (parameterID),
                         [parameterID, value] { return readOut (parameterID, value()); },
                         [value] { return juce::String (value(), 2); });
}

void EffectChain::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff8a8a8a));
    // Bars are 78.55 tall, centred 35 px above the middle. With a height of 200, y is 25.725.
    const auto y = (float) getHeight() * 0.5f - 39.275f - 35.0f;
    for (const auto x : separatorX)
        g.fillRect (juce::Rectangle<float> (x, y, 2.0f, 78.55f));
}

void EffectChain::resized()
{
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        knob.slider.setBounds (knobX[i], knobY, knobSize, knobSize);
        // Labels are 53 wide and centred under the 38-px knob. Knob x 61 gives roundToInt (53.55)
        // = 54, and y gives roundToInt (82.25) = 82.
        const auto x = juce::roundToInt ((float) knobX[i] + ((float) knobSize - 52.9f) * 0.5f);
        const auto y = juce::roundToInt ((float) knobY + (float) knobSize + 4.25f);
        knob.label.setBounds (x, y, 53, 12);
    }

    for (size_t e = 0; e < titleLabels.size(); ++e)
        titleLabels[e].setBounds (titleX[e], 16, 65, 16);

    // This copies the time knob's bounds, so it must run after the loop above has placed them.
    echoNoteKnob.slider.setBounds (knobs[(size_t) echoTimeKnob].slider.getBounds());
    echoNoteKnob.label.setBounds (knobs[(size_t) echoTimeKnob].label.getBounds());
    echoSyncButton.setBounds (echoSyncBounds);
}
