#pragma once

#include "effects/EffectRack.h"
#include "resampling/ConvertedSlots.h"

#include <juce_core/juce_core.h>

// Makes the slots' audio at the session's rate (see ConvertedSlots) and the pitch stages' shifted
// copies of the audio the slots play, in the background. A thread of its own looks, every few
// milliseconds, at every slot's newest audio and every sound's pitch settings; each copy that must
// be made again becomes an order, and orders run on a small pool of threads. A slot has at most one
// order at work: while pitch is being moved, each slot's copy follows it one order after another
// instead of starting, and copying its audio for, a new order every few milliseconds. It also frees what the audio thread has given up: copies, and the
// slots' replaced audio. The audio thread never signals or waits for it (but see
// PlaybackEngine::process for offline renders).
class PitchCopyBuilder : private juce::Thread
{
public:
    PitchCopyBuilder (std::array<EffectRack, Parameters::numSounds>& racks,
                      const std::vector<EffectRack::SoundParameters>& sounds, SampleSlots& samples,
                      ConvertedSlots& converted);
    ~PitchCopyBuilder() override;

    // Looks for work now rather than at the next poll.
    void wake() { notify(); }

private:
    void run() override;
    void look();
    void convert (int variation, int slot);

    std::array<EffectRack, Parameters::numSounds>& racks;
    const std::vector<EffectRack::SoundParameters>& sounds;
    SampleSlots& samples;
    ConvertedSlots& converted;

    std::array<std::atomic<bool>, Parameters::numSounds * Parameters::slotsPerVariation> atWork {}, converting {};
    juce::ThreadPool pool;
};
