/*
 * Builds and runs the dashboard page: the constructor creates every control once, wires its
 * callbacks to the processor or to parameters in the value tree state, and resized places them at
 * fixed coordinates. Each load, kit drop and variation menu choice goes to the processor and is
 * followed by showSampleStatus, which reads the processor's sample status back into the slots, the
 * main sample button and the one-line status message. The page remembers what it last drew (lit
 * variation, own outputs, effects switch, main sample entry), so that followHost and
 * showSampleStatus repaint only what changed. Every control's visibility follows the page's own
 * through showControls.
 */
#include "editor/DashboardPage.h"

#include "BinaryData.h"
#include "editor/GainControls.h"
#include "look/Fonts.h"
#include "model/KitFiles.h"

#include <iostream>

namespace
{
    // Fill of the box of the variation that is playing, and of the selected chain selector button.
    const auto accentPurple = juce::Colour::fromString ("FF3a104a");
    // Colour of the EFFECTS heading while the effects switch is off.
    const auto mutedGrey = juce::Colour::fromString ("FF8a8a8a");

    // A named area because paint draws the heading here and followHost repaints just this area
    // when the switch moves.
    const juce::Rectangle<int> effectsHeading { 71, 300, 120, 17 };
    const juce::Rectangle<int> statusMessageArea { 260, 262, 487, 18 };

    // Gives a button the same image for its normal, hover and pressed looks, rescaled with the
    // button and keeping its proportions, with no tint overlay, and a pointing-hand cursor.
    void setIcon (juce::ImageButton& button, const void* data, int size)
    {
        const auto icon = juce::ImageCache::getFromMemory (data, size);
        button.setImages (false, true, true, icon, 1.0f, juce::Colours::transparentBlack, icon, 1.0f,
                          juce::Colours::transparentBlack, icon, 1.0f, juce::Colours::transparentBlack);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
}

DashboardPage::DashboardPage (TessalineAudioProcessor& processor, juce::AudioProcessorValueTreeState& state)
    : audioProcessor (processor),
      valueTreeState (state),
      effectsOnValue (state.getRawParameterValue (Parameters::effectsOn)),
      ownOutputFont (Fonts::regular (11.0f, 0.1f))
{
    // getRawParameterValue gives null for an unknown ID, and effectsOn dereferences this pointer
    // without checking.
    jassert (effectsOnValue != nullptr);

    effectsOnButton = std::make_unique<juce::ImageButton> ("effectsOnButton");
    effectsOnButton->setClickingTogglesState (true);
    setIcon (*effectsOnButton, BinaryData::powerIcon, BinaryData::powerIconSize);
    // Dims the switch to half opacity when off, then enables or disables the chains, chain
    // selectors and reset to match.
    effectsOnButton->onClick = [this]
    {
        effectsOnButton->setAlpha (effectsOnButton->getToggleState() ? 1.0f : 0.5f);
        updateEffectsUIState();
    };
    // Sets the switch's look from the parameter before the attachment exists, without firing
    // onClick.
    effectsOnButton->setToggleState (effectsOn(), juce::dontSendNotification);
    effectsOnButton->setAlpha (effectsOn() ? 1.0f : 0.5f);
    effectsOnAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState, Parameters::effectsOn, *effectsOnButton);
    addAndMakeVisible (*effectsOnButton);

    resetButton = std::make_unique<juce::ImageButton> ("resetButton");
    setIcon (*resetButton, BinaryData::resetIcon, BinaryData::resetIconSize);
    // Sets every effect parameter of every chain back to its default; see
    // resetAllEffectChainsToDefaults.
    resetButton->onClick = [this] { resetAllEffectChainsToDefaults(); };
    addAndMakeVisible (*resetButton);

    mainSampleButton = std::make_unique<AudioFileButton>();
    addAndMakeVisible (*mainSampleButton);
    // After asking the processor for the file, the status is read back at once so that the button
    // can show loading or an error.
    mainSampleButton->onFileLoaded = [this] (const juce::File& file)
    {
        audioProcessor.requestMainSampleFile (file);
        showSampleStatus();
    };

    // One burger button and one number label per variation; the lambda captures v by value, so
    // each menu opens for its own variation.
    for (int v = 0; v < Parameters::numVariations; ++v)
    {
        auto& burger = burgerButtons[(size_t) v];
        burger = std::make_unique<BurgerButton>();
        burger->onOpenMenu = [this, v] { showVariationMenu (v); };
        addAndMakeVisible (*burger);

        auto& label = variationLabels[(size_t) v];
        // Numbers shown to the user are one-based: variation 0 is labelled "1".
        label.setText (juce::String (v + 1), juce::dontSendNotification);
        label.setFont (labelFont);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (label);
    }

    for (int v = 0; v < Parameters::numVariations; ++v)
    {
        const auto origin = variationOrigins[(size_t) v];
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
        {
            auto& slot = slotButtons[(size_t) v][(size_t) s];
            // Three slots per variation, each tied to its own volume parameter; resized later sets
            // the bounds the slots are laid out at.
            slot = std::make_unique<VariationFileButton> (juce::Rectangle<int> (origin.x + 9 + 34 * s, origin.y + 28, 60, 96),
                                                          BinaryData::loadIconGrey, BinaryData::loadIconGreySize,
                                                          BinaryData::loadIconWhite, BinaryData::loadIconWhiteSize,
                                                          valueTreeState, Parameters::slotVolumeId (v, s));
            slot->onFileLoaded = [this, v, s] (const juce::File& file)
            {
                audioProcessor.requestVariationFile (v, s, file);
                showSampleStatus();
            };
            // Each slot starts empty until showProject or showSampleStatus reads the processor's
            // status.
            slot->showEmpty();
            addAndMakeVisible (*slot);
        }
    }

    statusMessage.setFont (Fonts::regular (13.0f, 0.05f));
    // Added hidden: it becomes visible only while there is a message to show.
    statusMessage.setColour (juce::Label::textColourId, juce::Colour (0xffff9a9a));
    statusMessage.setJustificationType (juce::Justification::centredLeft);
    // Clicks pass through the message to whatever lies under it.
    statusMessage.setInterceptsMouseClicks (false, false);
    addChildComponent (statusMessage);

    setupChainSelectorButtons();

    for (int i = 0; i < Parameters::numSounds; ++i)
    {
        // One chain per sound; all share the same bounds, and showChainSelection makes only the
        // selected one visible.
        effectChains[(size_t) i] = std::make_unique<EffectChain> (valueTreeState, i);
        addAndMakeVisible (*effectChains[(size_t) i]);
    }

    rewindButton = std::make_unique<RewindButton>();
    addAndMakeVisible (*rewindButton);

    velocityAttachment = GainControls::attach (velocitySlider, velocityLabel, valueTreeState, Parameters::velocity, "VELOCITY",
                                               velocitySliderLookAndFeel);
    velocityLabel.setFont (Fonts::regular (13.0f, 0.1f));
    velocityLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (velocitySlider);
    addAndMakeVisible (velocityLabel);

    // The attachment ties the toggle to the resampling parameter; lit means the linear path.
    vintageButton.setClickingTogglesState (true);
    vintageButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    vintageButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::white.withAlpha (0.25f));
    vintageButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.5f));
    vintageButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    vintageButton.setTooltip ("Lit: samples played at another speed keep the grit of linear interpolation (Vintage); "
                              "dark: they are band-limited (Clean)");
    vintageAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState, Parameters::resampling, vintageButton);
    addAndMakeVisible (vintageButton);

    // Brings every control's visibility in line with the page's, since the page may already be
    // hidden.
    showControls();
}

DashboardPage::~DashboardPage()
{
    // A variation menu still open must not outlive the look-and-feel and page it uses.
    juce::PopupMenu::dismissAllActiveMenus();

    // The look-and-feel members are declared after these controls, so they are destroyed first;
    // the controls must drop their pointers to them before that.
    velocitySlider.setLookAndFeel (nullptr);
    for (auto& button : chainButtons)
        button.setLookAndFeel (nullptr);
}

//==============================================================================
void DashboardPage::setupChainSelectorButtons()
{
    // Chain selector buttons are plain push buttons; the selection lives in selectedChain, and the
    // selected one is marked by its fill colour.
    for (int i = 0; i < Parameters::numSounds; ++i)
    {
        auto& button = chainButtons[(size_t) i];
        button.setLookAndFeel (&chainSelectorLookAndFeel);
        addAndMakeVisible (button);
        button.setButtonText (juce::String (i + 1));
        button.setClickingTogglesState (false);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button.onClick = [this, i]
        {
            // Switches which chain is shown and recolours the selector buttons; no parameter
            // changes.
            selectedChain = i;
            showChainSelection();
            repaint();
        };
    }
}

void DashboardPage::visibilityChanged()
{
    showControls();
}

void DashboardPage::showControls()
{
    // Hiding the page hides each control too, so each child reports for itself whether it can be
    // seen.
    const auto shown = isVisible();

    for (auto* control : { static_cast<juce::Component*> (mainSampleButton.get()), static_cast<juce::Component*> (effectsOnButton.get()),
                           static_cast<juce::Component*> (resetButton.get()), static_cast<juce::Component*> (rewindButton.get()),
                           static_cast<juce::Component*> (&velocitySlider), static_cast<juce::Component*> (&velocityLabel),
                           static_cast<juce::Component*> (&vintageButton) })
        control->setVisible (shown);
    for (auto& burger : burgerButtons)
        burger->setVisible (shown);
    for (auto& label : variationLabels)
        label.setVisible (shown);
    for (auto& button : chainButtons)
        button.setVisible (shown);
    // Slots follow their own rule of which may be shown, so they go through applySlotVisibility
    // rather than the list above.
    for (int v = 0; v < Parameters::numVariations; ++v)
        applySlotVisibility (v);
    showChainSelection();
    // An empty status message stays hidden even on a visible page.
    statusMessage.setVisible (shown && statusMessage.getText().isNotEmpty());
}

void DashboardPage::applySlotVisibility (int variation)
{
    // A slot that is loading counts as taken, so the next one can be filled meanwhile.
    auto& slots = slotButtons[(size_t) variation];
    const auto shown = isVisible();
    // The first slot is always offered; slot 1 appears only once slot 0 is taken, and slot 2 only
    // once both are, so a variation fills from left to right.
    slots[0]->setVisible (shown);
    slots[1]->setVisible (shown && slots[0]->isTaken());
    slots[2]->setVisible (shown && slots[0]->isTaken() && slots[1]->isTaken());
}

void DashboardPage::showChainSelection()
{
    for (size_t i = 0; i < chainButtons.size(); ++i)
    {
        const auto selected = (int) i == selectedChain;
        // Only the selected chain is shown, and only while the page itself is visible.
        effectChains[i]->setVisible (selected && isVisible());
        chainButtons[i].setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        chainButtons[i].setColour (juce::TextButton::buttonColourId, selected ? accentPurple : juce::Colours::transparentBlack);
    }
}

bool DashboardPage::effectsOn() const
{
    // Reads the parameter's live value rather than the button, so that host automation is seen
    // too.
    return Parameters::isSwitchOn (effectsOnValue->load());
}

void DashboardPage::updateEffectsUIState()
{
    const auto on = effectsOn();
    const auto alpha = on ? 1.0f : 0.5f;
    const auto pointer = on ? juce::MouseCursor (juce::MouseCursor::PointingHandCursor) : juce::MouseCursor();

    // With effects off, the chains, the chain selectors and the reset are disabled and drawn at
    // half opacity; the switch itself is left out so it can be turned back on.
    for (auto& chain : effectChains)
    {
        chain->setEnabled (on);
        chain->setAlpha (alpha);
    }

    const auto showState = [on, alpha, pointer] (juce::Button& button)
    {
        button.setEnabled (on);
        button.setAlpha (alpha);
        button.setMouseCursor (pointer);
    };
    for (auto& button : chainButtons)
        showState (button);
    showState (*resetButton);
}

void DashboardPage::resetAllEffectChainsToDefaults()
{
    // Walks every sound and every effect; an ID with no parameter in the state is skipped.
    // setValueNotifyingHost lets the host see each reset.
    for (int n = 0; n < Parameters::numSounds; ++n)
        for (int e = 0; e < Parameters::numEffects; ++e)
        {
            const auto module = static_cast<Parameters::Effect> (e);
            for (const auto& id : { Parameters::effectAttributeId (n, module), Parameters::effectMixId (n, module) })
                if (auto* parameter = valueTreeState.getParameter (id))
                    parameter->setValueNotifyingHost (parameter->getDefaultValue());
        }
}

//==============================================================================
void DashboardPage::showProject()
{
    // Nothing is lit as playing when a project is shown afresh.
    clearPlayingVariations();

    showOwnOutputs();
    shownEffectsOn = effectsOn();
    effectsOnButton->setAlpha (shownEffectsOn ? 1.0f : 0.5f);
    updateEffectsUIState();

    // The main sample's picture is drawn again even when its status reads the same.
    shownMainSample.reset();
    showSampleStatus();
}

void DashboardPage::showSampleStatus()
{
    // Status messages are gathered in this order: kit report first, then the main sample's, then
    // each slot's by variation and slot.
    const auto& status = audioProcessor.sampleStatus;
    juce::StringArray problems;

    for (int v = 0; v < Parameters::numVariations; ++v)
    {
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
        {
            const auto entry = status.get (v, s);
            auto& button = *slotButtons[(size_t) v][(size_t) s];

            if (entry.state == SampleStatus::State::loaded)
                button.showLoaded();
            else if (entry.state == SampleStatus::State::loading)
                button.showLoading();
            else
                button.showEmpty();

            // For example three problems show as the first message followed by " (and 2 more)".
            if (entry.message.isNotEmpty())
                problems.add (entry.message);
        }
        // Slot visibility depends on which slots are taken, so it is reapplied after each
        // variation's slots are updated.
        applySlotVisibility (v);
    }

    const auto main = status.get (SampleStatus::mainSample, 0);
    if (main.message.isNotEmpty())
        problems.insert (0, main.message);
    if (const auto kit = status.getKitReport(); kit.isNotEmpty())
        problems.insert (0, kit);

    // The main sample is redrawn only when its status entry differs from the one last drawn; an
    // empty shownMainSample always differs.
    if (main != shownMainSample)
    {
        const auto& state = valueTreeState.state;
        const auto data = audioProcessor.getMainSampleData();
        mainSampleButton->showLoading (main.state == SampleStatus::State::loading);

        // The waveform is loaded only when the processor reports the sample as loaded and has its
        // data; its channel and sample counts come from the value tree.
        if (main.state == SampleStatus::State::loaded && ! data.isEmpty())
        {
            mainSampleButton->loadFromBinary (data, state[SlotRecords::mainSampleNumCh], state[SlotRecords::mainSampleNumSamples]);
            // The console line is written only on the step from loading to loaded without a
            // message.
            if (shownMainSample.has_value() && shownMainSample->state == SampleStatus::State::loading && main.message.isEmpty())
                std::cout << "File loaded successfully: " << main.file.getFullPathName() << std::endl;
        }
        shownMainSample = main;
    }

    const auto message = problems.isEmpty() ? juce::String()
                                            : problems[0] + (problems.size() > 1 ? " (and " + juce::String (problems.size() - 1) + " more)" : juce::String());
    statusMessage.setText (message, juce::dontSendNotification);
    statusMessage.setVisible (isVisible() && message.isNotEmpty());
}

void DashboardPage::followHost()
{
    showOwnOutputs();

    // The heading's colour follows the switch, also when the host moves it.
    if (const auto on = effectsOn(); on != shownEffectsOn)
    {
        shownEffectsOn = on;
        repaint (effectsHeading);
    }
}

void DashboardPage::showOwnOutputs()
{
    for (int v = 0; v < Parameters::numVariations; ++v)
    {
        // Output bus 0 is not looked at: variation v goes with output bus v + 1, and counts as
        // having its own output only while that bus exists and is enabled.
        const auto* bus = audioProcessor.getBus (false, 1 + v);
        const auto own = bus != nullptr && bus->isEnabled();
        // std::exchange stores the new state and returns the old one, so a box is repainted only
        // when its own-output state flips.
        if (std::exchange (shownOwnOutputs[(size_t) v], own) != own)
            repaint (variationBox (v));
    }
}

void DashboardPage::dropKit (const juce::StringArray& files, juce::Point<int> position)
{
    // Position is in page coordinates; a drop outside the variations panel, or files that KitFiles
    // does not take as a kit, is ignored.
    if (! variationsPanel.contains (position) || ! KitFiles::isKit (files))
        return;

    audioProcessor.requestKit (files);
    showSampleStatus();
}

//==============================================================================
void DashboardPage::showVariationMenu (int variation)
{
    juce::PopupMenu menu;
    menu.addItem (copyItem, "Copy", true, false);
    menu.addItem (pasteItem, "Paste", true, false);
    menu.addItem (clearItem, "Clear", true, false);
    // The menu is given popupLF, so the destructor dismisses any menu still open before that
    // look-and-feel goes away.
    menu.setLookAndFeel (&popupLF);

    // Inside the page, so that it goes with the editor's window. The page dismisses it when it
    // closes; the result then goes nowhere.
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (this),
                        [safeThis = juce::Component::SafePointer<DashboardPage> (this), variation] (int result)
                        {
                            // SafePointer turns null when the page is deleted, so a result
                            // arriving afterwards is dropped.
                            if (safeThis != nullptr)
                                safeThis->handleMenuResult (variation, result);
                        });
}

void DashboardPage::handleMenuResult (int variation, int result)
{
    // A dismissed menu gives 0, which matches no item; the status is still read again afterwards.
    if (result == copyItem)
        audioProcessor.copyVariation (variation);
    else if (result == pasteItem)
        audioProcessor.pasteVariation (variation);
    else if (result == clearItem)
        audioProcessor.clearVariation (variation);

    showSampleStatus();
}

//==============================================================================
void DashboardPage::showPlayingVariation (int variation)
{
    // The first call finds -1 here, which is out of range, so nothing is put out.
    if (juce::isPositiveAndBelow (lastPlayingVariation, Parameters::numVariations))
    {
        variationPlaying[(size_t) lastPlayingVariation] = false;
        repaint (variationBox (lastPlayingVariation));
    }
    if (juce::isPositiveAndBelow (variation, Parameters::numVariations))
    {
        variationPlaying[(size_t) variation] = true;
        repaint (variationBox (variation));
    }
    // An out-of-range index is still stored, so the next call puts out nothing.
    lastPlayingVariation = variation;
}

void DashboardPage::clearPlayingVariations()
{
    for (int v = 0; v < Parameters::numVariations; ++v)
        if (std::exchange (variationPlaying[(size_t) v], false))
            repaint (variationBox (v));

    lastPlayingVariation = -1;
}

juce::Rectangle<int> DashboardPage::variationBox (int variation) const
{
    const auto origin = variationOrigins[(size_t) variation];
    // For example variation 4 starts the second row: {260, 192, 114, 63}.
    return { origin.x, origin.y, variationBoxWidth, variationBoxHeight };
}

//==============================================================================
void DashboardPage::resized()
{
    velocitySlider.setBounds (31, 23, 110, 15);
    velocityLabel.setBounds (147, 21, 100, 19);
    vintageButton.setBounds (31, 44, 62, 17);
    statusMessage.setBounds (statusMessageArea);

    for (size_t v = 0; v < variationOrigins.size(); ++v)
    {
        const auto origin = variationOrigins[v];
        variationLabels[v].setBounds (origin.x + 2, origin.y + 4, 18, 15);
        // The burger sits near the box's right edge, 98 pixels in.
        burgerButtons[v]->setBounds (origin.x + 98, origin.y + 8, 10, 10);
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
            slotButtons[v][(size_t) s]->setBounds (origin.x - 7 + 34 * s, origin.y + 8, 60, 48);
    }

    for (int i = 0; i < Parameters::numSounds; ++i)
    {
        // Selector buttons step 41 pixels from x = 237; selector 2 (third) starts at 319.
        chainButtons[(size_t) i].setBounds (237 + 41 * i, 302, 38, 17);
        // Every chain gets the full width below y = 315; only the selected one is visible.
        effectChains[(size_t) i]->setBounds (0, 315, getWidth(), getHeight() - 315);
    }

    effectsOnButton->setBounds (52, 302, 13, 13);
    rewindButton->setBounds (721, 94, 24, 13);
    resetButton->setBounds (731, 301, 13, 13);
}

void DashboardPage::paint (juce::Graphics& g)
{
    drawHeading (g, "MAIN SAMPLE", { 53, 92, 120, 17 });
    drawHeading (g, "VARIATIONS", { 260, 92, 104, 17 });
    // EFFECTS is white while the switch is on and grey while off; followHost repaints this area
    // when the switch changes.
    drawHeading (g, "EFFECTS", effectsHeading, juce::Justification::left, effectsOn() ? juce::Colours::white : mutedGrey);

    for (int v = 0; v < Parameters::numVariations; ++v)
    {
        const auto box = variationBox (v).toFloat();

        // The playing variation's box is filled before its outline is drawn, so the outline stays
        // on top.
        if (variationPlaying[(size_t) v])
        {
            g.setColour (accentPurple);
            g.fillRoundedRectangle (box, 2.0f);
        }

        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (box, 2.0f, 1.0f);

        // A variation the host takes from an output of its own says so beside its number.
        if (shownOwnOutputs[(size_t) v])
        {
            g.setFont (ownOutputFont);
            g.setColour (juce::Colours::white);
            g.drawText ("OWN OUT", box.getX() + 22.0f, box.getY() + 5.0f, 60.0f, 13.0f, juce::Justification::centredLeft);
            // Puts back the page's label face after the smaller own-output face.
            g.setFont (labelFont);
        }
    }
}
