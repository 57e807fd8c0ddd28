#pragma once

#include "resampling/OctaveCopies.h"
#include "resampling/SincTable.h"

#include <array>

// Reads the main sample at a fixed speed with the windowed sinc of SincTable, band-limited to the
// lower of the sample's Nyquist frequency and the output's: at its own speed or slower the kernel
// keeps the sample's whole band and removes the images above it; faster, it narrows its cutoff to
// the output's Nyquist frequency, so that nothing folds back, on the sample itself up to twice its
// speed and beyond that on the octave copy within an octave of the speed. The sample is stored, so
// the kernel reads ahead of the position: no delay, and nothing is played before the sample's
// first frame. Reading at a whole position at the
// sample's own speed gives back its samples exactly.
class SincReader
{
public:
    using Sample = SampleSlots::Sample;

    // `step`: the sample's own frames per output sample. Without `copies` (not made yet) a speed
    // above 2 narrows the cutoff to half the sample's Nyquist frequency only, and what lies above
    // the output's folds back. A narrowed kernel takes the rows made with the copies where they
    // hold its cutoff, and otherwise makes the ones it needs as it reads, the same values. A mono
    // sample feeds both outputs; a stereo sample on one output feeds it its left channel.
    SincReader (const SincTable& table, const Sample& sample, const OctaveCopies::Copies* copies, double step,
                int numOutputs) noexcept;

    // The gain of the nth output sample: `level`, and while ramping `level` x (floor + (origin +
    // direction x n) x slope), a straight line through an envelope's stage.
    struct Gain
    {
        float level = 1.0f;
        bool ramping = false;
        float floor = 0.0f, slope = 0.0f;
        int origin = 0, direction = -1;

        float at (int n) const noexcept { return level * (ramping ? floor + (float) (origin + direction * n) * slope : 1.0f); }
    };

    // Adds output samples 0 .. count - 1 to `outputs`, each times its `gain`, reading from
    // `position` (in the sample's own frames) on; stops early at the sample's end. Returns how many
    // it added and moves `position` on by that many steps.
    int add (double& position, float* const* outputs, int count, const Gain& gain) const noexcept;

private:
    // Adds output samples n .. count - 1 as add() does, for as long as the kernel lies inside the
    // read copy; returns where it stopped.
    template <int channels, int fixedTaps>
    int addInside (double& position, float* const* outputs, int n, int count, const Gain& gain) const noexcept;

    // The output sample at `position`, for each output.
    void read (double position, float* values) const noexcept;

    // The kernel's rows `phase` and `phase + 1`: its own, or made into `made` (room for two).
    struct Rows
    {
        const float* lower;
        const float* upper;
    };
    Rows rowsAt (int phase, float* made) const noexcept;

    const SincTable& table;
    std::array<const float*, 2> sources {};
    int numOutputs = 0;
    int length = 0;        // of the read copy
    double scale = 1.0;    // the read copy's frames per frame of the sample
    double step = 1.0;     // the sample's frames per output sample
    double cutoff = 1.0;   // of the kernel, as a share of the read copy's Nyquist frequency
    const float* rows = nullptr; // the kernel's rows where they are made (the table's own at the full cutoff)
    SincTable::Shape shape;
    int rowPhases = 0;
    int ownLength = 0;     // of the sample
};
