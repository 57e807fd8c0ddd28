/*
 * Decides for each slot whether its playback audio must be remade, makes it off the audio thread
 * and hands it over through that slot's Handover. orderFor compares the slot's audio serial,
 * session rate, play rate and shape with its last order, and issues a new ticketed Order when any
 * of them differs. fill converts the audio and publishes the result only while its ticket is still
 * the slot's newest. On the audio thread, acquire comes first; playable and isUpToDate then fall
 * back to the slot's own audio whenever the held conversion was made from other audio or for
 * another session rate.
 */
#include "resampling/ConvertedSlots.h"

#include "resampling/SampleRateConverter.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Rates outside 8 kHz to 192 kHz, including 0, count as unsupported; fileRateOf then takes the
    // file to be at the session's rate.
    bool isSupportedRate (double rate) noexcept { return rate >= 8000.0 && rate <= 192000.0; }
}

ConvertedSlots::ConvertedSlots (juce::AudioProcessorValueTreeState& parameters)
{
    for (int v = 0; v < Parameters::numVariations; ++v)
        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
        {
            const auto id = [v, s] (Parameters::SlotSetting setting) { return Parameters::slotSettingId (v, s, setting); };
            // Raw atomic pointers let shapeOf read the live tune, start and reverse values from
            // any thread without touching the tree.
            shapes[index (v, s)] = { parameters.getRawParameterValue (id (Parameters::SlotSetting::tune)),
                                     parameters.getRawParameterValue (id (Parameters::SlotSetting::start)),
                                     parameters.getRawParameterValue (id (Parameters::SlotSetting::reverse)) };
        }
}

ConvertedSlots::Shape ConvertedSlots::shapeOf (int variation, int slot) const noexcept
{
    const auto& shape = shapes[index (variation, slot)];
    return { shape.tune->load(), shape.start->load(), Parameters::isSwitchOn (shape.reverse->load()) };
}

double ConvertedSlots::fileRateOf (const Sample& audio) const noexcept
{
    return isSupportedRate (audio.sampleRate) ? audio.sampleRate : rate.load();
}

double ConvertedSlots::playRateFor (const Sample& audio) const noexcept
{
    // Clean audio was converted to the session's rate, so it plays at that rate; with Vintage it
    // keeps the file's rate and the voice reads it at its speed.
    return clean.load() ? rate.load() : fileRateOf (audio);
}

bool ConvertedSlots::needsConversion (int variation, int slot, const Sample& audio) const noexcept
{
    const auto session = rate.load();
    if (! isSupportedRate (session) || audio.getNumSamples() == 0 || audio.getNumChannels() == 0)
        return false;

    // With Vintage only a non-neutral shape needs conversion; with Clean a differing supported
    // file rate needs it as well.
    return (clean.load() && audio.sampleRate != session && isSupportedRate (audio.sampleRate))
        || ! shapeOf (variation, slot).isNeutral();
}

const ConvertedSlots::Sample* ConvertedSlots::convertedFor (int variation, int slot, const Sample& audio) const noexcept
{
    // Whatever it was made with: a slot whose settings or resampling changed plays the audio
    // it had until the new audio is ready.
    const auto* converted = handovers[index (variation, slot)].current();
    // The shape is not compared, so a conversion made with older settings keeps playing; one made
    // for another session rate or other audio is refused.
    if (converted == nullptr || converted->audio == nullptr || converted->source != audio.serial || converted->rate != rate.load())
        return nullptr;
    return converted->audio.get();
}

const ConvertedSlots::Sample& ConvertedSlots::playable (int variation, int slot, const Sample& audio) const noexcept
{
    if (! needsConversion (variation, slot, audio))
        return audio;

    const auto* converted = convertedFor (variation, slot, audio);
    return converted != nullptr ? *converted : audio;
}

bool ConvertedSlots::isUpToDate (int variation, int slot, const Sample& audio) const noexcept
{
    if (! needsConversion (variation, slot, audio))
        return true;

    // A conversion that failed leaves the slot as it is.
    const auto* converted = handovers[index (variation, slot)].current();
    // A failed conversion with null audio still counts as up to date here, so the slot is not
    // ordered again and again.
    return converted != nullptr && converted->source == audio.serial && converted->rate == rate.load()
        && converted->shape == shapeOf (variation, slot) && converted->playRate == playRateFor (audio);
}

std::optional<ConvertedSlots::Order> ConvertedSlots::orderFor (int variation, int slot, const Sample* audio)
{
    const auto i = index (variation, slot);
    auto& last = ordered[i];

    if (audio == nullptr || ! needsConversion (variation, slot, *audio))
    {
        // The conversion is of no more use: stop any work on it and let its memory go.
        if (last.has_value())
        {
            // An empty Converted replaces the held one, so the old audio is retired and freed;
            // raising the ticket drops any fill still running for this slot.
            last.reset();
            const std::scoped_lock lock (publishing);
            handovers[i].publish (std::make_unique<Converted>());
            ++tickets[i];
        }
        return {};
    }

    const auto session = rate.load();
    const auto shape = shapeOf (variation, slot);
    const auto playRate = playRateFor (*audio);
    // Identical inputs give no new order, even while the last one is still being made.
    if (last.has_value() && last->source == audio->serial && last->sessionRate == session && last->toRate == playRate
        && last->shape == shape)
        return {};

    // Each new order takes a higher ticket: if this order's ticket is 5, a fill still holding
    // ticket 4 is dropped.
    last = Order { variation, slot, audio->serial, fileRateOf (*audio), playRate, session, shape, ++tickets[i] };
    return last;
}

void ConvertedSlots::fill (const Order& order, const juce::AudioBuffer<float>& audio)
{
    // This early check skips converting for an order that is already stale; the check under the
    // lock below covers an order that arrives during the conversion.
    if (! isCurrent (order))
        return;

    auto converted = std::make_unique<Converted>();
    converted->source = order.source;
    converted->rate = order.sessionRate;
    converted->playRate = order.toRate;
    converted->shape = order.shape;

    try
    {
        converted->audio = make (order, audio);
    }
    catch (const std::exception&)
    {
        // The slot then plays its own audio; the next change of its audio or of the rate tries again.
        converted->audio.reset();
    }

    const std::scoped_lock lock (publishing);
    if (isCurrent (order))
        handovers[index (order.variation, order.slot)].publish (std::move (converted));
}

std::unique_ptr<ConvertedSlots::Sample> ConvertedSlots::make (const Order& order, const juce::AudioBuffer<float>& audio)
{
    // Tune and rate in one conversion: a tune of t semitones plays 2^(t / 12) times as fast.
    const auto speed = std::pow (2.0, (double) order.shape.tune / 12.0);
    std::unique_ptr<Sample> converted;
    if (speed != 1.0 || order.fromRate != order.toRate)
        converted = SampleRateConverter::convert (audio, order.fromRate, order.toRate / speed);

    const auto& source = converted != nullptr ? static_cast<const juce::AudioBuffer<float>&> (*converted) : audio;
    const auto length = source.getNumSamples();
    // The start is measured at the play rate: 10 ms at 48000 Hz skips 480 samples, clamped to the
    // length.
    const auto skip = juce::jlimit (0, length, juce::roundToInt ((double) order.shape.startMs * 0.001 * order.toRate));

    if (converted != nullptr && skip == 0 && ! order.shape.reverse)
    {
        converted->sampleRate = order.toRate;
        return converted;
    }

    // Reversed, then started later: the start counts from the first sample that plays.
    auto made = SampleSlots::allocate (source.getNumChannels(), length - skip);
    made->sampleRate = order.toRate;
    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        const auto* in = source.getReadPointer (c);
        auto* out = made->getWritePointer (c);
        // Reversing the first length - skip samples drops the original's last `skip` samples,
        // which are the first to play once reversed.
        if (order.shape.reverse)
            std::reverse_copy (in, in + length - skip, out);
        else
            std::copy (in + skip, in + length, out);
    }
    return made;
}

void ConvertedSlots::freeRetired()
{
    for (auto& handover : handovers)
        handover.freeRetired();
}

void ConvertedSlots::cancelOrders()
{
    const std::scoped_lock lock (publishing);
    for (size_t i = 0; i < tickets.size(); ++i)
    {
        // Raising every ticket under the lock means no fill that is already past its first check
        // can still publish.
        ++tickets[i];
        ordered[i].reset();
    }
}
