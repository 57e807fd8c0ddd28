#pragma once

#include "effects/PitchFX.h"

#include <juce_core/juce_core.h>

#include <vector>

// Builds the pitch stages' shifters on a thread of its own and frees the ones they gave up, so
// that the audio thread never constructs or frees one. The audio thread never signals or waits
// for it: it looks for work every few milliseconds while pitches are moving, and less often once
// they have been still for a while.
class ShifterBuilder : private juce::Thread
{
public:
    explicit ShifterBuilder (std::vector<PitchFX*> stagesToServe);
    ~ShifterBuilder() override;

    // While paused, nothing is built or freed (the owner re-prepares the stages).
    void pause();
    void resume();

private:
    void run() override;

    std::vector<PitchFX*> stages;
};
