#include "effects/EffectRack.h"

#include "model/Parameters.h"

namespace
{
    constexpr float echoMinimumMix = 0.0001f;

    constexpr float warmthDrivePerPercent = 0.04f;

    constexpr double spacePreDelaySeconds = 0.1;
    constexpr double chorusPreDelaySeconds = 0.05;
}

EffectRack::SoundParameters::SoundParameters (juce::AudioProcessorValueTreeState& parameters, int sound)
{
    using Parameters::Effect;
    const auto attribute = [&] (Effect e) { return parameters.getRawParameterValue (Parameters::effectAttributeId (sound, e)); };
    const auto mix = [&] (Effect e) { return parameters.getRawParameterValue (Parameters::effectMixId (sound, e)); };

    pitchAttribute = attribute (Effect::pitch);
    pitchMix = mix (Effect::pitch);
    echoAttribute = attribute (Effect::echo);
    echoMix = mix (Effect::echo);
    spaceAttribute = attribute (Effect::space);
    spaceMix = mix (Effect::space);
    chorusAttribute = attribute (Effect::chorus);
    chorusMix = mix (Effect::chorus);
    warmthAttribute = attribute (Effect::warmth);
    warmthMix = mix (Effect::warmth);
    echoSync = parameters.getRawParameterValue (Parameters::echoSyncId (sound));
    echoNote = parameters.getRawParameterValue (Parameters::echoNoteId (sound));
}

void EffectRack::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    pitch.prepare (spec.sampleRate);
    echo.prepare (spec);
    space.prepare (spec);
    chorus.prepare (spec);
    setUpChorus();
    holdsSound = false;
}

void EffectRack::reset() noexcept
{
    if (! holdsSound)
        return;

    // Everything the preparation allocated stays; only the state is cleared.
    holdsSound = false;
    echo.clear();
    space.clear();
    setUpChorus();
}

void EffectRack::setUpChorus()
{
    chorus.setDepth (Chorus::initialDepth);

    // The chorus starts dry, at the mix parameter's default, and fades in to its mix from the
    // next block on. Resetting last makes the smoothed values start at their targets.
    chorus.setMix (0.0f);
    chorus.reset();
}

int EffectRack::getTailSamples() const noexcept
{
    // How long the running stages can stay silent before sound they hold comes out: the echo's
    // delay, the reverb's and chorus's pre-delays.
    const auto seconds = [this] (double s) { return (int) (s * spec.sampleRate); };
    int tail = 0;

    if (echo.getMix() > echoMinimumMix)
        tail += echo.getDelaySamples();
    if (space.getMix() != 0.0f)
        tail += seconds (spacePreDelaySeconds);
    if (chorusMix > 0.0f)
        tail += seconds (chorusPreDelaySeconds);

    return tail;
}

void EffectRack::updateFromTree (const SoundParameters& sound, double hostTempo) noexcept
{
    // The semitones reach the copies through their builder.
    pitch.mix = Parameters::mixFactor (sound.pitchMix->load());

    if (Parameters::isSwitchOn (sound.echoSync->load()) && hostTempo > 0.0)
        echo.updateFollowing (Parameters::echoNoteSeconds (juce::roundToInt (sound.echoNote->load()), hostTempo), sound.echoMix->load());
    else
        echo.update (sound.echoAttribute->load(), sound.echoMix->load());
    space.update (sound.spaceAttribute->load(), sound.spaceMix->load());

    chorus.setDepth (Parameters::mixFactor (sound.chorusAttribute->load()));
    chorusMix = Parameters::mixFactor (sound.chorusMix->load());
    chorus.setMix (chorusMix);

    warmthDrive = 1.0f + warmthDrivePerPercent * sound.warmthAttribute->load();
    warmthMix = Parameters::mixFactor (sound.warmthMix->load());
}

void EffectRack::process (juce::AudioBuffer<float>& block) noexcept
{
    holdsSound = true;

    if (echo.getMix() > echoMinimumMix)
        echo.process (block);

    if (space.getMix() != 0.0f)
        space.process (block);

    chorus.process (block);

    if (warmthMix != 0.0f)
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            auto* samples = block.getWritePointer (c);
            for (int i = 0; i < block.getNumSamples(); ++i)
                samples[i] = (1.0f - warmthMix) * samples[i] + warmthMix * std::tanh (warmthDrive * samples[i]);
        }
}
