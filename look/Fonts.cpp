/*
 * Builds the embedded DM Sans Regular typeface once, on first call, and makes fonts of a given
 * height and kerning from it.
 */
#include "look/Fonts.h"

#include "BinaryData.h"

namespace Fonts
{
juce::Typeface::Ptr regularTypeface()
{
    static const auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::dmSansRegular, BinaryData::dmSansRegularSize);
    return typeface;
}

juce::Font regular (float height, float extraKerning)
{
    return juce::Font (regularTypeface()).withHeight (height).withExtraKerningFactor (extraKerning);
}
}
