#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// Identifiers of the host parameters: the instrument's 110, then those added since, which default
// to what the instrument did without them. Indices passed to the helpers are zero-based; the
// slot-volume IDs count variations and slots from 1, the effect IDs count sounds from 0.
namespace Parameters
{
    inline constexpr int version = 1;

    inline constexpr auto effectsOn = "effectsOn";
    inline constexpr auto sequencerOn = "sequencerOn";
    inline constexpr auto sequencerLength = "sequencerLength";
    inline constexpr auto input = "input";
    inline constexpr auto mix = "mix";
    inline constexpr auto output = "output";
    inline constexpr auto velocity = "velocity";

    // How samples are played at a speed other than their own: "Clean" (band-limited, so nothing
    // folds back into the audible band) or "Vintage" (linear interpolation, with its dull top and
    // its grit). A new instance is Clean; a project saved before the choice existed restores as
    // Vintage, the only way it could sound then.
    inline constexpr auto resampling = "resampling";
    enum class Resampling { clean, vintage };
    inline bool isClean (float rawValue) noexcept { return rawValue < 0.5f; }

    inline constexpr int numVariations = 8;
    inline constexpr int slotsPerVariation = 3;
    inline constexpr int numSounds = numVariations;
    inline constexpr int numParameters = 261;

    enum class Effect { pitch, echo, space, chorus, warmth };
    inline constexpr int numEffects = 5;
    inline constexpr std::array<const char*, numEffects> effectNames { "pitch", "echo", "space", "chorus", "warmth" };

    // "variation_<variation+1>_slot_<slot+1>_volume"
    juce::String slotVolumeId (int variation, int slot);

    // How each slot is shaped where it sits, "variation_<variation+1>_slot_<slot+1>_<setting>": its tune
    // in semitones (by speed, so higher is shorter), its pan from -100 (left) to +100 (right), where it
    // starts and when it has faded out, in milliseconds, and whether it plays backwards. Each is neutral
    // by default; a decay at the top of its range is no fade at all.
    enum class SlotSetting { tune, pan, start, reverse, decay };
    inline constexpr int numSlotSettings = 5;
    inline constexpr std::array<const char*, numSlotSettings> slotSettingNames { "tune", "pan", "start", "reverse", "decay" };
    juce::String slotSettingId (int variation, int slot, SlotSetting setting);
    inline constexpr float maxSlotDecayMs = 10000.0f;

    // The main voice: one-shot (note-off ignored, the sample plays to its end) and its amplitude
    // envelope, in seconds and percent. The defaults are the plain voice: full level at once, held
    // while the note is, cut over 5 ms after it.
    inline constexpr auto mainOneShot = "main_oneshot";
    inline constexpr auto mainAttack = "main_attack";
    inline constexpr auto mainDecay = "main_decay";
    inline constexpr auto mainSustain = "main_sustain";
    inline constexpr auto mainRelease = "main_release";

    // "variation_<variation+1>_choke": the next note-on fades the variation's sounding slots out.
    juce::String chokeId (int variation);

    // "sound_<sound>_<effect>_attribute" and "sound_<sound>_<effect>_mix"
    juce::String effectAttributeId (int sound, Effect effect);
    juce::String effectMixId (int sound, Effect effect);

    // "sound_<sound>_echo_sync": whether the sound's echo follows the host's tempo;
    // "sound_<sound>_echo_note": the note value it then lasts, one of `echoNoteNames`.
    juce::String echoSyncId (int sound);
    juce::String echoNoteId (int sound);

    // Straight, dotted and triplet values of each note from 1/32 to 1/2.
    inline constexpr int numEchoNotes = 15;
    inline constexpr int defaultEchoNote = 6; // 1/8
    extern const std::array<const char*, numEchoNotes> echoNoteNames;

    // How long a note value lasts at a tempo, in seconds; an index out of range counts as the nearest.
    double echoNoteSeconds (int noteIndex, double beatsPerMinute) noexcept;

    // A switch parameter is on from half its range upwards.
    inline bool isSwitchOn (float rawValue) noexcept { return rawValue >= 0.5f; }

    // Decibels to gain, with -100 dB and below as silence.
    inline float decibelsToGain (float decibels) noexcept { return juce::Decibels::decibelsToGain (decibels, -100.0f); }

    // The gain of a note of MIDI velocity 1 to 127 at a sensitivity from 0 to 100 %: the square law of
    // the General MIDI and DLS velocity curve, (velocity / 127)^2, i.e. 40 log10 (velocity / 127) dB,
    // scaled in decibels by the sensitivity. Velocity 127, and any velocity at 0 %, is exactly 1.
    float velocityGain (int midiVelocity, float sensitivityPercent) noexcept;

    // A mix percentage as a factor from 0 to 1.
    inline float mixFactor (float percent) noexcept { return juce::jlimit (0.0f, 1.0f, percent * 0.01f); }

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
}
