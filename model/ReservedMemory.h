#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#if defined (__linux__)
 #include <sys/mman.h>
#endif

// Zeroed memory of which only the pages that are written count as resident: a buffer sized for
// the most it may ever need costs what it uses. Mapped directly from the system, so that neither
// the C library's recycled heap (already resident) nor transparent huge pages (2 MB resident for
// one written byte) get in the way. Elsewhere it falls back to calloc.
class ReservedMemory
{
public:
    ReservedMemory() = default;

    explicit ReservedMemory (size_t numBytes)
    {
        if (numBytes == 0)
            return;

       #if defined (__linux__)
        auto* mapped = mmap (nullptr, numBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        madvise (mapped, numBytes, MADV_NOHUGEPAGE);
        data = mapped;
       #else
        data = std::calloc (numBytes, 1);
        if (data == nullptr)
            throw std::bad_alloc();
       #endif
        size = numBytes;
    }

    ReservedMemory (ReservedMemory&& other) noexcept
        : data (std::exchange (other.data, nullptr)), size (std::exchange (other.size, 0))
    {
    }

    ReservedMemory& operator= (ReservedMemory&& other) noexcept
    {
        ReservedMemory old (std::move (*this));
        data = std::exchange (other.data, nullptr);
        size = std::exchange (other.size, 0);
        return *this;
    }

    ~ReservedMemory()
    {
        if (data == nullptr)
            return;

       #if defined (__linux__)
        munmap (data, size);
       #else
        std::free (data);
       #endif
    }

    template <typename T>
    T* as() const noexcept { return static_cast<T*> (data); }

    size_t getSize() const noexcept { return size; }

private:
    void* data = nullptr;
    size_t size = 0;
};
