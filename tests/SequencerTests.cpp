/*
 * Tests the sequencer pattern stored under the processor's "Parameters" state tree and the
 * StepCursor that walks it. The default pattern has 32 "Pad" children in four rows of eight, with
 * only row 0 enabled. StepCursor reads a pattern, and requestStep sets its current step, with -1
 * meaning no step yet. Each advance returns the next step that lies in an enabled row. The
 * processor-level tests send notes through PreparedProcessor and read the engine's atomics
 * lastStep, lastVariation and playbackCounter.
 */
#include "TestSupport.h"

#include "model/SequencerState.h"

using namespace TestSupport;

namespace
{
    juce::ValueTree patternOf (TessalineAudioProcessor& processor)
    {
        // If the state holds no "SequencerState" child, JUCE returns an invalid tree here.
        return processor.parameters.state.getChildWithName ("SequencerState");
    }

    std::vector<int> advance (StepCursor& cursor, int times)
    {
        // Collecting every advance result lets a whole step sequence be compared in one assertion.
        std::vector<int> steps;
        for (int i = 0; i < times; ++i)
            steps.push_back (cursor.advance());
        return steps;
    }
}

TEST (SequencerState, ProcessorStartsWithOneDefaultPattern)
{
    TessalineAudioProcessor processor;
    const auto& root = processor.parameters.state;
    EXPECT_EQ (root.getType().toString(), "Parameters");

    int patterns = 0;
    for (const auto& child : root)
        patterns += child.hasType ("SequencerState") ? 1 : 0;
    EXPECT_EQ (patterns, 1);

    const auto pattern = patternOf (processor);
    ASSERT_EQ (pattern.getNumChildren(), 32);
    for (int i = 0; i < 32; ++i)
    {
        const auto pad = pattern.getChild (i);
        EXPECT_TRUE (pad.hasType ("Pad"));
        EXPECT_EQ ((int) pad["index"], i);
        // Values cycle from 1 to 8 within each row, so pad 9 holds 9 % 8 + 1 = 2.
        EXPECT_EQ ((int) pad["value"], i % 8 + 1);
    }

    EXPECT_TRUE ((bool) pattern["rowEnabled0"]);
    EXPECT_FALSE ((bool) pattern["rowEnabled1"]);
    EXPECT_FALSE ((bool) pattern["rowEnabled2"]);
    EXPECT_FALSE ((bool) pattern["rowEnabled3"]);
}

TEST (SequencerState, AnExistingPatternIsKeptAndMissingRowsReadAsDefaults)
{
    juce::ValueTree root ("Parameters");
    juce::ValueTree custom ("SequencerState");
    custom.appendChild (juce::ValueTree ("Pad", { { "index", 0 }, { "value", 5 } }), nullptr);
    root.appendChild (custom, nullptr);

    // An existing pattern is returned as it is rather than having a second one appended, so the
    // root keeps one child.
    EXPECT_EQ (SequencerState::findOrCreate (root), custom);
    EXPECT_EQ (root.getNumChildren(), 1);
    // The custom tree has no rowEnabled properties, yet row 0 reads as enabled and row 3 as
    // disabled, matching the defaults.
    EXPECT_TRUE (SequencerState::isRowEnabled (custom, 0));
    EXPECT_FALSE (SequencerState::isRowEnabled (custom, 3));
}

TEST (StepCursor, DefaultPatternPlaysTheStepAfterZeroFirstAndWrapsWithinRowZero)
{
    StepCursor cursor;
    cursor.readPattern (SequencerState::createDefault());
    // The cursor starts on step 0, so the first advance gives 1, and step 7 wraps back to 0
    // because only row 0 is on.
    EXPECT_EQ (advance (cursor, 9), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 0, 1 }));
}

TEST (StepCursor, FollowsTheEnabledRows)
{
    struct Case
    {
        const char* name;
        std::array<bool, 4> rows;
        int startStep;
        std::vector<int> expected;
    };

    // Each row spans eight steps, so row 2 starts at 16. From step 7 the next enabled step is 16,
    // and after 23 the cursor wraps to 0.
    const Case cases[] {
        { "rows 0 and 2 from step 7", { true, false, true, false }, 7, { 16, 17, 18, 19, 20, 21, 22, 23, 0 } },
        { "all rows off repeats the current step", { false, false, false, false }, 0, { 0, 0, 0 } },
        { "row 3 only, from a step of a disabled row", { false, false, false, true }, 5, { 24, 25 } },
        { "after a rewind the first enabled step plays", { false, true, false, false }, -1, { 8, 9 } },
        { "all rows off after a rewind names no step", { false, false, false, false }, -1, { -1, -1 } },
        { "every row, wrapping at the end", { true, true, true, true }, 30, { 31, 0, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pattern = SequencerState::createDefault();
        for (int row = 0; row < 4; ++row)
            pattern.setProperty (SequencerState::rowEnabledKey (row), c.rows[(size_t) row], nullptr);

        StepCursor cursor;
        cursor.readPattern (pattern);
        cursor.requestStep (c.startStep);
        EXPECT_EQ (advance (cursor, (int) c.expected.size()), c.expected);
    }
}

TEST (StepCursor, MissingPadsShortenThePatternAndNameNoVariation)
{
    auto pattern = SequencerState::createDefault();
    // Pads are removed from the highest index down so the remaining indices do not shift, which
    // leaves pads 0 to 4.
    for (int i = 31; i >= 5; --i)
        pattern.removeChild (i, nullptr);
    pattern.getChild (2).setProperty ("value", 12, nullptr);

    StepCursor cursor;
    cursor.readPattern (pattern);
    // With five pads the pattern wraps after step 4. padValue gives 0 for any index outside the
    // pads.
    EXPECT_EQ (advance (cursor, 5), (std::vector<int> { 1, 2, 3, 4, 0 }));
    EXPECT_EQ (cursor.padValue (1), 2);
    EXPECT_EQ (cursor.padValue (2), 12);
    EXPECT_EQ (cursor.padValue (5), 0);
    EXPECT_EQ (cursor.padValue (-1), 0);
}

TEST (StepCursor, ProcessorCursorFollowsEditsOfTheTree)
{
    PreparedProcessor p;
    auto pattern = patternOf (p.processor);

    // The processor's cursor also starts on step 0, so the first note plays step 1.
    p.process (notesAt ({ { 60, 0 } }));
    EXPECT_EQ (p.processor.engine.lastStep.load(), 1);

    // A row switched on takes part from the next note on; a pad edit is read at its step.
    pattern.setProperty ("rowEnabled1", true, nullptr);
    pattern.getChild (9).setProperty ("value", 6, nullptr);

    // With row 1 now on, these seven notes play steps 2 to 8.
    for (int i = 0; i < 7; ++i)
        p.process (notesAt ({ { 60, 0 } }));
    EXPECT_EQ (p.processor.engine.lastStep.load(), 8);

    p.process (notesAt ({ { 60, 0 } }));
    EXPECT_EQ (p.processor.engine.lastStep.load(), 9);
    // Pad 9 was set to 6 and the variation reads 5, the pad value less one. Pad 1 set to 7 below
    // gives 6 in the same way.
    EXPECT_EQ (p.processor.engine.lastVariation.load(), 5);

    // A state tree replaced as a whole is followed too.
    auto replacement = p.processor.parameters.state.createCopy();
    auto replacedPattern = replacement.getChildWithName ("SequencerState");
    replacedPattern.setProperty ("rowEnabled1", false, nullptr);
    replacedPattern.getChild (1).setProperty ("value", 7, nullptr);
    p.processor.parameters.replaceState (replacement);
    // The cursor is moved back to step 0 so that the next note plays step 1 of the replaced
    // pattern.
    p.processor.sequencer.requestStep (0);

    p.process (notesAt ({ { 60, 0 } }));
    EXPECT_EQ (p.processor.engine.lastStep.load(), 1);
    EXPECT_EQ (p.processor.engine.lastVariation.load(), 6);
}

TEST (StepCursor, TriggerCountIsMirroredIntoTheTree)
{
    PreparedProcessor p;
    for (int i = 0; i < 10; ++i)
        p.process (notesAt ({ { 40 + i, 0 } }));

    EXPECT_EQ (p.processor.engine.playbackCounter.load(), 10);
    // The count is mirrored into the tree, so the test waits through pumpUntil instead of reading
    // the tree once.
    EXPECT_TRUE (pumpUntil ([&p] { return (int) p.processor.parameters.state["variationPlaybackIndex"] == 10; }));
}
