/*
 * Checks the processor's parameter layout as a host sees it: the position, ID, name, range, step,
 * skew, default and class of each parameter, plus the helpers in Parameters that turn raw values
 * into gains, mix factors, switch states and echo times. A table of spot checks pins chosen
 * positions exactly. A second test walks the repeating blocks of variation, sound and slot
 * parameters by index to cover the rows the table skips. Every test builds its own processor, so
 * each one reads the defaults as constructed.
 */
#include "TestSupport.h"

namespace
{
    // One row of the expected layout, with every value in raw units rather than the host's
    // normalised 0 to 1.
    struct Expected
    {
        int position; // one-based, as the host numbers them
        const char* id;
        const char* name;
        // The step is the range's interval; 0 means continuous.
        float min, max, step, defaultValue;
        // When true, the parameter must be a juce::AudioParameterInt; when false, it must not be
        // one.
        bool isInt = false;
        // A skew below 1 gives more of the normalised range to the low end; 1 is linear.
        float skew = 1.0f;
    };

    // These are spot checks, not the whole layout: positions such as 9 to 29, 36 and 38 are left
    // to the pattern test below, and the first and last of each block are listed so that any shift
    // in order shows here.
    const Expected expectedParameters[] {
        { 1, "effectsOn", "Effects On", 0, 1, 0.01f, 0.5f },
        { 2, "sequencerOn", "Sequencer On", 0, 1, 0.01f, 0.5f },
        { 3, "sequencerLength", "Sequencer Length", 0, 1, 0.01f, 0.5f },
        { 4, "input", "Input", -24, 24, 0.01f, 0 },
        { 5, "mix", "Mix", 0, 100, 0.01f, 50 },
        { 6, "output", "Output", -24, 24, 0.01f, 0 },
        { 7, "variation_1_slot_1_volume", "Variation 1 Slot 1 Volume", -12, 12, 0, 0 },
        { 8, "variation_1_slot_2_volume", "Variation 1 Slot 2 Volume", -12, 12, 0, 0 },
        { 30, "variation_8_slot_3_volume", "Variation 8 Slot 3 Volume", -12, 12, 0, 0 },
        { 31, "sound_0_pitch_attribute", "Sound 1 Pitch Range", -12, 12, 0, 0 },
        { 32, "sound_0_pitch_mix", "Sound 1 Pitch Mix", 0, 100, 0, 0 },
        { 33, "sound_0_echo_attribute", "Sound 1 Echo Time", 5, 2000, 1, 200, true },
        { 34, "sound_0_echo_mix", "Sound 1 Echo Mix", 0, 100, 0, 0 },
        { 35, "sound_0_space_attribute", "Sound 1 Space Size", 0, 100, 0, 50 },
        { 37, "sound_0_chorus_attribute", "Sound 1 Chorus Depth", 0, 100, 0, 50 },
        { 39, "sound_0_warmth_attribute", "Sound 1 Warmth Color", 0, 100, 0, 50 },
        { 40, "sound_0_warmth_mix", "Sound 1 Warmth Mix", 0, 100, 0, 0 },
        { 41, "sound_1_pitch_attribute", "Sound 2 Pitch Range", -12, 12, 0, 0 },
        { 103, "sound_7_echo_attribute", "Sound 8 Echo Time", 5, 2000, 1, 200, true },
        { 110, "sound_7_warmth_mix", "Sound 8 Warmth Mix", 0, 100, 0, 0 },
        { 111, "velocity", "Velocity", 0, 100, 0, 0 },
        { 112, "sound_0_echo_sync", "Sound 1 Echo Sync", 0, 1, 1, 0 },
        { 113, "sound_0_echo_note", "Sound 1 Echo Note", 0, 14, 1, 6 },
        { 127, "sound_7_echo_note", "Sound 8 Echo Note", 0, 14, 1, 6 },
        { 128, "resampling", "Resampling", 0, 1, 1, 0 },
        { 129, "variation_1_slot_1_tune", "Variation 1 Slot 1 Tune", -24, 24, 0.01f, 0 },
        { 130, "variation_1_slot_1_pan", "Variation 1 Slot 1 Pan", -100, 100, 0, 0 },
        { 131, "variation_1_slot_1_start", "Variation 1 Slot 1 Start", 0, 10000, 0, 0, false, 0.3f },
        { 132, "variation_1_slot_1_reverse", "Variation 1 Slot 1 Reverse", 0, 1, 1, 0 },
        { 133, "variation_1_slot_1_decay", "Variation 1 Slot 1 Decay", 50, 10000, 0, 10000, false, 0.3f },
        { 134, "variation_1_slot_2_tune", "Variation 1 Slot 2 Tune", -24, 24, 0.01f, 0 },
        { 248, "variation_8_slot_3_decay", "Variation 8 Slot 3 Decay", 50, 10000, 0, 10000, false, 0.3f },
        { 249, "main_oneshot", "Main One-Shot", 0, 1, 1, 0 },
        { 250, "main_attack", "Main Attack", 0, 2, 0, 0, false, 0.3f },
        { 251, "main_decay", "Main Decay", 0, 10, 0, 0.5f, false, 0.3f },
        { 252, "main_sustain", "Main Sustain", 0, 100, 0, 100 },
        { 253, "main_release", "Main Release", 0.005f, 10, 0, 0.005f, false, 0.3f },
        { 254, "variation_1_choke", "Variation 1 Choke", 0, 1, 1, 0 },
        { 261, "variation_8_choke", "Variation 8 Choke", 0, 1, 1, 0 },
    };

    juce::NormalisableRange<float> rangeOf (juce::RangedAudioParameter& parameter)
    {
        return parameter.getNormalisableRange();
    }
}

TEST (Parameters, LayoutHasTheParametersInHostOrderWithTheirRangesAndDefaults)
{
    TessalineAudioProcessor processor;
    const auto& all = processor.getParameters();
    // The count is checked first so that every position in the table, up to 261, is a valid index.
    ASSERT_EQ (all.size(), Parameters::numParameters);

    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.id);
        // The position is one-based, so 1 is subtracted. A failed cast ends the whole test, not
        // just this row.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (all[expected.position - 1]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected.id);
        // 100 characters is enough for the longest name, so the name is never cut short.
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_EQ (dynamic_cast<juce::AudioParameterInt*> (parameter) != nullptr, expected.isInt);

        const auto range = rangeOf (*parameter);
        EXPECT_FLOAT_EQ (range.start, expected.min);
        EXPECT_FLOAT_EQ (range.end, expected.max);
        EXPECT_FLOAT_EQ (range.interval, expected.step);
        EXPECT_FLOAT_EQ (range.skew, expected.skew);
        // The live value right after construction must match the table, and the next line checks
        // the stored default the same way, so the two cannot drift apart.
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (expected.id)->load(), expected.defaultValue);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue);
    }
}

TEST (Parameters, EveryIndexedParameterFollowsItsPattern)
{
    TessalineAudioProcessor processor;
    const auto& all = processor.getParameters();
    // Zero-based index 6 is host position 7, the first of the 8 × 3 slot volumes.
    int position = 6;

    for (int v = 1; v <= 8; ++v)
        for (int s = 1; s <= 3; ++s)
        {
            auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (all[position++]);
            ASSERT_NE (parameter, nullptr);
            EXPECT_EQ (parameter->getParameterID(), "variation_" + juce::String (v) + "_slot_" + juce::String (s) + "_volume");
            EXPECT_EQ (parameter->getName (100), "Variation " + juce::String (v) + " Slot " + juce::String (s) + " Volume");
        }

    const char* effects[] { "pitch", "echo", "space", "chorus", "warmth" };
    for (int n = 0; n < 8; ++n)
        for (const auto* effect : effects)
            for (const auto* kind : { "attribute", "mix" })
            {
                auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (all[position++]);
                ASSERT_NE (parameter, nullptr);
                EXPECT_EQ (parameter->getParameterID(), "sound_" + juce::String (n) + "_" + effect + "_" + kind);
                EXPECT_TRUE (parameter->getName (100).startsWith ("Sound " + juce::String (n + 1) + " "));
                if (juce::String (kind) == "mix")
                {
                    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (parameter->getParameterID())->load(), 0.0f);
                }
            }

    // 6 + 24 volumes + 8 sounds × 5 effects × 2 kinds = 110, the index of "velocity" (position
    // 111).
    EXPECT_EQ (position, 110);

    // Indices 110 to 127 hold velocity and the echo sync and note parameters, which the table
    // covers. Index 128 is position 129, the first slot tune. The 120 slot settings then end at
    // index 247.
    position = 128;
    for (int v = 1; v <= 8; ++v)
        for (int s = 1; s <= 3; ++s)
            for (const auto* setting : { "tune", "pan", "start", "reverse", "decay" })
            {
                auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (all[position++]);
                ASSERT_NE (parameter, nullptr);
                const auto id = "variation_" + juce::String (v) + "_slot_" + juce::String (s) + "_" + setting;
                EXPECT_EQ (parameter->getParameterID(), id);
                EXPECT_TRUE (parameter->getName (100).startsWith ("Variation " + juce::String (v) + " Slot " + juce::String (s) + " "));
            }

    // Indices 248 to 252 hold the five main-voice parameters. Index 253 is position 254, the first
    // choke. The reference cast throws std::bad_cast if that entry is not a bool.
    position = 253;
    for (int v = 1; v <= 8; ++v)
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool&> (*all[position++]).getParameterID(),
                   "variation_" + juce::String (v) + "_choke");
}

TEST (Parameters, EchoTimeIsAnIntegerClampedToItsRange)
{
    TessalineAudioProcessor processor;
    auto* echo = dynamic_cast<juce::AudioParameterInt*> (processor.parameters.getParameter ("sound_7_echo_attribute"));
    ASSERT_NE (echo, nullptr);

    *echo = 1;
    EXPECT_EQ (echo->get(), 5);
    *echo = 5000;
    EXPECT_EQ (echo->get(), 2000);
    // A fractional value set through the host's normalised path is rounded, so 250.6 is stored as
    // 251.
    echo->setValueNotifyingHost (echo->convertTo0to1 (250.6f));
    EXPECT_EQ (processor.parameters.getRawParameterValue ("sound_7_echo_attribute")->load(), 251.0f);
}

TEST (Parameters, SwitchesAreOnFromHalfTheirRange)
{
    TessalineAudioProcessor processor;
    // The default of 0.5 counts as on, while 0.49 does not, so the threshold sits at half the 0 to
    // 1 range.
    EXPECT_TRUE (Parameters::isSwitchOn (processor.parameters.getRawParameterValue ("effectsOn")->load()));
    EXPECT_FALSE (Parameters::isSwitchOn (0.49f));
    EXPECT_TRUE (Parameters::isSwitchOn (1.0f));
}

TEST (Parameters, GainAndMixConventions)
{
    EXPECT_FLOAT_EQ (Parameters::decibelsToGain (6.0f), std::pow (10.0f, 6.0f / 20.0f));
    // -100 dB maps to exactly 0 while -99 dB still gives a positive gain, so -100 dB is the
    // silence floor.
    EXPECT_FLOAT_EQ (Parameters::decibelsToGain (-100.0f), 0.0f);
    EXPECT_GT (Parameters::decibelsToGain (-99.0f), 0.0f);
    // The mix percentage is clamped to 0 to 100 and scaled: 150 gives 1, -20 gives 0, 25 gives
    // 0.25.
    EXPECT_FLOAT_EQ (Parameters::mixFactor (150.0f), 1.0f);
    EXPECT_FLOAT_EQ (Parameters::mixFactor (-20.0f), 0.0f);
    EXPECT_FLOAT_EQ (Parameters::mixFactor (25.0f), 0.25f);
}

TEST (Parameters, EchoNotesAreStraightDottedAndTripletValuesAtTheTempo)
{
    struct Case { int index; const char* name; double seconds; };
    // At 120 bpm a quarter note lasts 0.5 s. A dotted value is 1.5 times its straight length (0.25
    // s becomes 0.375 s), and a triplet is two thirds of it (0.25 s becomes about 0.1667 s).
    for (const auto& c : { Case { 0, "1/32", 0.0625 }, Case { 6, "1/8", 0.25 }, Case { 7, "1/8 dotted", 0.375 },
                           Case { 8, "1/8 triplet", 0.25 * 2.0 / 3.0 }, Case { 9, "1/4", 0.5 }, Case { 14, "1/2 triplet", 2.0 / 3.0 } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_STREQ (Parameters::echoNoteNames[(size_t) c.index], c.name);
        EXPECT_DOUBLE_EQ (Parameters::echoNoteSeconds (c.index, 120.0), c.seconds);
        // Halving the tempo doubles every note length.
        EXPECT_DOUBLE_EQ (Parameters::echoNoteSeconds (c.index, 60.0), 2.0 * c.seconds);
    }
    // An index past the end gives the same time as the last choice, index 14.
    EXPECT_DOUBLE_EQ (Parameters::echoNoteSeconds (99, 120.0), Parameters::echoNoteSeconds (14, 120.0));

    TessalineAudioProcessor processor;
    auto* note = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("sound_4_echo_note"));
    ASSERT_NE (note, nullptr);
    // Default choice 6 matches the table's default of 6 for echo notes, and the 15 choices match
    // its range of 0 to 14.
    EXPECT_EQ (note->getCurrentChoiceName(), "1/8");
    EXPECT_EQ (note->choices.size(), 15);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (processor.parameters.getParameter ("sound_4_echo_sync")), nullptr);
}
