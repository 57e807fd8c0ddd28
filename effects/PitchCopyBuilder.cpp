#include "effects/PitchCopyBuilder.h"

PitchCopyBuilder::PitchCopyBuilder (std::array<EffectRack, Parameters::numSounds>& racksToServe,
                                    const std::vector<EffectRack::SoundParameters>& soundParameters, SampleSlots& slots)
    : racks (racksToServe),
      sounds (soundParameters),
      samples (slots)
{
    wake();
}

PitchCopyBuilder::~PitchCopyBuilder()
{
    // No new orders, then the running ones stop early.
    looking.stop();
    for (auto& rack : racks)
        rack.pitch.cancelOrders();
    jobs.cancel();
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
                jobs.submit ([this, &pitch, &busy, made = *order, source = std::move (audio)]
                {
                    pitch.fill (made, source);
                    busy = false;
                    jobs.getPool().trimWhenIdle();
                    wake();
                });
            }
        }

        pitch.freeRetired();
    }

    samples.freeRetired();
}
