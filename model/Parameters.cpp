/*
 * Builds the plug-in's full parameter layout and the string IDs that other code uses to look
 * parameters up. Slot and variation IDs count from one and sound IDs from zero. Each ID comes from
 * a helper here that createParameterLayout also calls, so lookups match what is registered. Effect
 * parameters come from a table of ranges and labels indexed by the Effect enum. Echo note lengths
 * and velocity response are plain functions for use at run time.
 */
#include "model/Parameters.h"

namespace Parameters
{
namespace
{
    // One effect's attribute range and default plus its labels; each label starts with a space and
    // is appended to "Sound n".
    struct EffectDescription
    {
        const char* attributeLabel;
        float attributeMin, attributeMax, attributeDefault;
        const char* mixLabel;
    };

    // In the order of `Effect`; the echo attribute is the one integer parameter.
    constexpr std::array<EffectDescription, numEffects> effectDescriptions { {
        { " Pitch Range", -12.0f, 12.0f, 0.0f, " Pitch Mix" },
        { " Echo Time", 5.0f, 2000.0f, 200.0f, " Echo Mix" },
        { " Space Size", 0.0f, 100.0f, 50.0f, " Space Mix" },
        { " Chorus Depth", 0.0f, 100.0f, 50.0f, " Chorus Mix" },
        { " Warmth Color", 0.0f, 100.0f, 50.0f, " Warmth Mix" },
    } };

    // The sound number is used as given, zero-based, while display names use n + 1.
    juce::String effectId (int sound, Effect effect, const char* kind)
    {
        return "sound_" + juce::String (sound) + "_" + effectNames[(size_t) effect] + "_" + kind;
    }

    // Step 0 leaves the range continuous, and skew 1 keeps it linear.
    std::unique_ptr<juce::AudioParameterFloat> continuous (const juce::String& id, const juce::String& name,
                                                           float min, float max, float defaultValue,
                                                           float step = 0.0f, float skew = 1.0f)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, version }, name,
                                                            juce::NormalisableRange<float> (min, max, step, skew),
                                                            defaultValue);
    }

    // Every toggle starts off.
    std::unique_ptr<juce::AudioParameterBool> toggle (const juce::String& id, const juce::String& name)
    {
        return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, version }, name, false);
    }

    // Times from milliseconds to seconds get a skew that puts a tenth of the range at the knob's centre.
    constexpr float timeSkew = 0.3f;
}

juce::String slotVolumeId (int variation, int slot)
{
    // Zero-based indices become one-based IDs: variation 0, slot 2 gives
    // "variation_1_slot_3_volume".
    return "variation_" + juce::String (variation + 1) + "_slot_" + juce::String (slot + 1) + "_volume";
}

juce::String slotSettingId (int variation, int slot, SlotSetting setting)
{
    return "variation_" + juce::String (variation + 1) + "_slot_" + juce::String (slot + 1) + "_"
         + slotSettingNames[(size_t) setting];
}

juce::String chokeId (int variation) { return "variation_" + juce::String (variation + 1) + "_choke"; }

const std::array<const char*, numEchoNotes> echoNoteNames {
    "1/32", "1/32 dotted", "1/32 triplet", "1/16", "1/16 dotted", "1/16 triplet", "1/8", "1/8 dotted", "1/8 triplet",
    "1/4", "1/4 dotted", "1/4 triplet", "1/2", "1/2 dotted", "1/2 triplet"
};

juce::String echoSyncId (int sound) { return "sound_" + juce::String (sound) + "_echo_sync"; }
juce::String echoNoteId (int sound) { return "sound_" + juce::String (sound) + "_echo_note"; }

double echoNoteSeconds (int noteIndex, double beatsPerMinute) noexcept
{
    constexpr std::array<double, 3> kinds { 1.0, 1.5, 2.0 / 3.0 }; // straight, dotted, triplet
    // Out-of-range indices clamp to the first or last note.
    const auto index = juce::jlimit (0, numEchoNotes - 1, noteIndex);
    // The names run in groups of three from 1/32 upward: index / 3 doubles the base note from a
    // thirty-second, and index % 3 picks straight, dotted or triplet.
    const auto wholeNotes = std::pow (2.0, index / 3) / 32.0 * kinds[(size_t) (index % 3)];
    // One whole note is four beats: index 10, a dotted quarter, is 0.25 × 1.5 = 0.375 whole notes,
    // 1.5 beats, 0.75 s at 120 BPM.
    return wholeNotes * 4.0 * 60.0 / beatsPerMinute;
}

juce::String effectAttributeId (int sound, Effect effect) { return effectId (sound, effect, "attribute"); }
juce::String effectMixId (int sound, Effect effect) { return effectId (sound, effect, "mix"); }

float velocityGain (int midiVelocity, float sensitivityPercent) noexcept
{
    const auto sensitivity = mixFactor (sensitivityPercent);
    // Velocity 0 is treated as 1; full velocity or zero sensitivity gives unity gain.
    const auto played = juce::jlimit (1, 127, midiVelocity);
    if (sensitivity == 0.0f || played == 127)
        return 1.0f;

    // Power curve with twice the sensitivity as exponent: at sensitivity 0.5, velocity 64 gives
    // 64/127 ≈ 0.50, and at sensitivity 1 about 0.25.
    return std::pow ((float) played / 127.0f, 2.0f * sensitivity);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Parameters are added in the order hosts list them.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The five-argument form implies a step of 0.01.
    const auto global = [&layout] (const char* id, const char* name, float min, float max, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, version }, name, min, max, defaultValue));
    };
    // The switches and the sequencer length are floats from 0 to 1 starting at 0.5, not bool or
    // choice parameters.
    global (effectsOn, "Effects On", 0.0f, 1.0f, 0.5f);
    global (sequencerOn, "Sequencer On", 0.0f, 1.0f, 0.5f);
    global (sequencerLength, "Sequencer Length", 0.0f, 1.0f, 0.5f);
    global (input, "Input", -24.0f, 24.0f, 0.0f);
    global (mix, "Mix", 0.0f, 100.0f, 50.0f);
    global (output, "Output", -24.0f, 24.0f, 0.0f);

    for (int v = 0; v < numVariations; ++v)
        for (int s = 0; s < slotsPerVariation; ++s)
            layout.add (continuous (slotVolumeId (v, s),
                                    "Variation " + juce::String (v + 1) + " Slot " + juce::String (s + 1) + " Volume",
                                    -12.0f, 12.0f, 0.0f));

    for (int n = 0; n < numSounds; ++n)
    {
        const auto soundName = "Sound " + juce::String (n + 1);

        for (int e = 0; e < numEffects; ++e)
        {
            const auto effect = static_cast<Effect> (e);
            const auto& description = effectDescriptions[(size_t) e];
            const auto attributeId = effectAttributeId (n, effect);
            const auto attributeName = soundName + description.attributeLabel;

            // The echo time alone is an AudioParameterInt; the table's float bounds 5 and 2000 and
            // its default of 200 are cast to int.
            if (effect == Effect::echo)
                layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { attributeId, version }, attributeName,
                                                                       (int) description.attributeMin, (int) description.attributeMax,
                                                                       (int) description.attributeDefault));
            else
                layout.add (continuous (attributeId, attributeName, description.attributeMin,
                                        description.attributeMax, description.attributeDefault));

            // Every effect mix ranges from 0 to 100 and starts at 0.
            layout.add (continuous (effectMixId (n, effect), soundName + description.mixLabel, 0.0f, 100.0f, 0.0f));
        }
    }

    layout.add (continuous (velocity, "Velocity", 0.0f, 100.0f, 0.0f));

    for (int n = 0; n < numSounds; ++n)
    {
        const auto soundName = "Sound " + juce::String (n + 1);
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { echoSyncId (n), version }, soundName + " Echo Sync", false));
        // The choices are the fifteen echoNoteNames in order, so a choice index is the noteIndex
        // that echoNoteSeconds expects.
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { echoNoteId (n), version }, soundName + " Echo Note",
                                                                  juce::StringArray (echoNoteNames.data(), numEchoNotes), defaultEchoNote));
    }

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { resampling, version }, "Resampling",
                                                              juce::StringArray { "Clean", "Vintage" }, (int) Resampling::clean));

    for (int v = 0; v < numVariations; ++v)
        for (int s = 0; s < slotsPerVariation; ++s)
        {
            const auto slotName = "Variation " + juce::String (v + 1) + " Slot " + juce::String (s + 1);
            const auto id = [v, s] (SlotSetting setting) { return slotSettingId (v, s, setting); };
            // Tune steps by 0.01; the other slot ranges are continuous.
            layout.add (continuous (id (SlotSetting::tune), slotName + " Tune", -24.0f, 24.0f, 0.0f, 0.01f));
            layout.add (continuous (id (SlotSetting::pan), slotName + " Pan", -100.0f, 100.0f, 0.0f));
            // Start runs from 0 to 10000 with the time skew; decay defaults to its maximum,
            // maxSlotDecayMs.
            layout.add (continuous (id (SlotSetting::start), slotName + " Start", 0.0f, 10000.0f, 0.0f, 0.0f, timeSkew));
            layout.add (toggle (id (SlotSetting::reverse), slotName + " Reverse"));
            layout.add (continuous (id (SlotSetting::decay), slotName + " Decay", 50.0f, maxSlotDecayMs, maxSlotDecayMs, 0.0f, timeSkew));
        }

    layout.add (toggle (mainOneShot, "Main One-Shot"));
    // Attack 0 to 2, decay 0 to 10 and release 0.005 to 10 share the time skew, so release never
    // reaches zero.
    layout.add (continuous (mainAttack, "Main Attack", 0.0f, 2.0f, 0.0f, 0.0f, timeSkew));
    layout.add (continuous (mainDecay, "Main Decay", 0.0f, 10.0f, 0.5f, 0.0f, timeSkew));
    layout.add (continuous (mainSustain, "Main Sustain", 0.0f, 100.0f, 100.0f));
    layout.add (continuous (mainRelease, "Main Release", 0.005f, 10.0f, 0.005f, 0.0f, timeSkew));

    for (int v = 0; v < numVariations; ++v)
        layout.add (toggle (chokeId (v), "Variation " + juce::String (v + 1) + " Choke"));

    return layout;
}
}
