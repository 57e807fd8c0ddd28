#include "editor/PluginEditor.h"

#include "BinaryData.h"
#include "components/ValueLabel.h"
#include "look/Fonts.h"
#include "model/SequencerState.h"
#include "processor/KitFiles.h"

#include <iostream>

namespace
{
    const auto accentPurple = juce::Colour::fromString ("FF3a104a");
    const auto mutedGrey = juce::Colour::fromString ("FF8a8a8a");

    constexpr int pageButtonDashboardX = 643, pageButtonSequencerX = 31;
    const juce::Rectangle<int> effectsHeading { 71, 300, 120, 17 };
    const juce::Rectangle<int> statusMessageArea { 260, 262, 487, 18 };

    juce::Image pagePicture (int page)
    {
        return page == TessalineAudioProcessorEditor::sequencerPage
                   ? juce::ImageCache::getFromMemory (BinaryData::sequencerBackground, BinaryData::sequencerBackgroundSize)
                   : juce::ImageCache::getFromMemory (BinaryData::dashboardBackground, BinaryData::dashboardBackgroundSize);
    }

    void setIcon (juce::ImageButton& button, const void* data, int size)
    {
        const auto icon = juce::ImageCache::getFromMemory (data, size);
        button.setImages (false, true, true, icon, 1.0f, juce::Colours::transparentBlack, icon, 1.0f,
                          juce::Colours::transparentBlack, icon, 1.0f, juce::Colours::transparentBlack);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    float rawValue (juce::AudioProcessorValueTreeState& state, const juce::String& id)
    {
        const auto* value = state.getRawParameterValue (id);
        return value != nullptr ? value->load() : 0.0f;
    }
}

TessalineAudioProcessorEditor::TessalineAudioProcessorEditor (TessalineAudioProcessor& owner,
                                                              juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (owner),
      valueTreeState (state),
      audioProcessor (owner),
      labelFont (Fonts::label()),
      ownOutputFont (Fonts::regular (11.0f, 0.1f))
{
    setOpaque (true);
    initializeControls();
    setSize (800, 500);

    audioProcessor.sampleStatus.addChangeListener (this);

    // What played before the editor opened is not shown.
    audioProcessor.takeTriggers ([] (const TriggerMessage&) {});
    startTimer (pollIntervalMs);
}

TessalineAudioProcessorEditor::~TessalineAudioProcessorEditor()
{
    // A variation menu still open must not outlive the look-and-feel and editor it uses.
    juce::PopupMenu::dismissAllActiveMenus();
    stopTimer();
    audioProcessor.sampleStatus.removeChangeListener (this);

    for (auto* component : { static_cast<juce::Component*> (&inputSlider), static_cast<juce::Component*> (&inputLabel),
                             static_cast<juce::Component*> (&mixSlider), static_cast<juce::Component*> (&mixLabel),
                             static_cast<juce::Component*> (&outputSlider), static_cast<juce::Component*> (&outputLabel),
                             static_cast<juce::Component*> (&velocitySlider), static_cast<juce::Component*> (&velocityLabel) })
        component->setLookAndFeel (nullptr);
    for (auto& button : chainButtons)
        button.setLookAndFeel (nullptr);
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
}

//==============================================================================
void TessalineAudioProcessorEditor::initializeControls()
{
    if (controlsInitialized)
        return;

    effectsOnButton = std::make_unique<juce::ImageButton> ("effectsOnButton");
    effectsOnButton->setClickingTogglesState (true);
    setIcon (*effectsOnButton, BinaryData::powerIcon, BinaryData::powerIconSize);
    effectsOnButton->onClick = [this]
    {
        effectsOnButton->setAlpha (effectsOnButton->getToggleState() ? 1.0f : 0.5f);
        updateEffectsUIState();
    };
    const auto effectsOn = Parameters::isSwitchOn (rawValue (valueTreeState, Parameters::effectsOn));
    effectsOnButton->setToggleState (effectsOn, juce::dontSendNotification);
    effectsOnButton->setAlpha (effectsOn ? 1.0f : 0.5f);
    effectsOnAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState, Parameters::effectsOn, *effectsOnButton);
    addAndMakeVisible (*effectsOnButton);

    resetButton = std::make_unique<juce::ImageButton> ("resetButton");
    setIcon (*resetButton, BinaryData::resetIcon, BinaryData::resetIconSize);
    resetButton->onClick = [this] { resetAllEffectChainsToDefaults(); };
    addAndMakeVisible (*resetButton);

    mainSampleButton = std::make_unique<AudioFileButton>();
    addAndMakeVisible (*mainSampleButton);
    mainSampleButton->onFileLoaded = [this] (const juce::File& file)
    {
        audioProcessor.requestMainSampleFile (file);
        showSampleStatus();
    };

    for (int v = 0; v < Parameters::numVariations; ++v)
    {
        auto& burger = burgerButtons[(size_t) v];
        burger = std::make_unique<BurgerButton>();
        burger->onOpenMenu = [this, v] { showVariationMenu (v); };
        addAndMakeVisible (*burger);

        auto& label = variationLabels[(size_t) v];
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
            slot = std::make_unique<VariationFileButton> (juce::Rectangle<int> (origin.x + 9 + 34 * s, origin.y + 28, 60, 96),
                                                          BinaryData::loadIconGrey, BinaryData::loadIconGreySize,
                                                          BinaryData::loadIconWhite, BinaryData::loadIconWhiteSize,
                                                          valueTreeState, Parameters::slotVolumeId (v, s));
            slot->onFileLoaded = [this, v, s] (const juce::File& file)
            {
                audioProcessor.requestVariationFile (v, s, file);
                showSampleStatus();
            };
            slot->showEmpty();
            addAndMakeVisible (*slot);
        }
    }

    statusMessage.setFont (Fonts::regular (13.0f, 0.05f));
    statusMessage.setColour (juce::Label::textColourId, juce::Colour (0xffff9a9a));
    statusMessage.setJustificationType (juce::Justification::centredLeft);
    statusMessage.setInterceptsMouseClicks (false, false);
    addChildComponent (statusMessage);

    setupChainSelectorButtons();

    for (int i = 0; i < Parameters::numSounds; ++i)
    {
        effectChains[(size_t) i] = std::make_unique<EffectChain> (valueTreeState, i);
        addAndMakeVisible (*effectChains[(size_t) i]);
    }
    showChainSelection();

    // The processor's cursor reads the row switches from the state tree, which the grid writes.
    sequencerGrid = std::make_unique<Sequencer> (valueTreeState);
    addChildComponent (*sequencerGrid);

    pageSwitchButton = std::make_unique<PageSwitchButton>();
    pageSwitchButton->onSwitch = [this] { switchPage(); };
    addAndMakeVisible (*pageSwitchButton);

    dashboardRewindButton = std::make_unique<RewindButton>();
    sequencerRewindButton = std::make_unique<RewindButton>();
    for (auto* rewind : { dashboardRewindButton.get(), sequencerRewindButton.get() })
    {
        rewind->onRewind = [this] { handleRewindClick(); };
        addAndMakeVisible (*rewind);
    }

    horizontalSliderLookAndFeel = std::make_unique<HorizontalSliderLookAndFeel>();
    setupGainControl (inputSlider, inputAttachment, inputLabel, Parameters::input, "IN");
    setupGainControl (mixSlider, mixAttachment, mixLabel, Parameters::mix, "MIX");
    setupGainControl (outputSlider, outputAttachment, outputLabel, Parameters::output, "OUT");
    setupGainControl (velocitySlider, velocityAttachment, velocityLabel, Parameters::velocity, "VELOCITY");
    velocityLabel.setFont (Fonts::regular (13.0f, 0.1f));
    velocityLabel.setJustificationType (juce::Justification::centredLeft);

    controlsInitialized = true;
    showProject();
}

void TessalineAudioProcessorEditor::setupChainSelectorButtons()
{
    chainSelectorLookAndFeel = std::make_unique<ChainSelectorLookAndFeel>();

    for (int i = 0; i < Parameters::numSounds; ++i)
    {
        auto& button = chainButtons[(size_t) i];
        button.setLookAndFeel (chainSelectorLookAndFeel.get());
        addAndMakeVisible (button);
        button.setButtonText (juce::String (i + 1));
        button.setClickingTogglesState (false);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button.onClick = [this, i]
        {
            selectedChain = i;
            showChainSelection();
            repaint();
        };
    }
}

void TessalineAudioProcessorEditor::setupGainControl (juce::Slider& slider,
                                                      std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment,
                                                      juce::Label& label, const juce::String& parameterID, const juce::String& restingText)
{
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 40, 80);
    slider.setLookAndFeel (horizontalSliderLookAndFeel.get());
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    slider.setColour (juce::Slider::trackColourId, juce::Colours::white);
    slider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (slider);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, parameterID, slider);

    label.setFont (Fonts::regular (17.0f, 0.1f));
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (true, false, false);
    addAndMakeVisible (label);

    const auto valueText = [this, parameterID] { return gainValueText (parameterID, rawValue (valueTreeState, parameterID)); };
    ValueLabel::connect (label, slider, restingText, valueTreeState.getParameter (parameterID), valueText, valueText);
}

juce::String TessalineAudioProcessorEditor::gainValueText (const juce::String& parameterID, double value)
{
    if (parameterID == Parameters::mix || parameterID == Parameters::velocity)
        return juce::String (value, 2) + " %";

    return value > -0.005 && value < 0.005 ? juce::String ("0 dB") : juce::String (value, 2) + " dB";
}

//==============================================================================
void TessalineAudioProcessorEditor::applySlotVisibility (int variation)
{
    // A slot that is loading counts as taken, so the next one can be filled meanwhile.
    auto& slots = slotButtons[(size_t) variation];
    const auto onDashboard = uiPageNum == dashboardPage;
    slots[0]->setVisible (onDashboard);
    slots[1]->setVisible (onDashboard && slots[0]->isTaken());
    slots[2]->setVisible (onDashboard && slots[0]->isTaken() && slots[1]->isTaken());
}

void TessalineAudioProcessorEditor::showChainSelection()
{
    for (size_t i = 0; i < chainButtons.size(); ++i)
    {
        const auto selected = (int) i == selectedChain;
        effectChains[i]->setVisible (selected && uiPageNum == dashboardPage);
        chainButtons[i].setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        chainButtons[i].setColour (juce::TextButton::buttonColourId, selected ? accentPurple : juce::Colours::transparentBlack);
    }
}

void TessalineAudioProcessorEditor::updateEffectsUIState()
{
    const auto on = Parameters::isSwitchOn (rawValue (valueTreeState, Parameters::effectsOn));
    const auto alpha = on ? 1.0f : 0.5f;
    const auto pointer = on ? juce::MouseCursor (juce::MouseCursor::PointingHandCursor) : juce::MouseCursor();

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

void TessalineAudioProcessorEditor::resetAllEffectChainsToDefaults()
{
    for (int n = 0; n < Parameters::numSounds; ++n)
        for (int e = 0; e < Parameters::numEffects; ++e)
        {
            const auto module = static_cast<Parameters::Effect> (e);
            for (const auto& id : { Parameters::effectAttributeId (n, module), Parameters::effectMixId (n, module) })
                if (auto* parameter = valueTreeState.getParameter (id))
                    parameter->setValueNotifyingHost (parameter->getDefaultValue());
        }
}

void TessalineAudioProcessorEditor::showProject()
{
    const auto& state = valueTreeState.state;
    shownRestoreCount = audioProcessor.sampleStatus.getRestoreCount();

    uiPageNum = (int) state.getProperty (uiPageNumKey, dashboardPage) == sequencerPage ? sequencerPage : dashboardPage;
    sequencerGrid->showPattern (SequencerState::findOrCreate (valueTreeState.state));
    clearPlayingDisplay();

    showOwnOutputs();
    shownEffectsOn = Parameters::isSwitchOn (rawValue (valueTreeState, Parameters::effectsOn));
    effectsOnButton->setAlpha (shownEffectsOn ? 1.0f : 0.5f);
    updateEffectsUIState();

    // The main sample's picture is drawn again even when its status reads the same.
    shownMainSample.reset();
    showSampleStatus();

    showPageButton();
    showPage();
    repaint();
}

void TessalineAudioProcessorEditor::showSampleStatus()
{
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

            if (entry.message.isNotEmpty())
                problems.add (entry.message);
        }
        applySlotVisibility (v);
    }

    const auto main = status.get (SampleStatus::mainSample, 0);
    if (main.message.isNotEmpty())
        problems.insert (0, main.message);
    if (const auto kit = status.getKitReport(); kit.isNotEmpty())
        problems.insert (0, kit);

    if (main != shownMainSample)
    {
        const auto& state = valueTreeState.state;
        const auto data = audioProcessor.getMainSampleData();
        mainSampleButton->showLoading (main.state == SampleStatus::State::loading);

        if (main.state == SampleStatus::State::loaded && ! data.isEmpty())
        {
            mainSampleButton->loadFromBinary (data, state[SlotRecords::mainSampleNumCh], state[SlotRecords::mainSampleNumSamples]);
            if (shownMainSample.has_value() && shownMainSample->state == SampleStatus::State::loading && main.message.isEmpty())
                std::cout << "File loaded successfully: " << main.file.getFullPathName() << std::endl;
        }
        shownMainSample = main;
    }

    const auto message = problems.isEmpty() ? juce::String()
                                            : problems[0] + (problems.size() > 1 ? " (and " + juce::String (problems.size() - 1) + " more)" : juce::String());
    statusMessage.setText (message, juce::dontSendNotification);
    statusMessage.setVisible (uiPageNum == dashboardPage && message.isNotEmpty());
}

void TessalineAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (audioProcessor.sampleStatus.getRestoreCount() != shownRestoreCount)
        showProject();
    else
        showSampleStatus();
}

void TessalineAudioProcessorEditor::timerCallback()
{
    audioProcessor.takeTriggers ([this] (const TriggerMessage& message) { displayPlayback (message.step, message.variation); });

    showOwnOutputs();

    // The heading's colour follows the switch, also when the host moves it.
    const auto effectsOn = Parameters::isSwitchOn (rawValue (valueTreeState, Parameters::effectsOn));
    if (effectsOn != shownEffectsOn)
    {
        shownEffectsOn = effectsOn;
        repaint (effectsHeading);
    }
}

void TessalineAudioProcessorEditor::showOwnOutputs()
{
    for (int v = 0; v < Parameters::numVariations; ++v)
    {
        const auto* bus = audioProcessor.getBus (false, 1 + v);
        const auto own = bus != nullptr && bus->isEnabled();
        if (std::exchange (shownOwnOutputs[(size_t) v], own) != own)
            repaint (variationBox (v));
    }
}

bool TessalineAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return uiPageNum == dashboardPage && KitFiles::isKit (files);
}

void TessalineAudioProcessorEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (uiPageNum != dashboardPage || ! variationsPanel.contains (x, y) || ! KitFiles::isKit (files))
        return;

    audioProcessor.requestKit (files);
    showSampleStatus();
}

//==============================================================================
void TessalineAudioProcessorEditor::showPageButton()
{
    const auto onSequencer = uiPageNum != dashboardPage;
    pageSwitchButton->pageName = onSequencer ? "DASHBOARD" : "SEQUENCER";
    pageSwitchButton->setName (pageSwitchButton->pageName);
    pageSwitchButton->pointsRight = ! onSequencer;
    pageSwitchButton->setBounds (onSequencer ? pageButtonSequencerX : pageButtonDashboardX, 22, 124, 17);
    pageSwitchButton->repaint();
}

void TessalineAudioProcessorEditor::switchPage()
{
    uiPageNum = uiPageNum != dashboardPage ? dashboardPage : sequencerPage;
    valueTreeState.state.setProperty (uiPageNumKey, uiPageNum, nullptr);
    showPageButton();
    showPage();
    repaint();
}

void TessalineAudioProcessorEditor::showPage()
{
    const auto dashboard = uiPageNum == dashboardPage;

    mainSampleButton->setVisible (dashboard);
    for (auto& burger : burgerButtons)
        burger->setVisible (dashboard);
    for (int v = 0; v < Parameters::numVariations; ++v)
        applySlotVisibility (v);
    for (auto& button : chainButtons)
        button.setVisible (dashboard);
    showChainSelection();
    effectsOnButton->setVisible (dashboard);
    resetButton->setVisible (dashboard);
    for (auto& label : variationLabels)
        label.setVisible (dashboard);
    statusMessage.setVisible (dashboard && statusMessage.getText().isNotEmpty());

    velocitySlider.setVisible (dashboard);
    velocityLabel.setVisible (dashboard);

    sequencerGrid->setVisible (! dashboard);
    dashboardRewindButton->setVisible (dashboard);
    sequencerRewindButton->setVisible (! dashboard);
}

//==============================================================================
void TessalineAudioProcessorEditor::showVariationMenu (int variation)
{
    juce::PopupMenu menu;
    menu.addItem (copyItem, "Copy", true, false);
    menu.addItem (pasteItem, "Paste", true, false);
    menu.addItem (clearItem, "Clear", true, false);
    menu.setLookAndFeel (&popupLF);

    // Inside the editor's window, so that it goes with the editor. The editor dismisses it when it
    // closes; the result then goes nowhere.
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (this),
                        [safeThis = juce::Component::SafePointer<TessalineAudioProcessorEditor> (this), variation] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->handleMenuResult (variation, result);
                        });
}

void TessalineAudioProcessorEditor::handleMenuResult (int variation, int result)
{
    if (result == copyItem)
        audioProcessor.copyVariation (variation);
    else if (result == pasteItem)
        audioProcessor.pasteVariation (variation);
    else if (result == clearItem)
        audioProcessor.clearVariation (variation);

    showSampleStatus();
}

//==============================================================================
void TessalineAudioProcessorEditor::displayPlayback (int step, int variation)
{
    auto& steps = sequencerGrid->steps;

    if (juce::isPositiveAndBelow (lastHighlightedStep, steps.size()))
    {
        steps[lastHighlightedStep]->isPlaying = false;
        steps[lastHighlightedStep]->repaint();
    }
    if (juce::isPositiveAndBelow (lastPlayingVariation, Parameters::numVariations))
    {
        variationPlaying[(size_t) lastPlayingVariation] = false;
        repaint (variationBox (lastPlayingVariation));
    }

    if (juce::isPositiveAndBelow (step, steps.size()))
    {
        steps[step]->isPlaying = true;
        steps[step]->repaint();
    }
    if (juce::isPositiveAndBelow (variation, Parameters::numVariations))
    {
        variationPlaying[(size_t) variation] = true;
        repaint (variationBox (variation));
    }

    lastHighlightedStep = step;
    lastPlayingVariation = variation;
}

juce::Rectangle<int> TessalineAudioProcessorEditor::variationBox (int variation) const
{
    const auto origin = variationOrigins[(size_t) variation];
    return { origin.x, origin.y, variationBoxWidth, variationBoxHeight };
}

void TessalineAudioProcessorEditor::clearPlayingDisplay()
{
    for (auto* step : sequencerGrid->steps)
        if (step->isPlaying)
        {
            step->isPlaying = false;
            step->repaint();
        }

    for (int v = 0; v < Parameters::numVariations; ++v)
        if (std::exchange (variationPlaying[(size_t) v], false))
            repaint (variationBox (v));

    lastHighlightedStep = -1;
    lastPlayingVariation = -1;
}

void TessalineAudioProcessorEditor::handleRewindClick()
{
    // The processor applies its part at the start of its next block, so a note in between is
    // still forgotten and the next note plays the first enabled step.
    audioProcessor.rewind();
    clearPlayingDisplay();
    sequencerGrid->currentStep = -1;
}

//==============================================================================
void TessalineAudioProcessorEditor::resized()
{
    if (! controlsInitialized)
        return;

    inputSlider.setBounds (16, 455, 178, 15);
    mixSlider.setBounds (311, 455, 178, 15);
    outputSlider.setBounds (605, 455, 178, 15);
    inputLabel.setBounds (56, 473, 100, 20);
    mixLabel.setBounds (350, 473, 100, 20);
    outputLabel.setBounds (645, 473, 100, 20);
    velocitySlider.setBounds (31, 23, 110, 15);
    velocityLabel.setBounds (147, 21, 100, 19);

    pageSwitchButton->setBounds (uiPageNum == dashboardPage ? pageButtonDashboardX : pageButtonSequencerX, 22, 124, 17);
    statusMessage.setBounds (statusMessageArea);

    for (size_t v = 0; v < variationOrigins.size(); ++v)
    {
        const auto origin = variationOrigins[v];
        variationLabels[v].setBounds (origin.x + 2, origin.y + 4, 18, 15);
        burgerButtons[v]->setBounds (origin.x + 98, origin.y + 8, 10, 10);
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
            slotButtons[v][(size_t) s]->setBounds (origin.x - 7 + 34 * s, origin.y + 8, 60, 48);
    }

    for (int i = 0; i < Parameters::numSounds; ++i)
    {
        chainButtons[(size_t) i].setBounds (237 + 41 * i, 302, 38, 17);
        effectChains[(size_t) i]->setBounds (0, 315, getWidth(), getHeight() - 315);
    }

    sequencerGrid->setBounds (0, 0, 800, 500);
    effectsOnButton->setBounds (52, 302, 13, 13);
    dashboardRewindButton->setBounds (721, 94, 24, 13);
    sequencerRewindButton->setBounds (724, 101, 24, 13);
    resetButton->setBounds (731, 301, 13, 13);
}

//==============================================================================
void TessalineAudioProcessorEditor::paint (juce::Graphics& g)
{
    paintBackground (g);

    if (! controlsInitialized)
        return;

    g.setFont (labelFont);
    g.setColour (juce::Colours::white);

    if (uiPageNum == sequencerPage)
        g.drawText ("SEQUENCER", 52, 99, 104, 17, juce::Justification::centredLeft);
    else
        paintDashboard (g);
}

void TessalineAudioProcessorEditor::paintBackground (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (uiPageNum != scaledBackgroundPage || scale != scaledBackgroundScale)
    {
        // Opaque and cleared first: the picture's panels are slightly translucent.
        scaledBackground = juce::Image (juce::Image::RGB, juce::roundToInt ((float) getWidth() * scale),
                                        juce::roundToInt ((float) getHeight() * scale), true);
        juce::Graphics scaled (scaledBackground);
        scaled.fillAll (juce::Colours::black);

        const auto picture = pagePicture (uiPageNum);
        if (picture.isValid())
        {
            scaled.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            scaled.drawImageTransformed (picture, juce::AffineTransform::scale ((float) scaledBackground.getWidth() / (float) picture.getWidth(),
                                                                                (float) scaledBackground.getHeight() / (float) picture.getHeight()));
        }

        scaledBackgroundPage = uiPageNum;
        scaledBackgroundScale = scale;
    }

    // At a scale of 1 a plain copy; otherwise each cached pixel still lands on one screen pixel.
    if (scale == 1.0f)
        g.drawImageAt (scaledBackground, 0, 0);
    else
        g.drawImageTransformed (scaledBackground, juce::AffineTransform::scale (1.0f / scale));
}

void TessalineAudioProcessorEditor::paintDashboard (juce::Graphics& g)
{
    g.drawText ("MAIN SAMPLE", 53, 92, 120, 17, juce::Justification::centredLeft);
    g.drawText ("VARIATIONS", 260, 92, 104, 17, juce::Justification::centredLeft);

    g.setColour (Parameters::isSwitchOn (rawValue (valueTreeState, Parameters::effectsOn)) ? juce::Colours::white : mutedGrey);
    g.drawText ("EFFECTS", effectsHeading, juce::Justification::left);

    for (int v = 0; v < Parameters::numVariations; ++v)
    {
        const auto box = variationBox (v).toFloat();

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
            g.setFont (labelFont);
        }
    }
}
