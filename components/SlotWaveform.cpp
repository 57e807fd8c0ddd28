/*
 * Draws a slot's peaks on a millisecond axis and edits the start parameter through a
 * ParameterAttachment. Every change to the parameter, whatever its source, comes back through the
 * attachment's callback into startMs and a repaint, so the start line follows the parameter and
 * not the mouse. Mouse and key handlers turn a pixel x into milliseconds with msAtX, clamped to
 * the parameter's range and the sound's length. The owner feeds the drawing through setPeaks,
 * setReversed and setDecay. xOfMs and columnAt map times and pixel columns for paint.
 */
#include "components/SlotWaveform.h"

#include "model/Parameters.h"

namespace
{
    const auto fadeColour = juce::Colour (0xffd6a8ff);
    const auto dimColour = juce::Colours::black.withAlpha (0.55f);
    constexpr int maxLanes = 2;
    // The level at which the drawn fade ends.
    constexpr float silenceDb = -60.0f;
}

SlotWaveform::SlotWaveform (juce::RangedAudioParameter& startParameter)
    : startAttachment (startParameter, [this] (float ms)
                       {
                           startMs = ms;
                           repaint();
                       }),
      startRange (startParameter.getNormalisableRange().start, startParameter.getNormalisableRange().end)
{
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    // Calls the callback with the parameter's current value, so startMs is right before the first
    // paint.
    startAttachment.sendInitialUpdate();
}

//==============================================================================
void SlotWaveform::setPeaks (WaveformPeaks newPeaks, double newLengthMs)
{
    peaks = std::move (newPeaks);
    lengthMs = newLengthMs;
    repaint();
}

void SlotWaveform::setReversed (bool shouldBeReversed)
{
    // exchange returns the old value, so the component repaints only on an actual change.
    if (std::exchange (reversed, shouldBeReversed) != shouldBeReversed)
        repaint();
}

void SlotWaveform::setDecay (float newDecayMs, float newSpeed)
{
    decayMs = newDecayMs;
    speed = newSpeed;
    repaint();
}

bool SlotWaveform::showsDecay() const noexcept
{
    // A decay at or above the maximum counts as off: no fade and no dimming after it.
    return decayMs < Parameters::maxSlotDecayMs;
}

double SlotWaveform::getDecayEndMs() const noexcept
{
    // Example: start 100 ms, decay 500 ms at speed 2 ends at 1100 ms.
    return (double) startMs + (double) decayMs * (double) speed;
}

float SlotWaveform::xOfMs (double ms) const noexcept
{
    // A zero length maps everything to x 0 rather than dividing by zero. For example, at 2000 ms
    // over 400 px, 500 ms is drawn at x 100.
    return lengthMs > 0.0 ? (float) (ms / lengthMs * getWidth()) : 0.0f;
}

float SlotWaveform::msAtX (float x) const noexcept
{
    // The latest start is the lesser of the range end and the sound's length. The upper bound is
    // raised to the range start so jlimit's bounds stay ordered when the sound is shorter than
    // that. For example, with a range of 0..5000, a length of 2000 and a width of 400, x 500 gives
    // 2500 and is clamped to 2000.
    const auto latest = juce::jmin ((double) startRange.getEnd(), lengthMs);
    return (float) juce::jlimit ((double) startRange.getStart(), juce::jmax ((double) startRange.getStart(), latest),
                                 (double) x / juce::jmax (1, getWidth()) * lengthMs);
}

int SlotWaveform::columnAt (int x) const noexcept
{
    // The product is taken in 64 bits against overflow. For example, x 100 with 800 columns over
    // 400 px gives column 200, or 599 when reversed.
    const auto column = (int) ((juce::int64) x * peaks.getNumColumns() / juce::jmax (1, getWidth()));
    return reversed ? peaks.getNumColumns() - 1 - column : column;
}

juce::Range<float> SlotWaveform::drawnPeak (int channel, int x) const
{
    return peaks.at (channel, columnAt (x));
}

//==============================================================================
void SlotWaveform::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (bounds);

    // Always at least one lane, so the centre line shows even with no channels; further channels
    // beyond the second are not drawn.
    const auto lanes = juce::jlimit (1, maxLanes, peaks.getNumChannels());
    const auto laneHeight = bounds.getHeight() / (float) lanes;

    g.setColour (juce::Colours::white.withAlpha (0.2f));
    for (int lane = 0; lane < lanes; ++lane)
        g.fillRect (0.0f, laneHeight * ((float) lane + 0.5f), bounds.getWidth(), 1.0f);

    if (peaks.getNumColumns() > 0)
    {
        g.setColour (juce::Colours::white);
        // jmin keeps a peaks object with columns but no channels from being read.
        for (int lane = 0; lane < juce::jmin (lanes, peaks.getNumChannels()); ++lane)
        {
            const auto centre = laneHeight * ((float) lane + 0.5f);
            const auto half = laneHeight * 0.45f;
            for (int x = 0; x < getWidth(); ++x)
            {
                const auto peak = drawnPeak (lane, x);
                // The range's end (its maximum) is drawn upward. Both ends are clamped to ±1, and
                // the bar is at least 1 px tall so silence still shows a line.
                const auto top = centre - juce::jlimit (-1.0f, 1.0f, peak.getEnd()) * half;
                const auto bottom = centre - juce::jlimit (-1.0f, 1.0f, peak.getStart()) * half;
                g.fillRect ((float) x, top, 1.0f, juce::jmax (1.0f, bottom - top));
            }
        }
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawText ("Measuring...", getLocalBounds(), juce::Justification::centred);
    }

    // Without a length there is no way to place the start or the fade, so only the peaks are
    // drawn.
    if (lengthMs <= 0.0)
        return;

    // What is not played: before the start, and after the fade.
    const auto startX = xOfMs (startMs);
    g.setColour (dimColour);
    // Clipped to the width when the start lies beyond the drawn area.
    g.fillRect (0.0f, 0.0f, juce::jmin (startX, bounds.getWidth()), bounds.getHeight());

    if (showsDecay())
    {
        const auto endX = xOfMs (getDecayEndMs());
        if (endX < bounds.getWidth())
            g.fillRect (endX, 0.0f, bounds.getWidth() - endX, bounds.getHeight());

        // The fade's gain over each lane, from full at the start to -60 dB at its end.
        for (int lane = 0; lane < lanes; ++lane)
        {
            const auto centre = laneHeight * ((float) lane + 0.5f);
            const auto half = laneHeight * 0.45f;
            juce::Path upper, lower;
            const auto lastX = juce::jmin (endX, bounds.getWidth());
            // One point per pixel from the start to the fade's end or the right edge; a start past
            // that leaves the paths empty.
            for (auto x = startX; x <= lastX; x += 1.0f)
            {
                // For example, halfway gives −30 dB, a gain of about 0.032. An end not after the
                // start is treated as fully faded.
                const auto fraction = endX > startX ? (x - startX) / (endX - startX) : 1.0f;
                const auto gain = juce::Decibels::decibelsToGain (silenceDb * fraction);
                const juce::Point<float> top (x, centre - gain * half), bottom (x, centre + gain * half);
                // x begins exactly at startX, so this compare picks the first point to start each
                // subpath.
                if (x == startX)
                {
                    upper.startNewSubPath (top);
                    lower.startNewSubPath (bottom);
                }
                else
                {
                    upper.lineTo (top);
                    lower.lineTo (bottom);
                }
            }
            g.setColour (fadeColour);
            g.strokePath (upper, juce::PathStrokeType (1.5f));
            g.strokePath (lower, juce::PathStrokeType (1.5f));
        }
    }

    // The start line, with a handle at the top to show that it can be dragged.
    if (startX <= bounds.getWidth())
    {
        g.setColour (juce::Colours::white);
        // 2 px wide, centred on startX.
        g.fillRect (startX - 1.0f, 0.0f, 2.0f, bounds.getHeight());
        juce::Path handle;
        handle.addTriangle (startX - 5.0f, 0.0f, startX + 5.0f, 0.0f, startX, 7.0f);
        g.fillPath (handle);
    }
}

//==============================================================================
void SlotWaveform::setStartFromMouse (float x)
{
    // With no length nothing moves, but mouseDown and mouseUp still begin and end the gesture.
    if (lengthMs > 0.0)
        startAttachment.setValueAsPartOfGesture (msAtX (x));
}

void SlotWaveform::mouseDown (const juce::MouseEvent& e)
{
    // The gesture opens before the first value, so the host groups the whole drag as one change.
    startAttachment.beginGesture();
    setStartFromMouse (e.position.x);
}

void SlotWaveform::mouseDrag (const juce::MouseEvent& e)
{
    setStartFromMouse (e.position.x);
}

void SlotWaveform::mouseUp (const juce::MouseEvent&)
{
    startAttachment.endGesture();
}

bool SlotWaveform::keyPressed (const juce::KeyPress& key)
{
    // One pixel's worth a press, ten with shift; Home goes back to the first frame.
    const auto pixels = key.getModifiers().isShiftDown() ? 10.0f : 1.0f;
    // Arrows step from the current start in pixels and convert back; for example, at 2000 ms over
    // 400 px one press moves 5 ms.
    const auto x = xOfMs (startMs);

    if (key.isKeyCode (juce::KeyPress::homeKey))
        startAttachment.setValueAsCompleteGesture (startRange.getStart());
    else if (key.isKeyCode (juce::KeyPress::leftKey) && lengthMs > 0.0)
        startAttachment.setValueAsCompleteGesture (msAtX (x - pixels));
    else if (key.isKeyCode (juce::KeyPress::rightKey) && lengthMs > 0.0)
        startAttachment.setValueAsCompleteGesture (msAtX (x + pixels));
    else
        return false;

    // Returning true claims the key so it goes no further.
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> SlotWaveform::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}
