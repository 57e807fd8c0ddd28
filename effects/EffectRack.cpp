#include "effects/EffectRack.h"

#include "model/Parameters.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__x86_64__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
 #include <immintrin.h>
 // glibc's vector tanhf for four floats in SSE registers (libmvec), present on every x86-64.
 extern "C" __m128 _ZGVbN4v_tanhf (__m128) noexcept;
 #define TESSALINE_VECTOR_TANH 1
#else
 #define TESSALINE_VECTOR_TANH 0
#endif

namespace
{
    constexpr float echoMinimumMix = 0.0001f;

    constexpr float warmthDrivePerPercent = 0.04f;

    constexpr double spacePreDelaySeconds = 0.1;
    constexpr double chorusPreDelaySeconds = 0.05;

    // The saturator, (1 - mix) x + mix tanh (drive x), on every sample. Where glibc offers it, its
    // tanh is the vector one of its vector maths library, four samples at a time and within one
    // unit in the last place of the exact value (the scalar one is within two), about six times
    // as fast; the last few samples of a block go through it too, so that every sample takes the
    // same function whatever the host's block size.
    void warm (float* samples, int numSamples, float drive, float mix) noexcept
    {
#if TESSALINE_VECTOR_TANH
        const auto dry = _mm_set1_ps (1.0f - mix), wet = _mm_set1_ps (mix), gain = _mm_set1_ps (drive);
        const auto saturate = [&] (__m128 x)
        {
            return _mm_add_ps (_mm_mul_ps (dry, x), _mm_mul_ps (wet, _ZGVbN4v_tanhf (_mm_mul_ps (gain, x))));
        };

        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
            _mm_storeu_ps (samples + i, saturate (_mm_loadu_ps (samples + i)));

        if (const auto left = numSamples - i; left > 0)
        {
            std::array<float, 4> last {};
            std::copy_n (samples + i, left, last.begin());
            _mm_storeu_ps (last.data(), saturate (_mm_loadu_ps (last.data())));
            std::copy_n (last.begin(), left, samples + i);
        }
#else
        for (int i = 0; i < numSamples; ++i)
            samples[i] = (1.0f - mix) * samples[i] + mix * std::tanh (drive * samples[i]);
#endif
    }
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
            warm (block.getWritePointer (c), block.getNumSamples(), warmthDrive, warmthMix);
}
