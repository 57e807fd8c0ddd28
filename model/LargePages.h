#pragma once

#include <cstddef>
#include <cstdint>

#if defined (__linux__)
 #include <sys/mman.h>
#endif

// Memory that is about to be written for the first time is faulted in far faster in 2 MB pages
// than in 4 KB ones: large buffers ask for them where the system offers them on request.
namespace LargePages
{
    inline constexpr size_t size = (size_t) 2 << 20;

    // Asks for 2 MB pages for the whole 2 MB pages that lie within the given memory.
    inline void advise (void* data, size_t numBytes) noexcept
    {
       #if defined (__linux__)
        const auto first = ((uintptr_t) data + size - 1) / size * size;
        const auto last = ((uintptr_t) data + numBytes) / size * size;
        if (last > first)
            madvise ((void*) first, last - first, MADV_HUGEPAGE);
       #else
        (void) data;
        (void) numBytes;
       #endif
    }
}
