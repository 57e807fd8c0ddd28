#pragma once

#include "model/SampleSlots.h"

// Converts whole samples from one rate to another with libsoxr's very-high-quality filter: flat
// to within a few thousandths of a decibel up to nine tenths of the lower Nyquist frequency,
// images and aliases some 150 dB down, and no delay: output sample n is the input at time
// n / toRate, so a sample's start keeps its place, and the filter's ringing before it is not
// kept. Any thread but the audio thread.
namespace SampleRateConverter
{
    // The audio at `toRate`, with the same channels and ceil (length x toRate / fromRate) frames,
    // its rate set to `toRate`. Throws std::bad_alloc when the memory cannot be had,
    // std::runtime_error when the library fails.
    std::unique_ptr<SampleSlots::Sample> convert (const juce::AudioBuffer<float>& audio, double fromRate, double toRate);
}
