/*
 * A main-sample loader that shows a grey or white icon until a sample arrives, then a white peak
 * picture of it. Files come from the chooser dialog or a drag and drop and are only forwarded
 * through onFileLoaded; the picture appears later, when loadFromBinary decodes the stored frames.
 * The mouse and drag handlers set buttonState, and paint chooses from it and isLoaded what to
 * draw, laying the loading caption over the result while showLoading is on.
 */
#include "components/AudioFileButton.h"

#include "BinaryData.h"
#include "state/SampleBinary.h"

AudioFileButton::AudioFileButton()
    : idleImage (juce::ImageCache::getFromMemory (BinaryData::loadIconGrey, BinaryData::loadIconGreySize)),
      hoverImage (juce::ImageCache::getFromMemory (BinaryData::loadIconWhite, BinaryData::loadIconWhiteSize))
{
    setBounds (33, 78, 196, 196);
    setInterceptsMouseClicks (true, true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void AudioFileButton::setState (int newState)
{
    buttonState = newState;
    repaint();
}

void AudioFileButton::mouseEnter (const juce::MouseEvent&)
{
    // Once loaded, hovering changes neither the cursor nor the state, so the picture stays in
    // place.
    if (isLoaded)
        return;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setState (SampleFiles::Hover);
}

void AudioFileButton::mouseExit (const juce::MouseEvent&)
{
    if (isLoaded)
        return;
    setMouseCursor (juce::MouseCursor());
    setState (SampleFiles::Idle);
}

void AudioFileButton::mouseUp (const juce::MouseEvent&)
{
    // Every release opens the dialog, even when loaded, so a new sample can replace the current
    // one.
    openFileChooser();
}

void AudioFileButton::openFileChooser()
{
    // The SafePointer becomes null if the button is deleted while the dialog is still open, so the
    // callback skips the load instead of touching a destroyed component.
    SampleFiles::choose ([safeThis = juce::Component::SafePointer<AudioFileButton> (this)] (const juce::File& file)
    {
        if (safeThis != nullptr)
            safeThis->loadAudioFile (file);
    });
}

bool AudioFileButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    return SampleFiles::isInterestedIn (files);
}

void AudioFileButton::fileDragEnter (const juce::StringArray& files, int, int)
{
    // Drags this button does not accept leave its state and cursor as they were.
    if (! SampleFiles::isInterestedIn (files))
        return;
    isDragOver = true;
    setMouseCursor (juce::MouseCursor::CopyingCursor);
    setState (SampleFiles::Hover);
}

void AudioFileButton::fileDragExit (const juce::StringArray&)
{
    isDragOver = false;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setState (isLoaded ? SampleFiles::Loaded : SampleFiles::Idle);
}

void AudioFileButton::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first existing file is used. Because loadAudioFile just forwards it, isLoaded is
    // still its old value when the state is reset below.
    if (const auto file = SampleFiles::firstExistingFile (files))
        loadAudioFile (*file);

    isDragOver = false;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setState (isLoaded ? SampleFiles::Loaded : SampleFiles::Idle);
}

void AudioFileButton::loadAudioFile (const juce::File& file)
{
    // With no handler attached, the file is dropped without any effect.
    if (onFileLoaded)
        onFileLoaded (file);
}

void AudioFileButton::showLoading (bool loading)
{
    // std::exchange returns the old flag, so the component repaints only when the flag actually
    // changes.
    if (std::exchange (isLoading, loading) != loading)
        repaint();
}

void AudioFileButton::loadFromBinary (const juce::MemoryBlock& data, int numChannels, int numSamples)
{
    // If decoding yields nothing, the previous picture is kept (or none, if there was none), but
    // the button still counts as loaded.
    if (const auto audio = SampleBinary::decode (data.getData(), data.getSize(), numChannels, numSamples))
        updateWaveformImage (*audio);

    isLoaded = true;
    setState (SampleFiles::Loaded);
}

void AudioFileButton::updateWaveformImage (const juce::AudioBuffer<float>& buffer)
{
    // A fresh transparent image, so nothing from an earlier sample is left in it.
    waveformImage = juce::Image (juce::Image::ARGB, waveformWidth, waveformHeight, true);
    juce::Graphics g (waveformImage);
    g.fillAll (juce::Colours::transparentBlack);
    g.setColour (juce::Colours::white);

    const auto half = (float) waveformHeight * 0.5f;
    const auto numSamples = (juce::int64) buffer.getNumSamples();
    const auto* samples = buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr;
    const auto bound = [numSamples] (juce::int64 column)
    {
        // 64-bit products, so that long samples map as proportionally as short ones.
        const auto position = (int) ((float) (column * numSamples) / (float) waveformWidth);
        // Positions are clamped to 0..numSamples-1. With 100 samples, column 0 gives 0 and column
        // 1 gives (int) 0.66 = 0, an empty range.
        return juce::jlimit (0, (int) juce::jmax ((juce::int64) 0, numSamples - 1), position);
    };

    for (int i = 0; i < waveformWidth; ++i)
    {
        const auto start = bound (i), end = bound (i + 1);
        auto highest = -1.0f, lowest = 1.0f;

        // A buffer with no channels leaves samples null, so every column keeps the full-height
        // line.
        for (int j = start; samples != nullptr && j < end; ++j)
        {
            highest = juce::jmax (highest, samples[j]);
            lowest = juce::jmin (lowest, samples[j]);
        }

        // An empty range keeps -1 and +1 and so draws across the full height.
        const auto y1 = (float) (int) (half - highest * half);
        // A peak of 1.0 maps to y 0 and -1.0 maps to y 100. The cast truncates to whole pixels.
        const auto y2 = (float) (int) (half - lowest * half);
        g.drawLine ((float) i, y1, (float) i, y2);
    }
}

void AudioFileButton::paint (juce::Graphics& g)
{
    const auto draw = [&g] (const juce::Image& image, juce::Rectangle<int> area)
    {
        if (image.isValid())
            g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::RectanglePlacement::centred);
    };

    // The picture takes priority. In the Loaded state without a valid picture, no icon is drawn.
    if ((isLoaded || buttonState == SampleFiles::Loaded) && waveformImage.isValid())
        draw (waveformImage, waveformBounds);
    else if (buttonState == SampleFiles::Hover)
        draw (hoverImage, iconBounds);
    else if (buttonState == SampleFiles::Idle)
        draw (idleImage, iconBounds);

    // Drawn last, so the caption sits over the icon or the picture.
    if (isLoading)
    {
        g.setColour (juce::Colours::white);
        g.setFont (13.0f);
        g.drawText ("LOADING...", getLocalBounds().removeFromBottom (24), juce::Justification::centred);
    }
}

void AudioFileButton::resized()
{
    const auto w = getWidth(), h = getHeight();
    // In the 196 x 196 bounds, the icon lands at (85, 85) and the 150 x 100 picture at (23, 48).
    iconBounds = { w / 2 - iconWidth / 2, h / 2 - iconHeight / 2, iconWidth, iconHeight };
    waveformBounds = { w / 2 - waveformWidth / 2, h / 2 - waveformHeight / 2, waveformWidth, waveformHeight };
}
