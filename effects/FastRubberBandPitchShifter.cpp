#include "effects/FastRubberBandPitchShifter.h"

#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>

namespace
{
    using Stretcher = RubberBand::RubberBandStretcher;

    // Below this rate the library's short window fails on upward shifts (it divides by zero while
    // sizing its buffers), so the standard window is used there.
    constexpr juce::uint32 shortWindowMinimumRate = 16000;

    // The stretcher is fed in chunks of about this many seconds (a power of two in samples): small
    // enough to add little delay, large enough to keep the library's per-call cost low.
    constexpr double chunkSeconds = 1.0 / 1500.0;
    constexpr size_t smallestChunk = 16;

    // The longest piece of a host block handled in one pass, and the most samples taken from the
    // stretcher in one retrieve.
    constexpr int deliveryPiece = 1024;
    constexpr size_t retrievePiece = 2048;

    // Room in the output rings beyond the latency for a delivery piece, a chunk and the bursts in
    // which the stretcher hands out its output.
    constexpr int spareRingSpace = 2 * deliveryPiece + 8192;

    // How long the latency measurement runs, and the pitch scales it tries: the delay is longest an
    // octave down and just below an octave up.
    constexpr double measureSeconds = 0.25;
    constexpr std::array<double, 5> measuredScales { 0.5, 0.7071, 1.0, 1.4142, 1.9885 };

    // The longest stretch of silence a new shifter runs before it is used.
    constexpr double warmUpSeconds = 1.0;

    size_t chunkSizeFor (juce::uint32 sampleRate)
    {
        return juce::jmax (smallestChunk, (size_t) juce::nextPowerOfTwo ((int) std::ceil (sampleRate * chunkSeconds)));
    }

    std::unique_ptr<Stretcher> makeStretcher (juce::uint32 sampleRate, double pitchScale, size_t chunkSize)
    {
        std::unique_ptr<Stretcher> stretcher;

        try
        {
            // The pitch is given to the constructor: setting it later makes the library reallocate.
            stretcher = std::make_unique<Stretcher> (sampleRate, 2, FastRubberBandPitchShifter::optionsFor (sampleRate), 1.0, pitchScale);
        }
        catch (...)
        {
            throw std::runtime_error ("RubberBandStretcher initialization failed");
        }

        if (stretcher == nullptr)
            throw std::runtime_error ("Failed to create RubberBandStretcher");

        stretcher->setMaxProcessSize (chunkSize);
        return stretcher;
    }

    // How far the aligned output of a stretcher falls behind its input at worst, fed silence in
    // chunks, counted for a host that takes its output one sample at a time.
    int measureLag (juce::uint32 sampleRate, double pitchScale)
    {
        const auto chunkSize = chunkSizeFor (sampleRate);
        const auto stretcher = makeStretcher (sampleRate, pitchScale, chunkSize);

        std::vector<float> silence (chunkSize, 0.0f), sink (2 * retrievePiece);
        const std::array<const float*, 2> inputs { silence.data(), silence.data() };
        const std::array<float*, 2> outputs { sink.data(), sink.data() + retrievePiece };

        auto fed = -(juce::int64) stretcher->getPreferredStartPad();
        auto aligned = -(juce::int64) stretcher->getStartDelay();
        juce::int64 worst = 0;

        for (juce::int64 end = (juce::int64) (measureSeconds * sampleRate); fed < end;)
        {
            stretcher->process (inputs.data(), chunkSize, false);
            fed += (juce::int64) chunkSize;

            for (int available; (available = stretcher->available()) > 0;)
                aligned += (juce::int64) stretcher->retrieve (outputs.data(), juce::jmin ((size_t) available, retrievePiece));

            worst = juce::jmax (worst, fed - aligned);
        }

        // A host block can end just before a chunk is complete.
        return (int) worst + (int) chunkSize - 1;
    }
}

Stretcher::Options FastRubberBandPitchShifter::optionsFor (juce::uint32 sampleRate) noexcept
{
    const auto window = sampleRate < shortWindowMinimumRate ? Stretcher::OptionWindowStandard : Stretcher::OptionWindowShort;
    return Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth | window | Stretcher::OptionFormantPreserved;
}

int FastRubberBandPitchShifter::measureLatency (juce::uint32 sampleRate)
{
    // The answer depends on the rate alone; hosts prepare again and again at the same few rates.
    static std::mutex cacheLock;
    static std::map<juce::uint32, int> measured;

    const std::scoped_lock lock (cacheLock);
    if (const auto known = measured.find (sampleRate); known != measured.end())
        return known->second;

    int latency = 0;
    for (const auto scale : measuredScales)
        latency = juce::jmax (latency, measureLag (sampleRate, scale));

    measured[sampleRate] = latency;
    return latency;
}

FastRubberBandPitchShifter::FastRubberBandPitchShifter (juce::uint32 rate, float scale, int latencySamples)
    : sampleRate (rate), pitchScale (scale), latency (latencySamples)
{
    if (sampleRate < 1 || sampleRate > 384000 || ! std::isfinite (pitchScale) || pitchScale <= 0.0f || pitchScale > 8.0f
        || latency < 0)
        throw std::invalid_argument ("Invalid parameters for FastRubberBandPitchShifter");

    options = optionsFor (sampleRate);
    chunkSize = chunkSizeFor (sampleRate);
    stretcher = makeStretcher (sampleRate, pitchScale, chunkSize);

    for (size_t c = 0; c < channels; ++c)
    {
        outputRings[c] = std::make_unique<FloatRing> (latency + (int) chunkSize + spareRingSpace);
        chunk[c].assign (chunkSize, 0.0f);
        retrieved[c].assign (retrievePiece, 0.0f);
    }

    // The output starts `latency` samples of silence ahead of the first shifted sample.
    const std::vector<float> silence ((size_t) latency, 0.0f);
    for (auto& ring : outputRings)
        ring->write (silence.data(), latency);

    // Padding the start as the library asks, and trimming what it says comes before the first
    // input sample, lines the shifted stream up with the input.
    toTrim = stretcher->getStartDelay();
    const std::array<const float*, channels> none {};
    for (auto pad = (int) stretcher->getPreferredStartPad(); pad > 0; pad -= deliveryPiece)
        feed (none.data(), 0, juce::jmin (pad, deliveryPiece));

    // The library sets up part of its processing (its resampler) when it first puts out sound, so
    // that happens here, on silence that counts as more padding, rather than on the audio thread.
    for (auto warmUp = (int) (warmUpSeconds * sampleRate); retrievedCount == 0 && warmUp > 0; warmUp -= (int) chunkSize)
    {
        toTrim += chunkSize;
        feed (none.data(), 0, (int) chunkSize);
    }
}

void FastRubberBandPitchShifter::process (const float* const* inputChannels, float* const* outputChannels, int numSamples) noexcept
{
    for (int offset = 0; offset < numSamples; offset += deliveryPiece)
    {
        const auto length = juce::jmin (deliveryPiece, numSamples - offset);
        feed (inputChannels, offset, length);
        deliver (outputChannels, offset, length);
    }
}

void FastRubberBandPitchShifter::feed (const float* const* input, int offset, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin ((size_t) (numSamples - done), chunkSize - staged);

        for (size_t c = 0; c < channels; ++c)
        {
            auto* target = chunk[c].data() + staged;
            if (input[c] != nullptr)
                std::copy_n (input[c] + offset + done, count, target);
            else
                std::fill_n (target, count, 0.0f);
        }

        staged += count;
        done += (int) count;

        if (staged == chunkSize)
            processChunk();
    }
}

void FastRubberBandPitchShifter::processChunk() noexcept
{
    staged = 0;

    try
    {
        const std::array<const float*, channels> inputs { chunk[0].data(), chunk[1].data() };
        stretcher->process (inputs.data(), chunkSize, false);
        collect();
    }
    catch (...)
    {
        // The chunk's output is lost; the delivery side fills the gap with silence.
    }
}

void FastRubberBandPitchShifter::collect() noexcept
{
    const std::array<float*, channels> targets { retrieved[0].data(), retrieved[1].data() };

    for (int available; (available = stretcher->available()) > 0;)
    {
        auto count = stretcher->retrieve (targets.data(), juce::jmin ((size_t) available, retrievePiece));
        if (count == 0)
            break;

        retrievedCount += (juce::int64) count;

        // What lies before the first input sample, then what was already delivered as silence.
        const auto trimmed = juce::jmin (count, toTrim);
        toTrim -= trimmed;
        const auto dropped = (size_t) juce::jmin ((juce::int64) (count - trimmed), owed);
        owed -= (juce::int64) dropped;

        const auto skip = trimmed + dropped;
        for (size_t c = 0; c < channels; ++c)
            outputRings[c]->write (retrieved[c].data() + skip, (int) (count - skip));
    }
}

void FastRubberBandPitchShifter::deliver (float* const* output, int offset, int numSamples) noexcept
{
    const auto ready = juce::jmin (numSamples, outputRings[0]->getReadSpace());

    for (size_t c = 0; c < channels; ++c)
    {
        if (output[c] != nullptr)
        {
            outputRings[c]->read (output[c] + offset, ready);
            std::fill (output[c] + offset + ready, output[c] + offset + numSamples, 0.0f);
        }
        else
        {
            outputRings[c]->skip (ready);
        }
    }

    owed += numSamples - ready;
    lateSamples += numSamples - ready;
}
