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

    // The settings the pitch copies of a sound depend on.
    // The parameters that decide which audio is made ahead of time: each sound's pitch, and how
    // slots of another rate are played.
    std::vector<juce::String> derivedAudioParameterIds()
    {
        std::vector<juce::String> ids { Parameters::resampling };
        for (int n = 0; n < Parameters::numSounds; ++n)
        {
            ids.push_back (Parameters::effectAttributeId (n, Parameters::Effect::pitch));
            ids.push_back (Parameters::effectMixId (n, Parameters::Effect::pitch));
        }
        return ids;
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
      parameterState (parameters),
      copyBuilder (racks, soundParameters, samplesToPlay, converted, octaves)
{
    for (const auto& id : derivedAudioParameterIds())
        parameters.addParameterListener (id, this);

    for (int v = 0; v < Parameters::numVariations; ++v)
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
            slotVolumeDb[(size_t) v][(size_t) s] = parameters.getRawParameterValue (Parameters::slotVolumeId (v, s));

    fill (slotReadPositions, -1);
    fill (slotPlaysConverted, false);
    fill (slotStartOffsets, 0);
    fill (slotLevels, 1);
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

    releaseFadeSamples = juce::jmax (1, juce::roundToInt (releaseFadeSeconds * hostSampleRate));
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

    const auto numChannels = juce::jmin (buffer.getNumChannels(), preparedChannels);

    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const auto length = juce::jmin (preparedBlockSize, numSamples - start);
        const auto isFirst = start == 0;
        const auto isLast = start + length >= numSamples;

        // Events outside the block's range belong to its first or last piece.
        handleMidi (midi, isFirst ? INT_MIN : start, isLast ? INT_MAX : start + length);
        renderPiece (buffer, start, length, numChannels, gains);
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
            if (note == lastNote.load (std::memory_order_relaxed) && voice.releaseOffset < 0 && voice.fadeLeft < 0)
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
    }

    if (variationStarts)
    {
        variationActive[(size_t) variation] = true;
        silentSamples[(size_t) variation] = 0;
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
        voice.fadeLeft = releaseFadeSamples;

    while (i < numSamples)
    {
        if (voice.fadeLeft < 0 && i >= fadeFrom)
            voice.fadeLeft = releaseFadeSamples;

        if (voice.position >= (double) sample.getNumSamples() || voice.fadeLeft == 0)
        {
            voice.playing = false;
            voice.releaseOffset = -1;
            return;
        }

        // Up to the next change: the start of the fade, or the end of the block or of the fade.
        const auto end = voice.fadeLeft < 0 ? juce::jmin (numSamples, fadeFrom) : juce::jmin (numSamples, i + voice.fadeLeft);
        const auto rendered = renderRun (voice, sample, i, end);

        if (voice.fadeLeft > 0)
            voice.fadeLeft -= rendered;
        i += rendered;
    }

    // The end of the sample or of the fade, reached on the block's last sample, ends the voice now.
    if (voice.position >= (double) sample.getNumSamples() || voice.fadeLeft == 0)
    {
        voice.playing = false;
        voice.releaseOffset = -1;
    }
}

int PlaybackEngine::renderRun (MainVoice& voice, const SampleSlots::Sample& sample, int start, int end) noexcept
{
    const auto length = sample.getNumSamples();
    const auto sourceChannels = sample.getNumChannels();
    const auto busChannels = sourceChannels > 0 ? mainVoiceBus.getNumChannels() : 0;
    const auto fading = voice.fadeLeft > 0;

    // At the sample's own speed from a whole position, the voice is a plain copy.
    if (voice.rate == 1.0 && ! fading && voice.position == std::floor (voice.position))
    {
        const auto index = (int) voice.position;
        const auto count = juce::jmin (end - start, length - index);
        for (int c = 0; c < busChannels; ++c)
            mainVoiceBus.addFrom (c, start, sample, c % sourceChannels, index, count, voice.level);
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
        return reader.add (voice.position, outputs.data(), end - start, voice.level, fading ? voice.fadeLeft : -1,
                           1.0f / (float) releaseFadeSamples);
    }

    auto count = 0;
    auto position = voice.position;
    const auto lastPair = (double) (length - 1);
    const auto limit = end - start;
    const auto level = voice.level;
    const auto rate = voice.rate;
    const auto fadeLeft = voice.fadeLeft;
    const auto fadeStep = 1.0f / (float) releaseFadeSamples;

    // Up to the last sample but one, both neighbours of a position lie inside the sample. The
    // fade and the channel count are fixed for the whole loop, and the voice is read once before
    // it, so that the loop runs in registers.
    const auto run = [&] (auto withFade, auto channels)
    {
        auto n = count;
        auto p = position;
        for (; n < limit && p < lastPair; ++n)
        {
            const auto index = (int) p;
            const auto frac = (float) (p - index);
            const auto gain = level * (withFade ? (float) (fadeLeft - n) * fadeStep : 1.0f);

            for (int c = 0; c < decltype (channels)::value; ++c)
            {
                const auto a = sources[(size_t) c][index];
                outputs[(size_t) c][n] += gain * (a + frac * (sources[(size_t) c][index + 1] - a));
            }

            p += rate;
        }
        count = n;
        position = p;
    };

    const auto runWith = [&] (auto withFade)
    {
        if (numOutputs == 2)
            run (withFade, std::integral_constant<int, 2> {});
        else if (numOutputs == 1)
            run (withFade, std::integral_constant<int, 1> {});
        else
            run (withFade, std::integral_constant<int, 0> {});
    };

    if (fading)
        runWith (std::true_type {});
    else
        runWith (std::false_type {});

    // The last one blends towards silence past the end.
    for (; start + count < end && position < (double) length; ++count)
    {
        const auto gain = voice.level * (fading ? (float) (voice.fadeLeft - count) * (1.0f / (float) releaseFadeSamples) : 1.0f);
        for (int c = 0; c < numOutputs; ++c)
            outputs[(size_t) c][count] += gain * interpolate (sources[(size_t) c], length, position);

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

        // The slot's audio at the host's rate, played sample for sample, once it is ready; until
        // then, or with Vintage resampling, its own audio at its speed. A slot that changes from
        // one to the other while it sounds goes on at the same moment of its sound.
        const auto* slot = &converted.playable (variation, s, *own);
        const auto ownStep = playbackRate (*own);
        auto& playsConverted = slotPlaysConverted[(size_t) variation][(size_t) s];
        if (const auto isConverted = slot != own; isConverted != playsConverted)
        {
            position = isConverted ? std::round (position / ownStep) : position * ownStep;
            playsConverted = isConverted;
        }
        const auto step = playsConverted ? 1.0 : ownStep;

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

        // A mono slot feeds every channel; a stereo slot on a mono bus only its left one.
        if (step == 1.0)
        {
            const auto start = (int) position;
            const auto count = juce::jmax (0, juce::jmin (length - start, numSamples - skip));

            for (int ch = 0; ch < busChannels; ++ch)
            {
                work.addFrom (ch, skip, *slot, ch % slotChannels, start, count, dryGain);
                if (copyChannels > 0)
                    work.addFrom (ch, skip, *copy, ch % copyChannels, start, count, wetGain);
            }

            position += count;
            played = skip + count;
        }
        else
        {
            for (int ch = 0; ch < busChannels; ++ch)
            {
                const auto* source = slot->getReadPointer (ch % slotChannels);
                const auto* shifted = copyChannels > 0 ? copy->getReadPointer (ch % copyChannels) : nullptr;
                auto* out = work.getWritePointer (ch);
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

        if (position >= length)
        {
            position = -1;
            endAt = juce::jmax (endAt, played);
        }
    }

    return endAt;
}
