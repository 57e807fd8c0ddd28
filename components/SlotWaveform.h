#pragma once

#include "components/WaveformPeaks.h"

#include <juce_audio_processors/juce_audio_processors.h>

// A slot's sound as it plays: its peaks, one column per pixel (the first two channels in lanes of
// their own), mirrored when the slot plays reversed; a line at the start point, which the user
// drags (or moves with the arrow keys) to set the start parameter, one gesture per drag; and,
// unless the decay is off, its fade drawn from the start (falling to -60 dB at the decay time).
// What is not played, before the start and after the fade, is dimmed.
//
// The time axis is the slot's own: the start is in milliseconds from the first frame of the
// sound as it plays (the last frame of the file when reversed), and a decay of d milliseconds at
// speed r covers d r milliseconds of it.
class SlotWaveform : public juce::Component
{
public:
    explicit SlotWaveform (juce::RangedAudioParameter& startParameter);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    // The peaks of a sound `lengthMs` long; empty peaks while they are being measured.
    void setPeaks (WaveformPeaks newPeaks, double lengthMs);
    void setReversed (bool shouldBeReversed);
    // The decay in milliseconds (Parameters::maxSlotDecayMs and above: off) and the speed that
    // the tune plays the slot at.
    void setDecay (float decayMs, float speed);

    const WaveformPeaks& getPeaks() const noexcept { return peaks; }
    bool isReversed() const noexcept { return reversed; }
    float getStartMs() const noexcept { return startMs; }

    // Whether the fade is drawn, and the time of the sound at which it reaches -60 dB.
    bool showsDecay() const noexcept;
    double getDecayEndMs() const noexcept;

    // The peaks drawn in pixel column x of a lane, after mirroring.
    juce::Range<float> drawnPeak (int channel, int x) const;

    // Where a time of the sound is drawn, and the start a click at x sets.
    float xOfMs (double ms) const noexcept;
    float msAtX (float x) const noexcept;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void setStartFromMouse (float x);
    int columnAt (int x) const noexcept;

    juce::ParameterAttachment startAttachment;
    juce::Range<float> startRange;

    WaveformPeaks peaks;
    double lengthMs = 0.0;
    bool reversed = false;
    float startMs = 0.0f, decayMs = 0.0f, speed = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotWaveform)
};
