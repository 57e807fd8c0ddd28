/*
 * Exercises the main-sample button and a variation slot button that is bound to a processor's
 * volume parameter. The drag tests check which path lists each button accepts and what a drop
 * hands to onFileLoaded. The picture tests draw waveforms and read them back through columnExtent
 * to see which rows of each column are drawn. The slot tests cover the volume read-out, the hit
 * area and the showLoading, showLoaded and showEmpty transitions. Every slot button is built after
 * a PreparedProcessor, because the button binds to that processor's parameters.
 */
#include "TestSupport.h"

#include "BinaryData.h"
#include "components/AudioFileButton.h"
#include "components/VariationFileButton.h"
#include "state/SampleBinary.h"

using namespace TestSupport;

namespace
{
    // A pixel counts as drawn when its alpha is above 100 of 255, so faint edges below that level
    // are ignored.
    bool drawn (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() > 100; }

    // The rows of a waveform column that are drawn, as a (top, bottom) pair; (-1, -1) when none.
    std::pair<int, int> columnExtent (const juce::Image& image, int x)
    {
        // -1 means no drawn row has been seen yet.
        int top = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            if (drawn (image, x, y))
            {
                // The first drawn row sets top and every later one moves bottom down, so a gap
                // inside the column is not reported.
                if (top < 0)
                    top = y;
                bottom = y;
            }
        return { top, bottom };
    }

    // Builds a slot button bound to the volume parameter of slot 1 of variation 1; that parameter
    // id must exist in processor.parameters.
    std::unique_ptr<VariationFileButton> slotButton (TessalineAudioProcessor& processor)
    {
        return std::make_unique<VariationFileButton> (juce::Rectangle<int> (253, 127, 60, 48),
                                                      BinaryData::loadIconGrey, BinaryData::loadIconGreySize,
                                                      BinaryData::loadIconWhite, BinaryData::loadIconWhiteSize,
                                                      processor.parameters, "variation_1_slot_1_volume");
    }
}

TEST (SampleButtons, AcceptWavMp3AiffAndFlacInAnyCase)
{
    // Each case pairs a dropped path list with whether the main button accepts it. Case is
    // ignored, .aif is not accepted, only the last extension counts, and one acceptable file in a
    // list is enough.
    const std::pair<juce::StringArray, bool> cases[] {
        { { "/a/VOICE.WAV" }, true },
        { { "/a/take.Flac" }, true },
        { { "/a/take.mp3" }, true },
        { { "/a/take.aiff" }, true },
        { { "/a/take.aif" }, false },
        { { "/a/take.ogg" }, false },
        { { "/a/take.wav.txt" }, false },
        { {}, false },
        { { "/a/notes.txt", "/a/take.wav" }, true },
    };

    PreparedProcessor p;
    AudioFileButton main;
    // Only the slot button needs the processor's parameters; the main button stands alone.
    auto slot = slotButton (p.processor);
    for (const auto& [paths, accepted] : cases)
    {
        SCOPED_TRACE (paths.joinIntoString (","));
        EXPECT_EQ (main.isInterestedInFileDrag (paths), accepted);

        // Several files at once are a kit, which the variation grid takes.
        EXPECT_EQ (slot->isInterestedInFileDrag (paths), accepted && paths.size() == 1);
    }
}

TEST (SampleButtons, ADropTriesOnlyTheFirstExistingFile)
{
    PreparedProcessor p;
    // A short mono ramp that does decode, so a case that hands on some other file shows the
    // buttons do not choose by content.
    const auto take = p.files.writeAudio ("take.wav", ramp (1, 300));
    const auto notes = p.files.writeText ("notes.txt", "not audio");
    // Never written, so it does not exist.
    const auto missing = p.files.get().getChildFile ("missing.wav");

    // The buttons only hand the file on; the processor decides whether it decodes.
    struct Case
    {
        const char* name;
        juce::StringArray paths;
        juce::File handed;
    };
    // The text file is handed on because it exists, the folder hands on nothing, and the missing
    // file is skipped in favour of the next path.
    const Case cases[] {
        { "an existing text file first", { notes.getFullPathName(), take.getFullPathName() }, notes },
        { "a folder", { p.files.get().getFullPathName() }, {} },
        { "a missing file, then a sample", { missing.getFullPathName(), take.getFullPathName() }, take },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Array<juce::File> handed;
        AudioFileButton main;
        main.onFileLoaded = [&handed] (const juce::File& f) { handed.add (f); };
        // The drop coordinates are arbitrary points inside each button.
        main.filesDropped (c.paths, 5, 5);
        // Handing a file on never marks the button loaded; that waits for loadFromBinary or
        // showLoaded.
        EXPECT_FALSE (main.isLoaded);
        EXPECT_EQ (main.buttonState, SampleFiles::Idle);

        auto slot = slotButton (p.processor);
        slot->onFileLoaded = [&handed] (const juce::File& f) { handed.add (f); };
        slot->filesDropped (c.paths, 30, 40);
        EXPECT_FALSE (slot->isLoaded);

        // Each button hands on at most one file, so a case with a file to hand expects two
        // entries, one from each button, both of that file.
        EXPECT_EQ (handed.size(), c.handed == juce::File() ? 0 : 2);
        for (const auto& file : handed)
            EXPECT_EQ (file, c.handed);
    }
}

TEST (SampleButtons, WaveformColumnsFollowChannelZero)
{
    AudioFileButton main;

    // Fewer samples than columns: the columns with an empty range draw across the full height.
    main.updateWaveformImage (constant ({ 0.0f }, 10));
    // One sample spread over 150 columns: column 1 gets an empty range and fills rows 0 to 99, the
    // full 100-row height.
    EXPECT_EQ (columnExtent (main.getWaveformImage(), 1), std::make_pair (0, 99));
    // A zero-frame buffer leaves every column empty, so the first, middle and last columns all
    // fill the height.
    main.updateWaveformImage (juce::AudioBuffer<float> (1, 0));
    for (const auto x : { 0, 75, 149 })
        EXPECT_EQ (columnExtent (main.getWaveformImage(), x), std::make_pair (0, 99)) << x;

    // Only channel 0 shapes the picture: a silent left channel draws nothing (each column's line
    // has no length), a full-scale right channel is ignored.
    main.updateWaveformImage (constant ({ 0.0f, 1.0f }, 3000));
    // At 20 frames a column, column 40 covers frames 800 to 819 of channel 0, which are all zero.
    EXPECT_EQ (columnExtent (main.getWaveformImage(), 40), std::make_pair (-1, -1));

    // 30 million frames: column 75 covers frames 15,000,000 to 15,199,999, as for a short sample.
    // (A line at x = 75 is one pixel wide from 74.5 to 75.5, so it also tints column 74.)
    juce::AudioBuffer<float> huge (1, 30000000);
    huge.clear();
    auto* frames = huge.getWritePointer (0);
    // The two extremes sit on the first and last frame of column 75. A span of ±0.5 reaches rows
    // 25 to 74, half the height and centred on the middle.
    frames[15000000] = 0.5f;
    frames[15199999] = -0.5f;
    main.updateWaveformImage (huge);
    EXPECT_EQ (columnExtent (main.getWaveformImage(), 75), std::make_pair (25, 74));
    // Columns 76 and 73 hold only silence and pick up no tint, so the column boundaries fall
    // exactly where expected.
    EXPECT_EQ (columnExtent (main.getWaveformImage(), 76), std::make_pair (-1, -1));
    EXPECT_EQ (columnExtent (main.getWaveformImage(), 73), std::make_pair (-1, -1));
}

TEST (SampleButtons, MainSampleFromItsStoredFormWithShortData)
{
    // 300 frames, two per column, but data for the first 150 only: full-scale swings, then silence.
    AudioFileButton main;
    // Alternating +1 and -1, so every two-frame column that has data spans the full height.
    juce::AudioBuffer<float> swings (1, 150);
    for (int i = 0; i < 150; ++i)
        swings.setSample (0, i, i % 2 == 0 ? 1.0f : -1.0f);
    // The stored form encodes only 150 frames, while the counts claim 1 channel and 300 frames;
    // the missing 150 frames decode as silence.
    main.loadFromBinary (SampleBinary::encode (swings), 1, 300);

    EXPECT_TRUE (main.isLoaded);
    EXPECT_EQ (main.buttonState, SampleFiles::Loaded);
    // Column 10 covers frames 20 and 21, which both have full-scale data, so rows 0 to 99 are
    // drawn.
    EXPECT_EQ (columnExtent (main.getWaveformImage(), 10), std::make_pair (0, 99));
    // Column 100 covers frames 200 and 201, which lie beyond the data, so nothing is drawn.
    EXPECT_EQ (columnExtent (main.getWaveformImage(), 100), std::make_pair (-1, -1));
}

TEST (SampleButtons, MainSampleHandsFilesOnAndReplacesItsPicture)
{
    PreparedProcessor p;
    AudioFileButton main;
    juce::Array<juce::File> handed;
    main.onFileLoaded = [&handed] (const juce::File& f) { handed.add (f); };

    const auto bad = p.files.writeText ("bad.wav", "not audio");
    // A file that does not decode is still handed on, and the button stays unloaded; the decoding
    // itself happens in the processor.
    main.loadAudioFile (bad);
    EXPECT_FALSE (main.isLoaded);
    EXPECT_EQ (handed, juce::Array<juce::File> { bad });

    // 3000 frames of alternating ±level on one channel, so each 20-frame column holds both
    // extremes.
    const auto swinging = [] (float level)
    {
        juce::AudioBuffer<float> audio (1, 3000);
        for (int i = 0; i < 3000; ++i)
            audio.setSample (0, i, i % 2 == 0 ? level : -level);
        return SampleBinary::encode (audio);
    };
    main.showLoading (true);
    main.loadFromBinary (swinging (0.2f), 1, 3000);
    EXPECT_TRUE (main.isLoaded);
    // A swing of ±0.2 fills rows 40 to 59, and ±0.8 fills rows 10 to 89. Each runs from 50 −
    // 50·level to just above 50 + 50·level.
    EXPECT_EQ (columnExtent (main.getWaveformImage(), 70), std::make_pair (40, 59));
    main.loadFromBinary (swinging (0.8f), 1, 3000);
    EXPECT_EQ (columnExtent (main.getWaveformImage(), 70), std::make_pair (10, 89));

    // Once loaded, hovering changes nothing.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &main, &main, juce::Time(), {}, juce::Time(), 1, false);
    main.mouseEnter (event);
    EXPECT_EQ (main.buttonState, SampleFiles::Loaded);
}

TEST (SampleButtons, SlotReadOutShowsTheDraggedVolumeAboveTheKnob)
{
    PreparedProcessor p;
    auto slot = slotButton (p.processor);
    // The knob is a 28-pixel square at 16, 20 inside the 60 × 48 slot.
    EXPECT_EQ (slot->volumeSlider.getBounds(), juce::Rectangle<int> (16, 20, 28, 28));

    // Values show one decimal and a dB suffix, positive gains included.
    for (const auto& [value, text] : { std::pair { -12.0, "-12.0 dB" }, std::pair { 0.0, "0.0 dB" }, std::pair { -3.5, "-3.5 dB" }, std::pair { 6.3, "6.3 dB" } })
    {
        slot->volumeSlider.setValue (value);
        // updateVolumeLabel is called by hand after each setValue.
        slot->updateVolumeLabel();
        EXPECT_EQ (slot->getVolumeLabel().getText(), text);
    }
    EXPECT_EQ (slot->getVolumeLabel().getBounds(), juce::Rectangle<int> (0, -5, 60, 20)); // 25 above the knob, centred on it

    // A change from the host moves the knob but neither shows nor refreshes the read-out.
    auto* parameter = p.processor.parameters.getParameter ("variation_1_slot_1_volume");
    // Sets the parameter to 9 dB through its normalised 0–1 form, as a host would.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (9.0f));
    // Runs the message loop so the parameter change reaches the slider.
    pumpMessages (20);
    EXPECT_NEAR (slot->volumeSlider.getValue(), 9.0, 1.0e-4);
    EXPECT_FALSE (slot->getVolumeLabel().isVisible());
    // The text still shows the last value passed to updateVolumeLabel, not 9.0 dB.
    EXPECT_EQ (slot->getVolumeLabel().getText(), "6.3 dB");
}

TEST (SampleButtons, SlotTransitionsAndHitArea)
{
    PreparedProcessor p;
    auto slot = slotButton (p.processor);

    // The hit area matches the knob's bounds: x 16 to 43 and y 20 to 47 are inside, and x 44 is
    // the first column outside.
    EXPECT_TRUE (slot->hitTest (16, 20));
    EXPECT_TRUE (slot->hitTest (43, 47));
    EXPECT_FALSE (slot->hitTest (44, 47));
    // A point in the slot's corner, away from the knob, misses.
    EXPECT_FALSE (slot->hitTest (5, 5));

    juce::Array<juce::File> handed;
    slot->onFileLoaded = [&handed] (const juce::File& f) { handed.add (f); };
    const auto take = p.files.writeAudio ("take.wav", ramp (2, 100));
    // loadAudioFile only hands the file on; it neither decodes it nor marks the slot loaded.
    slot->loadAudioFile (take);
    EXPECT_FALSE (slot->isLoaded);
    EXPECT_EQ (slot->buttonState, SampleFiles::Idle); // the caller shows what became of it
    EXPECT_EQ (handed, juce::Array<juce::File> { take });

    // While loading, isTaken is true although isLoaded is not, and the knob stays hidden until the
    // sample is loaded.
    slot->showLoading();
    EXPECT_TRUE (slot->isTaken());
    EXPECT_FALSE (slot->isLoaded);
    EXPECT_FALSE (slot->volumeSlider.isVisible());

    slot->showLoaded();
    EXPECT_EQ (slot->buttonState, SampleFiles::Loaded);
    EXPECT_TRUE (slot->volumeSlider.isVisible());
    // Seeded with the opposite of the expected values, so the call must overwrite both.
    bool self = true, children = false;
    slot->getInterceptsMouseClicks (self, children);
    // Once loaded, the slot takes no clicks itself and lets them through to its children.
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);

    slot->showEmpty();
    EXPECT_FALSE (slot->isLoaded);
    EXPECT_EQ (slot->buttonState, SampleFiles::Idle);
    EXPECT_FALSE (slot->volumeSlider.isVisible());
    // Back to empty, the slot takes clicks itself again.
    slot->getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
}
