#pragma once

#include "effects/EffectRack.h"
#include "model/WorkPool.h"
#include "resampling/ConvertedSlots.h"
#include "resampling/OctaveCopies.h"

// Makes the slots' audio at the session's rate (see ConvertedSlots), the main sample's octave copies
// (see OctaveCopies) and the pitch stages' shifted
// copies of the audio the slots play, in the background, on the process's work pool. When woken (a
// slot's audio, a pitch setting or the host's rate changed, or a conversion or copy was finished) it
// looks at every slot's newest audio and every sound's pitch settings; each conversion or copy that
// must be made again becomes an order, which runs as a job of its own. A slot has at most one copy
// order at work: while pitch is being moved, each slot's copy follows it one order after another
// instead of starting, and copying its audio for, a new order at every move. It also frees what the
// audio thread has given up: copies, and the slots' replaced audio. Nothing runs while nothing
// changes.
class PitchCopyBuilder
{
public:
    PitchCopyBuilder (std::array<EffectRack, Parameters::numSounds>& racks,
                      const std::vector<EffectRack::SoundParameters>& sounds, SampleSlots& samples,
                      ConvertedSlots& converted, OctaveCopies& octaves);
    ~PitchCopyBuilder();

    // Looks for work soon. Any thread, the audio thread too: it neither locks, allocates nor waits.
    void wake() noexcept { looking.ask(); }

private:
    void look();
    void convert (int variation, int slot);
    void makeOctaves();

    std::array<EffectRack, Parameters::numSounds>& racks;
    const std::vector<EffectRack::SoundParameters>& sounds;
    SampleSlots& samples;
    ConvertedSlots& converted;
    OctaveCopies& octaves;

    std::array<std::atomic<bool>, Parameters::numSounds * Parameters::slotsPerVariation> atWork {}, converting {};
    std::atomic<bool> makingOctaves { false };
    WorkPool::Owner jobs;
    WorkPool::Wake looking { jobs, [this] { look(); } };
};
