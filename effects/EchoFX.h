#pragma once

#include "model/ReservedMemory.h"

#include <juce_dsp/juce_dsp.h>

// The second stage of a rack: a feedback echo with a fixed feedback of -6 dB. Left and right have a
// delay line each, so their echoes stay apart; a mono block uses the left one.
//
// Its time is either fixed in milliseconds, taken as it is at each block, or follows the song's
// tempo: then each new time fades in over the old one, so that a change of tempo neither breaks
// the repeats nor bends their pitch.
class EchoFX
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Sets the echo time (milliseconds) and the mix (percent) for the next block.
    void update (float timeMs, float mixPercent) noexcept;

    // Sets a time that follows the song (seconds) and the mix (percent) for the next block. The
    // first such time after a fixed one is taken at once; a later one fades in once the fade
    // before it has ended.
    void updateFollowing (double seconds, float mixPercent) noexcept;

    // Empties both delay lines, at once: what was written before reads as silence.
    void clear() noexcept;

    void process (juce::AudioBuffer<float>& block) noexcept;

    // The longest delay the next block can have, in whole samples.
    int getDelaySamples() const noexcept;
    int getMaxDelaySamples() const noexcept { return maxDelaySamples; }

    // How many samples each line holds now: enough for the longest delay used since the echo was
    // prepared, with room to spare, and no more.
    int getLineSamples() const noexcept { return capacity; }
    float getMix() const noexcept { return mix; }
    bool isFollowing() const noexcept { return following; }

    static constexpr float feedback = 0.50118723f; // -6 dB: 10^(-0.3)

    // How long a new time takes to fade in.
    static constexpr double fadeSeconds = 0.05;

private:
    void reach (int delay) noexcept;
    void processFixed (juce::AudioBuffer<float>& block) noexcept;
    void processFollowing (juce::AudioBuffer<float>& block) noexcept;

    static constexpr double maxDelaySeconds = 4.0;

    double sampleRate = 44100.0;
    int maxDelaySamples = 0;
    int delaySamples = 2200;
    float mix = 0.0f;

    // A time that follows the song, in samples: the one fading out, the one fading in and the one
    // to fade in next.
    bool following = false;
    int previousDelay = 1, currentDelay = 1, nextDelay = 1;
    int fadeLength = 1, fadeLeft = 0;

    // One ring per line, each in its own part of a reservation as long as the longest delay. A ring
    // cycles over no more than the delays in use need (a 200 ms echo writes 200 ms, not the four
    // seconds it could need), so only that much becomes resident; it grows, keeping what it holds,
    // when a longer delay comes. Only the samples written since the last clear, and since before
    // the ring last grew no more than its length then, are read; older ones count as silence, so
    // clearing costs nothing however long the lines are.
    ReservedMemory lines;
    int capacity = 0;
    int writeIndex = 0;
    int written = 0;
};
