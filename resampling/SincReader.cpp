#include "resampling/SincReader.h"

#include <cmath>
#include <cstring>

// The reading loop is compiled twice on x86-64 Linux, for processors with eight-float vector
// instructions and for any other; the loader picks one when the plug-in is opened. Not under the
// sanitizers: the loader's pick runs before they are set up.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TESSALINE_SANITIZED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TESSALINE_SANITIZED 1
#endif

#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__) && ! defined(TESSALINE_SANITIZED)
 #define TESSALINE_FOR_EACH_PROCESSOR __attribute__ ((target_clones ("avx2", "default")))
 #define TESSALINE_INLINE __attribute__ ((always_inline)) inline
#else
 #define TESSALINE_FOR_EACH_PROCESSOR
 #define TESSALINE_INLINE inline
#endif

namespace
{
    // The kernel is never narrowed below half its width (octave copies hold the rest), and its
    // rows pad it to a multiple of eight taps.
    constexpr int mostTaps = 2 * SincTable::taps + 8;

    // Eight floats side by side, one vector operation each where the processor has them. (Every
    // function taking or giving them is inlined here, so how they would be passed between
    // functions compiled for different processors does not matter.)
#if defined(__GNUC__)
 #pragma GCC diagnostic ignored "-Wpsabi"
    using Lanes = float __attribute__ ((vector_size (32)));
#else
    struct Lanes
    {
        std::array<float, 8> v {};
        float operator[] (int k) const noexcept { return v[(size_t) k]; }
        Lanes operator* (const Lanes& o) const noexcept { Lanes r; for (size_t k = 0; k < 8; ++k) r.v[k] = v[k] * o.v[k]; return r; }
        Lanes operator* (float f) const noexcept { Lanes r; for (size_t k = 0; k < 8; ++k) r.v[k] = v[k] * f; return r; }
        Lanes operator+ (const Lanes& o) const noexcept { Lanes r; for (size_t k = 0; k < 8; ++k) r.v[k] = v[k] + o.v[k]; return r; }
        Lanes operator- (const Lanes& o) const noexcept { Lanes r; for (size_t k = 0; k < 8; ++k) r.v[k] = v[k] - o.v[k]; return r; }
        Lanes& operator+= (const Lanes& o) noexcept { return *this = *this + o; }
    };
#endif

    TESSALINE_INLINE Lanes load (const float* p) noexcept
    {
        Lanes lanes;
        std::memcpy (&lanes, p, sizeof (lanes));
        return lanes;
    }

    // The lanes added up in a fixed order, so that a sum never depends on where it started.
    TESSALINE_INLINE float total (const Lanes& lanes) noexcept
    {
        return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    }

    // The sum of a[i] x b[i].
    TESSALINE_INLINE float dot (const float* a, const float* b, int n) noexcept
    {
        Lanes sum {};
        int i = 0;
        for (; i + 8 <= n; i += 8)
            sum += load (a + i) * load (b + i);
        auto tail = 0.0f;
        for (; i < n; ++i)
            tail += a[i] * b[i];
        return total (sum) + tail;
    }
}

SincReader::SincReader (const SincTable& sincTable, const Sample& sample, const OctaveCopies::Copies* copies, double speed,
                        int outputs) noexcept
    : table (sincTable),
      numOutputs (juce::jlimit (0, 2, outputs)),
      step (speed),
      ownLength (sample.getNumSamples())
{
    const auto numCopies = copies != nullptr ? (int) copies->octaves.size() : 0;
    const auto reach = OctaveCopies::reachFor (speed, numCopies);
    const auto& read = reach.octave == 0 ? sample : *copies->octaves[(size_t) reach.octave - 1];
    scale = std::ldexp (1.0, -reach.octave);
    length = read.getNumSamples();
    cutoff = reach.cutoff;

    if (cutoff == 1.0)
    {
        rows = table.row (0);
        rowTaps = SincTable::taps;
        rowHalfTaps = SincTable::halfTaps;
        rowPhases = SincTable::phases;
    }
    // Only on a copy: the sample itself is read the same way whenever the copies arrive.
    else if (const auto* kernel = reach.octave > 0 ? OctaveCopies::kernelFor (*copies, cutoff) : nullptr)
    {
        jassert (kernel->taps <= mostTaps);
        rows = kernel->row (0);
        rowTaps = kernel->taps;
        rowHalfTaps = kernel->halfTaps;
        rowPhases = SincTable::widenedPhases;
    }

    const auto channels = read.getNumChannels();
    for (int c = 0; c < numOutputs && channels > 0; ++c)
        sources[(size_t) c] = read.getReadPointer (c % channels);
}

TESSALINE_FOR_EACH_PROCESSOR
int SincReader::add (double& position, float* const* outputs, int count, const Gain& gain) const noexcept
{
    auto n = 0;
    std::array<float, 2> values {};
    for (; n < count && position < (double) ownLength; ++n)
    {
        read (position, values.data());
        const auto g = gain.at (n);
        for (int c = 0; c < numOutputs; ++c)
            outputs[c][n] += g * values[(size_t) c];
        position += step;
    }
    return n;
}

TESSALINE_INLINE void SincReader::read (double position, float* values) const noexcept
{
    constexpr auto halfTaps = SincTable::halfTaps;
    std::array<float, mostTaps> coefficients;
    const auto at = position * scale;
    int first, last; // the copy's frames the kernel covers, [first, last)

    if (rows != nullptr)
    {
        // Two neighbouring rows, blended.
        const auto index = (int) at;
        const auto phase = (at - index) * rowPhases;
        const auto p = (int) phase;
        const auto w = (float) (phase - p);
        const auto* row = rows + (size_t) p * (size_t) rowTaps;
        const auto* next = rows + (size_t) juce::jmin (p + 1, rowPhases) * (size_t) rowTaps;

        first = index - (rowHalfTaps - 1);
        last = first + rowTaps;

        // Away from the copy's ends, the taps are blended and applied in one pass.
        if (first >= 0 && last <= length)
        {
            const auto* left = sources[0] + first;
            const auto* right = numOutputs == 2 ? sources[1] + first : left;
            Lanes l {}, r {};
            for (int j = 0; j < rowTaps; j += 8)
            {
                const auto a = load (row + j);
                const auto c = a + (load (next + j) - a) * w;
                l += c * load (left + j);
                if (numOutputs == 2)
                    r += c * load (right + j);
            }
            values[0] = total (l);
            values[1] = total (r);
            return;
        }

        for (int j = 0; j < rowTaps; ++j)
            coefficients[(size_t) j] = row[j] + w * (next[j] - row[j]);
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
