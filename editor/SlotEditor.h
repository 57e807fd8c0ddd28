#pragma once

#include "components/SlotWaveform.h"
#include "look/LookAndFeels.h"
#include "model/WorkPool.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The panel that shapes one loaded slot, over the page in use: the slot's waveform with its start
// line and fade, its file name, length, rate and channels, and its TUNE, PAN, START, REVERSE and
// DECAY controls, closed by its CLOSE button or Escape.
//
// It follows the slot's audio through the sample status (a load, a clear, a restored project)
// and closes when the slot is emptied. A long sound's peaks are measured on the work pool in
// steps, each holding the slot's audio only briefly; the editor's timer takes them up.
class SlotEditor : public juce::Component
{
public:
    SlotEditor (TessalineAudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~SlotEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    // Opens the panel on a slot (zero-based), or moves it to another one.
    void showSlot (int variation, int slot);
    void close();

    bool isOpen() const noexcept { return variation >= 0; }
    int getVariation() const noexcept { return variation; }
    int getSlot() const noexcept { return slot; }

    // The slot's audio may have changed: shows it again, or closes when the slot was emptied.
    void showSampleStatus();
    // Takes up peaks measured in the background.
    void followHost();

    // Whether peaks are still being measured in the background.
    bool isMeasuring() const noexcept { return measuring != nullptr; }

    // Called after the panel closed.
    std::function<void()> onClose;

    // Where the panel sits in the editor's window, and how many peak columns a sound gets.
    static inline const juce::Rectangle<int> panelBounds { 24, 66, 752, 372 };
    static inline const juce::Rectangle<int> waveformBounds { 20, 68, 712, 196 };

    // Sounds of more samples than this (all channels counted) are measured in the background.
    static constexpr juce::int64 measureAtOnceLimit = 1 << 22;

    // The value a knob's read-out shows: "+3.50 st", "L 40", "120 ms", "1.25 s", "OFF".
    static juce::String readOut (Parameters::SlotSetting setting, float value);

    struct Knob
    {
        juce::Slider slider;
        juce::Label caption, value;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    // The controls, public so that tests and the gallery can reach them as a user would.
    Knob tune, pan, start, decay;
    juce::TextButton reverseButton { "REVERSE" }, closeButton { "CLOSE" };
    juce::Label titleLabel, fileLabel, detailsLabel;
    std::unique_ptr<SlotWaveform> waveform;

private:
    struct Measuring;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void setUpKnob (Knob& knob, const juce::String& caption, const juce::String& description);
    void attach (Knob& knob, Parameters::SlotSetting setting);
    void showValue (Knob& knob, Parameters::SlotSetting setting);
    void showShape();
    void showAudio();
    void describeWaveform();
    void stopMeasuring();

    TessalineAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;
    int variation = -1, slot = -1;

    // The audio shown now (by its serial), and its length.
    juce::uint64 shownSerial = 0;
    double lengthMs = 0.0;

    OutlineKnobLookAndFeel knobLookAndFeel;
    ChainSelectorLookAndFeel buttonLookAndFeel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> reverseAttachment;

    WorkPool::Owner work;
    std::shared_ptr<Measuring> measuring;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotEditor)
};
