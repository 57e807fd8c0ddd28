#include "processor/PlaybackEngine.h"

#include "resampling/SincReader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

namespace
{
    // Below this peak on channel 0, a variation whose slots have all ended has died away.
    constexpr float silencePeak = 0.00001f;

    // Silence is counted up to this many samples: far beyond any tail a rack holds back.
    constexpr int longestSilence = 1 << 30;

    // The note that plays the main sample at its own speed.
    constexpr int rootNote = 24;

    // A choked slot fades out over this long from the next note's sample.
    constexpr double chokeFadeSeconds = 0.005;

    // How long a slot's pan takes to glide to a new setting while the slot plays.
    constexpr double panGlideSeconds = 0.01;

    // A slot's decay reaches this gain at its time, -60 dB, and is silent from there on.
    constexpr double decayEndGain = 0.001;

    // A slot's decay is computed exactly every this many samples of the slot and by a constant
    // ratio per sample in between, so that it comes out the same whatever the block size.
    constexpr int decayAnchorSamples = 64;

    // An offline render waits this long at most for the pitch stages' copies, then renders anyway.
    constexpr auto longestCopyWait = std::chrono::seconds (120);

    bool isFinite (const juce::AudioBuffer<float>& audio, int numChannels, int numSamples) noexcept
    {
        // A float is infinite or not a number when all its exponent bits are set. Looking at the
        // bits of every sample, without stopping early, lets the loop run on whole vectors.
        constexpr std::uint32_t exponentBits = 0x7f800000u;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* samples = audio.getReadPointer (c);
            std::uint32_t notFinite = 0;
            for (int i = 0; i < numSamples; ++i)
            {
                std::uint32_t bits;
                std::memcpy (&bits, samples + i, sizeof (bits));
                notFinite |= (std::uint32_t) ((bits & exponentBits) == exponentBits);
            }

            if (notFinite != 0)
                return false;
        }
        return true;
    }

    // The last sample of the block, on any channel, at or above the silence threshold; -1 if none.
    int lastAudibleSample (const juce::AudioBuffer<float>& audio, int numChannels, int numSamples) noexcept
    {
        int last = -1;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* samples = audio.getReadPointer (c);
            for (int i = numSamples; --i > last;)
                if (std::abs (samples[i]) >= silencePeak)
                {
                    last = i;
                    break;
                }
        }
        return last;
    }

    // The parameters that decide which audio is made ahead of time: each sound's pitch, how
    // slots of another rate are played, and each slot's tune, start and reverse.
    std::vector<juce::String> derivedAudioParameterIds()
    {
        std::vector<juce::String> ids { Parameters::resampling };
        for (int n = 0; n < Parameters::numSounds; ++n)
        {
            ids.push_back (Parameters::effectAttributeId (n, Parameters::Effect::pitch));
            ids.push_back (Parameters::effectMixId (n, Parameters::Effect::pitch));
            for (int s = 0; s < Parameters::slotsPerVariation; ++s)
                for (const auto setting : { Parameters::SlotSetting::tune, Parameters::SlotSetting::start, Parameters::SlotSetting::reverse })
                    ids.push_back (Parameters::slotSettingId (n, s, setting));
        }
        return ids;
    }

    // A time in seconds as a count of samples. The time is taken to the microsecond first, so that
    // the default release, stored as a float, lasts exactly as many samples as the note-off fade of
    // 5 ms always did.
    int samplesOf (float seconds, double sampleRate) noexcept
    {
        return juce::roundToInt (std::round ((double) seconds * 1.0e6) / 1.0e6 * sampleRate);
    }

    // A slot's gains on the left and right at `pan`, at constant power and unity in the centre: a
    // mono slot's two sides follow a quarter circle of radius sqrt 2; a stereo slot keeps the
    // nearer side and turns the other down the same way.
    std::array<float, 2> panSides (float pan, int numSlotChannels) noexcept
    {
        if (pan == 0.0f)
            return { 1.0f, 1.0f };

        const auto angle = (juce::jlimit (-100.0, 100.0, (double) pan) + 100.0) / 400.0 * juce::MathConstants<double>::pi;
        std::array<float, 2> sides { (float) (juce::MathConstants<double>::sqrt2 * std::cos (angle)),
                                     (float) (juce::MathConstants<double>::sqrt2 * std::sin (angle)) };
        if (numSlotChannels > 1)
            for (auto& side : sides)
                side = juce::jmin (1.0f, side);
        return sides;
    }

    // The sample of the first note-on after `from` and before `to`, else `to`.
    int nextNoteOn (const juce::MidiBuffer& midi, int from, int to) noexcept
    {
        for (const auto event : midi)
            if (event.samplePosition > from && event.samplePosition < to && event.numBytes >= 3
                && (event.data[0] & 0xf0) == 0x90 && event.data[2] > 0)
                return event.samplePosition;
        return to;
    }

    // Linear interpolation of channel `source` at `position`, blending towards 0 past the end.
    float interpolate (const float* source, int length, double position) noexcept
    {
        const auto index = (int) position;
        const auto frac = (float) (position - index);
        const auto a = source[index];
        const auto b = index + 1 < length ? source[index + 1] : 0.0f;
        return a + frac * (b - a);
    }
}

PlaybackEngine::PlaybackEngine (juce::AudioProcessorValueTreeState& parameters, SampleSlots& samplesToPlay,
                                StepCursor& stepCursor, TriggerQueue& triggerQueue)
    : samples (samplesToPlay),
      cursor (stepCursor),
      triggers (triggerQueue),
      inputDb (parameters.getRawParameterValue (Parameters::input)),
      mixPercent (parameters.getRawParameterValue (Parameters::mix)),
      outputDb (parameters.getRawParameterValue (Parameters::output)),
      effectsOn (parameters.getRawParameterValue (Parameters::effectsOn)),
      velocitySensitivity (parameters.getRawParameterValue (Parameters::velocity)),
      resampling (parameters.getRawParameterValue (Parameters::resampling)),
      soundParameters ([&parameters]
      {
          std::vector<EffectRack::SoundParameters> sounds;
          for (int n = 0; n < Parameters::numSounds; ++n)
              sounds.emplace_back (parameters, n);
          return sounds;
      }()),
      mainOneShot (parameters.getRawParameterValue (Parameters::mainOneShot)),
      mainAttackSeconds (parameters.getRawParameterValue (Parameters::mainAttack)),
      mainDecaySeconds (parameters.getRawParameterValue (Parameters::mainDecay)),
      mainSustainPercent (parameters.getRawParameterValue (Parameters::mainSustain)),
      mainReleaseSeconds (parameters.getRawParameterValue (Parameters::mainRelease)),
      converted (parameters),
      parameterState (parameters),
      copyBuilder (racks, soundParameters, samplesToPlay, converted, octaves)
{
    for (const auto& id : derivedAudioParameterIds())
        parameters.addParameterListener (id, this);

    for (int v = 0; v < Parameters::numVariations; ++v)
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
        {
            slotVolumeDb[(size_t) v][(size_t) s] = parameters.getRawParameterValue (Parameters::slotVolumeId (v, s));
            slotPan[(size_t) v][(size_t) s] = parameters.getRawParameterValue (Parameters::slotSettingId (v, s, Parameters::SlotSetting::pan));
            slotDecayMs[(size_t) v][(size_t) s] = parameters.getRawParameterValue (Parameters::slotSettingId (v, s, Parameters::SlotSetting::decay));
        }

    for (int v = 0; v < Parameters::numVariations; ++v)
        chokeOn[(size_t) v] = parameters.getRawParameterValue (Parameters::chokeId (v));

    fill (slotReadPositions, -1);
    fill (slotPlaysConverted, false);
    fill (slotSteps, 1);
    fill (slotStartOffsets, 0);
    fill (slotLevels, 1);
    fill (slotElapsed, 0);
    fill (slotChokeIn, -1);
    fill (slotChokeLeft, -1);
}

PlaybackEngine::~PlaybackEngine()
{
    for (const auto& id : derivedAudioParameterIds())
        parameterState.removeParameterListener (id, this);
}

void PlaybackEngine::parameterChanged (const juce::String&, float)
{
    // The framework stores the new value before it tells its listeners.
    converted.setClean (Parameters::isClean (resampling->load()));
    copyBuilder.wake();
}

void PlaybackEngine::prepare (double sampleRate, int numChannels, int maximumBlockSize)
{
    preparedChannels = juce::jmax (0, numChannels);
    preparedBlockSize = juce::jmax (0, maximumBlockSize);
    hostSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;

    for (auto& rack : racks)
        rack.prepare ({ hostSampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) preparedChannels });
    converted.prepare (hostSampleRate);
    octaves.prepare (hostSampleRate);
    copyBuilder.wake();

    mainVoiceBus.setSize (preparedChannels, preparedBlockSize);
    wetSum.setSize (preparedChannels, preparedBlockSize);
    variationWorkBuffer.setSize (preparedChannels, preparedBlockSize);
    shapedSlot.setSize (juce::jmin (2, preparedChannels), preparedBlockSize);
    shapeGains.assign ((size_t) preparedBlockSize, 1.0f);
    chokeFadeSamples = juce::jmax (1, juce::roundToInt (chokeFadeSeconds * hostSampleRate));
    for (auto& variation : slotSides)
        for (auto& sides : variation)
            for (auto& side : sides)
                side.reset (hostSampleRate, panGlideSeconds);

    variationActive.fill (false);
}

void PlaybackEngine::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, double hostTempo,
                              bool waitForCopies) noexcept
{
    converted.setClean (Parameters::isClean (resampling->load()));
    takeUpRequests();
    tempo = std::isfinite (hostTempo) && hostTempo > 0.0 ? hostTempo : 0.0;

    if (waitForCopies)
        waitForDerivedAudio();

    const Gains gains { Parameters::decibelsToGain (inputDb->load()),
                        Parameters::decibelsToGain (outputDb->load()),
                        Parameters::mixFactor (mixPercent->load()) };

    buffer.clear();

    const auto numSamples = buffer.getNumSamples();
    if (preparedBlockSize == 0 || numSamples == 0)
        return;

    applyEffectsSwitch();

    // With nothing sounding and no note to start, the cleared block is all there is to play.
    const auto sounding = std::any_of (voices.begin(), voices.end(), [] (const MainVoice& voice) { return voice.playing; })
                          || std::find (variationActive.begin(), variationActive.end(), true) != variationActive.end();
    if (! sounding && midi.isEmpty())
        return;

    const auto numChannels = juce::jmin (buffer.getNumChannels(), preparedChannels);

    // A piece ends where a note starts, so that a variation it restarts sounds on up to that
    // sample, wherever the host's blocks begin. Events outside the block's range belong to its
    // first or last piece.
    for (int start = 0; start < numSamples;)
    {
        const auto end = nextNoteOn (midi, start, juce::jmin (start + preparedBlockSize, numSamples));
        handleMidi (midi, start == 0 ? INT_MIN : start, end >= numSamples ? INT_MAX : end);
        renderPiece (buffer, start, end - start, numChannels, gains);
        start = end;
    }
}

bool PlaybackEngine::isDerivedAudioReady() const noexcept
{
    const auto racksInUse = Parameters::isSwitchOn (effectsOn->load());

    if (samples.main().isPending())
        return false;
    if (const auto* main = samples.main().current(); main != nullptr && ! octaves.isUpToDate (*main, converted.isClean()))
        return false;

    for (int v = 0; v < Parameters::numVariations; ++v)
    {
        const auto& sound = soundParameters[(size_t) v];
        const auto semitones = sound.pitchAttribute->load();
        const auto mix = Parameters::mixFactor (sound.pitchMix->load());

        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
        {
            // Audio still on its way will need a copy of its own.
            if (samples.slot (v, s).isPending())
                return false;

            // With the effects off no copy is heard.
            if (const auto* slot = samples.slot (v, s).current())
                if (! converted.isUpToDate (v, s, *slot)
                    || (racksInUse && ! racks[(size_t) v].pitch.isUpToDate (s, converted.playable (v, s, *slot), semitones, mix)))
                    return false;
        }
    }

    return true;
}

void PlaybackEngine::waitForDerivedAudio() noexcept
{
    const auto giveUp = std::chrono::steady_clock::now() + longestCopyWait;

    while (! isDerivedAudioReady() && std::chrono::steady_clock::now() < giveUp)
    {
        copyBuilder.wake();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        takeUpRequests();
    }
}

void PlaybackEngine::applyEffectsSwitch() noexcept
{
    racksOn = Parameters::isSwitchOn (effectsOn->load());

    // Switching the effects off clears every rack, so that no old tail sounds when they return.
    if (! racksOn && previousEffectsOn)
        for (auto& rack : racks)
            rack.reset();

    previousEffectsOn = racksOn;
}

void PlaybackEngine::takeUpRequests() noexcept
{
    // What the audio thread gives up is freed by the copy builder, woken (without waiting)
    // whenever something was taken up.
    auto tookUp = samples.main().acquire();
    tookUp = octaves.acquire() || tookUp;
    for (auto& rack : racks)
        tookUp = rack.pitch.acquire() || tookUp;

    for (int v = 0; v < Parameters::numVariations; ++v)
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
        {
            if (samples.slot (v, s).acquire())
            {
                slotReadPositions[(size_t) v][(size_t) s] = -1;
                tookUp = true;
            }
            tookUp = converted.acquire (v, s) || tookUp;
        }

    if (tookUp)
        copyBuilder.wake();

    if (startOffsetsClearRequested.exchange (false))
        fill (slotStartOffsets, 0);

    if (const auto rewinds = rewindsRequested.load(); rewinds != rewindsTakenUp)
    {
        rewindsTakenUp = rewinds;
        for (auto& voice : voices)
            if (voice.playing)
                voice.releaseOffset = 0;
        lastNote = -1;
        lastStep = -1;
        lastVariation = -1;
        fill (slotReadPositions, -1);
        fill (slotStartOffsets, 0);
        fill (slotChokeIn, -1);
        fill (slotChokeLeft, -1);
        variationActive.fill (false);

        // Nothing that the racks still hold comes back with the next note.
        for (auto& rack : racks)
            rack.reset();
    }
}

void PlaybackEngine::handleMidi (const juce::MidiBuffer& midi, int pieceStart, int pieceEnd) noexcept
{
    for (const auto event : midi)
    {
        if (event.samplePosition < pieceStart || event.samplePosition >= pieceEnd || event.numBytes < 3)
            continue;

        const auto status = event.data[0] & 0xf0;
        const auto note = (int) event.data[1];
        const auto velocity = event.data[2];
        const auto offset = juce::jmax (0, event.samplePosition - juce::jmax (0, pieceStart));

        if (status == 0x80 || (status == 0x90 && velocity == 0))
        {
            // The voice fades out from the note-off's own sample on.
            auto& voice = voices[(size_t) newestVoice];
            if (note == lastNote.load (std::memory_order_relaxed) && ! voice.oneShot && voice.releaseOffset < 0 && voice.fadeLeft < 0)
                voice.releaseOffset = offset;
        }
        else if (status == 0x90)
        {
            trigger (note, velocity, offset);
        }
    }
}

double PlaybackEngine::playbackRate (const SampleSlots::Sample& sample) const noexcept
{
    // A sample of unknown rate plays frame for frame.
    return sample.sampleRate > 0.0 ? sample.sampleRate / hostSampleRate : 1.0;
}

void PlaybackEngine::trigger (int note, int velocity, int startOffset) noexcept
{
    // The note's level is fixed now: later notes and moves of the sensitivity leave it alone.
    const auto level = Parameters::velocityGain (velocity, velocitySensitivity->load());
    const auto step = cursor.advance();
    const auto padValue = cursor.padValue (step);

    // A step without a pad, or with a value outside 1..8, names no variation.
    const auto variation = juce::isPositiveAndNotGreaterThan (padValue - 1, Parameters::numVariations - 1) ? padValue - 1 : -1;

    chokeVariations (variation, startOffset);

    // A variation with nothing loaded has nothing to put through its rack: it starts only when
    // one of its slots does, or goes on when it is still sounding.
    auto variationStarts = false;
    if (variation >= 0)
    {
        variationStarts = variationActive[(size_t) variation];
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
        {
            const auto* slot = samples.slot (variation, s).current();
            if (slot != nullptr && slot->getNumSamples() > 0)
            {
                slotReadPositions[(size_t) variation][(size_t) s] = 0;
                slotStartOffsets[(size_t) variation][(size_t) s] = startOffset;
                slotLevels[(size_t) variation][(size_t) s] = level;
                slotElapsed[(size_t) variation][(size_t) s] = 0;
                slotChokeIn[(size_t) variation][(size_t) s] = -1;
                const auto sides = panSides (slotPan[(size_t) variation][(size_t) s]->load(), slot->getNumChannels());
                for (size_t side = 0; side < sides.size(); ++side)
                    slotSides[(size_t) variation][(size_t) s][side].setCurrentAndTargetValue (sides[side]);
                slotChokeLeft[(size_t) variation][(size_t) s] = -1;
                variationStarts = true;
            }
        }
    }

    lastNote = note;
    lastStep = step;
    lastVariation = variation;
    playbackCounter.fetch_add (1);
    triggers.push ({ step, variation, rewindsTakenUp });

    if (const auto* sample = samples.main().current())
    {
        // Earlier notes fade out as a note-off would, from this note's own sample on.
        for (auto& voice : voices)
            if (voice.playing && voice.releaseOffset < 0 && voice.fadeLeft < 0)
                voice.releaseOffset = startOffset;

        // A free voice, or else the one after the newest, which started longest ago.
        auto next = (newestVoice + 1) % numVoices;
        for (int i = 0; i < numVoices; ++i)
            if (! voices[(size_t) i].playing)
            {
                next = i;
                break;
            }

        newestVoice = next;
        auto& voice = voices[(size_t) next];
        voice.position = 0.0;
        voice.rate = std::pow (2.0, (note - rootNote) / 12.0) * playbackRate (*sample);
        voice.startOffset = startOffset;
        voice.playing = true;
        voice.releaseOffset = -1;
        voice.fadeLeft = -1;
        voice.level = level;

        voice.oneShot = Parameters::isSwitchOn (mainOneShot->load());
        voice.sustain = juce::jlimit (0.0f, 1.0f, mainSustainPercent->load() * 0.01f);
        voice.attackSamples = juce::jmax (0, samplesOf (mainAttackSeconds->load(), hostSampleRate));
        voice.decaySamples = voice.sustain < 1.0f ? juce::jmax (0, samplesOf (mainDecaySeconds->load(), hostSampleRate)) : 0;
        voice.releaseSamples = juce::jmax (1, samplesOf (mainReleaseSeconds->load(), hostSampleRate));
        voice.elapsed = 0;
        voice.releaseFrom = 1.0f;
    }

    if (variationStarts)
    {
        variationActive[(size_t) variation] = true;
        silentSamples[(size_t) variation] = 0;
    }
}

void PlaybackEngine::chokeVariations (int except, int startOffset) noexcept
{
    // The variation the note starts restarts its own slots instead.
    for (int v = 0; v < Parameters::numVariations; ++v)
    {
        if (v == except || ! Parameters::isSwitchOn (chokeOn[(size_t) v]->load()))
            continue;

        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
            if (slotReadPositions[(size_t) v][(size_t) s] >= 0 && slotChokeIn[(size_t) v][(size_t) s] < 0
                && slotChokeLeft[(size_t) v][(size_t) s] < 0)
                slotChokeIn[(size_t) v][(size_t) s] = startOffset;
    }
}

void PlaybackEngine::renderPiece (juce::AudioBuffer<float>& block, int pieceStart, int numSamples, int numChannels,
                                  const Gains& gains) noexcept
{
    juce::AudioBuffer<float> output (block.getArrayOfWritePointers(), numChannels, pieceStart, numSamples);

    renderMainVoice (numSamples);
    juce::AudioBuffer<float> dry (mainVoiceBus.getArrayOfWritePointers(), numChannels, numSamples);
    dry.applyGain (gains.input);

    renderVariations (block, pieceStart, numChannels, numSamples, gains);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        output.copyFrom (ch, 0, dry, ch, 0, numSamples);
        output.addFrom (ch, 0, wetSum, ch, 0, numSamples, gains.mix);
    }

    output.applyGain (gains.output);

    // Nothing that is not a finite number reaches the host.
    if (! isFinite (output, numChannels, numSamples))
        output.clear();
}

void PlaybackEngine::renderMainVoice (int numSamples) noexcept
{
    mainVoiceBus.clear (0, numSamples);

    const auto* sample = samples.main().current();
    if (sample == nullptr)
        return;

    for (auto& voice : voices)
        if (voice.playing)
            renderVoice (voice, *sample, numSamples);
}

void PlaybackEngine::renderVoice (MainVoice& voice, const SampleSlots::Sample& sample, int numSamples) noexcept
{
    // A release counts from its note-off's sample, whether or not the voice has started.
    auto fadeFrom = INT_MAX;
    if (voice.releaseOffset >= 0)
    {
        if (voice.releaseOffset < numSamples)
        {
            fadeFrom = voice.releaseOffset;
            voice.releaseOffset = -1;
        }
        else
        {
            voice.releaseOffset -= numSamples;
        }
    }

    auto i = juce::jmin (numSamples, voice.startOffset);
    voice.startOffset -= i;

    if (voice.fadeLeft < 0 && fadeFrom < i)
        startRelease (voice);

    while (i < numSamples)
    {
        if (voice.fadeLeft < 0 && i >= fadeFrom)
            startRelease (voice);

        if (voice.position >= (double) sample.getNumSamples() || voice.fadeLeft == 0)
        {
            voice.playing = false;
            voice.releaseOffset = -1;
            return;
        }

        // Up to the next change: the start of the fade, or the end of the block, of the fade or of
        // the attack or decay.
        auto end = voice.fadeLeft < 0 ? juce::jmin (numSamples, fadeFrom) : juce::jmin (numSamples, i + voice.fadeLeft);
        const auto attackEnd = voice.attackSamples, decayEnd = voice.attackSamples + voice.decaySamples;
        if (voice.fadeLeft < 0 && voice.elapsed < decayEnd)
            end = juce::jmin (end, i + (voice.elapsed < attackEnd ? attackEnd : decayEnd) - voice.elapsed);

        const auto rendered = renderRun (voice, sample, i, end);

        if (voice.fadeLeft > 0)
            voice.fadeLeft -= rendered;
        if (voice.elapsed < decayEnd)
            voice.elapsed = juce::jmin (decayEnd, voice.elapsed + rendered);
        i += rendered;
    }

    // The end of the sample or of the fade, reached on the block's last sample, ends the voice now.
    if (voice.position >= (double) sample.getNumSamples() || voice.fadeLeft == 0)
    {
        voice.playing = false;
        voice.releaseOffset = -1;
    }
}

void PlaybackEngine::startRelease (MainVoice& voice) noexcept
{
    if (voice.elapsed < voice.attackSamples)
        voice.releaseFrom = (float) voice.elapsed / (float) voice.attackSamples;
    else if (voice.elapsed < voice.attackSamples + voice.decaySamples)
        voice.releaseFrom = voice.sustain + (float) (voice.attackSamples + voice.decaySamples - voice.elapsed)
                                                * ((1.0f - voice.sustain) / (float) voice.decaySamples);
    else
        voice.releaseFrom = voice.sustain;

    voice.fadeLeft = voice.releaseSamples;
}

int PlaybackEngine::renderRun (MainVoice& voice, const SampleSlots::Sample& sample, int start, int end) noexcept
{
    const auto length = sample.getNumSamples();
    const auto sourceChannels = sample.getNumChannels();
    const auto busChannels = sourceChannels > 0 ? mainVoiceBus.getNumChannels() : 0;

    // Within a run the envelope is the voice's level times a constant or a linear ramp,
    // floor + (origin + direction * n) * slope at the run's nth sample.
    const auto fading = voice.fadeLeft > 0;
    const auto attacking = ! fading && voice.elapsed < voice.attackSamples;
    const auto decaying = ! fading && ! attacking && voice.elapsed < voice.attackSamples + voice.decaySamples;
    const SincReader::Gain gain {
        voice.level * (fading ? voice.releaseFrom : (fading || attacking || decaying ? 1.0f : voice.sustain)),
        fading || attacking || decaying,
        decaying ? voice.sustain : 0.0f,
        fading ? 1.0f / (float) voice.releaseSamples
               : (attacking ? 1.0f / (float) voice.attackSamples
                            : (decaying ? (1.0f - voice.sustain) / (float) voice.decaySamples : 0.0f)),
        fading ? voice.fadeLeft : (attacking ? voice.elapsed : voice.attackSamples + voice.decaySamples - voice.elapsed),
        attacking ? 1 : -1
    };
    const auto ramping = gain.ramping;
    const auto level = gain.level;

    // At the sample's own speed from a whole position, the voice is a plain copy.
    if (voice.rate == 1.0 && ! ramping && voice.position == std::floor (voice.position))
    {
        const auto index = (int) voice.position;
        const auto count = juce::jmin (end - start, length - index);
        for (int c = 0; c < busChannels; ++c)
            mainVoiceBus.addFrom (c, start, sample, c % sourceChannels, index, count, level);
        voice.position += count;
        return count;
    }

    // A mono sample feeds every channel; a stereo sample on a mono bus only its left one.
    std::array<const float*, 2> sources {};
    std::array<float*, 2> outputs {};
    const auto numOutputs = juce::jmin (busChannels, 2);
    for (int c = 0; c < numOutputs; ++c)
    {
        sources[(size_t) c] = sample.getReadPointer (c % sourceChannels);
        outputs[(size_t) c] = mainVoiceBus.getWritePointer (c, start);
    }

    // With Clean resampling, a band-limited read (of the octave copies too, once they are ready).
    if (converted.isClean())
    {
        const SincReader reader (*sincTable, sample, octaves.copiesOf (sample), voice.rate, numOutputs);
        return reader.add (voice.position, outputs.data(), end - start, gain);
    }

    auto count = 0;
    auto position = voice.position;
    const auto lastPair = (double) (length - 1);
    const auto limit = end - start;
    const auto rate = voice.rate;

    // Up to the last sample but one, both neighbours of a position lie inside the sample. The
    // envelope and the channel count are fixed for the whole loop, and the voice is read once
    // before it, so that the loop runs in registers.
    const auto run = [&] (auto withRamp, auto channels)
    {
        auto n = count;
        auto p = position;
        for (; n < limit && p < lastPair; ++n)
        {
            const auto index = (int) p;
            const auto frac = (float) (p - index);
            const auto g = withRamp ? gain.at (n) : level;

            for (int c = 0; c < decltype (channels)::value; ++c)
            {
                const auto a = sources[(size_t) c][index];
                outputs[(size_t) c][n] += g * (a + frac * (sources[(size_t) c][index + 1] - a));
            }

            p += rate;
        }
        count = n;
        position = p;
    };

    const auto runWith = [&] (auto withRamp)
    {
        if (numOutputs == 2)
            run (withRamp, std::integral_constant<int, 2> {});
        else if (numOutputs == 1)
            run (withRamp, std::integral_constant<int, 1> {});
        else
            run (withRamp, std::integral_constant<int, 0> {});
    };

    if (ramping)
        runWith (std::true_type {});
    else
        runWith (std::false_type {});

    // The last one blends towards silence past the end.
    for (; start + count < end && position < (double) length; ++count)
    {
        const auto g = gain.at (count);
        for (int c = 0; c < numOutputs; ++c)
            outputs[(size_t) c][count] += g * interpolate (sources[(size_t) c], length, position);

        position += voice.rate;
    }

    voice.position = position;
    return count;
}

void PlaybackEngine::renderVariations (juce::AudioBuffer<float>& block, int pieceStart, int numChannels, int numSamples,
                                       const Gains& gains) noexcept
{
    wetSum.clear (0, numSamples);

    for (int v = 0; v < Parameters::numVariations; ++v)
    {
        if (! variationActive[(size_t) v])
            continue;

        renderVariation (v, numChannels, numSamples);

        const auto& own = variationOutputs[(size_t) v];
        if (own.numChannels > 0 && own.firstChannel + own.numChannels <= block.getNumChannels())
            writeToOwnOutput (v, block, pieceStart, numChannels, numSamples, gains);
        else
        {
            const juce::AudioBuffer<float> work (variationWorkBuffer.getArrayOfWritePointers(), numChannels, numSamples);
            for (int ch = 0; ch < numChannels; ++ch)
                wetSum.addFrom (ch, 0, work, ch, 0, numSamples);
        }
    }
}

void PlaybackEngine::writeToOwnOutput (int v, juce::AudioBuffer<float>& block, int pieceStart, int numChannels, int numSamples,
                                       const Gains& gains) noexcept
{
    // A mono main output leaves one channel to share between a stereo output's two.
    const auto& own = variationOutputs[(size_t) v];
    for (int ch = 0; ch < own.numChannels; ++ch)
        block.copyFrom (own.firstChannel + ch, pieceStart, variationWorkBuffer.getReadPointer (ch % juce::jmax (1, numChannels)),
                        numSamples, gains.mix * gains.output);
}

void PlaybackEngine::renderVariation (int v, int numChannels, int numSamples) noexcept
{
    auto& rack = racks[(size_t) v];

    // The rack's settings first: its pitch stage blends the slots with their shifted copies.
    if (racksOn)
        rack.updateFromTree (soundParameters[(size_t) v], tempo);

    juce::AudioBuffer<float> work (variationWorkBuffer.getArrayOfWritePointers(), numChannels, numSamples);
    work.clear();
    const auto slotsEndAt = renderSlots (v, work);
    const auto lastInput = lastAudibleSample (work, numChannels, numSamples);

    // A rack whose output is not finite would keep it in its feedback: it starts again from
    // silence, and so does this block. (The slots themselves hold only finite samples.)
    auto lastOutput = lastInput;
    if (racksOn)
    {
        rack.process (work);

        if (! isFinite (work, numChannels, numSamples))
        {
            rack.reset();
            work.clear();
        }

        lastOutput = lastAudibleSample (work, numChannels, numSamples);
    }

    // A variation ends once its slots have ended and nothing audible has gone into it or come out
    // of it for longer than its rack can hold back (an echo longer than the sound, say). The
    // silence is counted from its sample, while the slots play too, and what the rack still puts
    // out after that point is dropped, but never what the slots played: the variation ends at the
    // same sample whatever the block size.
    const auto& positions = slotReadPositions[(size_t) v];
    const auto slotsEnded = std::all_of (positions.begin(), positions.end(), [] (double p) { return p < 0; });
    const auto lastAudible = juce::jmax (lastInput, lastOutput);

    auto& silent = silentSamples[(size_t) v];
    silent = lastAudible >= 0 ? numSamples - 1 - lastAudible : juce::jmin (silent + numSamples, longestSilence);

    const auto longest = racksOn ? rack.getTailSamples() : 0;
    if (slotsEnded && silent > longest)
    {
        // The tail can have ended before this block began: an echo or the effects may have been
        // shortened or switched off while it rang.
        const auto end = juce::jmax (slotsEndAt, numSamples - (silent - longest));
        work.clear (end, numSamples - end);
        variationActive[(size_t) v] = false;

        // Whatever is left in the echo, the reverb and the chorus lies below the threshold; it
        // must not come back with the next note.
        rack.reset();
    }
}

int PlaybackEngine::renderSlots (int variation, juce::AudioBuffer<float>& work) noexcept
{
    const auto numSamples = work.getNumSamples();
    const auto busChannels = work.getNumChannels();
    const auto& pitch = racks[(size_t) variation].pitch;
    auto endAt = 0;

    for (int s = 0; s < Parameters::slotsPerVariation; ++s)
    {
        const auto* own = samples.slot (variation, s).current();
        auto& position = slotReadPositions[(size_t) variation][(size_t) s];
        auto& offset = slotStartOffsets[(size_t) variation][(size_t) s];

        if (own == nullptr || own->getNumSamples() == 0 || own->getNumChannels() == 0 || position < 0)
            continue;

        // The slot's playback audio (at the host's rate, played sample for sample, or shaped) once
        // it is ready; until then its own audio at its speed. A slot that changes from one to the
        // other while it sounds goes on at the same moment of its sound.
        const auto* slot = &converted.playable (variation, s, *own);
        const auto ownStep = playbackRate (*own);
        const auto step = slot != own ? playbackRate (*slot) : ownStep;
        auto& playsConverted = slotPlaysConverted[(size_t) variation][(size_t) s];
        auto& playedStep = slotSteps[(size_t) variation][(size_t) s];
        if (const auto isConverted = slot != own; isConverted != playsConverted || step != playedStep)
        {
            position = position / playedStep * step;
            if (step == 1.0)
                position = std::round (position);
            playsConverted = isConverted;
            playedStep = step;
        }

        int skip = 0;
        if (offset > 0)
        {
            skip = juce::jmin (numSamples, offset);
            offset -= skip;

            if (skip == numSamples)
                continue;
        }

        const auto length = slot->getNumSamples();
        const auto slotChannels = slot->getNumChannels();
        const auto gain = Parameters::decibelsToGain (slotVolumeDb[(size_t) variation][(size_t) s]->load())
                          * slotLevels[(size_t) variation][(size_t) s];

        // The pitch stage: the slot at its dry share, and its shifted copy, read at the same
        // position, at its wet share. With the effects off the slot plays as it is.
        const auto blend = racksOn ? pitch.blendFor (s, *slot) : PitchFX::Blend {};
        const auto* copy = blend.copy;
        const auto dryGain = gain * blend.dry;
        const auto wetGain = gain * blend.wet;
        const auto copyChannels = copy != nullptr ? copy->getNumChannels() : 0;
        auto played = skip; // the end of what the slot played in this block

        // A slot that is panned, decays or is being choked goes through the shaping buffer, its
        // own channels only; the others are added as they are.
        const auto v = (size_t) variation;
        auto& sides = slotSides[v][(size_t) s];
        const auto pan = panSides (slotPan[v][(size_t) s]->load(), slotChannels);
        sides[0].setTargetValue (pan[0]);
        sides[1].setTargetValue (pan[1]);
        const auto shaped = (busChannels > 1 && (sides[0].getCurrentValue() != 1.0f || sides[1].getCurrentValue() != 1.0f
                                                 || sides[0].isSmoothing() || sides[1].isSmoothing()))
                            || slotDecayMs[v][(size_t) s]->load() < Parameters::maxSlotDecayMs
                            || slotChokeIn[v][(size_t) s] >= 0 || slotChokeLeft[v][(size_t) s] >= 0;
        auto& target = shaped ? shapedSlot : work;
        const auto targetChannels = shaped ? juce::jmin (busChannels, slotChannels, shapedSlot.getNumChannels()) : busChannels;
        if (shaped)
            shapedSlot.clear (0, numSamples);

        // A mono slot feeds every channel; a stereo slot on a mono bus only its left one.
        if (step == 1.0)
        {
            const auto start = (int) position;
            const auto count = juce::jmax (0, juce::jmin (length - start, numSamples - skip));

            for (int ch = 0; ch < targetChannels; ++ch)
            {
                target.addFrom (ch, skip, *slot, ch % slotChannels, start, count, dryGain);
                if (copyChannels > 0)
                    target.addFrom (ch, skip, *copy, ch % copyChannels, start, count, wetGain);
            }

            position += count;
            played = skip + count;
        }
        else
        {
            for (int ch = 0; ch < targetChannels; ++ch)
            {
                const auto* source = slot->getReadPointer (ch % slotChannels);
                const auto* shifted = copyChannels > 0 ? copy->getReadPointer (ch % copyChannels) : nullptr;
                auto* out = target.getWritePointer (ch);
                auto p = position;

                for (int i = skip; i < numSamples && p < length; ++i)
                {
                    auto x = dryGain * interpolate (source, length, p);
                    if (shifted != nullptr)
                        x += wetGain * interpolate (shifted, length, p);
                    out[i] += x;
                    p += step;
                }
            }

            for (played = skip; played < numSamples && position < length; ++played)
                position += step;
        }

        if (shaped)
        {
            const auto silentFrom = shapeSlot (variation, s, skip, played, numSamples);
            addShapedSlot (variation, s, targetChannels, work, skip, silentFrom);
            if (silentFrom < played)
            {
                played = silentFrom;
                position = length;
            }
        }

        auto& elapsed = slotElapsed[v][(size_t) s];
        elapsed = (int) juce::jmin ((std::int64_t) elapsed + played - skip, (std::int64_t) longestSilence);

        if (position >= length)
        {
            position = -1;
            endAt = juce::jmax (endAt, played);
        }
    }

    return endAt;
}

int PlaybackEngine::shapeSlot (int variation, int slot, int from, int to, int numSamples) noexcept
{
    auto* gains = shapeGains.data();
    std::fill (gains + from, gains + to, 1.0f);
    auto silentFrom = to;

    // The decay: exponential from the slot's start, reaching -60 dB at its time, then silence.
    if (const auto decayMs = slotDecayMs[(size_t) variation][(size_t) slot]->load(); decayMs < Parameters::maxSlotDecayMs)
    {
        const auto decaySamples = juce::jmax (1, juce::roundToInt (decayMs * 0.001 * hostSampleRate));
        const auto perSample = -std::log (decayEndGain) / decaySamples;
        const auto ratio = (float) std::exp (-perSample);
        const auto elapsed = slotElapsed[(size_t) variation][(size_t) slot] - from;
        auto gain = 0.0f;

        for (int i = from; i < to; ++i)
        {
            const auto t = elapsed + i;
            if (t >= decaySamples)
            {
                silentFrom = i;
                break;
            }

            if (i == from || t % decayAnchorSamples == 0)
            {
                const auto anchor = t - t % decayAnchorSamples;
                gain = (float) std::exp (-perSample * anchor);
                for (int k = anchor; k < t; ++k)
                    gain *= ratio;
            }

            gains[i] = gain;
            gain *= ratio;
        }
    }

    // The choke: a linear fade from the choking note's sample on.
    auto& chokeIn = slotChokeIn[(size_t) variation][(size_t) slot];
    auto& chokeLeft = slotChokeLeft[(size_t) variation][(size_t) slot];
    auto fadeFrom = from;
    if (chokeIn >= 0)
    {
        if (chokeIn < to)
        {
            fadeFrom = juce::jmax (from, chokeIn);
            chokeLeft = chokeFadeSamples;
            chokeIn = -1;
        }
        else
        {
            chokeIn -= numSamples;
        }
    }

    if (chokeLeft >= 0)
    {
        const auto step = 1.0f / (float) chokeFadeSamples;
        auto i = fadeFrom;
        for (; i < silentFrom && chokeLeft > 0; ++i, --chokeLeft)
            gains[i] *= (float) chokeLeft * step;

        if (chokeLeft == 0)
            silentFrom = juce::jmin (silentFrom, i);
    }

    return silentFrom;
}

void PlaybackEngine::addShapedSlot (int variation, int slot, int numSlotChannels, juce::AudioBuffer<float>& work, int from, int to) noexcept
{
    // Each side glides while its pan is moving, so that turning the knob does not step.
    auto& sides = slotSides[(size_t) variation][(size_t) slot];
    const auto busChannels = work.getNumChannels();
    const auto* gains = shapeGains.data();
    for (int ch = 0; ch < busChannels; ++ch)
    {
        const auto* in = shapedSlot.getReadPointer (ch % numSlotChannels);
        auto* out = work.getWritePointer (ch);
        if (busChannels > 1 && ch < 2 && sides[(size_t) ch].isSmoothing())
        {
            auto& side = sides[(size_t) ch];
            for (int i = from; i < to; ++i)
                out[i] += in[i] * gains[i] * side.getNextValue();
        }
        else
        {
            const auto side = busChannels > 1 && ch < 2 ? sides[(size_t) ch].getCurrentValue() : 1.0f;
            for (int i = from; i < to; ++i)
                out[i] += in[i] * gains[i] * side;
        }
    }
}
