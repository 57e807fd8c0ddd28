#pragma once

#include "effects/EffectRack.h"

#include <juce_core/juce_core.h>

// Makes the pitch stages' shifted copies in the background. A thread of its own looks, every few
// milliseconds, at every slot's newest audio and every sound's pitch settings; each copy that must
// be made again becomes an order, and orders run on a small pool of threads, the newest order of a
// slot stopping the older ones. It also frees what the audio thread has given up: copies, and the
// slots' replaced audio. The audio thread never signals or waits for it (but see
// PlaybackEngine::process for offline renders).
class PitchCopyBuilder : private juce::Thread
{
public:
    PitchCopyBuilder (std::array<EffectRack, Parameters::numSounds>& racks,
                      const std::vector<EffectRack::SoundParameters>& sounds, SampleSlots& samples);
    ~PitchCopyBuilder() override;

    // Looks for work now rather than at the next poll.
    void wake() { notify(); }

    // Orders handed out and not yet finished.
    int getNumPending() const noexcept { return pending.load(); }

private:
    void run() override;
    void look();

    std::array<EffectRack, Parameters::numSounds>& racks;
    const std::vector<EffectRack::SoundParameters>& sounds;
    SampleSlots& samples;

    std::atomic<int> pending { 0 };
    juce::ThreadPool pool;
};
