#include "resampling/OctaveCopies.h"

#include "resampling/SampleRateConverter.h"

#include <cmath>

namespace
{
    // The kernel is never narrowed below half its width: octave copies hold the rest.
    constexpr double lowestCutoff = 0.5;

    // Cutoffs closer than this share a kernel.
    constexpr double sameCutoff = 1.0e-9;

    // Semitones either side of the sample's own note a voice can play at.
    constexpr int semitoneRange = 128;
    bool needsCopies (const SampleSlots::Sample& sample, bool clean) noexcept
    {
        return clean && sample.getNumSamples() > 0 && sample.getNumChannels() > 0;
    }
}

OctaveCopies::Reach OctaveCopies::reachFor (double speed, int numCopies) noexcept
{
    Reach reach;
    while (reach.octave < numCopies && speed > std::ldexp (2.0, reach.octave))
        ++reach.octave;
    // Kept to 2^-32, so that notes narrowing by the same ratio from different octaves find the
    // very kernel that was made for it, and a kernel made as it is read has the same values.
    const auto cutoff = juce::jlimit (lowestCutoff, 1.0, 1.0 / std::ldexp (speed, -reach.octave));
    reach.cutoff = std::ldexp (std::round (std::ldexp (cutoff, 32)), -32);
    return reach;
}

const SincTable::Widened* OctaveCopies::kernelFor (const Copies& copies, double cutoff) noexcept
{
    for (const auto& kernel : copies.kernels)
        if (std::abs (kernel.cutoff - cutoff) <= sameCutoff)
            return &kernel;
    return nullptr;
}

bool OctaveCopies::isUpToDate (const Sample& sample, bool clean) const noexcept
{
    if (! needsCopies (sample, clean))
        return true;

    // Copies that could not be made leave the voice as it is.
    const auto* copies = handover.current();
    return copies != nullptr && copies->source == sample.serial && copies->sessionRate == sessionRate.load();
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

    const auto rate = sessionRate.load();
    if (ordered.has_value() && ordered->source == latest->serial && ordered->sessionRate == rate)
        return {};

    // As a voice plays it: a sample of unknown rate frame for frame.
    const auto speedAtRoot = latest->sampleRate > 0.0 && rate > 0.0 ? latest->sampleRate / rate : 1.0;
    ordered = Order { latest->serial, rate, speedAtRoot, ++ticket };
    return ordered;
}

void OctaveCopies::fill (const Order& order, const juce::AudioBuffer<float>& audio)
{
    if (ticket.load() != order.ticket)
        return;

    auto copies = std::make_unique<Copies>();
    copies->source = order.source;
    copies->sessionRate = order.sessionRate;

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

        // A kernel for each cutoff a note can narrow to, on the sample itself or on a copy, so
        // that every narrowed read takes whole rows.
        const juce::SharedResourcePointer<SincTable> table;
        const auto numCopies = (int) copies->octaves.size();
        for (int semitones = -semitoneRange; semitones <= semitoneRange && ticket.load() == order.ticket; ++semitones)
        {
            const auto reach = reachFor (std::pow (2.0, semitones / 12.0) * order.speedAtRoot, numCopies);
            if (reach.cutoff < 1.0 && kernelFor (*copies, reach.cutoff) == nullptr)
                copies->kernels.push_back (table->widen (reach.cutoff));
        }
    }
    catch (const std::exception&)
    {
        // The voice then reads the sample itself at any speed; the next main sample tries again.
        copies->octaves.clear();
        copies->kernels.clear();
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
