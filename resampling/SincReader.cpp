#include "resampling/SincReader.h"

#include <cmath>
#include <cstring>

// The reading loop is compiled twice on x86-64 Linux, for processors with eight-float vector
// instructions and fused multiply-adds (x86-64-v3) and for any other; the loader picks one when
// the plug-in is opened. Not under the sanitizers: the loader's pick runs before they are set up.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TESSALINE_SANITIZED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TESSALINE_SANITIZED 1
#endif

#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__) && ! defined(TESSALINE_SANITIZED)
 #define TESSALINE_FOR_EACH_PROCESSOR __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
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

    // The sums of two sets of lanes side by side, each in a fixed order.
    TESSALINE_INLINE void totals (const Lanes& a, const Lanes& b, float* sums) noexcept
    {
#if defined(__GNUC__)
        const auto halves = __builtin_shufflevector (a, b, 0, 1, 2, 3, 8, 9, 10, 11)
                          + __builtin_shufflevector (a, b, 4, 5, 6, 7, 12, 13, 14, 15);
        const auto pairs = __builtin_shufflevector (halves, halves, 0, 1, 4, 5, 0, 1, 4, 5)
                         + __builtin_shufflevector (halves, halves, 2, 3, 6, 7, 2, 3, 6, 7);
        sums[0] = pairs[0] + pairs[1];
        sums[1] = pairs[2] + pairs[3];
#else
        sums[0] = total (a);
        sums[1] = total (b);
#endif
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
        shape = { SincTable::halfTaps, SincTable::taps };
        rowPhases = SincTable::phases;
    }
    else
    {
        // A narrowed kernel's rows come with the copies; until they arrive, the two a position
        // needs are made as it is read, the same values.
        const auto* kernel = copies != nullptr ? OctaveCopies::kernelFor (*copies, cutoff) : nullptr;
        rows = kernel != nullptr ? kernel->row (0) : nullptr;
        shape = kernel != nullptr ? kernel->shape : SincTable::widenedShape (cutoff);
        rowPhases = SincTable::widenedPhases;
    }
    jassert (shape.taps <= mostTaps);

    const auto channels = read.getNumChannels();
    for (int c = 0; c < numOutputs && channels > 0; ++c)
        sources[(size_t) c] = read.getReadPointer (c % channels);
}

TESSALINE_FOR_EACH_PROCESSOR
int SincReader::add (double& position, float* const* outputs, int count, const Gain& gain) const noexcept
{
    auto n = 0;
    std::array<float, 2> values {};
    while (n < count && position < (double) ownLength)
    {
        // Where the kernel lies inside the copy, a loop of its own; near the ends, one sample at
        // a time.
        if (numOutputs == 2)
            n = rows == table.row (0) ? addInside<2, SincTable::taps> (position, outputs, n, count, gain)
                                      : addInside<2, 0> (position, outputs, n, count, gain);
        else if (numOutputs == 1)
            n = rows == table.row (0) ? addInside<1, SincTable::taps> (position, outputs, n, count, gain)
                                      : addInside<1, 0> (position, outputs, n, count, gain);

        if (n == count || position >= (double) ownLength)
            break;

        read (position, values.data());
        const auto g = gain.at (n);
        for (int c = 0; c < numOutputs; ++c)
            outputs[c][n] += g * values[(size_t) c];
        position += step;
        ++n;
    }
    return n;
}

TESSALINE_INLINE SincReader::Rows SincReader::rowsAt (int phase, float* made) const noexcept
{
    if (rows != nullptr)
    {
        const auto* row = rows + (size_t) phase * (size_t) shape.taps;
        return { row, row + shape.taps };
    }

    table.widenRow (cutoff, shape, phase, made);
    table.widenRow (cutoff, shape, phase + 1, made + shape.taps);
    return { made, made + shape.taps };
}

template <int channels, int fixedTaps>
TESSALINE_INLINE int SincReader::addInside (double& position, float* const* outputs, int n, int count, const Gain& gain) const noexcept
{
    const auto taps = fixedTaps > 0 ? fixedTaps : shape.taps;
    const auto* left = sources[0];
    const auto* right = sources[channels - 1];
    std::array<float, 2 * mostTaps> made;
    auto p = position;

    for (; n < count && p < (double) ownLength; ++n, p += step)
    {
        const auto at = p * scale;
        const auto index = (int) at;
        const auto first = index - (shape.halfTaps - 1);
        if (first < 0 || first + taps > length)
            break;

        // Two neighbouring rows, blended and applied in one pass, sixteen taps at a time into
        // two sums a channel, so that the additions of one do not wait for the other's.
        const auto phase = (at - index) * rowPhases;
        const auto row = (int) phase;
        const auto w = (float) (phase - row);
        const auto around = rowsAt (row, made.data());
        const auto* a = around.lower;
        const auto* b = around.upper;
        const auto blend = [&] (int j)
        {
            const auto lower = load (a + j);
            return lower + (load (b + j) - lower) * w;
        };
        const auto* l = left + first;
        const auto* r = right + first;
        Lanes l0 {}, l1 {}, r0 {}, r1 {};
        int j = 0;
        for (; j + 16 <= taps; j += 16)
        {
            const auto c = blend (j), d = blend (j + 8);
            l0 += c * load (l + j);
            l1 += d * load (l + j + 8);
            if (channels == 2)
            {
                r0 += c * load (r + j);
                r1 += d * load (r + j + 8);
            }
        }
        if (j < taps)
        {
            const auto c = blend (j);
            l0 += c * load (l + j);
            if (channels == 2)
                r0 += c * load (r + j);
        }

        std::array<float, 2> sums;
        totals (l0 + l1, r0 + r1, sums.data());
        const auto g = gain.at (n);
        for (int c = 0; c < channels; ++c)
            outputs[c][n] += g * sums[(size_t) c];
    }

    position = p;
    return n;
}

TESSALINE_INLINE void SincReader::read (double position, float* values) const noexcept
{
    // Two neighbouring rows, blended, over the frames the kernel covers, [first, last).
    const auto at = position * scale;
    const auto index = (int) at;
    const auto phase = (at - index) * rowPhases;
    const auto row = (int) phase;
    const auto w = (float) (phase - row);
    std::array<float, 2 * mostTaps> made;
    const auto around = rowsAt (row, made.data());
    const auto* a = around.lower;
    const auto* b = around.upper;
    std::array<float, mostTaps> coefficients;
    for (int j = 0; j < shape.taps; ++j)
        coefficients[(size_t) j] = a[j] + (b[j] - a[j]) * w;

    // Frames outside the copy are silence.
    const auto first = index - (shape.halfTaps - 1), last = first + shape.taps;
    const auto from = juce::jmax (first, 0), to = juce::jmin (last, length);
    for (int c = 0; c < numOutputs; ++c)
        values[c] = to > from ? dot (coefficients.data() + (from - first), sources[(size_t) c] + from, to - from) : 0.0f;
}
