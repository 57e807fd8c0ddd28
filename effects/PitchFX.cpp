/*
 * Keeps one shifted copy per slot and hands it to the audio thread through that slot's Handover.
 * orderFor compares a slot's newest audio and settings with its last order and issues a fresh
 * ticket when they differ. fill shifts the audio, checking the ticket between pieces, and
 * publishes under the lock only while its ticket is current.
 */
#include "effects/PitchFX.h"

#include "effects/FastRubberBandPitchShifter.h"

namespace
{
    // The frequency ratio of a shift; beyond the library's comfortable range the sound is left
    // as it is.
    float pitchScaleFor (float semitones) noexcept
    {
        const auto ratio = std::pow (2.0f, semitones / 12.0f);
        // For example, 12 semitones gives 2 and -12 gives 0.5, while 24 gives 4 and is left
        // unshifted, as is a non-finite result.
        return ! std::isfinite (ratio) || ratio <= 0.1f || ratio >= 4.0f ? 1.0f : ratio;
    }
}

bool PitchFX::acquire() noexcept
{
    auto any = false;
    // The slot's own call comes first, so every slot's copy is taken up, not only the slots before
    // the first one found.
    for (auto& copy : copies)
        any = copy.acquire() || any;
    return any;
}

PitchFX::Blend PitchFX::blendFor (int slot, const Sample& audio) const noexcept
{
    const auto rate = rateOf (audio);
    if (! isInUse (mix) || ! isSupportedRate (rate))
        return {};

    const auto* copy = copies[(size_t) slot].current();
    // A copy of other audio or at another rate gives a silent shifted part. One made at an older
    // pitch still plays; with mix 0.3 the slot sounds 0.7 dry and 0.3 wet.
    if (copy == nullptr || copy->source != audio.serial || copy->sampleRate != rate)
        return { 1.0f - mix, 0.0f, nullptr };

    // A failed shift leaves the slot fully dry.
    if (! copy->shifted || copy->audio.getNumSamples() != audio.getNumSamples())
        return {};

    return { 1.0f - mix, mix, &copy->audio };
}

bool PitchFX::isUpToDate (int slot, const Sample& audio, float semitones, float mixFactor) const noexcept
{
    const auto rate = rateOf (audio);
    if (! isInUse (mixFactor) || ! isSupportedRate (rate) || audio.getNumSamples() == 0)
        return true;

    const auto* copy = copies[(size_t) slot].current();
    return copy != nullptr && copy->source == audio.serial && copy->sampleRate == rate
        && std::abs (semitones - copy->semitones) <= rebuildThreshold;
}

std::optional<PitchFX::Order> PitchFX::orderFor (int slot, const Sample* audio, float semitones, float mixFactor)
{
    auto& last = ordered[(size_t) slot];
    const auto rate = audio != nullptr ? rateOf (*audio) : 0.0;
    const auto wanted = audio != nullptr && audio->getNumSamples() > 0 && audio->getNumChannels() > 0
                     && isInUse (mixFactor) && isSupportedRate (rate);

    if (! wanted)
    {
        // The copy is of no more use: stop any work on it and let its memory go.
        if (last.has_value())
        {
            last.reset();
            const std::scoped_lock lock (publishing);
            copies[(size_t) slot].publish (std::make_unique<Copy>());
            // The empty copy and the ticket bump happen under the lock, so no fill still running
            // can hand its copy over after this.
            ++tickets[(size_t) slot];
        }
        return {};
    }

    // The settings are compared with the last order, not the published copy, so a job still making
    // these settings is not ordered twice.
    if (last.has_value() && last->source == audio->serial && last->sampleRate == rate
        && std::abs (semitones - last->semitones) <= rebuildThreshold)
        return {};

    last = Order { slot, audio->serial, rate, semitones, ++tickets[(size_t) slot] };
    return last;
}

void PitchFX::fill (const Order& order, const juce::AudioBuffer<float>& audio)
{
    auto copy = std::make_unique<Copy>();
    copy->source = order.source;
    copy->sampleRate = order.sampleRate;
    copy->semitones = order.semitones;

    try
    {
        const FastRubberBandPitchShifter shifter ((juce::uint32) order.sampleRate, pitchScaleFor (order.semitones));
        if (! shifter.process (audio, copy->audio, [this, &order] { return isCurrent (order); }))
            return;

        copy->shifted = true;
    }
    catch (const std::exception&)
    {
        // The slot then plays as it is; the next change of its audio or pitch tries again.
        copy->audio.setSize (0, 0);
        // bad_alloc lands here too. The empty, unshifted copy is still published, so the slot
        // plays fully dry.
        copy->shifted = false;
    }

    publish (order, std::move (copy));
}

void PitchFX::publish (const Order& order, std::unique_ptr<Copy> copy)
{
    const std::scoped_lock lock (publishing);
    if (isCurrent (order))
        copies[(size_t) order.slot].publish (std::move (copy));
}

void PitchFX::freeRetired()
{
    for (auto& copy : copies)
        copy.freeRetired();
}

void PitchFX::cancelOrders()
{
    const std::scoped_lock lock (publishing);
    for (size_t s = 0; s < tickets.size(); ++s)
    {
        ++tickets[s];
        // Once the last order is forgotten, the next orderFor issues a fresh order even for
        // unchanged settings.
        ordered[s].reset();
    }
}
