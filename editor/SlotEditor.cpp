/*
 * A panel for one slot's settings. showSlot closes any open slot, builds a waveform view for the
 * new one and attaches the tune, pan, start and decay knobs and the reverse button to that slot's
 * parameters; close undoes all of this and hides the panel. showAudio reads the slot's sound
 * through the processor's handover. It measures waveform peaks at once for a short sound, or hands
 * the work to the pool for a long one, and followHost picks up the finished result on the editor's
 * timer. shownSerial records which sound is drawn, so repeated status changes do not measure
 * again. Read-outs are produced by readOut and typed text is parsed by typedValue, so text typed
 * in the shown form is understood.
 */
#include "editor/SlotEditor.h"

#include "look/Fonts.h"

namespace
{
    using Setting = Parameters::SlotSetting;

    const auto panelColour = juce::Colour (0xff24092f);
    constexpr int maxLanes = 2;
    constexpr int knobSize = 38;
    constexpr int numColumns = 5; // tune, pan, start, reverse, decay

    // A time in milliseconds as the read-outs show it.
    juce::String timeText (float ms)
    {
        // 250 gives "250 ms" and 1500 gives "1.50 s". The 999.5 cut-off sends values that would
        // round to "1000 ms" to "1.00 s" instead.
        return ms < 999.5f ? juce::String (juce::roundToInt (ms)) + " ms" : juce::String (ms / 1000.0f, 2) + " s";
    }

    // "48 kHz", "44.1 kHz", "22.05 kHz".
    juce::String rateText (double rate)
    {
        if (rate <= 0.0)
            return "rate unknown";
        // Shown with three decimals, then trailing zeros are dropped. 44100 gives "44.100", then
        // "44.1". 48000 gives "48.000", then "48.", and the dot is trimmed to "48".
        auto text = juce::String (rate / 1000.0, 3);
        while (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        return text.trimCharactersAtEnd (".") + " kHz";
    }

    juce::String channelsText (int channels)
    {
        return channels == 1 ? juce::String ("Mono") : channels == 2 ? juce::String ("Stereo") : juce::String (channels) + " channels";
    }

    // A typed value: the leading number, with what the read-outs write around it understood
    // ("L 30", "1.5 s", "off").
    float typedValue (Setting setting, const juce::String& typed)
    {
        const auto text = typed.trim().toLowerCase();
        const auto number = (float) text.getDoubleValue();

        if (setting == Setting::pan)
        {
            // "l 30" parses as 0 on its own, so the letters and spaces are stripped first: "l 30"
            // gives -30, "r 30" gives 30, "c" gives 0, and a plain "-20" gives -20.
            const auto amount = (float) text.trimCharactersAtStart ("lrc ").getDoubleValue();
            return text.startsWithChar ('l') ? -amount : text.startsWithChar ('r') ? amount : text.startsWithChar ('c') ? 0.0f : number;
        }
        // "off" maps to the top of the range, which readOut shows as OFF.
        if (setting == Setting::decay && text.startsWith ("off"))
            return Parameters::maxSlotDecayMs;
        // "1.5 s" gives 1500. "250 ms" ends in s as well, so it is excluded and stays 250.
        if ((setting == Setting::start || setting == Setting::decay) && text.endsWithChar ('s') && ! text.endsWith ("ms"))
            return number * 1000.0f;
        return number;
    }
}

// Shared by the editor and the pool job. serial names the sound being measured, the editor sets
// cancelled and the job sets done. The flags are atomic because they cross threads.
struct SlotEditor::Measuring
{
    juce::uint64 serial = 0;
    WaveformPeaks peaks;
    std::atomic<bool> cancelled { false }, done { false };
};

SlotEditor::SlotEditor (TessalineAudioProcessor& processor, juce::AudioProcessorValueTreeState& state)
    : audioProcessor (processor), valueTreeState (state)
{
    setTitle ("Slot editor");
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);

    // Only the thumb of each knob is drawn; the fill and outline colours are transparent.
    knobLookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
    knobLookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    knobLookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colours::white);

    setUpKnob (tune, "TUNE", "Pitch in semitones, by playing the slot faster or slower");
    setUpKnob (pan, "PAN", "Place in the stereo field, from left to right");
    setUpKnob (start, "START", "Where playback begins, in time from the first sample played");
    setUpKnob (decay, "DECAY", "Fade-out from the start, reaching -60 dB at this time; the top of the range is off");

    for (auto* button : { &reverseButton, &closeButton })
    {
        button->setLookAndFeel (&buttonLookAndFeel);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::white.withAlpha (0.3f));
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button->setWantsKeyboardFocus (true);
        addAndMakeVisible (*button);
    }
    reverseButton.setClickingTogglesState (true);
    reverseButton.setTitle ("Reverse");
    reverseButton.setDescription ("Plays the slot backwards, from its last sample");
    // Redraws the waveform on any change of the button's state, including its toggle.
    reverseButton.onStateChange = [this] { showShape(); };
    closeButton.setTitle ("Close");
    closeButton.setDescription ("Closes the slot editor (Escape)");
    closeButton.onClick = [this] { close(); };

    titleLabel.setFont (Fonts::label());
    fileLabel.setFont (Fonts::regular (15.0f, 0.05f));
    detailsLabel.setFont (Fonts::regular (15.0f, 0.05f));
    detailsLabel.setJustificationType (juce::Justification::centredRight);
    // A scale of 1 means the file name is never squeezed to fit.
    fileLabel.setMinimumHorizontalScale (1.0f);
    for (auto* label : { &titleLabel, &fileLabel, &detailsLabel })
    {
        label->setColour (juce::Label::textColourId, label == &detailsLabel ? juce::Colours::white.withAlpha (0.7f) : juce::Colours::white);
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
}

SlotEditor::~SlotEditor()
{
    stopMeasuring();
    for (auto* knob : { &tune, &pan, &start, &decay })
        knob->slider.setLookAndFeel (nullptr);
    reverseButton.setLookAndFeel (nullptr);
    closeButton.setLookAndFeel (nullptr);
}

void SlotEditor::setUpKnob (Knob& knob, const juce::String& caption, const juce::String& description)
{
    knob.slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.slider.setLookAndFeel (&knobLookAndFeel);
    knob.slider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    knob.slider.setWantsKeyboardFocus (true);
    // "TUNE" becomes the accessible title "Tune".
    knob.slider.setTitle (caption.substring (0, 1) + caption.substring (1).toLowerCase());
    knob.slider.setDescription (description);
    addAndMakeVisible (knob.slider);

    knob.caption.setText (caption, juce::dontSendNotification);
    knob.caption.setFont (Fonts::regular (14.0f, 0.1f));
    knob.caption.setJustificationType (juce::Justification::centred);
    knob.caption.setColour (juce::Label::textColourId, juce::Colours::white);
    knob.caption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (knob.caption);

    // The value, always shown; a click on it takes a typed one.
    knob.value.setFont (Fonts::regular (15.0f, 0.05f));
    knob.value.setJustificationType (juce::Justification::centred);
    knob.value.setColour (juce::Label::textColourId, juce::Colours::white);
    knob.value.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    knob.value.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    // A single click opens the editor, and losing focus keeps what was typed.
    knob.value.setEditable (true, false, false);
    knob.value.setTitle (knob.slider.getTitle() + " value");
    addAndMakeVisible (knob.value);
}

//==============================================================================
void SlotEditor::attach (Knob& knob, Setting setting)
{
    // The id comes from the current variation and slot, so showSlot has to set those first.
    const auto id = Parameters::slotSettingId (variation, slot, setting);
    // The knob is captured by reference; knobs are members and outlive these callbacks, which
    // close clears.
    knob.slider.onValueChange = [this, &knob, setting]
    {
        showValue (knob, setting);
        showShape();
    };
    knob.value.onTextChange = [this, &knob, setting, id]
    {
        // The typed value goes through the parameter, which moves the slider through the
        // attachment. showValue then rewrites the text in read-out form, replacing whatever was
        // typed.
        if (auto* parameter = valueTreeState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (typedValue (setting, knob.value.getText())));
        showValue (knob, setting);
    };
    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, id, knob.slider);
    // Also shown here for the case where attaching leaves the slider's value unchanged and
    // onValueChange never fires.
    showValue (knob, setting);
}

void SlotEditor::showSlot (int newVariation, int newSlot)
{
    // The previous slot's attachments and measuring are gone before the new slot's are made.
    close();
    variation = newVariation;
    slot = newSlot;

    // The waveform first: the attachments below draw the slot's settings into it.
    waveform = std::make_unique<SlotWaveform> (*valueTreeState.getParameter (Parameters::slotSettingId (variation, slot, Setting::start)));
    waveform->setTitle ("Waveform");
    addAndMakeVisible (*waveform);

    attach (tune, Setting::tune);
    attach (pan, Setting::pan);
    attach (start, Setting::start);
    attach (decay, Setting::decay);
    reverseAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        valueTreeState, Parameters::slotSettingId (variation, slot, Setting::reverse), reverseButton);

    // Tab order follows the layout: waveform first, then each knob with its value, reverse between
    // start and decay, and close last.
    int order = 1;
    for (auto* control : { static_cast<juce::Component*> (waveform.get()), static_cast<juce::Component*> (&tune.slider),
                           static_cast<juce::Component*> (&tune.value), static_cast<juce::Component*> (&pan.slider),
                           static_cast<juce::Component*> (&pan.value), static_cast<juce::Component*> (&start.slider),
                           static_cast<juce::Component*> (&start.value), static_cast<juce::Component*> (&reverseButton),
                           static_cast<juce::Component*> (&decay.slider), static_cast<juce::Component*> (&decay.value),
                           static_cast<juce::Component*> (&closeButton) })
        control->setExplicitFocusOrder (order++);

    // Indices are zero-based, so variation 0, slot 2 shows as "VARIATION 1  SLOT 3".
    const auto name = "VARIATION " + juce::String (variation + 1) + "  SLOT " + juce::String (slot + 1);
    titleLabel.setText (name, juce::dontSendNotification);
    setDescription ("Variation " + juce::String (variation + 1) + ", slot " + juce::String (slot + 1));

    // The new waveform view did not exist at the last layout, so it is placed now.
    resized();
    setVisible (true);
    toFront (false);
    showAudio();
    showShape();

    // Focus is taken only when the panel is actually on screen.
    if (isShowing())
        waveform->grabKeyboardFocus();
}

void SlotEditor::close()
{
    // showSlot calls close on a closed panel as well; nothing needs undoing then.
    if (! isOpen())
        return;

    // Measuring stops before anything else is torn down. Attachments are released before their
    // callbacks are cleared.
    stopMeasuring();
    reverseAttachment.reset();
    for (auto* knob : { &tune, &pan, &start, &decay })
    {
        knob->attachment.reset();
        knob->slider.onValueChange = nullptr;
        knob->value.onTextChange = nullptr;
    }
    waveform.reset();
    // The reset serial makes the next showAudio measure the new slot from scratch.
    variation = slot = -1;
    shownSerial = 0;
    setVisible (false);
}

bool SlotEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey) && isOpen())
    {
        close();
        return true;
    }
    return false;
}

//==============================================================================
juce::String SlotEditor::readOut (Setting setting, float value)
{
    switch (setting)
    {
        case Setting::tune:
        {
            // Rounded to cents: 1.234 gives "+1.23 st" and -0.5 gives "-0.50 st". 0 gets no sign
            // and shows "0.00 st".
            const auto cents = juce::roundToInt (value * 100.0f);
            return (cents > 0 ? "+" : "") + juce::String ((float) cents / 100.0f, 2) + " st";
        }
        case Setting::pan:
        {
            // Rounded to whole steps: -30.4 gives "L 30", and anything from -0.5 to 0.5 gives "C".
            const auto amount = juce::roundToInt (value);
            return amount == 0 ? juce::String ("C") : (amount < 0 ? "L " : "R ") + juce::String (std::abs (amount));
        }
        case Setting::decay:
            // The top of the range reads OFF, matching what typedValue makes of "off".
            return value >= Parameters::maxSlotDecayMs ? juce::String ("OFF") : timeText (value);
        case Setting::start:
            return timeText (value);
        case Setting::reverse:
            return Parameters::isSwitchOn (value) ? "ON" : "OFF";
    }
    // Reached only by a setting the switch does not list, which then gets empty text.
    return {};
}

void SlotEditor::showValue (Knob& knob, Setting setting)
{
    knob.value.setText (readOut (setting, (float) knob.slider.getValue()), juce::dontSendNotification);
}

void SlotEditor::showShape()
{
    if (waveform == nullptr)
        return;

    // The controls, not the parameters' values: a host's change reaches the attachments before
    // the values that the processor reads.
    waveform->setReversed (reverseButton.getToggleState());
    // Tune in semitones becomes a speed ratio: +12 gives 2.0, -12 gives 0.5 and 0 gives 1.0.
    waveform->setDecay ((float) decay.slider.getValue(), std::exp2 ((float) tune.slider.getValue() / 12.0f));
    describeWaveform();
}

void SlotEditor::describeWaveform()
{
    if (waveform == nullptr)
        return;

    juce::String text = fileLabel.getText() + (waveform->isReversed() ? ", drawn reversed" : "") + ": the line marks the start at "
                        + timeText (waveform->getStartMs());
    text << (waveform->showsDecay() ? ", and the curve the decay, silent by " + timeText ((float) waveform->getDecayEndMs())
                                    : ", with no decay");
    // No columns while the sound has a length means the pool is still measuring.
    if (waveform->getPeaks().getNumColumns() == 0 && lengthMs > 0.0)
        text << "; its peaks are still being measured";
    waveform->setDescription (text + ". Drag or use the arrow keys to move the start.");
}

//==============================================================================
void SlotEditor::showSampleStatus()
{
    if (isOpen())
        showAudio();
}

void SlotEditor::showAudio()
{
    // Copies what is needed, so nothing is read from the audio after useLatest returns.
    struct
    {
        juce::uint64 serial = 0;
        int channels = 0, frames = 0;
        double rate = 0.0;
    } held;
    std::optional<WaveformPeaks> peaks;
    // One peak column for each pixel of the waveform's width.
    const auto columns = waveformBounds.getWidth();

    // A short sound is measured here, while its audio cannot be replaced.
    audioProcessor.samples.slot (variation, slot).useLatest ([&] (const SampleSlots::Sample* audio)
    {
        if (audio == nullptr)
            return;
        held = { audio->serial, audio->getNumChannels(), audio->getNumSamples(), audio->sampleRate };
        // Measured here only when the sound is new and small enough. The product is taken in 64
        // bits, because 2 channels of 1.5 billion frames would overflow an int.
        if (held.serial != shownSerial && (juce::int64) held.channels * held.frames <= measureAtOnceLimit)
        {
            // At most two lanes are drawn, so a six-channel file shows two.
            peaks.emplace (juce::jmin (maxLanes, held.channels), held.frames, columns);
            peaks->addColumns (*audio, 0, columns);
        }
    });

    // Emptied (cleared, or a restored project without it): nothing left to shape. A new file
    // still decoding keeps the old sound shown meanwhile.
    const auto state = audioProcessor.sampleStatus.get (variation, slot).state;
    // The panel closes when there is no sound, or when the status says the slot was emptied or
    // failed to load.
    if (held.channels == 0 || state == SampleStatus::State::empty || state == SampleStatus::State::failed)
    {
        close();
        return;
    }
    // The same sound is already drawn, so the labels and peaks stay as they are.
    if (held.serial == shownSerial)
        return;

    stopMeasuring();
    shownSerial = held.serial;
    // The sound's own rate is used, else the processor's, else 48000. For example, 96000 frames at
    // 48000 give 2000 ms.
    const auto rate = held.rate > 0.0 ? held.rate : audioProcessor.getSampleRate() > 0.0 ? audioProcessor.getSampleRate() : 48000.0;
    lengthMs = held.frames / rate * 1000.0;

    const auto path = valueTreeState.state[SlotRecords::filePathKey (variation, slot)].toString();
    // The path stored in the project comes first; the status's file is used only when none is
    // stored.
    const auto file = path.isNotEmpty() ? juce::File::createFileWithoutCheckingPath (path) : audioProcessor.sampleStatus.get (variation, slot).file;
    fileLabel.setText (file.getFileName(), juce::dontSendNotification);
    fileLabel.setTooltip (file.getFullPathName());
    // For example "2.00 s    48 kHz    Stereo".
    detailsLabel.setText (juce::String (lengthMs / 1000.0, 2) + " s    " + rateText (held.rate) + "    " + channelsText (held.channels),
                          juce::dontSendNotification);

    if (peaks.has_value())
    {
        waveform->setPeaks (std::move (*peaks), lengthMs);
    }
    else
    {
        // Drawn without peaks until the pool's result arrives.
        waveform->setPeaks ({}, lengthMs);

        // A long sound: measured on the work pool a step at a time, each step checking that the
        // slot still holds it.
        measuring = std::make_shared<Measuring>();
        measuring->serial = held.serial;
        measuring->peaks = WaveformPeaks (juce::jmin (maxLanes, held.channels), held.frames, columns);
        // The job holds its own reference to the Measuring, so stopMeasuring resetting measuring
        // does not free it under the job.
        work.submit ([job = measuring, &handover = audioProcessor.samples.slot (variation, slot)]
        {
            // 262144 frames per step. Each useLatest call adds columns until at least that many
            // frames are read, then lets go, and the next step checks the serial again.
            constexpr juce::int64 framesPerStep = 1 << 18;
            for (int column = 0; column < job->peaks.getNumColumns();)
            {
                auto stillHeld = false;
                handover.useLatest ([&] (const SampleSlots::Sample* audio)
                {
                    stillHeld = audio != nullptr && audio->serial == job->serial;
                    for (juce::int64 read = 0; stillHeld && read < framesPerStep && column < job->peaks.getNumColumns(); ++column)
                        read += job->peaks.addColumns (*audio, column, 1);
                });
                // A replaced sound or a cancel ends the job without setting done, so followHost
                // never takes those peaks.
                if (! stillHeld || job->cancelled)
                    return;
            }
            job->done = true;
        });
    }
    describeWaveform();
}

void SlotEditor::followHost()
{
    // Polled on the timer, so the finished peaks are moved in on the editor's thread.
    if (measuring != nullptr && measuring->done)
    {
        waveform->setPeaks (std::move (measuring->peaks), lengthMs);
        measuring.reset();
        describeWaveform();
    }
}

void SlotEditor::stopMeasuring()
{
    if (measuring == nullptr)
        return;

    // The flag is set before the pool is asked to cancel, so a job already running stops at its
    // next step.
    measuring->cancelled = true;
    work.cancel();
    measuring.reset();
}

//==============================================================================
std::unique_ptr<juce::AccessibilityHandler> SlotEditor::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

void SlotEditor::paint (juce::Graphics& g)
{
    // Inset by half a pixel so the 1 px outline lands on whole pixels.
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (panelColour);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);
}

void SlotEditor::resized()
{
    titleLabel.setBounds (16, 12, 400, 20);
    closeButton.setBounds (getWidth() - 20 - 64, 12, 64, 20);
    fileLabel.setBounds (16, 40, 440, 20);
    detailsLabel.setBounds (456, 40, 280, 20);
    if (waveform != nullptr)
        waveform->setBounds (waveformBounds);

    // With a 700 px waveform, columns are 140 px wide and centred 70, 210, 350 and so on from its
    // left edge.
    const auto columnWidth = (float) waveformBounds.getWidth() / (float) numColumns;
    const auto centreOf = [&] (int column) { return juce::roundToInt ((float) waveformBounds.getX() + columnWidth * ((float) column + 0.5f)); };

    // Column 3 has no knob; the reverse button takes its place.
    const std::array<Knob*, numColumns> knobs { &tune, &pan, &start, nullptr, &decay };
    for (int column = 0; column < numColumns; ++column)
        if (auto* knob = knobs[(size_t) column])
        {
            const auto centre = centreOf (column);
            knob->caption.setBounds (centre - 50, 276, 100, 16);
            knob->slider.setBounds (centre - knobSize / 2, 294, knobSize, knobSize);
            knob->value.setBounds (centre - 50, 336, 100, 18);
        }
    reverseButton.setBounds (centreOf (3) - 40, 302, 80, 22);
}
