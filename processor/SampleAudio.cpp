#include "processor/SampleAudio.h"

#include "processor/LargePages.h"

namespace
{
    constexpr size_t hugePageSize = LargePages::size;
    constexpr size_t pageSize = 4096;

    constexpr size_t roundUp (size_t size, size_t multiple) { return (size + multiple - 1) / multiple * multiple; }
}

SampleAudio::SampleAudio (int numChannels, int numSamples)
{
    jassert (numChannels >= 0 && numSamples >= 0);
    const auto numBytes = (size_t) numChannels * (size_t) numSamples * sizeof (float);

   #if JUCE_LINUX
    if (numBytes >= hugePageSize)
    {
        // Mapped with room to move the start onto a 2 MB boundary; the rest is given back. A tail
        // of at least half a 2 MB page gets a whole one (at most a third of the buffer more than
        // it needs); a shorter tail stays in small pages.
        std::vector<float*> channels ((size_t) numChannels);
        const auto size = numBytes % hugePageSize >= hugePageSize / 2 ? roundUp (numBytes, hugePageSize)
                                                                       : roundUp (numBytes, pageSize);
        auto* reserved = static_cast<char*> (mmap (nullptr, size + hugePageSize, PROT_READ | PROT_WRITE,
                                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (reserved == MAP_FAILED)
            throw std::bad_alloc();

        auto* start = reinterpret_cast<char*> (roundUp ((size_t) reserved, hugePageSize));
        if (start > reserved)
            munmap (reserved, (size_t) (start - reserved));
        if (const auto tail = (size_t) (reserved + hugePageSize - start); tail > 0)
            munmap (start + size, tail);
        LargePages::advise (start, size);

        mapping = start;
        mappingSize = size;

        for (size_t c = 0; c < channels.size(); ++c)
            channels[c] = reinterpret_cast<float*> (start) + c * (size_t) numSamples;
        setDataToReferTo (channels.data(), numChannels, numSamples);
        return;
    }
   #endif

    setSize (numChannels, numSamples);
}

SampleAudio::~SampleAudio()
{
   #if JUCE_LINUX
    if (mapping != nullptr)
        munmap (mapping, mappingSize);
   #endif
}
