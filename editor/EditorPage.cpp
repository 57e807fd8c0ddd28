/*
 * Gives each editor page its label face for headings, lets clicks pass through the page to its
 * children, and hides the page itself from accessibility.
 */
#include "editor/EditorPage.h"

#include "look/Fonts.h"

EditorPage::EditorPage()
    : labelFont (Fonts::label())
{
    // The page itself takes no clicks; its child controls still do.
    setInterceptsMouseClicks (false, true);
}

void EditorPage::drawHeading (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                              juce::Justification justification, juce::Colour colour) const
{
    g.setFont (labelFont);
    g.setColour (colour);
    g.drawText (text, area, justification);
}

std::unique_ptr<juce::AccessibilityHandler> EditorPage::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}
