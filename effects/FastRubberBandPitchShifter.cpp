#include "effects/FastRubberBandPitchShifter.h"

#include <array>
#include <cmath>
#include <stdexcept>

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

    // The library's own threads would only compete with the other copies being made.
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

    std::unique_ptr<Stretcher> stretcher;
    try
    {
        stretcher = std::make_unique<Stretcher> (sampleRate, (size_t) numChannels, optionsFor (sampleRate), 1.0, (double) pitchScale);
    }
    catch (...)
    {
        throw std::runtime_error ("RubberBandStretcher initialization failed");
    }

    if (stretcher == nullptr)
        throw std::runtime_error ("Failed to create RubberBandStretcher");

    const auto wanted = [&keepGoing] { return ! keepGoing || keepGoing(); };
    stretcher->setExpectedInputDuration (length);
    stretcher->setMaxProcessSize (pieceSize);

    // Both passes feed the input piece by piece, and give up once the copy is no longer wanted.
    std::array<const float*, 2> inputs {};
    const auto eachPiece = [&] (auto&& feed)
    {
        for (size_t start = 0; start < length; start += pieceSize)
        {
            if (! wanted())
                return false;

            for (int c = 0; c < numChannels; ++c)
                inputs[(size_t) c] = input.getReadPointer (c) + start;
            const auto count = juce::jmin (pieceSize, length - start);
            feed (count, start + count == length);
        }
        return true;
    };

    if (! eachPiece ([&] (size_t count, bool final) { stretcher->study (inputs.data(), count, final); }))
        return false;

    // What the offline stretcher hands out is already lined up with its input; anything beyond
    // the input's length is dropped.
    size_t written = 0;
    std::array<float*, 2> outputs {};
    const auto collect = [&]
    {
        for (int available; (available = stretcher->available()) > 0 && written < length;)
        {
            const auto count = juce::jmin ((size_t) available, length - written);
            for (int c = 0; c < numChannels; ++c)
                outputs[(size_t) c] = output.getWritePointer (c) + written;
            const auto retrieved = stretcher->retrieve (outputs.data(), count);
            if (retrieved == 0)
                break;
            written += retrieved;
        }
    };

    if (! eachPiece ([&] (size_t count, bool final) { stretcher->process (inputs.data(), count, final); collect(); }))
        return false;

    collect();
    return true;
}
