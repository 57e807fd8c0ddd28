#pragma once

#include "model/SampleSlots.h"
#include "realtime/Handover.h"
#include "resampling/SincTable.h"

#include <mutex>
#include <optional>
#include <vector>

// The main sample band-limited and stored at half its rate, a quarter, and so on, made ahead of
// time and off the audio thread with libsoxr (see SampleRateConverter), so that a voice playing it
// faster than its own speed reads the copy within an octave of its speed and the interpolation
// kernel on top only has to narrow its cutoff by up to a half. Together they take less memory
// than the sample. They are derived: never saved, made again when the main sample changes, and
// given up with Vintage resampling, which does not read them.
class OctaveCopies
{
public:
    using Sample = SampleSlots::Sample;

    // Enough octaves for the fastest speed a voice can play at: 103 semitones above the sample's
    // own note, from a 192 kHz file in a 22.05 kHz session, is under 2^12 times its speed.
    static constexpr int numOctaves = 12;

    struct Copies
    {
        std::vector<std::unique_ptr<Sample>> octaves; // octaves[k - 1]: the sample at 1 / 2^k its rate; empty when making them failed
        juce::uint64 source = 0;                       // the serial of the main sample they were made from
        double sessionRate = 0.0;                      // the output's rate the kernels were made for
        std::vector<SincTable::Widened> kernels;       // one for each cutoff a whole semitone can ask for
    };

    // Which copy a voice reads at `speed` (the sample's frames per output sample; 0 for the
    // sample itself), and its kernel's cutoff as a share of that copy's Nyquist frequency: the
    // copy within an octave of the speed, read at more than 1 and up to 2 times its own speed.
    // Up to twice its speed the sample itself is read, copies or not.
    struct Reach
    {
        int octave = 0;
        double cutoff = 1.0;
    };
    static Reach reachFor (double speed, int numCopies) noexcept;

    // The kernel made for `cutoff` among `copies`, or null.
    static const SincTable::Widened* kernelFor (const Copies& copies, double cutoff) noexcept;

    // Copies to make, and the ticket that says whether they are still wanted.
    struct Order
    {
        juce::uint64 source = 0;
        double sessionRate = 0.0;
        double speedAtRoot = 1.0; // the sample's frames per output sample at its own note
        int ticket = 0;
    };

    //==============================================================================
    // Audio thread.

    // The output's rate, which the kernels are made for.
    void prepare (double sampleRate) noexcept { sessionRate = sampleRate; }

    // Takes up copies made since the last call; returns true when they changed.
    bool acquire() noexcept { return handover.acquire(); }

    // The copies of `sample`, or null while they are not ready (or making them failed).
    const Copies* copiesOf (const Sample& sample) const noexcept
    {
        const auto* copies = handover.current();
        return copies != nullptr && copies->source == sample.serial && ! copies->octaves.empty() ? copies : nullptr;
    }

    // Whether what the audio thread holds is what `clean` asks for `sample` (its copies, or none).
    bool isUpToDate (const Sample& sample, bool clean) const noexcept;

    //==============================================================================
    // Building side (never the audio thread).

    // Decides whether the main sample's newest audio (null when empty) needs copies made, and
    // returns the order when it does; copies of no more use are given up.
    std::optional<Order> orderFor (const Sample* latest, bool clean);

    // Makes the copies an order names from `audio` and hands them to the audio thread, unless a
    // newer order overtook it meanwhile. Any thread.
    void fill (const Order& order, const juce::AudioBuffer<float>& audio);

    // Frees the copies the audio thread has given up.
    void freeRetired() { handover.freeRetired(); }

    // Stops every order given so far; nothing it made is handed over.
    void cancelOrders();

private:
    Handover<Copies> handover;
    std::atomic<int> ticket { 0 };
    std::atomic<double> sessionRate { 0.0 };
    std::optional<Order> ordered; // builder thread only
    std::mutex publishing;        // makes checking the ticket and publishing one step; never the audio thread's
};
