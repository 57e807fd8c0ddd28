#include "resampling/SincTable.h"

#include <array>
#include <cmath>

namespace
{
    // The window's shape for 110 dB (Kaiser's rule: 0.1102 x (A - 8.7)).
    constexpr double beta = 0.1102 * (110.0 - 8.7);

    // The modified Bessel function of the first kind, order 0, by its power series.
    double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; term > 1.0e-17 * sum; ++k)
        {
            const auto half = x / (2.0 * k);
            term *= half * half;
            sum += term;
        }
        return sum;
    }

    // The windowed sinc at `t` samples from its centre, cut off at the Nyquist frequency.
    double kernel (double t) noexcept
    {
        const auto x = t / SincTable::halfTaps;
        if (std::abs (x) >= 1.0)
            return 0.0;

        // Whole positions other than the centre are exact zeros, so that reading at a whole
        // position gives back the sample itself.
        if (t == std::round (t))
            return t == 0.0 ? 1.0 : 0.0;

        const auto pi = 3.14159265358979323846;
        return std::sin (pi * t) / (pi * t) * besselI0 (beta * std::sqrt (1.0 - x * x)) / besselI0 (beta);
    }
}

SincTable::SincTable()
    : rows ((size_t) (phases + 1) * taps),
      points ((size_t) curveLength + 2, 0.0f)
{
    // Each row sums to exactly 1, so that a constant comes out as it went in at any position.
    for (int p = 0; p <= phases; ++p)
    {
        std::array<double, taps> row;
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
            sum += row[(size_t) j] = kernel (j - (halfTaps - 1) - (double) p / phases);
        for (int j = 0; j < taps; ++j)
            rows[(size_t) (p * taps + j)] = (float) (row[(size_t) j] / sum);
    }

    for (int i = 0; i < curveLength; ++i)
        points[(size_t) i] = (float) kernel ((double) i / phases);
}

SincTable::Shape SincTable::widenedShape (double cutoff) noexcept
{
    Shape shape;
    shape.halfTaps = (int) std::ceil (halfTaps / cutoff);
    shape.taps = (2 * shape.halfTaps + 7) / 8 * 8;
    return shape;
}

SincTable::Widened SincTable::widen (double cutoff) const
{
    Widened widened;
    widened.cutoff = cutoff;
    widened.shape = widenedShape (cutoff);
    widened.rows.resize ((size_t) (widenedPhases + 1) * (size_t) widened.shape.taps);
    for (int p = 0; p <= widenedPhases; ++p)
        widenRow (cutoff, widened.shape, p, widened.rows.data() + (size_t) p * (size_t) widened.shape.taps);
    return widened;
}

void SincTable::widenRow (double cutoff, Shape shape, int phase, float* row) const noexcept
{
    const auto toCurve = cutoff * phases;
    for (int j = 0; j < shape.taps; ++j)
    {
        const auto u = std::abs ((double) (shape.halfTaps - 1 - j) + (double) phase / widenedPhases) * toCurve;
        const auto i = (int) u;
        if (i >= curveLength)
        {
            row[j] = 0.0f;
            continue;
        }
        const auto w = (float) (u - i);
        row[j] = (float) cutoff * (points[(size_t) i] + w * (points[(size_t) i + 1] - points[(size_t) i]));
    }
}
