#include "resampling/OctaveCopies.h"

#include "resampling/SampleRateConverter.h"

namespace
{
    bool needsCopies (const SampleSlots::Sample& sample, bool clean) noexcept
    {
        return clean && sample.getNumSamples() > 0 && sample.getNumChannels() > 0;
    }
}

bool OctaveCopies::isUpToDate (const Sample& sample, bool clean) const noexcept
{
    if (! needsCopies (sample, clean))
        return true;

    // Copies that could not be made leave the voice as it is.
    const auto* copies = handover.current();
    return copies != nullptr && copies->source == sample.serial;
}

std::optional<OctaveCopies::Order> OctaveCopies::orderFor (const Sample* latest, bool clean)
{
    if (latest == nullptr || ! needsCopies (*latest, clean))
    {
        if (ordered.has_value())
        {
            ordered.reset();
            const std::scoped_lock lock (publishing);
            handover.publish (std::make_unique<Copies>());
            ++ticket;
        }
        return {};
    }

    if (ordered.has_value() && ordered->source == latest->serial)
        return {};

    ordered = Order { latest->serial, ++ticket };
    return ordered;
}

void OctaveCopies::fill (const Order& order, const juce::AudioBuffer<float>& audio)
{
    if (ticket.load() != order.ticket)
        return;

    auto copies = std::make_unique<Copies>();
    copies->source = order.source;

    try
    {
        // Each octave from the one above: a halving at a time, where the rates themselves do
        // not matter, only their ratio.
        const juce::AudioBuffer<float>* above = &audio;
        for (int k = 1; k <= numOctaves && ticket.load() == order.ticket; ++k)
        {
            copies->octaves.push_back (SampleRateConverter::convert (*above, 2.0, 1.0));
            above = copies->octaves.back().get();
        }
    }
    catch (const std::exception&)
    {
        // The voice then reads the sample itself at any speed; the next main sample tries again.
        copies->octaves.clear();
    }

    const std::scoped_lock lock (publishing);
    if (ticket.load() == order.ticket)
        handover.publish (std::move (copies));
}

void OctaveCopies::cancelOrders()
{
    const std::scoped_lock lock (publishing);
    ++ticket;
    ordered.reset();
}
