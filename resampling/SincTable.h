#pragma once

#include <cstddef>
#include <vector>

// A Kaiser-windowed sinc for reading a stored sample at any speed: flat up to nine tenths of the
// Nyquist frequency it is set for and down by 110 dB (by Kaiser's design rule) from 1.1 times it,
// over 72 taps. Built once per process and shared read-only by every
// instance (hold it through juce::SharedResourcePointer), so that no instance builds it on its
// audio thread.
class SincTable
{
public:
    SincTable();

    // Taps either side of the position the kernel reads at.
    static constexpr int halfTaps = 36;
    static constexpr int taps = 2 * halfTaps;
    // Steps of the table between two whole samples.
    static constexpr int phases = 512;

    // The 72 taps for a position `phase / phases` past a whole sample, applied to the samples from
    // halfTaps - 1 before that whole sample on (row `phases` is the next whole sample's row shifted
    // by one). The rows of whole positions are 1 at the sample and exactly 0 elsewhere.
    const float* row (int phase) const noexcept { return rows.data() + (std::size_t) phase * taps; }

    // The kernel stretched by 1 / cutoff (1/2 <= cutoff <= 1), laid out as rows of the table are:
    // the taps for a position `phase / widenedPhases` past a whole sample, applied to the samples
    // from halfTaps - 1 before that whole sample on, padded with zeros to a multiple of eight taps.
    // Stretched by up to 2, it curves at most half as fast between taps, so that blending half as
    // many rows errs no more than blending the table's own.
    static constexpr int widenedPhases = phases / 2;
    struct Shape
    {
        int halfTaps = 0, taps = 0;
    };
    static Shape widenedShape (double cutoff) noexcept;

    struct Widened
    {
        double cutoff = 1.0;
        Shape shape;
        std::vector<float> rows;

        const float* row (int phase) const noexcept { return rows.data() + (std::size_t) phase * (std::size_t) shape.taps; }
    };

    // Builds the stretched kernel, every row as widenRow() gives it.
    Widened widen (double cutoff) const;

    // One row of the stretched kernel (0 <= phase <= widenedPhases), read between the points of
    // the kernel's curve: the same values whether a row is made ahead or when it is needed.
    void widenRow (double cutoff, Shape shape, int phase, float* row) const noexcept;

private:
    // The kernel at |distance| x phases samples from its centre, for the stretched kernels: two
    // extra zeros end it, so that a read between its points may reach one past its last.
    static constexpr int curveLength = halfTaps * phases;
    std::vector<float> rows, points;
};
