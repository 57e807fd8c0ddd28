/*
 * Holds per-channel minimum and maximum ranges, one per column of a sound's frames. Columns can be
 * filled a span at a time with addColumns from a buffer holding the whole sound, and the ranges
 * are stored channel after channel.
 */
#include "components/WaveformPeaks.h"

WaveformPeaks::WaveformPeaks (int channels, int frames, int columns)
    : numChannels (juce::jmax (0, channels)),
      numFrames (juce::jmax (0, frames)),
      numColumns (frames > 0 ? juce::jmax (0, columns) : 0),
      ranges ((size_t) numChannels * (size_t) numColumns)
{
}

juce::Range<juce::int64> WaveformPeaks::framesOf (int column) const noexcept
{
    // Example: 10 frames in 4 columns gives column 1 frames 2 to 5. With fewer frames than
    // columns, the end is raised to start + 1 so each column reads at least one frame.
    const auto start = (juce::int64) column * numFrames / numColumns;
    const auto end = (juce::int64) (column + 1) * numFrames / numColumns;
    return { start, juce::jlimit (start + 1, numFrames, end) };
}

juce::int64 WaveformPeaks::addColumns (const juce::AudioBuffer<float>& audio, int firstColumn, int count)
{
    // The buffer must hold the whole sound, because frame positions come from the full length.
    jassert (audio.getNumChannels() >= numChannels && audio.getNumSamples() == numFrames);

    juce::int64 framesRead = 0;
    const auto end = juce::jmin (numColumns, firstColumn + count);
    for (int column = juce::jmax (0, firstColumn); column < end; ++column)
    {
        const auto frames = framesOf (column);
        for (int channel = 0; channel < numChannels; ++channel)
            ranges[(size_t) channel * (size_t) numColumns + (size_t) column]
                = juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (channel, (int) frames.getStart()), (int) frames.getLength());
        // The total frames covered, which a caller can use to track its progress.
        framesRead += frames.getLength();
    }
    return framesRead;
}
