#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the editor's pages have in common: each covers the window and is transparent over the
// picture the editor paints, takes no clicks where it has no control, and is no accessibility
// element of its own (its controls are the window's). Headings are white in the label face.
class EditorPage : public juce::Component
{
protected:
    EditorPage();

    void drawHeading (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                      juce::Justification justification = juce::Justification::centredLeft,
                      juce::Colour colour = juce::Colours::white) const;

    const juce::Font labelFont;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};
