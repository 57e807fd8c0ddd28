#pragma once

#include "components/AudioFileButton.h"
#include "components/EffectChain.h"
#include "components/VariationFileButton.h"
#include "editor/EditorButtons.h"
#include "editor/EditorPage.h"
#include "look/LookAndFeels.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The DASHBOARD page: the main sample, the variation boxes with their slots, menus and status
// line, the effect chains with their switch, selector and reset, the velocity sensitivity, the
// choice of resampling and a rewind.
//
// Loads, copies, pastes and clears go to the processor; the slots and the main sample show what
// the processor's sample status says of them.
class DashboardPage : public EditorPage
{
public:
    DashboardPage (TessalineAudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~DashboardPage() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The controls are hidden with the page, so that each says itself whether it can be seen.
    void visibilityChanged() override;

    // Everything the page shows of the project, read again (on opening and after a restore).
    void showProject();
    // The slots and the main sample as the processor's sample status has them.
    void showSampleStatus();
    // Takes up what the host changes without telling the editor: the outputs it enables and the
    // effects switch it automates.
    void followHost();

    // The panel of the variation boxes, which takes kit drops.
    static inline const juce::Rectangle<int> variationsPanel { 248, 70, 534, 216 };

    // Loads a kit (a folder, or several files at once) dropped at `position` into the variations'
    // slots in order; outside the variations panel nothing happens.
    void dropKit (const juce::StringArray& files, juce::Point<int> position);

    // What the variation menu does with its result: 1 Copy, 2 Paste, 3 Clear, anything else nothing.
    enum MenuItem { copyItem = 1, pasteItem = 2, clearItem = 3 };
    void showVariationMenu (int variation);
    void handleMenuResult (int variation, int result);

    // Lights the box of the variation that the latest note-on played (zero-based) and puts out the
    // one lit before; an index out of range lights none.
    void showPlayingVariation (int variation);
    void clearPlayingVariations();

    int getLastPlayingVariation() const noexcept { return lastPlayingVariation; }
    bool isVariationPlaying (int variation) const noexcept { return variationPlaying[(size_t) variation]; }

    // Whether the box of a variation says that it goes to an output of its own, which the host
    // has enabled.
    bool showsOwnOutput (int variation) const noexcept { return shownOwnOutputs[(size_t) variation]; }
    const juce::Label& getStatusMessage() const noexcept { return statusMessage; }

    // Top-left corners of the eight variation boxes, each 114 x 63.
    static constexpr std::array<juce::Point<int>, 8> variationOrigins { {
        { 260, 119 }, { 384, 119 }, { 508, 119 }, { 633, 119 }, { 260, 192 }, { 384, 192 }, { 508, 192 }, { 633, 192 } } };
    static constexpr int variationBoxWidth = 114, variationBoxHeight = 63;

    // The controls, public so that tests and the gallery can reach them as a user would.
    std::unique_ptr<AudioFileButton> mainSampleButton;
    std::array<std::unique_ptr<BurgerButton>, 8> burgerButtons;
    std::array<std::array<std::unique_ptr<VariationFileButton>, 3>, 8> slotButtons;
    std::unique_ptr<RewindButton> rewindButton;
    std::array<juce::TextButton, 8> chainButtons;
    int selectedChain = 0;
    std::array<std::unique_ptr<EffectChain>, 8> effectChains;
    std::array<juce::Label, 8> variationLabels;

    // The velocity sensitivity, at the top left.
    juce::Slider velocitySlider;
    juce::Label velocityLabel;
    // Lit: samples played at another speed take the linear path ("Vintage"); dark: "Clean".
    juce::TextButton vintageButton { "VINTAGE" };
    std::unique_ptr<juce::ImageButton> effectsOnButton, resetButton;

private:
    void setupChainSelectorButtons();
    void showControls();
    void applySlotVisibility (int variation);
    void showChainSelection();
    void showOwnOutputs();
    void updateEffectsUIState();
    void resetAllEffectChainsToDefaults();
    bool effectsOn() const;
    juce::Rectangle<int> variationBox (int variation) const;

    TessalineAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;
    const std::atomic<float>* effectsOnValue;
    const juce::Font ownOutputFont;

    ChainSelectorLookAndFeel chainSelectorLookAndFeel;
    HorizontalSliderLookAndFeel velocitySliderLookAndFeel;
    VariationDropdownLookAndFeel popupLF;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> velocityAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> effectsOnAttachment, vintageAttachment;

    // A failed load says why here, until the next load starts.
    juce::Label statusMessage;

    std::array<bool, Parameters::numVariations> variationPlaying {};
    int lastPlayingVariation = -1;

    // What is drawn now, to repaint only when it changes.
    bool shownEffectsOn = true;
    std::array<bool, Parameters::numVariations> shownOwnOutputs {};
    std::optional<SampleStatus::Entry> shownMainSample; // none: draw it again

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DashboardPage)
};
