/*
 * Draws the editor's sliders, knobs, buttons and menu in custom styles over LookAndFeel_V4,
 * overriding only layout, thumb size and paint hooks. The slider styles take their layout from a
 * temporary LookAndFeel_V2, and the horizontal style then resizes the track so that its own thumb
 * radius, not V2's, sets the inset. The paint hooks receive the bounds and pixel positions the
 * slider computed from that layout and turn them into points or angles. Colours are set in each
 * constructor and read back through findColour, so a component's own colour overrides still apply.
 */
#include "look/LookAndFeels.h"

namespace
{
    constexpr float trackThickness = 2.0f;
    constexpr float gainThumbDiameter = 15.0f;

    // Curved joins and rounded caps, so track ends are round instead of square.
    juce::PathStrokeType trackStroke (float thickness)
    {
        return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    // The layout of LookAndFeel_V2, which the V4 style would otherwise change.
    juce::Slider::SliderLayout v2Layout (juce::Slider& slider)
    {
        // A fresh V2 is made on each call; only its layout computation is used.
        juce::LookAndFeel_V2 v2;
        return v2.getSliderLayout (slider);
    }

    // Linear interpolation of the rotary angle: sliderPos 0.25 between a start of −2 and an end of
    // 2 radians gives −1.
    float angleAt (float sliderPos, float start, float end) { return start + sliderPos * (end - start); }
}

//==============================================================================
HorizontalSliderLookAndFeel::HorizontalSliderLookAndFeel()
{
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
    setColour (juce::Slider::backgroundColourId, juce::Colour::fromString ("FF8a8a8a"));
    setColour (juce::Slider::trackColourId, juce::Colour::fromString ("FF8a8a8a"));
}

// Half of the 15-pixel thumb, 7.5, is rounded up to 8 so the inset is a whole number of pixels.
int HorizontalSliderLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    // The track is inset by this on both sides: the thumb drawn at either end stays whole, centred
    // on the end of the track.
    return (int) std::ceil (gainThumbDiameter * 0.5f);
}

juce::Slider::SliderLayout HorizontalSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // LookAndFeel_V2's layout insets the track for its own thumb; inset it for ours instead.
    auto layout = v2Layout (slider);
    // Bars and rotaries keep V2's layout unchanged; only plain linear sliders are re-inset.
    if (! slider.isBar() && ! slider.isRotary())
    {
        // Negative when our radius is the larger: if V2 reports 7, change is −1 and the bounds
        // shrink by one pixel at each end along the slider's axis.
        const auto change = juce::LookAndFeel_V2().getSliderThumbRadius (slider) - getSliderThumbRadius (slider);
        layout.sliderBounds = slider.isHorizontal() ? layout.sliderBounds.expanded (change, 0)
                                                    : layout.sliderBounds.expanded (0, change);
    }
    return layout;
}

void HorizontalSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPos, float minSliderPos, float maxSliderPos,
                                                    juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Bars are drawn as the framework draws them (in JUCE 7 a fill without an outline).
    if (slider.isBar())
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // Vertical tracks start at the bottom, so the value line grows upward from the minimum, along
    // the same axis as sliderPos.
    const auto horizontal = slider.isHorizontal();
    const juce::Point<float> start = horizontal ? juce::Point<float> ((float) x, (float) y + (float) height * 0.5f)
                                                : juce::Point<float> ((float) x + (float) width * 0.5f, (float) (y + height));
    const juce::Point<float> end = horizontal ? juce::Point<float> ((float) (x + width), start.y)
                                              : juce::Point<float> (start.x, (float) y);

    juce::Path background;
    background.startNewSubPath (start);
    background.lineTo (end);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (background, trackStroke (trackThickness));

    // Two- and three-value sliders fill between their lower and upper positions; the others fill
    // from the track's start to the value.
    const auto twoValues = slider.isTwoValue() || slider.isThreeValue();
    const auto point = [&] (float position)
    {
        return horizontal ? juce::Point<float> (position, (float) y + (float) height * 0.5f)
                          : juce::Point<float> ((float) x + (float) width * 0.5f, position);
    };

    juce::Path value;
    value.startNewSubPath (twoValues ? point (minSliderPos) : start);
    value.lineTo (twoValues ? point (maxSliderPos) : point (sliderPos));
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.strokePath (value, trackStroke (trackThickness));

    // Three-value sliders still get one thumb, at sliderPos; two-value sliders get none.
    if (! slider.isTwoValue())
    {
        const auto diameter = gainThumbDiameter;
        g.setColour (slider.findColour (juce::Slider::thumbColourId));
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (point (sliderPos)));
    }
}

//==============================================================================
OutlineKnobLookAndFeel::OutlineKnobLookAndFeel()
{
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
}

juce::Slider::SliderLayout OutlineKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return v2Layout (slider);
}

void OutlineKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // 85% of half the smaller side: a 60 × 80 knob gets radius 25.5, and the centre sits one pixel
    // below the middle.
    const auto radius = (float) juce::jmin (width, height) * 0.5f * 0.85f;
    const juce::Point<float> centre ((float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f + 1.0f);

    g.setColour (juce::Colours::white);
    g.drawEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, 1.0f);

    juce::Path pointer;
    const auto corner = 0.05f * radius;
    // The pointer is built upright about the origin, from y = −radius to 0 and 0.1 × radius wide,
    // so rotating by the slider's angle and then translating to the centre swings it round the
    // knob.
    pointer.addRoundedRectangle (-0.05f * radius, -radius, 0.1f * radius, radius, corner, corner, true, true, true, true);
    pointer.applyTransform (juce::AffineTransform::rotation (angleAt (sliderPos, rotaryStartAngle, rotaryEndAngle))
                                .translated (centre.x, centre.y));
    g.fillPath (pointer);
}

//==============================================================================
VariationKnobLookAndFeel::VariationKnobLookAndFeel()
{
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
}

juce::Slider::SliderLayout VariationKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return v2Layout (slider);
}

void VariationKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                                 float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto w = (float) width, h = (float) height;

    // The disc is placed from the component's origin.
    g.setColour (accentColour);
    // Ignores x and y: the disc fills the whole component, inset by one pixel, while the arcs
    // below use the slider's bounds.
    g.fillEllipse (1.0f, 1.0f, w - 2.0f, h - 2.0f);

    // For a 100 × 100 knob at the origin: bounds 80 × 80, radius 40, line width min(20, 8) = 8,
    // arc radius 40 − 0.1 × 100 = 30, thumb diameter 20.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const auto lineWidth = juce::jmin (radius * 0.5f, 8.0f);
    const auto arcRadius = radius - arcInsetFraction * w;
    const auto angle = angleAt (sliderPos, rotaryStartAngle, rotaryEndAngle);
    const auto centre = bounds.getCentre();

    juce::Path background;
    background.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (background, trackStroke (lineWidth));

    // A disabled knob shows only the background arc, with no value fill.
    if (slider.isEnabled())
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        g.strokePath (value, trackStroke (lineWidth));
    }

    const auto thumbDiameter = thumbSizeFraction * w;
    // Rotary angles count from twelve o'clock while cos and sin count from three, hence the
    // quarter-turn back; the dot rides at radius + 1, 41 pixels out in the example, beyond the
    // arc.
    const auto thumbCentre = centre + juce::Point<float> (std::cos (angle - juce::MathConstants<float>::halfPi),
                                                          std::sin (angle - juce::MathConstants<float>::halfPi)) * (radius + 1.0f);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (juce::Rectangle<float> (thumbDiameter, thumbDiameter).withCentre (thumbCentre));

    // The rim is drawn last, so it lies over the disc and any part of the dot that reaches it.
    g.setColour (juce::Colours::white);
    g.drawEllipse (1.0f, 1.0f, w - 2.0f, h - 2.0f, outlineThickness);
}

//==============================================================================
void ChainSelectorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                     bool, bool)
{
    // The colour passed in is the only thing that varies; the corner radius and the white stroke
    // are both 2 pixels.
    const auto bounds = button.getLocalBounds().toFloat();
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (bounds, 2.0f);
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (bounds, 2.0f, 2.0f);
}

//==============================================================================
VariationDropdownLookAndFeel::VariationDropdownLookAndFeel()
{
    // Only the popup menu colours change; all other drawing stays V4's.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::white);
    setColour (juce::PopupMenu::textColourId, juce::Colours::black);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::lightgrey);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::black);
}
