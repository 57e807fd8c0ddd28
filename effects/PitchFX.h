#pragma once

#include "model/Parameters.h"
#include "model/SampleSlots.h"
#include "realtime/Handover.h"

#include <atomic>
#include <mutex>
#include <optional>

// The first stage of a rack: shifts the sound by -12 to +12 semitones and blends the shifted
// signal with the unshifted one.
//
// What the stage shifts is known in advance: its variation's slots. So each loaded slot is shifted
// whole, ahead of time and off the audio thread (see PitchCopyBuilder and
// FastRubberBandPitchShifter), into a copy of the same length that lines up with it sample for
// sample; playback blends each slot with its copy at the mix. Nothing is delayed and nothing is
// shifted while notes play.
//
// A copy is made again when its slot's audio, the semitones (by more than a hundredth) or the rate
// the slot sounds at changes, and only while the stage is in use. Until the new copy is ready the
// slot keeps blending with the copy it has, made from the same audio at the previous pitch, so a
// turn of the pitch knob never drops the shifted part; a slot whose audio is new has no copy yet,
// and its shifted part is silent until the copy arrives.
class PitchFX
{
public:
    using Sample = SampleSlots::Sample;

    // The shifted copy of one slot's audio.
    struct Copy
    {
        juce::AudioBuffer<float> audio;  // one or two channels, the slot's length
        juce::uint64 source = 0;         // the serial of the slot audio it was made from
        double sampleRate = 0.0;         // the rate it was shifted at
        float semitones = 0.0f;
        bool shifted = false;            // false when shifting failed: the stage leaves the slot as it is
    };

    // A copy to make, and the ticket that says whether it is still wanted.
    struct Order
    {
        int slot = 0;
        juce::uint64 source = 0;
        double sampleRate = 0.0;
        float semitones = 0.0f;
        int ticket = 0;
    };

    // How one slot sounds: its own audio at `dry`, its copy (when there is one) at `wet`.
    struct Blend
    {
        float dry = 1.0f, wet = 0.0f;
        const juce::AudioBuffer<float>* copy = nullptr;
    };

    // Sets the host's rate, at which slots of unknown rate sound. Call while audio is stopped.
    void prepare (double hostSampleRate) noexcept { hostRate = hostSampleRate; }

    //==============================================================================
    // Audio thread.

    // The mix, 0 to 1, set by the rack once per block.
    float mix = 0.0f;

    // Takes up the copies made since the last call; returns whether there were any.
    bool acquire() noexcept;

    // How slot `slot`, holding `audio`, sounds in this block.
    Blend blendFor (int slot, const Sample& audio) const noexcept;

    // The copy the audio thread holds for a slot (null before the first one).
    const Copy* getCopy (int slot) const noexcept { return copies[(size_t) slot].current(); }

    // Whether the slot's copy is the one the stage's settings ask for (or none is needed).
    bool isUpToDate (int slot, const Sample& audio, float semitones, float mixFactor) const noexcept;

    //==============================================================================
    // Building side (never the audio thread).

    // Decides whether the slot's copy must be made again, for the slot's newest audio (null when
    // empty) and the sound's settings; returns the order when it must. A slot whose stage is not
    // in use, or that is empty, gives up its copy.
    std::optional<Order> orderFor (int slot, const Sample* audio, float semitones, float mixFactor);

    // Makes the copy an order asks for from the slot's audio and hands it to the audio thread,
    // unless a newer order overtook it meanwhile (the work then stops early). Any thread.
    void fill (const Order& order, const juce::AudioBuffer<float>& audio);

    // Frees the copies the audio thread has given up.
    void freeRetired();

    // Stops the work of every order given so far; nothing it made is handed over.
    void cancelOrders();

    //==============================================================================
    // The rate a sample sounds at: its own, or the host's for a sample of unknown rate.
    double rateOf (const Sample& audio) const noexcept { return audio.sampleRate > 0.0 ? audio.sampleRate : hostRate.load(); }

    static bool isSupportedRate (double rate) noexcept { return rate >= 8000.0 && rate <= 192000.0; }
    static bool isInUse (float mixFactor) noexcept { return mixFactor >= 0.001f; }

    // A semitone change up to this keeps the copy.
    static constexpr float rebuildThreshold = 0.01f;

private:
    bool isCurrent (const Order& order) const noexcept { return tickets[(size_t) order.slot].load() == order.ticket; }
    void publish (const Order& order, std::unique_ptr<Copy> copy);

    std::array<Handover<Copy>, Parameters::slotsPerVariation> copies;
    std::array<std::atomic<int>, Parameters::slotsPerVariation> tickets {};
    std::array<std::optional<Order>, Parameters::slotsPerVariation> ordered; // builder thread only
    std::mutex publishing; // makes checking a ticket and publishing one step; never the audio thread's
    std::atomic<double> hostRate { 44100.0 };
};
