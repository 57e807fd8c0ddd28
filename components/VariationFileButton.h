#pragma once

#include "components/SampleFiles.h"
#include "look/LookAndFeels.h"

#include <juce_audio_processors/juce_audio_processors.h>

// One variation slot: an outlined circle with an icon until the slot holds audio, then a volume
// knob bound to the slot's volume parameter, with a dB read-out while it is dragged. A click on
// the knob that does not drag it (or Return while it has the focus) asks for the slot's editor.
class VariationFileButton : public juce::Component, public juce::FileDragAndDropTarget, private juce::KeyListener
{
public:
    VariationFileButton (const juce::Rectangle<int>& bounds, const void* idleImageData, int idleImageSize,
                         const void* hoverImageData, int hoverImageSize, juce::AudioProcessorValueTreeState& state,
                         const juce::String& parameterID);
    ~VariationFileButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    using juce::Component::keyPressed;
    // Return on the knob of a loaded slot asks for its editor.
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Hands a chosen or dropped file to `onFileLoaded`; whoever decodes it shows the outcome.
    void loadAudioFile (const juce::File& file);
    void openFileChooser();
    void updateVolumeLabel();

    // The slot now holds audio: the knob replaces the icon. / A file is being decoded for it. /
    // The slot is empty. Each repaints only when the look changes.
    void showLoaded();
    void showLoading();
    void showEmpty();

    // Loaded or loading.
    bool isTaken() const noexcept { return isLoaded || isLoading; }

    const juce::Label& getVolumeLabel() const noexcept { return volumeLabel; }

    std::function<void (const juce::File&)> onFileLoaded;
    // A loaded slot's knob was clicked without moving it.
    std::function<void()> onEdit;
    int buttonState = SampleFiles::Idle;
    bool isLoaded = false;
    bool isLoading = false;
    juce::Slider volumeSlider;

private:
    void setState (int newState);
    void show (bool loaded, bool loading);

    juce::Image idleImage, hoverImage;
    juce::Label volumeLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment;
    VariationKnobLookAndFeel knobLookAndFeel;

    static constexpr int knobSize = 28;
};
