#include "resampling/SampleRateConverter.h"

#include <numeric>
#include <soxr.h>

namespace
{
    // The library starts its filter on the first input samples in a way that bends the first few
    // output samples (a click on a sample's first frame would peak two samples late at 8 to
    // 192 kHz). So the audio is converted after a run of silence, whose converted length is a
    // whole number of samples, long enough for the filter's start to settle, and the silence's
    // part of the output is dropped. This also drops the filter's ringing before the sound starts.
    struct Lead
    {
        juce::int64 input = 0, output = 0;
    };

    Lead leadFor (double fromRate, double toRate)
    {
        const auto from = (juce::int64) std::llround (fromRate), to = (juce::int64) std::llround (toRate);
        const auto unit = from / std::gcd (from, to);
        const auto wanted = juce::jmax ((juce::int64) 2048, 64 * from / juce::jmax ((juce::int64) 1, to));
        const auto input = (wanted + unit - 1) / unit * unit;
        return { input, (juce::int64) std::llround ((double) input * toRate / fromRate) };
    }
}

namespace SampleRateConverter
{
std::unique_ptr<SampleSlots::Sample> convert (const juce::AudioBuffer<float>& audio, double fromRate, double toRate)
{
    jassert (fromRate > 0.0 && toRate > 0.0);
    const auto numChannels = audio.getNumChannels();
    const auto length = (int) std::ceil ((double) audio.getNumSamples() * toRate / fromRate);

    auto converted = SampleSlots::allocate (numChannels, length);
    converted->sampleRate = toRate;

    if (numChannels == 0 || length == 0)
        return converted;

    // Channels side by side rather than interleaved (the library takes the list of channel
    // pointers and writes only through them), one thread: the caller runs several at once.
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtime = soxr_runtime_spec (1);

    soxr_error_t error = nullptr;
    const std::unique_ptr<soxr, decltype (&soxr_delete)> resampler (
        soxr_create (fromRate, toRate, (unsigned) numChannels, &error, &io, &quality, &runtime), &soxr_delete);
    if (error != nullptr)
        throw std::runtime_error (error);

    // The lead's silence and then the audio go in a piece at a time, and the output goes straight
    // to its place in the converted audio once the lead's part of it has been dropped: nothing
    // the length of the sample is made but the converted audio itself.
    constexpr int piece = 4096;
    const std::vector<float> silence ((size_t) piece);
    juce::AudioBuffer<float> dropped (numChannels, piece);
    std::vector<const float*> in ((size_t) numChannels);
    std::vector<float*> out ((size_t) numChannels);

    const auto lead = leadFor (fromRate, toRate);
    const auto inputLength = lead.input + audio.getNumSamples(), outputLength = lead.output + length;
    juce::int64 taken = 0, made = 0;
    while (made < outputLength)
    {
        const auto ending = taken == inputLength;
        size_t offered = 0;
        if (taken < lead.input)
        {
            offered = (size_t) juce::jmin ((juce::int64) piece, lead.input - taken);
            std::fill (in.begin(), in.end(), silence.data());
        }
        else if (! ending)
        {
            offered = (size_t) juce::jmin ((juce::int64) piece, inputLength - taken);
            for (int c = 0; c < numChannels; ++c)
                in[(size_t) c] = audio.getReadPointer (c, (int) (taken - lead.input));
        }

        size_t room = 0;
        if (made < lead.output)
        {
            room = (size_t) juce::jmin ((juce::int64) piece, lead.output - made);
            for (int c = 0; c < numChannels; ++c)
                out[(size_t) c] = dropped.getWritePointer (c);
        }
        else
        {
            room = (size_t) (outputLength - made);
            for (int c = 0; c < numChannels; ++c)
                out[(size_t) c] = converted->getWritePointer (c, (int) (made - lead.output));
        }

        // No input at all tells the library the input has ended, so that it gives the rest.
        size_t used = 0, written = 0;
        error = soxr_process (resampler.get(), ending ? nullptr : in.data(), offered, ending ? nullptr : &used,
                              out.data(), room, &written);
        if (error != nullptr)
            throw std::runtime_error (error);

        taken += (juce::int64) used;
        made += (juce::int64) written;
        if (ending && written == 0)
            break;
    }

    const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) length, made - lead.output);
    converted->clear (available, length - available);

    SampleSlots::removeNonFinite (*converted);
    return converted;
}
}
