/*
 * Paints the editor's small custom buttons. The page switch button draws its page name beside a
 * filled arrow, the whole group placed by the page name, and calls onSwitch when clicked; the
 * burger button draws three short lines and calls onOpenMenu; the rewind button shows an embedded
 * icon and calls onRewind. Each callback is optional and is skipped while unset.
 */
#include "editor/EditorButtons.h"

#include "BinaryData.h"
#include "look/Fonts.h"

namespace
{
    constexpr int textToArrowGap = 8;
    // Used for the arrow's width: an equilateral triangle of side equal to the font height is that
    // height times the square root of three over two wide.
    constexpr float sqrtThree = 1.7320508f;
}

PageSwitchButton::PageSwitchButton()
    : juce::Button ("SEQUENCER"),
      buttonFont (Fonts::label().withHeight (15.0f).withExtraKerningFactor (0.2f))
{
}

// The pointing hand shows only while the mouse is over the button.
void PageSwitchButton::mouseEnter (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
void PageSwitchButton::mouseExit (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor()); }

void PageSwitchButton::clicked()
{
    if (onSwitch)
        onSwitch();
}

void PageSwitchButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.fillAll (juce::Colours::transparentBlack);
    g.setFont (buttonFont);
    g.setColour (juce::Colours::white);

    juce::AttributedString attributed;
    attributed.append (pageName, buttonFont);
    juce::TextLayout layout;
    // The layout is made very wide so the name is measured on one line without wrapping.
    layout.createLayout (attributed, 10000.0f);

    const auto textWidth = (int) layout.getWidth();
    const auto fontHeight = (int) buttonFont.getHeight();
    // With a 15-pixel font this gives (int) 12.99 = 12 pixels of arrow, and a group 20 pixels
    // wider than the text.
    const auto arrowWidth = (int) (sqrtThree * (float) fontHeight * 0.5f);
    const auto groupWidth = textWidth + arrowWidth + textToArrowGap;

    // The group is right-aligned for SEQUENCER, left-aligned for DASHBOARD and centred for any
    // other name.
    const auto start = pageName.equalsIgnoreCase ("SEQUENCER") ? getWidth() - groupWidth
                     : pageName.equalsIgnoreCase ("DASHBOARD") ? 0
                                                               : (getWidth() - groupWidth) / 2;
    // Pointing right puts the text first and the arrow after the gap; otherwise the arrow comes
    // first.
    const auto textX = pointsRight ? start : start + arrowWidth + textToArrowGap;
    const auto arrowX = pointsRight ? start + textWidth + textToArrowGap : start;

    g.drawFittedText (pageName, textX, (int) ((float) (getHeight() - buttonFont.getHeight()) * 0.5f), textWidth, fontHeight,
                      juce::Justification::centredLeft, 1, 0.0f);

    const auto top = (float) ((getHeight() - fontHeight) / 2);
    const auto base = (float) (pointsRight ? arrowX : arrowX + arrowWidth);
    const auto tip = (float) (pointsRight ? arrowX + arrowWidth : arrowX);
    juce::Path arrow;
    // The base is a vertical side of font height; the tip sits at its middle height, on the side
    // the arrow points to.
    arrow.addTriangle (base, top, base, top + (float) fontHeight, tip, top + (float) fontHeight * 0.5f);
    g.fillPath (arrow);
}

//==============================================================================
BurgerButton::BurgerButton() : juce::Button (juce::String()) {}

void BurgerButton::mouseEnter (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
void BurgerButton::mouseExit (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor()); }

void BurgerButton::clicked()
{
    if (onOpenMenu)
        onOpenMenu();
}

void BurgerButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.fillAll (juce::Colours::transparentBlack);
    g.setColour (juce::Colours::white);

    // Three 1-pixel lines, 3 pixels apart, spanning 7 pixels in all and centred; in a 10 x 10
    // button each is 8 long, starting at x 1 and y 1.5.
    const auto length = (float) getWidth() * 0.8f;
    const auto x = ((float) getWidth() - length) * 0.5f;
    const auto y = ((float) getHeight() - 7.0f) * 0.5f;
    for (const auto offset : { 0.0f, 3.0f, 6.0f })
        g.fillRect (x, y + offset, length, 1.0f);
}

//==============================================================================
RewindButton::RewindButton() : juce::ImageButton (juce::String())
{
    const auto icon = juce::ImageCache::getFromMemory (BinaryData::rewindIcon, BinaryData::rewindIconSize);
    setImages (false, true, true, icon, 1.0f, juce::Colours::transparentBlack, icon, 1.0f, juce::Colours::transparentBlack,
               icon, 1.0f, juce::Colours::transparentBlack);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Forwards clicks to onRewind only when one is set.
    onClick = [this]
    {
        if (onRewind)
            onRewind();
    };
}
