#include "effects/PitchCopyBuilder.h"

#if JUCE_LINUX
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace
{
    constexpr int pollIntervalMs = 4;
    constexpr int stopTimeoutMs = 5000;

    // Copies are background work: the host's threads, and the plug-in's own message and audio
    // threads, come first. (The framework's thread priorities do nothing on Linux; a thread's
    // niceness does.)
    void yieldToTheHost()
    {
       #if JUCE_LINUX
        constexpr int backgroundNiceness = 10;
        setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), backgroundNiceness);
       #endif
    }
}

PitchCopyBuilder::PitchCopyBuilder (std::array<EffectRack, Parameters::numSounds>& racksToServe,
                                    const std::vector<EffectRack::SoundParameters>& soundParameters, SampleSlots& slots)
    : juce::Thread ("Tessaline pitch copies"),
      racks (racksToServe),
      sounds (soundParameters),
      samples (slots),
      pool (juce::jmax (1, juce::SystemStats::getNumCpus()))
{
    startThread();
}

PitchCopyBuilder::~PitchCopyBuilder()
{
    stopThread (stopTimeoutMs);
    for (auto& rack : racks)
        rack.pitch.cancelOrders();
    pool.removeAllJobs (true, stopTimeoutMs);
}

void PitchCopyBuilder::run()
{
    while (! threadShouldExit())
    {
        look();
        wait (pollIntervalMs);
    }
}

void PitchCopyBuilder::look()
{
    for (int v = 0; v < Parameters::numSounds; ++v)
    {
        auto& pitch = racks[(size_t) v].pitch;
        const auto semitones = sounds[(size_t) v].pitchAttribute->load();
        const auto mix = Parameters::mixFactor (sounds[(size_t) v].pitchMix->load());

        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
        {
            auto& busy = atWork[(size_t) (v * Parameters::slotsPerVariation + s)];
            if (busy.load())
                continue;

            // The order takes a copy of the audio: the slot's own may be replaced and freed while
            // the copy is being made.
            std::optional<PitchFX::Order> order;
            juce::AudioBuffer<float> audio;
            samples.slot (v, s).useLatest ([&] (const SampleSlots::Sample* latest)
            {
                order = pitch.orderFor (s, latest, semitones, mix);
                if (order.has_value())
                {
                    audio.setSize (juce::jmin (2, latest->getNumChannels()), latest->getNumSamples());
                    for (int c = 0; c < audio.getNumChannels(); ++c)
                        audio.copyFrom (c, 0, *latest, c, 0, latest->getNumSamples());
                }
            });

            if (order.has_value())
            {
                busy = true;
                pool.addJob ([this, &pitch, &busy, made = *order, source = std::move (audio)]
                {
                    yieldToTheHost();
                    pitch.fill (made, source);
                    busy = false;
                    notify();
                });
            }
        }

        pitch.freeRetired();
    }

    samples.freeRetired();
}
