#pragma once

#include "model/WorkPool.h"

// Runs work (i) for every i from 0 to count - 1, spread over the calling thread and the threads
// of the process's work pool that are free, and returns when all are done. For the few large,
// independent pieces of a save or restore. `work` must not throw.
template <typename Work>
void runInParallel (int count, Work&& work)
{
    const juce::SharedResourcePointer<WorkPool> pool;
    pool->runInParallel (count, std::forward<Work> (work));
}
