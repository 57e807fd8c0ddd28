#include "effects/ShifterBuilder.h"

namespace
{
    constexpr int pollIntervalMs = 5;
    constexpr int stopTimeoutMs = 5000;
}

ShifterBuilder::ShifterBuilder (std::vector<PitchFX*> stagesToServe)
    : juce::Thread ("Tessaline pitch shifters"), stages (std::move (stagesToServe))
{
    startThread();
}

ShifterBuilder::~ShifterBuilder()
{
    stopThread (stopTimeoutMs);
}

void ShifterBuilder::pause()
{
    stopThread (stopTimeoutMs);
}

void ShifterBuilder::resume()
{
    startThread();
}

void ShifterBuilder::run()
{
    while (! threadShouldExit())
    {
        for (auto* stage : stages)
        {
            stage->buildIfWanted();
            stage->freeRetired();
        }

        wait (pollIntervalMs);
    }
}
