#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Measures of rendered audio shared by the unit and bundle tests.
namespace AudioMeasures
{
    // Where the energy of channel 0 lies, on average, in samples; -1 for silence.
    inline double energyCentre (const juce::AudioBuffer<float>& audio)
    {
        double weighted = 0.0, total = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto e = (double) audio.getSample (0, i) * audio.getSample (0, i);
            weighted += e * i;
            total += e;
        }
        return total > 0.0 ? weighted / total : -1.0;
    }
}
