#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Audio of a loaded sample. Large buffers live in memory mapped for this buffer alone and marked
// for 2 MB pages: decoding a project's samples writes every byte of that memory for the first
// time, and faulting it in 4 KB pages costs more than the decoding itself. The memory goes back to
// the system as soon as the buffer is destroyed.
class SampleAudio : public juce::AudioBuffer<float>
{
public:
    SampleAudio() = default;

    // numChannels x numSamples, contents uninitialised. Throws std::bad_alloc when the memory
    // cannot be had.
    SampleAudio (int numChannels, int numSamples);
    ~SampleAudio();

private:
    void* mapping = nullptr;
    size_t mappingSize = 0;

    JUCE_DECLARE_NON_COPYABLE (SampleAudio)
};
