#include "effects/PitchFX.h"

namespace
{
    constexpr double lowestSampleRate = 8000.0;
    constexpr double highestSampleRate = 192000.0;
}

std::unique_ptr<PitchFX::Build> PitchFX::build (float semitones, juce::uint32 generation, double sampleRate, int latency)
{
    auto made = std::make_unique<Build>();
    made->semitones = semitones;
    made->generation = generation;

    const auto ratio = std::pow (2.0f, semitones / 12.0f);
    const auto pitchScale = ! std::isfinite (ratio) || ratio <= 0.1f || ratio >= 4.0f ? 1.0f : ratio;

    try
    {
        made->shifter = std::make_unique<FastRubberBandPitchShifter> ((juce::uint32) sampleRate, pitchScale, latency);
    }
    catch (const std::exception&)
    {
        made->shifter.reset();
    }

    return made;
}

void PitchFX::prepare (const juce::dsp::ProcessSpec& spec, int latencySamples)
{
    sampleRate = spec.sampleRate;
    latency = latencySamples;
    supportedRate = sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate;
    wetBuffer.setSize (2, (int) spec.maximumBlockSize);

    ++generation;
    wantedSemitones = semitones;
    wantedGeneration = generation;

    // Nothing else runs now: the new shifter is taken up at once and the old one freed.
    if (supportedRate)
    {
        shifters.publish (build (semitones, generation, sampleRate, latency));
        shifters.acquire();
        shifters.freeRetired();
    }
}

void PitchFX::restart() noexcept
{
    wantedGeneration = ++generation;
}

bool PitchFX::isCurrent (const Build* candidate) const noexcept
{
    return candidate != nullptr && candidate->generation == generation && candidate->semitones == semitones;
}

const FastRubberBandPitchShifter* PitchFX::getShifter() const noexcept
{
    const auto* current = shifters.current();
    return isCurrent (current) ? current->shifter.get() : nullptr;
}

bool PitchFX::buildIfWanted()
{
    if (! supportedRate)
        return false;

    const auto wanted = wantedSemitones.load();
    const auto wantedRun = wantedGeneration.load();
    const auto* latest = shifters.latest();

    if (latest != nullptr && latest->generation == wantedRun && latest->semitones == wanted)
        return false;

    shifters.publish (build (wanted, wantedRun, sampleRate, latency));
    return true;
}

void PitchFX::process (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& source) noexcept
{
    if (! supportedRate)
        return;

    wantedSemitones = semitones;
    shifters.acquire();

    const auto* current = shifters.current();
    const auto numChannels = block.getNumChannels();
    const auto numSamples = juce::jmin (block.getNumSamples(), wetBuffer.getNumSamples());

    // A shifter that could not be built leaves the sound as it is.
    if (numChannels == 0 || (isCurrent (current) && current->shifter == nullptr))
        return;

    block.applyGain (1.0f - mix);

    // Until the shifter for this pitch arrives, the shifted part is silent.
    if (! isCurrent (current))
        return;

    // A mono block feeds its one channel to both inputs and takes the result from channel 0.
    const auto second = numChannels > 1 ? 1 : 0;
    const std::array<const float*, 2> inputs { source.getReadPointer (0), source.getReadPointer (second) };
    const std::array<float*, 2> outputs { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
    current->shifter->process (inputs.data(), outputs.data(), numSamples);

    for (int c = 0; c < numChannels; ++c)
        block.addFrom (c, 0, wetBuffer, c, 0, numSamples, mix);
}
