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
    converted->clear();

    if (numChannels == 0 || length == 0)
        return converted;

    const auto lead = leadFor (fromRate, toRate);
    juce::AudioBuffer<float> input (numChannels, (int) lead.input + audio.getNumSamples());
    juce::AudioBuffer<float> output (numChannels, (int) lead.output + length);
    input.clear (0, (int) lead.input);
    for (int c = 0; c < numChannels; ++c)
        input.copyFrom (c, (int) lead.input, audio, c, 0, audio.getNumSamples());

    // Channels side by side rather than interleaved (the library takes the list of channel
    // pointers and writes only through them), one thread: the caller runs several at once.
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtime = soxr_runtime_spec (1);

    size_t written = 0;
    const auto error = soxr_oneshot (fromRate, toRate, (unsigned) numChannels,
                                     input.getArrayOfReadPointers(), (size_t) input.getNumSamples(), nullptr,
                                     const_cast<float**> (output.getArrayOfWritePointers()), (size_t) output.getNumSamples(), &written,
                                     &io, &quality, &runtime);
    if (error != nullptr)
        throw std::runtime_error (error);

    const auto available = juce::jlimit (0, length, (int) written - (int) lead.output);
    for (int c = 0; c < numChannels; ++c)
        converted->copyFrom (c, 0, output, c, (int) lead.output, available);

    SampleSlots::removeNonFinite (*converted);
    return converted;
}
}
