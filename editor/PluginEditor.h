#pragma once

#include "components/AudioFileButton.h"
#include "components/EffectChain.h"
#include "components/Sequencer.h"
#include "components/VariationFileButton.h"
#include "editor/EditorButtons.h"
#include "look/LookAndFeels.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's window: the DASHBOARD page (main sample, variations, effects, gains) and the
// SEQUENCER page (the step grid), both drawn over a full-window picture. All controls live
// directly in the editor; the page decides which are shown.
//
// The editor shows the processor's project and asks the processor to change it. It follows the
// processor through the sample status (loads, clears, restored projects) and the trigger queue,
// which its timer reads; it repaints only what changed.
class TessalineAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      public juce::FileDragAndDropTarget,
                                      private juce::ChangeListener,
                                      private juce::Timer
{
public:
    TessalineAudioProcessorEditor (TessalineAudioProcessor& owner, juce::AudioProcessorValueTreeState& state);
    ~TessalineAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // A kit dropped on the variations (a folder, or several files at once) fills their slots in
    // order; a single file goes to the slot it is dropped on.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The panel of the variation boxes, which takes kit drops.
    static inline const juce::Rectangle<int> variationsPanel { 248, 70, 534, 216 };

    // Shows what the latest note-on played: the grid step and the zero-based variation. Indices
    // out of range are ignored for the part they concern.
    void displayPlayback (int step, int variation);

    // Sends playback back to the start and clears what the display shows as playing.
    void handleRewindClick();

    // What the variation menu does with its result: 1 Copy, 2 Paste, 3 Clear, anything else nothing.
    enum MenuItem { copyItem = 1, pasteItem = 2, clearItem = 3 };
    void showVariationMenu (int variation);
    void handleMenuResult (int variation, int result);

    void resetAllEffectChainsToDefaults();
    void updateEffectsUIState();

    // The text a gain label shows for a value: "0 dB" near 0, "-6.00 dB", "50.00 %" (the mix and
    // the velocity sensitivity).
    static juce::String gainValueText (const juce::String& parameterID, double value);

    int getLastHighlightedStep() const noexcept { return lastHighlightedStep; }
    int getLastPlayingVariation() const noexcept { return lastPlayingVariation; }
    bool isVariationPlaying (int variation) const noexcept { return variationPlaying[(size_t) variation]; }

    // Whether the box of a variation says that it goes to an output of its own, which the host
    // has enabled.
    bool showsOwnOutput (int variation) const noexcept { return shownOwnOutputs[(size_t) variation]; }
    int getPage() const noexcept { return uiPageNum; }
    const juce::Label& getStatusMessage() const noexcept { return statusMessage; }

    static inline const juce::Identifier uiPageNumKey { "uiPageNum" };
    static constexpr int dashboardPage = 0, sequencerPage = 1;

    // Top-left corners of the eight variation boxes, each 114 x 63.
    static constexpr std::array<juce::Point<int>, 8> variationOrigins { {
        { 260, 119 }, { 384, 119 }, { 508, 119 }, { 633, 119 }, { 260, 192 }, { 384, 192 }, { 508, 192 }, { 633, 192 } } };
    static constexpr int variationBoxWidth = 114, variationBoxHeight = 63;

    // How often the timer takes up triggers and parameter changes that alter the drawing.
    static constexpr int pollIntervalMs = 25;

    // The controls, public so that tests and the gallery can reach them as a user would.
    std::unique_ptr<AudioFileButton> mainSampleButton;
    std::unique_ptr<PageSwitchButton> pageSwitchButton;
    std::array<std::unique_ptr<BurgerButton>, 8> burgerButtons;
    std::array<std::array<std::unique_ptr<VariationFileButton>, 3>, 8> slotButtons;
    std::unique_ptr<Sequencer> sequencerGrid;
    std::unique_ptr<RewindButton> dashboardRewindButton, sequencerRewindButton;
    std::array<juce::TextButton, 8> chainButtons;
    int selectedChain = 0;
    std::array<std::unique_ptr<EffectChain>, 8> effectChains;
    std::array<juce::Label, 8> variationLabels;
    juce::Slider inputSlider, mixSlider, outputSlider;
    juce::Label inputLabel, mixLabel, outputLabel;

    // The velocity sensitivity, at the top left of the dashboard.
    juce::Slider velocitySlider;
    juce::Label velocityLabel;
    std::unique_ptr<juce::ImageButton> effectsOnButton, resetButton;

private:
    void initializeControls();
    void setupChainSelectorButtons();
    void setupGainControl (juce::Slider& slider, std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment,
                           juce::Label& label, const juce::String& parameterID, const juce::String& restingText);
    void applySlotVisibility (int variation);
    void showChainSelection();
    void switchPage();
    void showPage();
    void showPageButton();
    void clearPlayingDisplay();
    void showOwnOutputs();

    // Everything the editor shows of the project, read again (on opening and after a restore).
    void showProject();
    // The slots and the main sample as the processor's sample status has them.
    void showSampleStatus();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void paintBackground (juce::Graphics& g);
    void paintDashboard (juce::Graphics& g);
    juce::Rectangle<int> variationBox (int variation) const;

    juce::AudioProcessorValueTreeState& valueTreeState;
    TessalineAudioProcessor& audioProcessor;
    int uiPageNum = dashboardPage;
    juce::Font labelFont, ownOutputFont;

    std::unique_ptr<ChainSelectorLookAndFeel> chainSelectorLookAndFeel;
    std::unique_ptr<HorizontalSliderLookAndFeel> horizontalSliderLookAndFeel;
    VariationDropdownLookAndFeel popupLF;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputAttachment, mixAttachment, outputAttachment, velocityAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> effectsOnAttachment;

    // A failed load says why here, on the dashboard, until the next load starts.
    juce::Label statusMessage;

    std::array<bool, Parameters::numVariations> variationPlaying {};
    int lastHighlightedStep = -1;
    int lastPlayingVariation = -1;
    bool controlsInitialized = false;

    // What is drawn now, to repaint only when it changes.
    bool shownEffectsOn = true;
    std::array<bool, Parameters::numVariations> shownOwnOutputs {};
    int shownRestoreCount = -1;
    std::optional<SampleStatus::Entry> shownMainSample; // none: draw it again

    // The page's picture scaled to the window once, at the display's pixel scale: scaling the
    // 3200 x 2000 picture on every paint would cost far more than a frame.
    juce::Image scaledBackground;
    int scaledBackgroundPage = -1;
    float scaledBackgroundScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessalineAudioProcessorEditor)
};
