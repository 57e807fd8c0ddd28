#include "resampling/ConvertedSlots.h"

#include "resampling/SampleRateConverter.h"

namespace
{
    bool isSupportedRate (double rate) noexcept { return rate >= 8000.0 && rate <= 192000.0; }
}

bool ConvertedSlots::needsConversion (const Sample& audio) const noexcept
{
    const auto session = rate.load();
    return clean.load() && audio.sampleRate != session && isSupportedRate (audio.sampleRate) && isSupportedRate (session)
        && audio.getNumSamples() > 0 && audio.getNumChannels() > 0;
}

const ConvertedSlots::Sample* ConvertedSlots::convertedFor (int variation, int slot, const Sample& audio) const noexcept
{
    const auto* converted = handovers[index (variation, slot)].current();
    if (converted == nullptr || converted->audio == nullptr || converted->source != audio.serial || converted->rate != rate.load())
        return nullptr;
    return converted->audio.get();
}

const ConvertedSlots::Sample& ConvertedSlots::playable (int variation, int slot, const Sample& audio) const noexcept
{
    if (! needsConversion (audio))
        return audio;

    const auto* converted = convertedFor (variation, slot, audio);
    return converted != nullptr ? *converted : audio;
}

bool ConvertedSlots::isUpToDate (int variation, int slot, const Sample& audio) const noexcept
{
    if (! needsConversion (audio))
        return true;

    // A conversion that failed leaves the slot as it is.
    const auto* converted = handovers[index (variation, slot)].current();
    return converted != nullptr && converted->source == audio.serial && converted->rate == rate.load();
}

std::optional<ConvertedSlots::Order> ConvertedSlots::orderFor (int variation, int slot, const Sample* audio)
{
    const auto i = index (variation, slot);
    auto& last = ordered[i];

    if (audio == nullptr || ! needsConversion (*audio))
    {
        // The conversion is of no more use: stop any work on it and let its memory go.
        if (last.has_value())
        {
            last.reset();
            const std::scoped_lock lock (publishing);
            handovers[i].publish (std::make_unique<Converted>());
            ++tickets[i];
        }
        return {};
    }

    const auto session = rate.load();
    if (last.has_value() && last->source == audio->serial && last->toRate == session)
        return {};

    last = Order { variation, slot, audio->serial, audio->sampleRate, session, ++tickets[i] };
    return last;
}

void ConvertedSlots::fill (const Order& order, const juce::AudioBuffer<float>& audio)
{
    if (! isCurrent (order))
        return;

    auto converted = std::make_unique<Converted>();
    converted->source = order.source;
    converted->rate = order.toRate;

    try
    {
        converted->audio = SampleRateConverter::convert (audio, order.fromRate, order.toRate);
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
        ++tickets[i];
        ordered[i].reset();
    }
}
