#pragma once

#include "model/Parameters.h"
#include "model/SampleSlots.h"
#include "realtime/Handover.h"

#include <atomic>
#include <mutex>
#include <optional>

// Each slot's playback audio, made ahead of time and off the audio thread (see
// SampleRateConverter): with Clean resampling a slot whose file has another rate plays its audio
// converted to the session's rate sample for sample, and a slot that is tuned, starts later or
// plays backwards plays its audio made so. Tune and rate are one conversion, by speed (higher is
// shorter); the start is then cut off the result, after it is reversed. With Vintage a tuned slot
// is converted at its file's rate and then read at its speed as any Vintage slot is, so that the
// rate keeps Vintage's sound while the tune is as clean as Clean's. The audio is derived: it is
// never saved.
//
// It is made again when the slot's audio, the session's rate or the slot's tune, start or reverse
// changes. Until the first is ready the slot plays its own audio, never silence, and until a newer
// one is ready it plays the one before; a slot at the session's rate and neutral settings, and
// with Vintage every slot with neutral settings, need none. A slot of unknown or unsupported rate
// is taken to be at the session's.
class ConvertedSlots
{
public:
    using Sample = SampleSlots::Sample;

    // A slot's settings that its playback audio is made with.
    struct Shape
    {
        float tune = 0.0f;    // semitones
        float startMs = 0.0f; // cut from the start of the tuned and reversed audio
        bool reverse = false;

        bool isNeutral() const noexcept { return tune == 0.0f && startMs <= 0.0f && ! reverse; }
        bool operator== (const Shape& other) const noexcept
        {
            return tune == other.tune && startMs == other.startMs && reverse == other.reverse;
        }
    };

    // Follows each slot's tune, start and reverse parameters.
    explicit ConvertedSlots (juce::AudioProcessorValueTreeState& parameters);

    // One slot's playback audio.
    struct Converted
    {
        std::unique_ptr<Sample> audio; // null when converting failed: the slot plays its own audio
        juce::uint64 source = 0;       // the serial of the slot audio it was made from
        double rate = 0.0;             // the session's rate it was made for
        double playRate = 0.0;         // the rate it plays at: the session's (Clean) or the file's
        Shape shape;
    };

    // A conversion to make, and the ticket that says whether it is still wanted.
    struct Order
    {
        int variation = 0, slot = 0;
        juce::uint64 source = 0;
        double fromRate = 0.0, toRate = 0.0, sessionRate = 0.0;
        Shape shape;
        int ticket = 0;
    };

    // The session's rate. Call while audio is stopped.
    void prepare (double sessionRate) noexcept { rate = sessionRate; }
    double sessionRate() const noexcept { return rate.load(); }

    // Clean or Vintage, set by the audio thread once per block.
    void setClean (bool isClean) noexcept { clean = isClean; }
    bool isClean() const noexcept { return clean.load(); }

    // Whether a slot holding `audio` plays audio made from it.
    bool needsConversion (int variation, int slot, const Sample& audio) const noexcept;

    // The slot's settings now (any thread).
    Shape shapeOf (int variation, int slot) const noexcept;

    //==============================================================================
    // Audio thread.

    // Takes up the conversions made since the last call; returns true for the slots whose
    // conversion changed.
    bool acquire (int variation, int slot) noexcept { return handovers[index (variation, slot)].acquire(); }

    // What a slot holding `audio` plays: its converted audio when that is ready, or else `audio`.
    const Sample& playable (int variation, int slot, const Sample& audio) const noexcept;

    // Whether the slot plays what the resampling asks for (converted audio, or its own audio when
    // no conversion is needed).
    bool isUpToDate (int variation, int slot, const Sample& audio) const noexcept;

    //==============================================================================
    // Building side (never the audio thread).

    // Decides whether a slot's audio (its newest, null when empty) must be converted again, and
    // returns the order when it must. A slot that needs no conversion gives up the one it has.
    std::optional<Order> orderFor (int variation, int slot, const Sample* audio);

    // Converts the audio an order names and hands the result to the audio thread, unless a newer
    // order overtook it meanwhile. Any thread.
    void fill (const Order& order, const juce::AudioBuffer<float>& audio);

    // Calls use (audio) with what a slot holding `own` will play once its newest conversion is
    // taken up (the converted audio, or `own` when converting failed), while nothing can be
    // published or freed; calls nothing while the conversion for `own` at the session's rate is
    // not ready.
    template <typename Use>
    void useLatest (int variation, int slot, const Sample& own, Use&& use) const
    {
        handovers[index (variation, slot)].useLatest ([&] (const Converted* latest)
        {
            if (latest != nullptr && latest->source == own.serial && latest->rate == rate.load()
                && latest->shape == shapeOf (variation, slot) && latest->playRate == playRateFor (own))
                use (latest->audio != nullptr ? latest->audio.get() : &own);
        });
    }

    // Frees the conversions the audio thread has given up.
    void freeRetired();

    // Stops every order given so far; nothing it made is handed over.
    void cancelOrders();

private:
    static constexpr int numSlots = Parameters::numVariations * Parameters::slotsPerVariation;
    static size_t index (int variation, int slot) noexcept { return (size_t) (variation * Parameters::slotsPerVariation + slot); }

    bool isCurrent (const Order& order) const noexcept { return tickets[index (order.variation, order.slot)].load() == order.ticket; }
    const Sample* convertedFor (int variation, int slot, const Sample& audio) const noexcept;
    double fileRateOf (const Sample& audio) const noexcept;
    static std::unique_ptr<Sample> make (const Order& order, const juce::AudioBuffer<float>& audio);
    double playRateFor (const Sample& audio) const noexcept;

    struct ShapeParameters
    {
        std::atomic<float>* tune;
        std::atomic<float>* start;
        std::atomic<float>* reverse;
    };
    std::array<ShapeParameters, Parameters::numVariations * Parameters::slotsPerVariation> shapes;

    std::array<Handover<Converted>, numSlots> handovers;
    std::array<std::atomic<int>, numSlots> tickets {};
    std::array<std::optional<Order>, numSlots> ordered; // builder thread only
    std::mutex publishing; // makes checking a ticket and publishing one step; never the audio thread's
    std::atomic<double> rate { 44100.0 };
    std::atomic<bool> clean { true };
};
