#include "resampling/SincReader.h"

#include <cmath>

namespace
{
    // The kernel is never narrowed below half its width: octave copies hold the rest.
    constexpr double lowestCutoff = 0.5;
    constexpr int mostTaps = (int) (SincTable::taps / lowestCutoff) + 2;

    // The sum of a[i] x b[i], in eight lanes that the compiler turns into vector operations, added
    // up in a fixed order so that the result never depends on where the sum started.
    float dot (const float* a, const float* b, int n) noexcept
    {
        std::array<float, 8> lanes {};
        int i = 0;
        for (; i + 8 <= n; i += 8)
            for (int k = 0; k < 8; ++k)
                lanes[(size_t) k] += a[i + k] * b[i + k];
        for (int k = 0; i < n; ++i, ++k)
            lanes[(size_t) k] += a[i] * b[i];
        return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    }
}

SincReader::SincReader (const SincTable& sincTable, const Sample& sample, const OctaveCopies::Copies* copies, double speed,
                        int outputs) noexcept
    : table (sincTable),
      numOutputs (juce::jlimit (0, 2, outputs)),
      step (speed),
      ownLength (sample.getNumSamples())
{
    // The copy within an octave of the speed: read it at more than 1 and up to 2 times its own
    // speed. Up to twice its speed the sample itself is read, copies or not.
    const auto numCopies = copies != nullptr ? (int) copies->octaves.size() : 0;
    auto octave = 0;
    while (octave < numCopies && speed > std::ldexp (2.0, octave))
        ++octave;

    const auto& read = octave == 0 ? sample : *copies->octaves[(size_t) octave - 1];
    scale = std::ldexp (1.0, -octave);
    length = read.getNumSamples();
    cutoff = juce::jlimit (lowestCutoff, 1.0, 1.0 / (speed * scale));

    const auto channels = read.getNumChannels();
    for (int c = 0; c < numOutputs && channels > 0; ++c)
        sources[(size_t) c] = read.getReadPointer (c % channels);
}

int SincReader::add (double& position, float* const* outputs, int count, float level, int fadeLeft, float fadeStep) const noexcept
{
    auto n = 0;
    std::array<float, 2> values {};
    for (; n < count && position < (double) ownLength; ++n)
    {
        read (position, values.data());
        const auto gain = level * (fadeLeft >= 0 ? (float) (fadeLeft - n) * fadeStep : 1.0f);
        for (int c = 0; c < numOutputs; ++c)
            outputs[c][n] += gain * values[(size_t) c];
        position += step;
    }
    return n;
}

void SincReader::read (double position, float* values) const noexcept
{
    constexpr auto halfTaps = SincTable::halfTaps;
    std::array<float, mostTaps> coefficients;
    const auto at = position * scale;
    int first, last; // the copy's frames the kernel covers, [first, last)

    if (cutoff == 1.0)
    {
        // Two neighbouring rows of the table, blended.
        const auto index = (int) at;
        const auto phase = (at - index) * SincTable::phases;
        const auto p = (int) phase;
        const auto w = (float) (phase - p);
        const auto* row = table.row (p);
        const auto* next = table.row (juce::jmin (p + 1, SincTable::phases));

        first = index - (halfTaps - 1);
        for (int j = 0; j < SincTable::taps; ++j)
            coefficients[(size_t) j] = row[j] + w * (next[j] - row[j]);
        last = first + SincTable::taps;
    }
    else
    {
        // The kernel stretched by 1 / cutoff, read from its curve: the frames up to the position,
        // then those after it, each at its distance from the position.
        const auto reach = halfTaps / cutoff;
        first = (int) std::floor (at - reach) + 1;
        last = (int) std::floor (at + reach) + 1;
        const auto centre = (int) at;
        const auto* curve = table.curve();
        const auto toCurve = cutoff * SincTable::phases;
        const auto gain = (float) cutoff;
        const auto fill = [&] (int m, double u)
        {
            const auto i = (int) u;
            const auto w = (float) (u - i);
            coefficients[(size_t) (m - first)] = gain * (curve[i] + w * (curve[i + 1] - curve[i]));
        };
        for (int m = first; m <= centre; ++m)
            fill (m, (at - m) * toCurve);
        for (int m = centre + 1; m < last; ++m)
            fill (m, (m - at) * toCurve);
    }

    // Frames outside the copy are silence.
    const auto from = juce::jmax (first, 0), to = juce::jmin (last, length);
    for (int c = 0; c < numOutputs; ++c)
        values[c] = to > from ? dot (coefficients.data() + (from - first), sources[(size_t) c] + from, to - from) : 0.0f;
}
