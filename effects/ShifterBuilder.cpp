/*
 * Loops on its own thread, asking each stage to build if wanted and freeing what it retired. It
 * then waits 5 ms while a build happened within the last 200 polls, about a second, and 25 ms
 * otherwise.
 */
#include "effects/ShifterBuilder.h"

namespace
{
    constexpr int busyIntervalMs = 5;
    constexpr int idleIntervalMs = 25;
    constexpr int busyPolls = 200; // a second of looking often after the last build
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
    for (int sinceBuilt = busyPolls; ! threadShouldExit();)
    {
        auto built = false;
        for (auto* stage : stages)
        {
            built = stage->buildIfWanted() || built;
            stage->freeRetired();
        }

        // sinceBuilt starts at busyPolls, so the loop waits the idle interval until something is
        // built.
        sinceBuilt = built ? 0 : juce::jmin (sinceBuilt + 1, busyPolls);
        wait (sinceBuilt < busyPolls ? busyIntervalMs : idleIntervalMs);
    }
}
