#pragma once

#include "editor/DashboardPage.h"
#include "editor/EditorButtons.h"
#include "editor/SequencerPage.h"
#include "editor/SlotEditor.h"
#include "look/LookAndFeels.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's window: the page's picture, the DASHBOARD and SEQUENCER pages over it, one shown
// at a time, and what both share: the switch between them (the page is kept in the project) and
// the IN, MIX and OUT gains.
//
// The editor shows the processor's project and asks the processor to change it. It follows the
// processor through the sample status (loads, clears, restored projects) and the trigger queue,
// which its timer reads and hands to the pages; they repaint only what changed.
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

    // A kit dropped on the dashboard's variations (a folder, or several files at once) fills their
    // slots in order; a single file goes to the slot it is dropped on.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Shows what the latest note-on played: the grid step and the zero-based variation. Indices
    // out of range are ignored for the part they concern.
    void displayPlayback (int step, int variation);

    // Sends playback back to the start and clears what both pages show as playing.
    void handleRewindClick();

    int getPage() const noexcept { return uiPageNum; }

    static inline const juce::Identifier uiPageNumKey { "uiPageNum" };
    static constexpr int dashboardPage = 0, sequencerPage = 1;

    // How often the timer takes up triggers and parameter changes that alter the drawing.
    static constexpr int pollIntervalMs = 25;

    // The pages and the shared controls, public so that tests and the gallery can reach them as a
    // user would.
    DashboardPage dashboard;
    SequencerPage sequencer;
    std::unique_ptr<PageSwitchButton> pageSwitchButton;
    juce::Slider inputSlider, mixSlider, outputSlider;
    juce::Label inputLabel, mixLabel, outputLabel;
    // Over either page, opened from a loaded slot's knob.
    SlotEditor slotEditor;

private:
    void switchPage();
    void showPage();
    void showPageButton();

    // Everything the editor shows of the project, read again (on opening and after a restore).
    void showProject();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    juce::AudioProcessorValueTreeState& valueTreeState;
    TessalineAudioProcessor& audioProcessor;
    int uiPageNum = dashboardPage;

    HorizontalSliderLookAndFeel gainSliderLookAndFeel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputAttachment, mixAttachment, outputAttachment;
    int shownRestoreCount = -1;

    // The page's picture scaled to the window once, at the display's pixel scale: scaling the
    // 3200 x 2000 picture on every paint would cost far more than a frame.
    juce::Image scaledBackground;
    int scaledBackgroundPage = -1;
    float scaledBackgroundScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessalineAudioProcessorEditor)
};
