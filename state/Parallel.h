#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

// Runs work (i) for every i from 0 to count - 1, spread over the calling thread and one helper
// thread per further core, and returns when all are done. For the few large, independent pieces
// of a save or restore: the helpers live only as long as the call, so an idle instance keeps no
// threads in the host. `work` must not throw.
template <typename Work>
void runInParallel (int count, Work&& work)
{
    std::atomic<int> next { 0 };
    const auto drain = [&]
    {
        for (auto i = next++; i < count; i = next++)
            work (i);
    };

    const auto numHelpers = std::min (count, (int) std::thread::hardware_concurrency()) - 1;
    std::vector<std::thread> helpers;

    try
    {
        helpers.reserve ((size_t) std::max (0, numHelpers));
        for (int h = 0; h < numHelpers; ++h)
            helpers.emplace_back (drain);
    }
    catch (const std::exception&)
    {
        // Without more threads the calling thread does the rest.
    }

    drain();

    for (auto& helper : helpers)
        helper.join();
}
