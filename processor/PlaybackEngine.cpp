#include "processor/PlaybackEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
    // Below this peak on channel 0, a variation whose slots have all ended has died away.
    constexpr float silencePeak = 0.00001f;

    // The note that plays the main sample at its own speed.
    constexpr int rootNote = 24;

    // The rates at which the pitch stage runs, and so the instrument has a latency.
    constexpr double lowestShifterRate = 8000.0;
    constexpr double highestShifterRate = 192000.0;

    bool isFinite (const juce::AudioBuffer<float>& audio, int numChannels, int numSamples) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* samples = audio.getReadPointer (c);
            if (! std::all_of (samples, samples + numSamples, [] (float x) { return std::isfinite (x); }))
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
      shifterBuilder ([this]
      {
          std::vector<PitchFX*> stages;
          for (auto& rack : racks)
              stages.push_back (&rack.pitch);
          return stages;
      }())
{
    for (int n = 0; n < Parameters::numSounds; ++n)
        soundParameters.emplace_back (parameters, n);

    for (int v = 0; v < Parameters::numVariations; ++v)
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
            slotVolumeDb[(size_t) v][(size_t) s] = parameters.getRawParameterValue (Parameters::slotVolumeId (v, s));

    fill (slotReadPositions, -1);
    fill (slotSteps, 1);
    fill (slotStartOffsets, 0);
    fill (slotLevels, 1);
}

void PlaybackEngine::prepare (double sampleRate, int numChannels, int maximumBlockSize)
{
    preparedChannels = juce::jmax (0, numChannels);
    preparedBlockSize = juce::jmax (0, maximumBlockSize);
    hostSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;

    // One latency for everything: the longest delay of the pitch shifter at this rate, whatever
    // its pitch. It changes only here.
    const auto shifterRuns = sampleRate >= lowestShifterRate && sampleRate <= highestShifterRate;
    latencySamples = shifterRuns ? FastRubberBandPitchShifter::measureLatency ((juce::uint32) sampleRate) : 0;

    shifterBuilder.pause();
    for (auto& rack : racks)
        rack.prepare ({ sampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) preparedChannels }, latencySamples);
    shifterBuilder.resume();

    mainVoiceBus.setSize (preparedChannels, preparedBlockSize);
    wetSum.setSize (preparedChannels, preparedBlockSize);
    variationSource.setSize (preparedChannels, preparedBlockSize);
    variationWorkBuffer.setSize (preparedChannels, preparedBlockSize);

    dryDelay.prepare (preparedChannels, latencySamples, preparedBlockSize);
    for (auto& delay : variationDelays)
        delay.prepare (preparedChannels, latencySamples, preparedBlockSize);

    releaseFadeSamples = juce::jmax (1, juce::roundToInt (releaseFadeSeconds * hostSampleRate));
    variationActive.fill (false);
}

void PlaybackEngine::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, double hostTempo) noexcept
{
    takeUpRequests();
    tempo = std::isfinite (hostTempo) && hostTempo > 0.0 ? hostTempo : 0.0;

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
    samples.main().acquire();

    for (int v = 0; v < Parameters::numVariations; ++v)
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
            if (samples.slot (v, s).acquire())
                slotReadPositions[(size_t) v][(size_t) s] = -1;

    if (startOffsetsClearRequested.exchange (false))
        fill (slotStartOffsets, 0);

    if (const auto rewinds = rewindsRequested.load(); rewinds != rewindsTakenUp)
    {
        rewindsTakenUp = rewinds;
        mainVoice.releaseOffset = 0;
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
            if (note == lastNote.load (std::memory_order_relaxed) && mainVoice.releaseOffset < 0)
                mainVoice.releaseOffset = offset;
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

    if (variation >= 0)
    {
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
        {
            const auto* slot = samples.slot (variation, s).current();
            if (slot != nullptr && slot->getNumSamples() > 0)
            {
                slotReadPositions[(size_t) variation][(size_t) s] = 0;
                slotSteps[(size_t) variation][(size_t) s] = playbackRate (*slot);
                slotStartOffsets[(size_t) variation][(size_t) s] = startOffset;
                slotLevels[(size_t) variation][(size_t) s] = level;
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
        mainVoice.position = 0.0;
        mainVoice.rate = std::pow (2.0, (note - rootNote) / 12.0) * playbackRate (*sample);
        mainVoice.startOffset = startOffset;
        mainVoice.playing = true;
        mainVoice.releaseOffset = -1;
        mainVoice.fadeLeft = -1;
        mainVoice.level = level;
    }

    if (variation >= 0)
    {
        // A variation that had ended starts from silence: nothing of its last sound is delayed
        // into the new one.
        if (! variationActive[(size_t) variation])
            variationDelays[(size_t) variation].clear();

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
    dryDelay.process (dry);

    renderVariations (block, pieceStart, numChannels, numSamples, gains);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        output.copyFrom (ch, 0, dry, ch, 0, numSamples);
        output.addFrom (ch, 0, wetSum, ch, 0, numSamples, gains.mix);
    }

    output.applyGain (gains.output);

    // Nothing that is not a finite number reaches the host.
    if (! isFinite (output, numChannels, numSamples))
    {
        output.clear();
        dryDelay.clear();
    }
}

void PlaybackEngine::renderMainVoice (int numSamples) noexcept
{
    mainVoiceBus.clear (0, numSamples);

    const auto* sample = samples.main().current();
    if (! mainVoice.playing || sample == nullptr)
        return;

    const auto sourceLength = sample->getNumSamples();
    const auto sourceChannels = sample->getNumChannels();
    const auto busChannels = sourceChannels > 0 ? mainVoiceBus.getNumChannels() : 0;

    for (int i = 0; i < numSamples; ++i)
    {
        // A release counts from its note-off's sample, whether or not the voice has started.
        if (mainVoice.releaseOffset == 0 && mainVoice.fadeLeft < 0)
            mainVoice.fadeLeft = releaseFadeSamples;
        if (mainVoice.releaseOffset >= 0)
            --mainVoice.releaseOffset;

        if (mainVoice.startOffset > 0)
        {
            --mainVoice.startOffset;
            continue;
        }

        if (mainVoice.position >= (double) sourceLength || mainVoice.fadeLeft == 0)
        {
            mainVoice.playing = false;
            mainVoice.releaseOffset = -1;
            break;
        }

        auto gain = mainVoice.level;
        if (mainVoice.fadeLeft > 0)
            gain *= (float) mainVoice.fadeLeft-- / (float) releaseFadeSamples;

        for (int c = 0; c < busChannels; ++c)
        {
            // A mono sample feeds every channel; a stereo sample on a mono bus only its left one.
            const auto* source = sample->getReadPointer (c % sourceChannels);
            mainVoiceBus.addSample (c, i, gain * interpolate (source, sourceLength, mainVoice.position));
        }

        mainVoice.position += mainVoice.rate;
    }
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

    // The slots as they sound now, and the same delayed by the latency: the rack blends the
    // delayed sound with the pitch shifter's output, which comes out equally late.
    juce::AudioBuffer<float> source (variationSource.getArrayOfWritePointers(), numChannels, numSamples);
    juce::AudioBuffer<float> work (variationWorkBuffer.getArrayOfWritePointers(), numChannels, numSamples);
    source.clear();
    renderSlots (v, source);

    for (int ch = 0; ch < numChannels; ++ch)
        work.copyFrom (ch, 0, source, ch, 0, numSamples);
    variationDelays[(size_t) v].process (work);

    if (racksOn)
    {
        rack.updateFromTree (soundParameters[(size_t) v], tempo);
        rack.process (work, source);
    }

    // A rack whose output is not finite would keep it in its feedback: it starts again from
    // silence, and so does this block.
    if (! isFinite (work, numChannels, numSamples))
    {
        rack.reset();
        variationDelays[(size_t) v].clear();
        work.clear();
    }

    // A variation ends once its slots have ended and nothing audible has gone into it or come out
    // of it for longer than the latency and what its rack can hold back (an echo longer than the
    // sound, say). The silence is counted from its sample, and what the rack still puts out after
    // that point is dropped, so the variation ends at the same sample whatever the block size.
    const auto& positions = slotReadPositions[(size_t) v];
    const auto slotsEnded = std::all_of (positions.begin(), positions.end(), [] (double p) { return p < 0; });
    const auto lastAudible = juce::jmax (lastAudibleSample (source, numChannels, numSamples),
                                         lastAudibleSample (work, numChannels, numSamples));

    auto& silent = silentSamples[(size_t) v];
    if (! slotsEnded)
        silent = 0;
    else
        silent = lastAudible >= 0 ? numSamples - 1 - lastAudible : silent + numSamples;

    const auto longest = latencySamples + (racksOn ? rack.getTailSamples() : 0);
    if (slotsEnded && silent > longest)
    {
        // The tail can have ended before this block began: an echo or the effects may have been
        // shortened or switched off while it rang.
        const auto end = juce::jmax (0, numSamples - (silent - longest));
        work.clear (end, numSamples - end);
        variationActive[(size_t) v] = false;

        // Whatever is left in the echo lies below the threshold; it must not come back with the
        // next note.
        rack.echo.clear();
    }
}

void PlaybackEngine::renderSlots (int variation, juce::AudioBuffer<float>& work) noexcept
{
    const auto numSamples = work.getNumSamples();
    const auto busChannels = work.getNumChannels();

    for (int s = 0; s < Parameters::slotsPerVariation; ++s)
    {
        const auto* slot = samples.slot (variation, s).current();
        auto& position = slotReadPositions[(size_t) variation][(size_t) s];
        auto& offset = slotStartOffsets[(size_t) variation][(size_t) s];
        const auto step = slotSteps[(size_t) variation][(size_t) s];

        if (slot == nullptr || slot->getNumSamples() == 0 || slot->getNumChannels() == 0 || position < 0)
            continue;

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

        // A mono slot feeds every channel; a stereo slot on a mono bus only its left one.
        if (step == 1.0)
        {
            const auto start = (int) position;
            const auto count = juce::jmin (length - start, numSamples - skip);

            for (int ch = 0; ch < busChannels; ++ch)
                work.addFrom (ch, skip, *slot, ch % slotChannels, start, juce::jmax (0, count), gain);

            position += juce::jmax (0, count);
        }
        else
        {
            for (int i = skip; i < numSamples && position < length; ++i)
            {
                for (int ch = 0; ch < busChannels; ++ch)
                    work.addSample (ch, i, gain * interpolate (slot->getReadPointer (ch % slotChannels), length, position));

                position += step;
            }
        }

        if (position >= length)
            position = -1;
    }
}
