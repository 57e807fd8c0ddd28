#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The lowest and highest sample of each pixel column of a waveform, per channel. Column c of a
// sound of N frames drawn W columns wide covers frames c N / W up to (c + 1) N / W, and at least
// the one frame it starts at, so a sound shorter than the drawing still fills it.
//
// The columns can be filled a few at a time (`addColumns`), so that a long sound is measured in
// steps that each hold its audio only briefly.
class WaveformPeaks
{
public:
    WaveformPeaks() = default;
    WaveformPeaks (int numChannels, int numFrames, int numColumns);

    // The frames that column `column` covers.
    juce::Range<juce::int64> framesOf (int column) const noexcept;

    // Measures columns [firstColumn, firstColumn + count) of the first channels of `audio`, which
    // must have at least the channels and exactly the frames these peaks were made for; returns
    // the number of frames read.
    juce::int64 addColumns (const juce::AudioBuffer<float>& audio, int firstColumn, int count);

    const juce::Range<float>& at (int channel, int column) const noexcept
    {
        return ranges[(size_t) channel * (size_t) numColumns + (size_t) column];
    }

    int getNumChannels() const noexcept { return numChannels; }
    int getNumColumns() const noexcept { return numColumns; }
    juce::int64 getNumFrames() const noexcept { return numFrames; }

    bool operator== (const WaveformPeaks& other) const noexcept
    {
        return numChannels == other.numChannels && numFrames == other.numFrames && numColumns == other.numColumns
               && ranges == other.ranges;
    }

private:
    int numChannels = 0;
    juce::int64 numFrames = 0;
    int numColumns = 0;
    std::vector<juce::Range<float>> ranges;
};
