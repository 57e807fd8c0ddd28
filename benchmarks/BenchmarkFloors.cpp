/*
 * Builds the floors in plain library code that other benchmarks are compared with. bufferSumming
 * adds the 48 channels of one noise buffer into a stereo sum. effectsLibrary runs eight BareSound
 * racks in turn, each on a fresh copy of the same stereo noise. Both report no baseline of their
 * own and one block of audio per iteration. nameAt gives the name each floor is registered under,
 * so a benchmark's label can name it.
 */
#include "BenchmarkFloors.h"

#include "BenchmarkCommon.h"

#include <juce_dsp/juce_dsp.h>

namespace BenchmarkFloors
{
namespace
{
    struct BareSound
    {
        BareSound (double rate, int block) : length (block)
        {
            const juce::dsp::ProcessSpec stereo { rate, (juce::uint32) length, 2 };
            reverb.prepare (stereo);
            chorus.prepare (stereo);
            chorus.setMix (0.4f);
            for (auto* line : { &left, &right })
            {
                line->prepare ({ rate, (juce::uint32) length, 1 });
                // This leaves room for four seconds of delay. The fixed 9600-sample delay is 0.2 s
                // at 48 kHz and 0.05 s at 192 kHz.
                line->setMaximumDelayInSamples ((int) rate * 4);
                line->setDelay (9600.0f);
            }
            shifted.makeCopyOf (BenchmarkSupport::noise (2, length));
        }

        int length;

        void process (juce::AudioBuffer<float>& block)
        {
            // For each sample, a channel's line is read before it is written, which gives
            // feedback: half of the input plus the echo goes back in, and the output is the input
            // plus 0.4 of the echo.
            for (int i = 0; i < length; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    auto& line = c == 0 ? left : right;
                    const auto x = block.getSample (c, i) + 0.4f * shifted.getSample (c, i);
                    const auto d = line.popSample (0);
                    line.pushSample (0, (x + d) * 0.5f);
                    block.setSample (c, i, x + 0.4f * d);
                }

            juce::dsp::AudioBlock<float> audio (block);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
            chorus.process (juce::dsp::ProcessContextReplacing<float> (audio));

            for (int c = 0; c < 2; ++c)
            {
                auto* samples = block.getWritePointer (c);
                for (int i = 0; i < length; ++i)
                    samples[i] = 0.6f * samples[i] + 0.4f * std::tanh (3.0f * samples[i]);
            }
        }

        juce::AudioBuffer<float> shifted;
        juce::dsp::Reverb reverb;
        juce::dsp::Chorus<float> chorus;
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> left { 0 }, right { 0 };
    };
}

void bufferSumming (benchmark::State& state, double sampleRate, int blockSize)
{
    const auto sources = BenchmarkSupport::noise (48, blockSize);
    juce::AudioBuffer<float> sum (2, blockSize);

    for (auto _ : state)
    {
        sum.clear();
        // Source s feeds channels 2s and 2s+1 into the left and right of the sum, so 24 sources
        // use all 48 channels.
        for (int s = 0; s < 24; ++s)
            for (int c = 0; c < 2; ++c)
                sum.addFrom (c, 0, sources, s * 2 + c, 0, blockSize, 0.9f);
        benchmark::DoNotOptimize (sum.getReadPointer (0));
    }

    BenchmarkSupport::describe (state, nullptr, blockSize / sampleRate);
}

void effectsLibrary (benchmark::State& state, double sampleRate, int blockSize)
{
    std::vector<std::unique_ptr<BareSound>> sounds;
    for (int n = 0; n < 8; ++n)
        sounds.push_back (std::make_unique<BareSound> (sampleRate, blockSize));

    const auto source = BenchmarkSupport::noise (2, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);

    for (auto _ : state)
        for (auto& sound : sounds)
        {
            // The block is restored before each sound, so every sound processes the same noise
            // rather than the previous sound's output.
            block.makeCopyOf (source, true);
            sound->process (block);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

    BenchmarkSupport::describe (state, nullptr, blockSize / sampleRate);
}

std::string nameAt (const char* kind, double sampleRate, int blockSize)
{
    return std::string (kind) + "/" + std::to_string ((int) sampleRate) + "/" + std::to_string (blockSize);
}
}
