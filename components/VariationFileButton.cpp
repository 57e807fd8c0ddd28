/*
 * A variation slot that shows an empty, clickable and droppable circle, or, once loaded, a volume
 * knob. The owner sets the look with showLoaded, showLoading and showEmpty. buttonState holds
 * Idle, Hover or Loaded, and Loaded shuts out hover changes. Chosen or dropped files go only to
 * `onFileLoaded`; nothing here changes the look when a file arrives. The button listens to its own
 * knob's mouse and key events, so a click without a drag or Return on a loaded knob calls
 * `onEdit`.
 */
#include "components/VariationFileButton.h"

#include "model/KitFiles.h"

VariationFileButton::VariationFileButton (const juce::Rectangle<int>& bounds, const void* idleImageData, int idleImageSize,
                                          const void* hoverImageData, int hoverImageSize,
                                          juce::AudioProcessorValueTreeState& state, const juce::String& parameterID)
    : idleImage (juce::ImageCache::getFromMemory (idleImageData, idleImageSize)),
      hoverImage (juce::ImageCache::getFromMemory (hoverImageData, hoverImageSize))
{
    setBounds (bounds);
    setInterceptsMouseClicks (true, true);

    volumeSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The look-and-feel is a member, so the destructor detaches it before it is destroyed.
    volumeSlider.setLookAndFeel (&knobLookAndFeel);
    volumeSlider.setWantsKeyboardFocus (true);
    volumeSlider.setDescription ("Drag to set the slot's volume; click or press Return to shape the slot");
    // With this listener, mouseUp here also receives the knob's releases, with eventComponent set
    // to the knob.
    volumeSlider.addMouseListener (this, false);
    volumeSlider.addKeyListener (this);
    addAndMakeVisible (volumeSlider);
    volumeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, volumeSlider);

    volumeLabel.setJustificationType (juce::Justification::centred);
    volumeLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    volumeLabel.setColour (juce::Label::backgroundColourId, juce::Colours::black);
    volumeLabel.setEditable (false, false, false);
    volumeLabel.setInterceptsMouseClicks (false, false);
    // Added hidden; only a drag shows it.
    addChildComponent (volumeLabel);

    // Only the user's own drag shows and moves the read-out, not the host or the attachment.
    volumeSlider.onDragStart = [this]
    {
        volumeLabel.setVisible (true);
        updateVolumeLabel();
    };
    volumeSlider.onValueChange = [this]
    {
        // Value changes made while no mouse button is down leave the read-out alone.
        if (volumeSlider.isMouseButtonDown())
            updateVolumeLabel();
    };
    volumeSlider.onDragEnd = [this] { volumeLabel.setVisible (false); };

    setOpaque (false);
    // Places the knob.
    resized();
}

VariationFileButton::~VariationFileButton()
{
    // Listeners and the look-and-feel are detached before the members go; knobLookAndFeel is
    // declared after the slider and so is destroyed first.
    volumeSlider.removeKeyListener (this);
    volumeSlider.removeMouseListener (this);
    volumeSlider.setLookAndFeel (nullptr);
}

void VariationFileButton::setState (int newState)
{
    buttonState = newState;
    repaint();
}

void VariationFileButton::mouseEnter (const juce::MouseEvent&)
{
    // A loaded slot keeps its look and cursor on hover.
    if (buttonState == SampleFiles::Loaded)
        return;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setState (SampleFiles::Hover);
}

void VariationFileButton::mouseExit (const juce::MouseEvent&)
{
    if (buttonState == SampleFiles::Loaded)
        return;
    setMouseCursor (juce::MouseCursor());
    setState (SampleFiles::Idle);
}

void VariationFileButton::mouseUp (const juce::MouseEvent& e)
{
    // An unloaded slot opens the chooser on any release inside it. When loaded, only a knob click
    // that was not dragged asks for the editor.
    if (buttonState != SampleFiles::Loaded)
        openFileChooser();
    else if (e.eventComponent == &volumeSlider && ! e.mouseWasDraggedSinceMouseDown() && onEdit != nullptr)
        onEdit();
}

bool VariationFileButton::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Returning false leaves other keys, and Return on an unloaded slot, to other handlers.
    if (! key.isKeyCode (juce::KeyPress::returnKey) || buttonState != SampleFiles::Loaded || onEdit == nullptr)
        return false;

    onEdit();
    return true;
}

bool VariationFileButton::hitTest (int x, int y)
{
    // Only the knob's square counts as inside, even while the knob itself is hidden.
    return volumeSlider.getBounds().contains (x, y);
}

void VariationFileButton::openFileChooser()
{
    // The chooser answers later, so the SafePointer drops the file if the button has been deleted
    // by then.
    SampleFiles::choose ([safeThis = juce::Component::SafePointer<VariationFileButton> (this)] (const juce::File& file)
    {
        if (safeThis != nullptr)
            safeThis->loadAudioFile (file);
    });
}

bool VariationFileButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A folder or several files fill the whole grid, which the editor takes.
    return ! KitFiles::isKit (files) && SampleFiles::isInterestedIn (files);
}

void VariationFileButton::fileDragEnter (const juce::StringArray& files, int, int)
{
    // No hover look while loaded or for drags this slot would not take.
    if (buttonState == SampleFiles::Loaded || ! isInterestedInFileDrag (files))
        return;
    setMouseCursor (juce::MouseCursor::CopyingCursor);
    setState (SampleFiles::Hover);
}

void VariationFileButton::fileDragExit (const juce::StringArray&)
{
    if (buttonState == SampleFiles::Loaded)
        return;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setState (SampleFiles::Idle);
}

void VariationFileButton::filesDropped (const juce::StringArray& files, int, int)
{
    // Nothing happens when none of the dropped paths exists.
    if (const auto file = SampleFiles::firstExistingFile (files))
    {
        setMouseCursor (juce::MouseCursor());
        loadAudioFile (*file);
    }
}

void VariationFileButton::loadAudioFile (const juce::File& file)
{
    if (onFileLoaded)
        onFileLoaded (file);
}

void VariationFileButton::show (bool loaded, bool loading)
{
    // Returns early when neither the flags nor the knob's visibility would change, sparing a
    // repaint.
    if (isLoaded == loaded && isLoading == loading && volumeSlider.isVisible() == loaded)
        return;

    isLoaded = loaded;
    isLoading = loading;
    if (loaded)
        buttonState = SampleFiles::Loaded;
    else if (buttonState == SampleFiles::Loaded)
        buttonState = SampleFiles::Idle;

    volumeSlider.setVisible (loaded);
    // While loaded, the component passes clicks to its children, so the knob gets them.
    setInterceptsMouseClicks (! loaded, true);
    repaint();
}

void VariationFileButton::showLoaded() { show (true, false); }
void VariationFileButton::showLoading() { show (false, true); }
void VariationFileButton::showEmpty() { show (false, false); }

void VariationFileButton::updateVolumeLabel()
{
    // One decimal place, so −6 reads "-6.0 dB".
    volumeLabel.setText (juce::String ((float) volumeSlider.getValue(), 1) + " dB", juce::dontSendNotification);
    const auto knob = volumeSlider.getBounds();
    // A 60×20 label centred above the knob, 25 px over its top; a knob at x 10 puts the label at x
    // −6.
    volumeLabel.setBounds (knob.getX() + knob.getWidth() / 2 - 30, knob.getY() - 25, 60, 20);
}

void VariationFileButton::paint (juce::Graphics& g)
{
    // Once loaded, the knob draws itself and nothing else is painted.
    if (buttonState == SampleFiles::Loaded)
        return;

    // The circle's centre is 14 px, half the knob size, into the knob's square at the bottom
    // centre.
    const auto x0 = (getWidth() - knobSize) / 2, y0 = getHeight() - knobSize;
    const juce::Point<float> centre ((float) x0 + 14.0f, (float) y0 + 14.0f);

    // White on hover or while loading, grey otherwise.
    g.setColour (buttonState == SampleFiles::Hover || isLoading ? juce::Colours::white : juce::Colour (0xff8a8a8a));
    g.drawEllipse (centre.x - 13.5f, centre.y - 13.5f, 27.0f, 27.0f, 1.0f);

    if (isLoading)
    {
        // Three dots while the file is decoded.
        g.setColour (juce::Colours::white);
        for (int i = -1; i <= 1; ++i)
            g.fillEllipse (centre.x - 1.5f + 6.0f * (float) i, centre.y - 1.5f, 3.0f, 3.0f);
        return;
    }

    // Falls back to the idle icon when the hover image failed to load.
    const auto& icon = buttonState == SampleFiles::Hover && hoverImage.isValid() ? hoverImage : idleImage;
    if (icon.isValid())
        g.drawImageWithin (icon, (int) centre.x - 6, (int) centre.y - 6, 13, 13, juce::RectanglePlacement::centred);
}

void VariationFileButton::resized()
{
    volumeSlider.setBounds ((getWidth() - knobSize) / 2, getHeight() - knobSize, knobSize, knobSize);
    // Keeps a showing read-out over the knob's new position.
    if (volumeLabel.isVisible())
        updateVolumeLabel();
}
