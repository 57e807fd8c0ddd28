/*
 * Exercises the slot editor, the panel that opens over the plug-in editor to show and change one
 * variation slot's sound, through its controls, its waveform view and the processor behind it.
 * OpenedSlots adds to the editor fixture short ways to reach the panel, a slot's button on the
 * dashboard and a slot's settings, and to change a setting from outside the panel. mouseAt and
 * clickKnob build the mouse events the tests hand straight to components, and sweep makes audio
 * whose peaks differ from column to column and between channels. Each test first loads audio into
 * a slot through the processor, then opens the panel with a click, a key or showSlot. Changes made
 * from outside are awaited with pumpUntil or pumpMessages before the panel is checked.
 */
#include "EditorFixture.h"

using namespace TestSupport;

namespace
{
    using Setting = Parameters::SlotSetting;

    // An open editor, with a way to reach the slot editor and the slots' settings.
    struct OpenedSlots : OpenedEditor
    {
        SlotEditor& panel() { return editor->slotEditor; }
        // Buttons are indexed first by variation, then by slot, both counted from zero like every
        // other helper here.
        VariationFileButton& slotButton (int v, int s) { return *editor->dashboard.slotButtons[(size_t) v][(size_t) s]; }
        // Reads the setting through the fixture's raw, so the tests compare it with plain values
        // such as 1500 for a start of 1.5 s rather than with 0-to-1 values.
        float setting (int v, int s, Setting which) { return raw (Parameters::slotSettingId (v, s, which)); }
        void setFromHost (int v, int s, Setting which, float value)
        {
            // Changes the setting as automation would: the plain value is converted to the
            // parameter's 0-to-1 form and set with the host notified, so the panel can learn of it
            // only by listening to the parameter.
            auto* parameter = p.processor.parameters.getParameter (Parameters::slotSettingId (v, s, which));
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    };

    // Builds an event at a position in the component's own coordinates, with the component as both
    // event and originating component, no modifier keys, the same time for the event and its
    // mouse-down, one click, and dragged telling whether the mouse moved since the press;
    // pressure, orientation, rotation and tilt stay at zero.
    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, position, now, 1, dragged };
    }

    // A click on a loaded slot's knob, as the slot button hears it from the knob.
    void clickKnob (VariationFileButton& button, bool dragged = false)
    {
        // The event comes from the volume slider, at a point inside it, so the button gets a
        // mouse-up that began on its knob; with dragged set it counts as a volume drag, not a
        // click, as the first test checks.
        button.mouseUp (mouseAt (button.volumeSlider, { 14.0f, 14.0f }, dragged));
    }

    // The lowest and highest sample of frames [from, to) of a channel, the long way.
    juce::Range<float> minMax (const juce::AudioBuffer<float>& audio, int channel, juce::int64 from, juce::int64 to)
    {
        // Both bounds start from the first frame's sample so that no sentinel values are needed;
        // the loop then reads that frame again, which changes nothing.
        auto low = audio.getSample (channel, (int) from), high = low;
        for (auto i = from; i < to; ++i)
        {
            low = std::min (low, audio.getSample (channel, (int) i));
            high = std::max (high, audio.getSample (channel, (int) i));
        }
        return { low, high };
    }

    // A sound that differs along its length and between its channels: a rising, decaying tone.
    juce::AudioBuffer<float> sweep (int numChannels, int numSamples)
    {
        // Channel c is scaled by 1/(c+1) and fades by exp(-3 i/n), to about 5% of its start by the
        // end; the sine's phase is 0.05 i²/n, so its pitch rises along the sound and no stretch
        // mirrors another, which the reverse test relies on.
        juce::AudioBuffer<float> audio (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                audio.setSample (c, i, std::exp (-3.0f * (float) i / (float) numSamples) / (float) (c + 1)
                                           * std::sin (0.0005f * (float) i * (float) i / (float) numSamples * 100.0f));
        return audio;
    }
}

//==============================================================================
TEST (SlotEditor, OpensFromALoadedSlotsKnobAndShowsWhatItHolds)
{
    struct Case
    {
        int channels, frames;
        double rate;
        const char* length;
        const char* rateText;
        const char* channelsText;
    };
    // Each length is frames over rate: 66150 / 44100 = 1.50 s, 12000 / 48000 = 0.25 s and 22050 /
    // 22050 = 1.00 s; the six-channel case checks that the details name the count while the
    // drawing shows only two lanes.
    for (const auto& c : { Case { 1, 66150, 44100.0, "1.50 s", "44.1 kHz", "Mono" }, Case { 2, 12000, 48000.0, "0.25 s", "48 kHz", "Stereo" },
                           Case { 6, 22050, 22050.0, "1.00 s", "22.05 kHz", "6 channels" } })
    {
        SCOPED_TRACE (c.channelsText);
        OpenedSlots e;
        const auto file = e.p.files.writeAudio (juce::String (c.channelsText) + " hit.wav", sweep (c.channels, c.frames), c.rate);
        e.p.processor.loadVariationFile (4, 1, file);
        // Gives the load's results time to reach the editor before its buttons are used.
        pumpMessages (20);

        // A click that drags the knob sets the volume and opens nothing.
        clickKnob (e.slotButton (4, 1), true);
        EXPECT_FALSE (e.panel().isOpen());

        // Return on its knob opens it too; an empty slot's knob asks for nothing.
        EXPECT_FALSE (e.slotButton (4, 2).keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &e.slotButton (4, 2).volumeSlider));
        EXPECT_FALSE (e.panel().isOpen());
        // The key is sent with the knob as its origin; the empty slot's false above means it did
        // not take the key, which leaves it for a parent component.
        EXPECT_TRUE (e.slotButton (4, 1).keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &e.slotButton (4, 1).volumeSlider));
        ASSERT_TRUE (e.panel().isOpen());
        // Closed so that the click below is seen opening it anew.
        e.panel().close();

        clickKnob (e.slotButton (4, 1));
        ASSERT_TRUE (e.panel().isOpen());
        EXPECT_TRUE (e.panel().isVisible());
        EXPECT_EQ (e.panel().getVariation(), 4);
        EXPECT_EQ (e.panel().getSlot(), 1);
        // The title counts from one: variation index 4 reads 5 and slot index 1 reads 2.
        EXPECT_EQ (e.panel().titleLabel.getText(), "VARIATION 5  SLOT 2");
        EXPECT_EQ (e.panel().fileLabel.getText(), file.getFileName());
        const auto details = e.panel().detailsLabel.getText();
        EXPECT_TRUE (details.contains (c.length)) << details;
        EXPECT_TRUE (details.contains (c.rateText)) << details;
        EXPECT_TRUE (details.contains (c.channelsText)) << details;

        // It lies over the page, inside the window and clear of the gains below.
        EXPECT_TRUE (e.editor->getLocalBounds().contains (e.panel().getBounds()));
        EXPECT_LT (e.panel().getBottom(), e.editor->inputSlider.getY());
        // As the editor's last child, the panel lies above every other child, so it is drawn over
        // them and is first to be hit by the mouse.
        EXPECT_EQ (e.editor->getIndexOfChildComponent (&e.panel()), e.editor->getNumChildComponents() - 1);

        // Drawn in lanes of the first two channels, a column per pixel.
        const auto& peaks = e.panel().waveform->getPeaks();
        // Six channels still give two lanes; mono gives one.
        EXPECT_EQ (peaks.getNumChannels(), std::min (c.channels, 2));
        // One column of peaks for each pixel of the waveform's width.
        EXPECT_EQ (peaks.getNumColumns(), e.panel().waveform->getWidth());
    }
}

TEST (SlotEditor, EachControlMovesItsParameterAndFollowsTheHost)
{
    OpenedSlots e;
    // A mono sound of 4800 frames in slot 2,0; showSlot opens the panel without a click.
    e.p.processor.loadVariationFile (2, 0, e.p.files.writeAudio ("hit.wav", sweep (1, 4800)));
    e.panel().showSlot (2, 0);
    auto& panel = e.panel();

    struct Case
    {
        SlotEditor::Knob* knob;
        Setting setting;
        float byUser, byHost;
        const char* hostReadOut;
    };
    // Each case moves a knob as a user would, then sets another value from the host; the host's
    // values are read out in each setting's form, such as a pan of -65 as "L 65".
    for (const auto& c : { Case { &panel.tune, Setting::tune, -7.25f, 12.0f, "+12.00 st" }, Case { &panel.pan, Setting::pan, 40.0f, -65.0f, "L 65" },
                           Case { &panel.start, Setting::start, 250.0f, 1500.0f, "1.50 s" }, Case { &panel.decay, Setting::decay, 800.0f, 120.0f, "120 ms" } })
    {
        SCOPED_TRACE (Parameters::slotSettingNames[(size_t) c.setting]);
        // Synchronous notification makes the slider write its parameter before the next line reads
        // it.
        c.knob->slider.setValue (c.byUser, juce::sendNotificationSync);
        EXPECT_NEAR (e.setting (2, 0, c.setting), c.byUser, 0.01f);
        EXPECT_EQ (c.knob->value.getText(), SlotEditor::readOut (c.setting, c.byUser));

        e.setFromHost (2, 0, c.setting, c.byHost);
        // A host change reaches the slider later, through the message loop, so the test waits
        // until the slider is within 0.01 of the host value.
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (c.knob->slider.getValue() - c.byHost) < 0.01; }));
        EXPECT_EQ (c.knob->value.getText(), c.hostReadOut);

        // The other slots' settings are left alone.
        const auto* other = e.p.processor.parameters.getParameter (Parameters::slotSettingId (2, 1, c.setting));
        // Only the edited slot moves: the same setting of slot 2,1 still holds its default.
        EXPECT_EQ (other->getValue(), other->getDefaultValue());
    }

    // What the drawing follows: the tune's speed stretches the decay over the sound.
    EXPECT_TRUE (panel.waveform->showsDecay());
    // By now the host has set tune to +12 semitones, start to 1500 ms and decay to 120 ms; an
    // octave up plays twice as fast, so 120 ms of decay covers 240 ms of the sound and the fade
    // ends at 1740 ms.
    EXPECT_NEAR (panel.waveform->getDecayEndMs(), 1500.0 + 120.0 * 2.0, 0.5);
    // At the largest decay the read-out says "OFF" and the drawing stops showing a fade.
    e.setFromHost (2, 0, Setting::decay, Parameters::maxSlotDecayMs);
    ASSERT_TRUE (pumpUntil ([&] { return panel.decay.value.getText() == "OFF"; }));
    EXPECT_FALSE (panel.waveform->showsDecay());

    // A click on the toggle writes 1 to the reverse setting; the pumped messages let the waveform
    // follow.
    panel.reverseButton.triggerClick();
    pumpMessages (10);
    EXPECT_EQ (e.setting (2, 0, Setting::reverse), 1.0f);
    EXPECT_TRUE (panel.waveform->isReversed());
    e.setFromHost (2, 0, Setting::reverse, 0.0f);
    ASSERT_TRUE (pumpUntil ([&] { return ! panel.reverseButton.getToggleState(); }));
    EXPECT_FALSE (panel.waveform->isReversed());

    // Typed values, in the read-outs' own forms.
    struct Typed
    {
        SlotEditor::Knob* knob;
        Setting setting;
        const char* text;
        float value;
    };
    // Typed text is read in the read-outs' forms: "L 30" and "R30" with or without a space, "C"
    // for centre, "s" or "ms" for start, "off" for the largest decay, a bare number as
    // milliseconds for decay and as semitones for tune, and 99 semitones clamped to the top of
    // tune's range, 24.
    for (const auto& t : { Typed { &panel.pan, Setting::pan, "L 30", -30.0f }, Typed { &panel.pan, Setting::pan, "R30", 30.0f },
                           Typed { &panel.pan, Setting::pan, "C", 0.0f }, Typed { &panel.start, Setting::start, "1.5 s", 1500.0f },
                           Typed { &panel.start, Setting::start, "40 ms", 40.0f }, Typed { &panel.decay, Setting::decay, "off", Parameters::maxSlotDecayMs },
                           Typed { &panel.decay, Setting::decay, "300", 300.0f }, Typed { &panel.tune, Setting::tune, "-3.5 st", -3.5f },
                           Typed { &panel.tune, Setting::tune, "99", 24.0f } })
    {
        SCOPED_TRACE (t.text);
        // Synchronous notification lets the label's new text reach the parameter before it is
        // read.
        t.knob->value.setText (t.text, juce::sendNotificationSync);
        EXPECT_NEAR (e.setting (2, 0, t.setting), t.value, 0.01f);
        // After parsing, the label is rewritten in the read-out's own form, so "R30" reads back as
        // readOut gives for 30.
        EXPECT_EQ (t.knob->value.getText(), SlotEditor::readOut (t.setting, t.value));
    }
}

TEST (SlotEditor, DraggingTheStartLineSetsStartWithinAPixelAsOneGesture)
{
    // Counts the start parameter's gesture begins and ends; value changes are ignored here.
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }
        int begun = 0, ended = 0;
    };

    // A 1-second slot, and one of 20 seconds, whose start stops at the top of its range.
    for (const auto seconds : { 1, 20 })
    {
        // In the 20 s case the start is capped at 10000 ms, so past the middle of the waveform the
        // drag stops at the cap.
        SCOPED_TRACE (seconds);
        OpenedSlots e;
        // 4800 frames per second at a 4800 Hz rate make the sound exactly `seconds` long.
        e.p.processor.loadVariationFile (0, 2, e.p.files.writeAudio ("long.wav", sweep (1, 4800 * seconds), 4800.0));
        e.panel().showSlot (0, 2);
        auto& waveform = *e.panel().waveform;
        const auto width = (float) waveform.getWidth();
        const auto lengthMs = 1000.0f * (float) seconds;

        Gestures gestures;
        auto* start = e.p.processor.parameters.getParameter (Parameters::slotSettingId (0, 2, Setting::start));
        start->addListener (&gestures);

        waveform.mouseDown (mouseAt (waveform, { width * 0.9f, 20.0f }));
        // The positions include both ends, 0 and width - 1, a fractional x, and a move back to the
        // left after reaching the right end.
        for (const auto x : { 10.0f, 100.5f, 356.0f, width - 1.0f, 0.0f, 233.0f })
        {
            waveform.mouseDrag (mouseAt (waveform, { x, 30.0f }, true));
            // The start is x's share of the sound's length, capped at 10000 ms: at half the width
            // that is 500 ms for the 1 s sound and exactly the cap for the 20 s one; the
            // tolerance, lengthMs / width, is one pixel's worth.
            const auto expected = std::min (x / width * lengthMs, 10000.0f);
            EXPECT_NEAR (e.setting (0, 2, Setting::start), expected, lengthMs / width) << x;
            // Mapped back to a pixel, the start lands within one pixel of the drag, or at the
            // cap's pixel when the drag went past it.
            EXPECT_NEAR (waveform.xOfMs (e.setting (0, 2, Setting::start)), std::min (x, waveform.xOfMs (10000.0)), 1.0f) << x;
        }
        waveform.mouseUp (mouseAt (waveform, { 233.0f, 30.0f }, true));
        // The press, the six drags and the release make up a single gesture on the start
        // parameter.
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
        EXPECT_EQ (e.panel().start.value.getText(), SlotEditor::readOut (Setting::start, e.setting (0, 2, Setting::start)));

        // The arrow keys move it by a pixel's worth.
        const auto before = e.setting (0, 2, Setting::start);
        EXPECT_TRUE (waveform.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
        // One pixel's worth of milliseconds, to within 1% of it.
        EXPECT_NEAR (e.setting (0, 2, Setting::start) - before, lengthMs / width, 0.01f * lengthMs / width);
        EXPECT_TRUE (waveform.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
        EXPECT_EQ (e.setting (0, 2, Setting::start), 0.0f);
        start->removeListener (&gestures);
    }
}

TEST (SlotEditor, PeaksAreEachColumnsExtremesAndReverseMirrorsThem)
{
    OpenedSlots e;
    const auto audio = sweep (2, 30011);
    e.p.processor.loadVariationFile (1, 0, e.p.files.writeAudio ("sweep.wav", audio));
    e.panel().showSlot (1, 0);
    auto& waveform = *e.panel().waveform;
    const auto width = waveform.getWidth();

    // Every column holds the extremes of its own frames, and the columns cover the sound once.
    const auto& peaks = waveform.getPeaks();
    // framesOf gives a column's half-open range of frames; each must start where the one before
    // ended, the first at 0.
    juce::int64 covered = 0;
    for (int x = 0; x < width; ++x)
    {
        const auto frames = peaks.framesOf (x);
        EXPECT_EQ (frames.getStart(), covered);
        covered = frames.getEnd();
        // ASSERT stops at the first wrong column, so a bad split is reported once rather than for
        // every column after it.
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (waveform.drawnPeak (c, x), minMax (audio, c, frames.getStart(), frames.getEnd())) << x;
    }
    // The last column ends at the sound's last frame, so no frame is left out.
    EXPECT_EQ (covered, audio.getNumSamples());

    // Channel 1's columns as drawn forward, kept to compare with the reversed drawing.
    std::vector<juce::Range<float>> forward;
    for (int x = 0; x < width; ++x)
        forward.push_back (waveform.drawnPeak (1, x));

    e.setFromHost (1, 0, Setting::reverse, 1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return waveform.isReversed(); }));
    std::vector<juce::Range<float>> reversed;
    // Read right to left, the reversed drawing gives back the forward columns: reversed column x
    // equals forward column width - 1 - x.
    for (int x = width - 1; x >= 0; --x)
        reversed.push_back (waveform.drawnPeak (1, x));
    EXPECT_EQ (reversed, forward);
    EXPECT_NE (waveform.drawnPeak (1, 0), forward.front()); // the sound is not symmetrical

    // A sound shorter than the drawing still fills every column.
    WaveformPeaks few (1, 5, 712);
    // One channel of 5 frames spread over 712 columns, far more columns than frames.
    few.addColumns (sweep (1, 5), 0, 712);
    EXPECT_EQ (few.getNumColumns(), 712);
    // Even the last column holds a frame, frame 4, so with more columns than frames, columns share
    // frames.
    EXPECT_EQ (few.framesOf (711), (juce::Range<juce::int64> (4, 5)));
}

TEST (SlotEditor, TheFadeAndWhatIsNotPlayedAreDrawnDimmer)
{
    OpenedSlots e;
    // A steady level, so that without the start and the fade every column would be drawn alike.
    e.p.processor.loadVariationFile (0, 0, e.p.files.writeAudio ("tone.wav", constant ({ 0.8f }, 48000)));
    e.panel().showSlot (0, 0);
    auto& waveform = *e.panel().waveform;

    // The mean of brightness times alpha over every pixel of the columns between two times, kept 2
    // pixels in from each side so that pixels at the boundaries themselves do not count.
    const auto brightness = [&waveform] (float fromMs, float toMs)
    {
        const auto image = snapshot (waveform);
        double sum = 0.0;
        int count = 0;
        for (auto x = (int) waveform.xOfMs (fromMs) + 2; x < (int) waveform.xOfMs (toMs) - 2; ++x)
            for (int y = 0; y < image.getHeight(); ++y, ++count)
                sum += image.getPixelAt (x, y).getBrightness() * image.getPixelAt (x, y).getFloatAlpha();
        return sum / count;
    };

    // Taken before any setting changes, as the reference for a sound played whole.
    const auto full = brightness (0.0f, 1000.0f);
    e.setFromHost (0, 0, Setting::start, 200.0f);
    e.setFromHost (0, 0, Setting::decay, 300.0f);
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (waveform.getStartMs() - 200.0f) < 0.01f && waveform.showsDecay(); }));
    EXPECT_LT (brightness (0.0f, 200.0f), full * 0.6);    // before the start
    // A start of 200 ms and a decay of 300 ms put the fade's end at 500 ms.
    EXPECT_LT (brightness (500.0f, 1000.0f), full * 0.6); // after the fade
    // The first 30 ms after the start are still close to full brightness.
    EXPECT_GT (brightness (200.0f, 230.0f), full * 0.8);  // the fade's loud beginning
}

TEST (SlotEditor, FollowsTheSlotsAudioAndSurvivesClosingAndRestoring)
{
    OpenedSlots e;
    auto& processor = e.p.processor;
    processor.loadVariationFile (3, 0, e.p.files.writeAudio ("first.wav", sweep (1, 4800)));
    e.panel().showSlot (3, 0);
    // A copy of the first file's peaks, kept to show that the new file's peaks differ from them.
    const auto firstPeaks = e.panel().waveform->getPeaks();

    // A new file in the slot.
    processor.requestVariationFile (3, 0, e.p.files.writeAudio ("second.wav", sweep (2, 9600)));
    // The request's result reaches the panel later, so the test waits for the file's name.
    ASSERT_TRUE (pumpUntil ([&] { return e.panel().fileLabel.getText() == "second.wav"; }));
    EXPECT_TRUE (e.panel().isOpen());
    EXPECT_EQ (e.panel().waveform->getPeaks().getNumChannels(), 2);
    EXPECT_FALSE (e.panel().waveform->getPeaks() == firstPeaks);

    // A restored project that holds another sound there, then one without it.
    PreparedProcessor other;
    // A second processor makes the two states to restore: one with restored.wav in slot 3,0 and
    // one with that slot cleared.
    other.processor.loadVariationFile (3, 0, other.files.writeAudio ("restored.wav", sweep (1, 2400)));
    juce::MemoryBlock withSlot, withoutSlot;
    other.processor.getStateInformation (withSlot);
    other.processor.clearVariationFile (3, 0);
    other.processor.getStateInformation (withoutSlot);

    // The restore comes from another thread, as a host's might; the panel must follow once
    // messages are pumped.
    restoreOnAnotherThread (processor, withSlot);
    ASSERT_TRUE (pumpUntil ([&] { return e.panel().fileLabel.getText() == "restored.wav"; }));
    // After the restore the panel's controls still write the slot's parameters.
    e.panel().tune.slider.setValue (5.0, juce::sendNotificationSync);
    EXPECT_NEAR (e.setting (3, 0, Setting::tune), 5.0f, 0.01f);

    restoreOnAnotherThread (processor, withoutSlot);
    // The state without the slot's sound both closes and hides the panel.
    ASSERT_TRUE (pumpUntil ([&] { return ! e.panel().isOpen(); }));
    EXPECT_FALSE (e.panel().isVisible());

    // Cleared while open, it closes too.
    processor.loadVariationFile (3, 0, e.p.files.writeAudio ("third.wav", sweep (1, 4800)));
    // The panel is opened by a click after the new file loads, then the slot is cleared under it.
    clickKnob (e.slotButton (3, 0));
    ASSERT_TRUE (e.panel().isOpen());
    processor.clearVariationFile (3, 0);
    pumpMessages (20);
    EXPECT_FALSE (e.panel().isOpen());

    // The editor closed with the panel open, and opened again.
    processor.loadVariationFile (3, 0, e.p.files.writeAudio ("fourth.wav", sweep (1, 4800)));
    // The pumping lets the fourth file reach the slot's button before its knob is clicked.
    pumpMessages (20);
    clickKnob (e.slotButton (3, 0));
    ASSERT_TRUE (e.panel().isOpen());
    // The editor, and the panel in it, goes away while the panel is open; the pan then changes
    // with no editor to hear it.
    e.close();
    e.setFromHost (3, 0, Setting::pan, 20.0f);
    pumpMessages (20);
    e.open();
    // A new editor starts with the panel shut; opened again, it shows the pan set meanwhile, 20 as
    // "R 20", and the slot's file.
    EXPECT_FALSE (e.panel().isOpen());
    clickKnob (e.slotButton (3, 0));
    ASSERT_TRUE (e.panel().isOpen());
    EXPECT_EQ (e.panel().pan.value.getText(), "R 20");
    EXPECT_EQ (e.panel().fileLabel.getText(), "fourth.wav");
}

TEST (SlotEditor, LongSoundsAreMeasuredInTheBackground)
{
    OpenedSlots e;
    auto& processor = e.p.processor;
    // Half the limit plus 4801 frames, in two channels, makes showSlot measure the sound in the
    // background, which the lines after showSlot check.
    const auto frames = (int) (SlotEditor::measureAtOnceLimit / 2 + 4801);
    auto sample = SampleSlots::allocate (2, frames);
    sample->sampleRate = 48000.0;
    // Values between -0.5 and 0.5 that change with the frame and the channel, so each column's
    // peaks are worth checking.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            sample->setSample (c, i, (float) ((i * 7 + c * 3) % 1001) / 1000.0f - 0.5f);
    // The peaks the background work must end with, computed directly over the waveform's width.
    WaveformPeaks expected (2, frames, SlotEditor::waveformBounds.getWidth());
    expected.addColumns (*sample, 0, expected.getNumColumns());
    // Handed over as a decoded file is, without writing and decoding a long file here.
    processor.samples.slot (5, 0).publish (std::move (sample));
    // The slot's status is set to loaded with a file, so the panel treats the buffer published
    // above as that file's audio.
    processor.sampleStatus.set (5, 0, { SampleStatus::State::loaded, {}, juce::File ("/long.wav") });

    e.panel().showSlot (5, 0);
    EXPECT_TRUE (e.panel().isMeasuring());
    // Until the measuring ends, the waveform holds no columns and its description says so.
    EXPECT_EQ (e.panel().waveform->getPeaks().getNumColumns(), 0);
    EXPECT_TRUE (e.panel().waveform->getDescription().contains ("still being measured"));
    EXPECT_EQ (e.panel().fileLabel.getText(), "long.wav");
    ASSERT_TRUE (pumpUntil ([&] { return ! e.panel().isMeasuring(); }));
    // The background result must equal the one computed directly.
    EXPECT_TRUE (e.panel().waveform->getPeaks() == expected);

    // Closed while it measures, then the editor too: the work stops with them.
    e.panel().close();
    // Reopened at once, the panel starts measuring again, and the editor is then closed while that
    // work runs.
    e.panel().showSlot (5, 0);
    EXPECT_TRUE (e.panel().isMeasuring());
    e.close();
}

TEST (SlotEditor, KeyboardFocusOrderNamesAndClosing)
{
    OpenedSlots e;
    e.p.processor.loadVariationFile (7, 2, e.p.files.writeAudio ("snare.wav", sweep (1, 4800)));
    auto& panel = e.panel();
    panel.showSlot (7, 2);

    // Each knob followed by its value, which takes typed values.
    const std::vector<juce::Component*> expected { panel.waveform.get(), &panel.tune.slider, &panel.tune.value, &panel.pan.slider,
                                                   &panel.pan.value, &panel.start.slider, &panel.start.value, &panel.reverseButton,
                                                   &panel.decay.slider, &panel.decay.value, &panel.closeButton };
    // The order runs from the waveform through each knob's slider and value label, with the
    // reverse toggle between start and decay and the close button last.
    EXPECT_EQ (juce::KeyboardFocusTraverser().getAllComponents (&panel), expected);
    // Focus traversal treats the panel as a container of its own controls.
    EXPECT_TRUE (panel.isKeyboardFocusContainer());

    std::set<juce::String> titles;
    for (auto* control : expected)
    {
        EXPECT_TRUE (control->getWantsKeyboardFocus());
        EXPECT_TRUE (control->getTitle().isNotEmpty());
        // Labels may go without a description; every other control needs one.
        EXPECT_TRUE (control->getDescription().isNotEmpty() || dynamic_cast<juce::Label*> (control) != nullptr) << control->getTitle();
        titles.insert (control->getTitle());
    }
    // No two controls share a title.
    EXPECT_EQ (titles.size(), expected.size());
    EXPECT_EQ (panel.waveform->getTitle(), "Waveform");
    // The description counts from one: variation index 7 and slot index 2 read 8 and 3.
    EXPECT_EQ (panel.getDescription(), "Variation 8, slot 3");

    // The waveform's description says what it shows, and follows the settings.
    auto description = panel.waveform->getDescription();
    EXPECT_TRUE (description.contains ("snare.wav")) << description;
    // With no start set, the description gives a start of 0 ms.
    EXPECT_TRUE (description.contains ("start at 0 ms")) << description;
    EXPECT_FALSE (description.contains ("reversed")) << description;
    e.setFromHost (7, 2, Setting::reverse, 1.0f);
    e.setFromHost (7, 2, Setting::decay, 400.0f);
    ASSERT_TRUE (pumpUntil ([&] { return panel.waveform->showsDecay() && panel.waveform->isReversed(); }));
    description = panel.waveform->getDescription();
    EXPECT_TRUE (description.contains ("reversed")) << description;
    EXPECT_TRUE (description.contains ("400 ms")) << description;

    // Escape closes it, and so does its button.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress ('a')));
    // A key the panel does not use is left to others; Escape is taken, and it closes the panel.
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel.isOpen());
    panel.showSlot (7, 2);
    panel.closeButton.triggerClick();
    pumpMessages (10);
    EXPECT_FALSE (panel.isOpen());
}
