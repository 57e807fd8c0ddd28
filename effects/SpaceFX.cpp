/*
 * Runs the reverb fully wet in place, then mixes the saved input back in. Each sample becomes wet
 * times mix plus dry times one minus mix, so a mix of 0.25 gives a quarter reverb and three
 * quarters input.
 */
#include "effects/SpaceFX.h"

#include "model/Parameters.h"

void SpaceFX::prepare (const juce::dsp::ProcessSpec& spec)
{
    reverb.reset();
    reverb.setSampleRate (spec.sampleRate);
    dryBuffer.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
}

void SpaceFX::update (float sizePercent, float mixPercent) noexcept
{
    mix = Parameters::mixFactor (mixPercent);

    juce::Reverb::Parameters parameters;
    parameters.roomSize = Parameters::mixFactor (sizePercent);
    parameters.damping = 0.5f;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);
}

void SpaceFX::process (juce::AudioBuffer<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    // Copying without reallocating keeps the audio thread from allocating while blocks fit the
    // prepared size.
    dryBuffer.makeCopyOf (block, true);

    if (numChannels == 2)
        reverb.processStereo (block.getWritePointer (0), block.getWritePointer (1), numSamples);
    else if (numChannels == 1)
        reverb.processMono (block.getWritePointer (0), numSamples);

    block.applyGain (mix);
    for (int c = 0; c < numChannels; ++c)
        block.addFrom (c, 0, dryBuffer, c, 0, numSamples, 1.0f - mix);
}
