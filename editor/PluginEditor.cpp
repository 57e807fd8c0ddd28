/*
 * Builds the plug-in window: the constructor creates both pages, the shared page switch and the
 * IN, MIX and OUT gains, reads the whole project through showProject and then starts listening.
 * Two paths keep the window in step with the processor after that. The sample status broadcaster
 * calls changeListenerCallback, which reads everything again when the restore count has moved and
 * otherwise refreshes only the sample status. The timer drains the trigger queue into
 * displayPlayback and lets the dashboard and the slot editor follow the host. The shown page lives
 * in uiPageNum and is copied into the state tree under uiPageNumKey. paint keeps the page picture
 * cached at the physical pixel size.
 */
#include "editor/PluginEditor.h"

#include "BinaryData.h"
#include "editor/GainControls.h"
#include "model/KitFiles.h"

namespace
{
    // Left edge of the page switch: x 643 while the dashboard shows and x 31 while the sequencer
    // shows. Both showPageButton and resized choose from these two values.
    constexpr int pageButtonDashboardX = 643, pageButtonSequencerX = 31;

    juce::Image pagePicture (int page)
    {
        // Any page value other than sequencerPage gets the dashboard picture.
        return page == TessalineAudioProcessorEditor::sequencerPage
                   ? juce::ImageCache::getFromMemory (BinaryData::sequencerBackground, BinaryData::sequencerBackgroundSize)
                   : juce::ImageCache::getFromMemory (BinaryData::dashboardBackground, BinaryData::dashboardBackgroundSize);
    }
}

TessalineAudioProcessorEditor::TessalineAudioProcessorEditor (TessalineAudioProcessor& owner,
                                                              juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (owner),
      dashboard (owner, state),
      sequencer (state),
      slotEditor (owner, state),
      valueTreeState (state),
      audioProcessor (owner)
{
    setOpaque (true);

    // Beneath the shared controls: the effect chains reach under the gains.
    addChildComponent (dashboard);
    addChildComponent (sequencer);

    // A rewind on either page rewinds what both show.
    for (auto* rewind : { dashboard.rewindButton.get(), sequencer.rewindButton.get() })
        rewind->onRewind = [this] { handleRewindClick(); };

    pageSwitchButton = std::make_unique<PageSwitchButton>();
    // switchPage flips the page and stores it. The button does not change the page itself.
    pageSwitchButton->onSwitch = [this] { switchPage(); };
    addAndMakeVisible (*pageSwitchButton);

    // GainControls::attach styles and connects the pair. The editor adds both to itself and keeps
    // the returned attachment, because the slider stays linked to its parameter only while that
    // attachment exists.
    const auto addGain = [this] (juce::Slider& slider, juce::Label& label, const juce::String& parameterID, const juce::String& caption)
    {
        auto attachment = GainControls::attach (slider, label, valueTreeState, parameterID, caption, gainSliderLookAndFeel);
        addAndMakeVisible (slider);
        addAndMakeVisible (label);
        return attachment;
    };
    inputAttachment = addGain (inputSlider, inputLabel, Parameters::input, "IN");
    mixAttachment = addGain (mixSlider, mixLabel, Parameters::mix, "MIX");
    outputAttachment = addGain (outputSlider, outputLabel, Parameters::output, "OUT");

    // Above everything else: it covers the page it is opened on.
    addChildComponent (slotEditor);
    // Each slot button opens the slot editor on its own variation and slot. v and s are captured
    // by value, so every button keeps its own pair.
    for (int v = 0; v < Parameters::numVariations; ++v)
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
            dashboard.slotButtons[(size_t) v][(size_t) s]->onEdit = [this, v, s] { slotEditor.showSlot (v, s); };

    // The page is read before setSize triggers resized, so resized places the page switch for the
    // stored page.
    showProject();
    setSize (800, 500);

    audioProcessor.sampleStatus.addChangeListener (this);

    // What played before the editor opened is not shown.
    audioProcessor.takeTriggers ([] (const TriggerMessage&) {});
    // From here on, every 25 ms the timer takes triggers and follows the host.
    startTimer (pollIntervalMs);
}

TessalineAudioProcessorEditor::~TessalineAudioProcessorEditor()
{
    // The timer and the listener go first, so no callback reaches an editor whose members are
    // being destroyed.
    stopTimer();
    audioProcessor.sampleStatus.removeChangeListener (this);

    // gainSliderLookAndFeel is declared after the sliders, so it is destroyed before them.
    // Clearing the look-and-feel here leaves no slider pointing at it.
    for (auto* slider : { &inputSlider, &mixSlider, &outputSlider })
        slider->setLookAndFeel (nullptr);
}

//==============================================================================
void TessalineAudioProcessorEditor::showProject()
{
    // Recorded so that changeListenerCallback can tell a restored project from an ordinary load or
    // clear.
    shownRestoreCount = audioProcessor.sampleStatus.getRestoreCount();
    // Only the exact sequencerPage value selects the sequencer. A missing property or any other
    // stored number, for example 5, falls back to the dashboard.
    uiPageNum = (int) valueTreeState.state.getProperty (uiPageNumKey, dashboardPage) == sequencerPage ? sequencerPage : dashboardPage;

    sequencer.showProject();
    dashboard.showProject();
    slotEditor.showSampleStatus();

    showPageButton();
    showPage();
    repaint();
}

void TessalineAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A restore changes the count, for example from 3 to 4, and everything is read again. Any
    // other broadcast leaves the count at 3 and only refreshes the sample status.
    if (audioProcessor.sampleStatus.getRestoreCount() != shownRestoreCount)
    {
        showProject();
    }
    else
    {
        dashboard.showSampleStatus();
        slotEditor.showSampleStatus();
    }
}

void TessalineAudioProcessorEditor::timerCallback()
{
    // Triggers are shown in the order they were queued, so the last one in a tick leaves its step
    // and variation lit.
    audioProcessor.takeTriggers ([this] (const TriggerMessage& message) { displayPlayback (message.step, message.variation); });
    dashboard.followHost();
    slotEditor.followHost();
}

bool TessalineAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Drags are refused on the sequencer page, and also for files that KitFiles::isKit does not
    // accept.
    return uiPageNum == dashboardPage && KitFiles::isKit (files);
}

void TessalineAudioProcessorEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    // The drop point arrives in editor coordinates and is converted into the dashboard's
    // coordinates before the dashboard sees it.
    if (uiPageNum == dashboardPage)
        dashboard.dropKit (files, dashboard.getLocalPoint (this, juce::Point<int> (x, y)));
}

//==============================================================================
void TessalineAudioProcessorEditor::showPageButton()
{
    const auto onSequencer = uiPageNum != dashboardPage;
    // The button names the page it leads to. On the dashboard it reads SEQUENCER and points right;
    // on the sequencer it reads DASHBOARD.
    pageSwitchButton->pageName = onSequencer ? "DASHBOARD" : "SEQUENCER";
    pageSwitchButton->setName (pageSwitchButton->pageName);
    pageSwitchButton->pointsRight = ! onSequencer;
    pageSwitchButton->setBounds (onSequencer ? pageButtonSequencerX : pageButtonDashboardX, 22, 124, 17);
    pageSwitchButton->repaint();
}

void TessalineAudioProcessorEditor::switchPage()
{
    uiPageNum = uiPageNum != dashboardPage ? dashboardPage : sequencerPage;
    // The page is written without an undo manager, so it is saved with the project and cannot be
    // undone.
    valueTreeState.state.setProperty (uiPageNumKey, uiPageNum, nullptr);
    showPageButton();
    showPage();
    repaint();
}

void TessalineAudioProcessorEditor::showPage()
{
    // uiPageNum is only ever set to dashboardPage or sequencerPage, so exactly one page is
    // visible.
    dashboard.setVisible (uiPageNum == dashboardPage);
    sequencer.setVisible (uiPageNum == sequencerPage);
}

//==============================================================================
void TessalineAudioProcessorEditor::displayPlayback (int step, int variation)
{
    // Each page checks its own index. A variation out of range still lets the step show, and a
    // step out of range still lets the variation show.
    sequencer.showPlayingStep (step);
    dashboard.showPlayingVariation (variation);
}

void TessalineAudioProcessorEditor::handleRewindClick()
{
    // The processor applies its part at the start of its next block, so a note in between is
    // still forgotten and the next note plays the first enabled step.
    audioProcessor.rewind();
    // The processor's part takes effect later, so the display is cleared right away rather than
    // waiting for the next trigger.
    dashboard.clearPlayingVariations();
    sequencer.showRewound();
}

//==============================================================================
void TessalineAudioProcessorEditor::resized()
{
    // Both pages fill the window. The slot editor keeps its fixed panel rectangle over either
    // page.
    dashboard.setBounds (getLocalBounds());
    sequencer.setBounds (getLocalBounds());
    slotEditor.setBounds (SlotEditor::panelBounds);

    // Fixed positions for the 800 x 500 window. Each label sits 18 px below its slider and roughly
    // under its centre; for example, the IN slider spans 16 to 194 and its label spans 56 to 156.
    inputSlider.setBounds (16, 455, 178, 15);
    mixSlider.setBounds (311, 455, 178, 15);
    outputSlider.setBounds (605, 455, 178, 15);
    inputLabel.setBounds (56, 473, 100, 20);
    mixLabel.setBounds (350, 473, 100, 20);
    outputLabel.setBounds (645, 473, 100, 20);

    // Same positions as showPageButton, so a resize does not move the switch away from where the
    // shown page needs it.
    pageSwitchButton->setBounds (uiPageNum == dashboardPage ? pageButtonDashboardX : pageButtonSequencerX, 22, 124, 17);
}

//==============================================================================
void TessalineAudioProcessorEditor::paint (juce::Graphics& g)
{
    // For example 2.0 on a high-density display, or 1.0 on a standard one.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The cache is rebuilt only when the page or the scale changes. The initial -1 and 0.0 force
    // the first build.
    if (uiPageNum != scaledBackgroundPage || scale != scaledBackgroundScale)
    {
        // Opaque and cleared first: the picture's panels are slightly translucent.
        scaledBackground = juce::Image (juce::Image::RGB, juce::roundToInt ((float) getWidth() * scale),
                                        juce::roundToInt ((float) getHeight() * scale), true);
        juce::Graphics scaled (scaledBackground);
        scaled.fillAll (juce::Colours::black);

        const auto picture = pagePicture (uiPageNum);
        // If the picture resource fails to load, the background stays plain black.
        if (picture.isValid())
        {
            scaled.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            scaled.drawImageTransformed (picture, juce::AffineTransform::scale ((float) scaledBackground.getWidth() / (float) picture.getWidth(),
                                                                                (float) scaledBackground.getHeight() / (float) picture.getHeight()));
        }

        // The page and scale are remembered only after the image is complete, so the next paint
        // reuses it.
        scaledBackgroundPage = uiPageNum;
        scaledBackgroundScale = scale;
    }

    // At a scale of 1 a plain copy; otherwise each cached pixel still lands on one screen pixel.
    if (scale == 1.0f)
        g.drawImageAt (scaledBackground, 0, 0);
    else
        g.drawImageTransformed (scaledBackground, juce::AffineTransform::scale (1.0f / scale));
}
