/*
 * Turns each wake-up into background jobs. A look first orders the main sample's octave copies,
 * then, for every sound and slot, its conversion and its pitch copy; each order carries its own
 * copy of the audio, so the job never reads a slot's live buffers. Per-slot flags in atWork and
 * converting, and makingOctaves, keep at most one job of each kind at work per slot. A finished
 * job clears its flag and wakes the builder, so the next look orders whatever changed meanwhile.
 * Each look ends by freeing what the audio thread retired.
 */
#include "effects/PitchCopyBuilder.h"

PitchCopyBuilder::PitchCopyBuilder (std::array<EffectRack, Parameters::numSounds>& racksToServe,
                                    const std::vector<EffectRack::SoundParameters>& soundParameters, SampleSlots& slots,
                                    ConvertedSlots& convertedSlots, OctaveCopies& octaveCopies)
    : racks (racksToServe),
      sounds (soundParameters),
      samples (slots),
      converted (convertedSlots),
      octaves (octaveCopies)
{
    // The first look comes without waiting for a change, so slots that are already loaded get
    // their conversions and copies.
    wake();
}

PitchCopyBuilder::~PitchCopyBuilder()
{
    // No new orders, then the running ones stop early.
    looking.stop();
    // The orders are cancelled before the jobs, so a running pitch shift finds its ticket stale at
    // its next piece and returns early.
    converted.cancelOrders();
    octaves.cancelOrders();
    for (auto& rack : racks)
        rack.pitch.cancelOrders();
    jobs.cancel();
}

void PitchCopyBuilder::look()
{
    makeOctaves();

    for (int v = 0; v < Parameters::numSounds; ++v)
    {
        auto& pitch = racks[(size_t) v].pitch;
        const auto semitones = sounds[(size_t) v].pitchAttribute->load();
        const auto mix = Parameters::mixFactor (sounds[(size_t) v].pitchMix->load());

        for (int s = 0; s < Parameters::slotsPerVariation; ++s)
        {
            convert (v, s);

            auto& busy = atWork[(size_t) (v * Parameters::slotsPerVariation + s)];
            // A busy slot is skipped, not queued: the running job's wake brings another look,
            // which orders the settings as they are then.
            if (busy.load())
                continue;

            // The order takes a copy of the audio the slot plays: the slot's own may be replaced
            // and freed while the copy is being made. A slot whose converted audio is not ready
            // yet has its copy made from that audio when it is.
            std::optional<PitchFX::Order> order;
            juce::AudioBuffer<float> audio;
            const auto take = [&] (const SampleSlots::Sample* source)
            {
                // For an empty slot orderFor gives no order, so a null source is never read; only
                // the first two channels are copied, the most a shifter uses.
                order = pitch.orderFor (s, source, semitones, mix);
                if (order.has_value())
                {
                    audio.setSize (juce::jmin (2, source->getNumChannels()), source->getNumSamples());
                    for (int c = 0; c < audio.getNumChannels(); ++c)
                        audio.copyFrom (c, 0, *source, c, 0, source->getNumSamples());
                }
            };

            samples.slot (v, s).useLatest ([&] (const SampleSlots::Sample* latest)
            {
                if (latest == nullptr || ! converted.needsConversion (v, s, *latest))
                    take (latest);
                else
                    converted.useLatest (v, s, *latest, take);
            });

            if (order.has_value())
            {
                busy = true;
                jobs.submit ([this, &pitch, &busy, made = *order, source = std::move (audio)]
                {
                    pitch.fill (made, source);
                    // The flag is cleared before the wake, so that look may order the slot again
                    // if its settings moved while this copy was made.
                    busy = false;
                    jobs.getPool().trimWhenIdle();
                    wake();
                });
            }
        }

        pitch.freeRetired();
    }

    converted.freeRetired();
    octaves.freeRetired();
    // The slots' replaced audio is freed last, after every order that needed it has taken its own
    // copy.
    samples.freeRetired();
}

void PitchCopyBuilder::convert (int v, int s)
{
    auto& busy = converting[(size_t) (v * Parameters::slotsPerVariation + s)];
    if (busy.load())
        return;

    // As for a copy, the order takes the audio with it.
    std::optional<ConvertedSlots::Order> order;
    juce::AudioBuffer<float> audio;
    samples.slot (v, s).useLatest ([&] (const SampleSlots::Sample* latest)
    {
        order = converted.orderFor (v, s, latest);
        if (order.has_value())
            audio.makeCopyOf (*latest);
    });

    if (order.has_value())
    {
        busy = true;
        jobs.submit ([this, &busy, made = *order, source = std::move (audio)]
        {
            converted.fill (made, source);
            busy = false;
            jobs.getPool().trimWhenIdle();
            wake();
        });
    }
}

void PitchCopyBuilder::makeOctaves()
{
    // There is one octave job at a time, and its wake brings the next look.
    if (makingOctaves.load())
        return;

    // As for a conversion, the order takes the audio with it.
    std::optional<OctaveCopies::Order> order;
    juce::AudioBuffer<float> audio;
    samples.main().useLatest ([&] (const SampleSlots::Sample* latest)
    {
        order = octaves.orderFor (latest, converted.isClean());
        if (order.has_value())
            audio.makeCopyOf (*latest);
    });

    if (order.has_value())
    {
        makingOctaves = true;
        jobs.submit ([this, made = *order, source = std::move (audio)]
        {
            octaves.fill (made, source);
            makingOctaves = false;
            jobs.getPool().trimWhenIdle();
            wake();
        });
    }
}
