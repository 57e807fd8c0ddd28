#include "effects/FastRubberBandPitchShifter.h"

#include "model/WorkPool.h"

#include <array>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace
{
    using Stretcher = RubberBand::RubberBandStretcher;

    // Below this rate the library's short window fails on upward shifts (it divides by zero while
    // sizing its buffers), so the standard window is used there.
    constexpr juce::uint32 shortWindowMinimumRate = 16000;

    // The sound goes through the library in pieces of this many samples, between which a caller
    // may stop a shift that is no longer wanted.
    constexpr size_t pieceSize = 4096;
}

Stretcher::Options FastRubberBandPitchShifter::optionsFor (juce::uint32 sampleRate) noexcept
{
    const auto window = sampleRate < shortWindowMinimumRate ? Stretcher::OptionWindowStandard : Stretcher::OptionWindowShort;

    // The library's own threads would make copies that differ from run to run (and compete with
    // the other copies being made); the shifter runs a stereo sound's channels side by side itself.
    return Stretcher::OptionProcessOffline | Stretcher::OptionTransientsSmooth | window | Stretcher::OptionFormantPreserved
         | Stretcher::OptionThreadingNever;
}

FastRubberBandPitchShifter::FastRubberBandPitchShifter (juce::uint32 rate, float scale)
    : sampleRate (rate), pitchScale (scale)
{
    if (sampleRate < 1 || sampleRate > 384000 || ! std::isfinite (pitchScale) || pitchScale <= 0.0f || pitchScale > 8.0f)
        throw std::invalid_argument ("Invalid parameters for FastRubberBandPitchShifter");
}

bool FastRubberBandPitchShifter::process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                                          const std::function<bool()>& keepGoing) const
{
    const auto numChannels = juce::jlimit (0, 2, input.getNumChannels());
    const auto length = (size_t) juce::jmax (0, input.getNumSamples());
    output.setSize (numChannels, (int) length);
    output.clear();

    if (numChannels == 0 || length == 0)
        return true;

    // No shift at all is the sound itself, exactly.
    if (pitchScale == 1.0f)
    {
        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, 0, input, c, 0, (int) length);
        return true;
    }

    // Only the left channel asks `keepGoing`; the right one stops when the left is told to.
    std::atomic<bool> stopped { false };
    const auto wanted = [&]
    {
        if (! stopped && (! keepGoing || keepGoing()))
            return true;

        stopped = true;
        return false;
    };

    if (numChannels == 1)
        return shiftChannel (input.getReadPointer (0), input.getReadPointer (0), output.getWritePointer (0), length, wanted);

    // A stereo stretcher studies the mean of its channels and, its channels kept apart, shifts
    // each of them alone by what it learnt. So does a mono stretcher per channel that studies the
    // same mean: the two channels are shifted side by side, to the same samples.
    std::vector<float> mean (length);
    const auto* left = input.getReadPointer (0);
    const auto* right = input.getReadPointer (1);
    for (size_t i = 0; i < length; ++i)
        mean[i] = (left[i] + right[i]) / 2.0f;

    // The output's write pointers are taken here, before the channels are shared out: taking one
    // marks the whole buffer as not clear, which two threads must not both do.
    const std::array<float*, 2> outputs { output.getWritePointer (0), output.getWritePointer (1) };
    const std::array<std::function<bool()>, 2> keepOn { wanted, [&stopped] { return ! stopped.load(); } };

    // The channels go side by side on the process's work pool; without a thread to spare, one
    // after the other.
    std::array<bool, 2> done {};
    std::array<std::exception_ptr, 2> failures;
    const juce::SharedResourcePointer<WorkPool> pool;
    pool->runInParallel (2, [&] (int c)
    {
        try
        {
            done[(size_t) c] = shiftChannel (mean.data(), input.getReadPointer (c), outputs[(size_t) c], length, keepOn[(size_t) c]);
        }
        catch (...)
        {
            failures[(size_t) c] = std::current_exception();
            stopped = true;
        }
    });

    for (const auto& failure : failures)
        if (failure != nullptr)
            std::rethrow_exception (failure);

    return done[0] && done[1];
}

bool FastRubberBandPitchShifter::shiftChannel (const float* studied, const float* channel, float* shifted, size_t length,
                                               const std::function<bool()>& wanted) const
{
    std::unique_ptr<Stretcher> stretcher;
    try
    {
        stretcher = std::make_unique<Stretcher> (sampleRate, (size_t) 1, optionsFor (sampleRate), 1.0, (double) pitchScale);
    }
    catch (...)
    {
        throw std::runtime_error ("RubberBandStretcher initialization failed");
    }

    if (stretcher == nullptr)
        throw std::runtime_error ("Failed to create RubberBandStretcher");

    stretcher->setExpectedInputDuration (length);
    stretcher->setMaxProcessSize (pieceSize);

    // Both passes feed their input piece by piece, and give up once the copy is no longer wanted.
    const auto eachPiece = [&] (const float* source, auto&& feed)
    {
        for (size_t start = 0; start < length; start += pieceSize)
        {
            if (! wanted())
                return false;

            const float* piece = source + start;
            const auto count = juce::jmin (pieceSize, length - start);
            feed (&piece, count, start + count == length);
        }
        return true;
    };

    if (! eachPiece (studied, [&] (const float* const* piece, size_t count, bool final) { stretcher->study (piece, count, final); }))
        return false;

    // What the offline stretcher hands out is already lined up with its input; anything beyond
    // the input's length is dropped.
    size_t written = 0;
    const auto collect = [&]
    {
        for (int available; (available = stretcher->available()) > 0 && written < length;)
        {
            float* destination = shifted + written;
            const auto retrieved = stretcher->retrieve (&destination, juce::jmin ((size_t) available, length - written));
            if (retrieved == 0)
                break;
            written += retrieved;
        }
    };

    if (! eachPiece (channel, [&] (const float* const* piece, size_t count, bool final) { stretcher->process (piece, count, final); collect(); }))
        return false;

    collect();
    return true;
}
