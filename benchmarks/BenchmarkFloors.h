#pragma once

#include <benchmark/benchmark.h>

#include <string>

// The floors that playback is measured against, run in the same program and the same run as the
// benchmarks compared with them.
namespace BenchmarkFloors
{
    // Adding 24 stereo blocks into one buffer at a gain, as a plain loop would: the floor of
    // playing samples.
    void bufferSumming (benchmark::State& state, double sampleRate, int blockSize);

    // The DSP of eight effect racks from the libraries directly, on stereo blocks: a blend with a
    // copy made ahead, a reverb, a chorus, two echo lines and a tanh saturator per sound. The floor
    // of the effects at full load.
    void effectsLibrary (benchmark::State& state, double sampleRate, int blockSize);

    // A name for a benchmark at a rate and block size: "kind/48000/512".
    std::string nameAt (const char* kind, double sampleRate, int blockSize);
}
