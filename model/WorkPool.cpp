/*
 * Runs shared background threads that each sleep on one semaphore, and every post wakes a single
 * thread. A woken thread first checks for shutdown. It then takes an asked Wake before any queued
 * job, runs it, and in finish lowers its owner's unfinished count and signals the condition
 * variable that cancel and removeWake wait on. A post that finds nothing to take ends in the idle
 * trim. Queue, wakes, counts and running flags are all guarded by one mutex.
 */
#include "model/WorkPool.h"

#include <algorithm>
#include <cerrno>

#if JUCE_LINUX
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
    // Background work: the host's threads, and the plug-in's own message and audio threads, come
    // first. (The framework's thread priorities do nothing on Linux; a thread's niceness does.)
    void yieldToTheHost()
    {
       #if JUCE_LINUX
        constexpr int backgroundNiceness = 10;
        // Lowers only the calling thread: on Linux, PRIO_PROCESS with a thread id sets that
        // thread's niceness.
        setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), backgroundNiceness);
       #endif
    }
}

void WorkPool::giveFreeMemoryBack() noexcept
{
   #if defined (__GLIBC__)
    // With a padding of 0, glibc releases as much free heap as it can.
    malloc_trim (0);
   #endif
}

WorkPool::WorkPool()
{
    sem_init (&posted, 0, 0);

    // hardware_concurrency may report 0; there is at least one thread.
    const auto numThreads = (int) std::max (1u, std::thread::hardware_concurrency());
    threads.reserve ((size_t) numThreads);
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([this] { work(); });
}

WorkPool::~WorkPool()
{
    // Set before the posts, so that each thread woken below sees it and returns instead of taking
    // work.
    quitting = true;
    for (size_t t = 0; t < threads.size(); ++t)
        post();

    for (auto& thread : threads)
        thread.join();

    sem_destroy (&posted);
}

void WorkPool::post() noexcept
{
    sem_post (&posted);
}

void WorkPool::work()
{
    juce::Thread::setCurrentThreadName ("Tessaline work");
    yieldToTheHost();

    for (;;)
    {
        // A signal can interrupt sem_wait; only a real post continues.
        while (sem_wait (&posted) != 0 && errno == EINTR)
        {
        }

        if (quitting)
            return;

        Job job;
        Wake* wake = nullptr;
        // Posts for trims, or for a Wake another thread already took, arrive with nothing to take.
        if (! takeNext (job, wake))
        {
            trimIfIdle();
            continue;
        }

        if (wake != nullptr)
            wake->job();
        else
            job.run();

        // What the job holds goes before its owner may learn that it finished.
        job.run = nullptr;
        // A Wake's run counts against the id of the Owner it was made with.
        finish (wake != nullptr ? wake->owner.id : job.owner, wake);
    }
}

bool WorkPool::takeNext (Job& job, Wake*& wake)
{
    const std::scoped_lock guard (lock);

    for (auto* candidate : wakes)
        if (! candidate->running && candidate->asked.exchange (false))
        {
            candidate->running = true;
            // A Wake is counted only while it runs, so cancelling its owner waits for that run.
            ++unfinished[candidate->owner.id];
            ++busyThreads;
            wake = candidate;
            return true;
        }

    if (queue.empty())
        return false;

    job = std::move (queue.front());
    queue.pop_front();
    ++busyThreads;
    return true;
}

void WorkPool::trimWhenIdle() noexcept
{
    trimOwed = true;
    post();
}

void WorkPool::trimIfIdle()
{
    {
        const std::scoped_lock guard (lock);
        // The request stays owed while anything runs or waits; the last finish retries it.
        if (busyThreads != 0 || ! queue.empty())
            return;
    }

    // The exchange lets only one thread trim per request.
    if (trimOwed.exchange (false))
        giveFreeMemoryBack();
}

void WorkPool::finish (int owner, Wake* wake)
{
    {
        const std::scoped_lock guard (lock);
        if (wake != nullptr)
        {
            wake->running = false;
            // Asked again while it ran: the post that asked found it busy.
            if (wake->asked.load())
                post();
        }

        // Erased at zero, so cancel's wait and getNumJobs see a missing entry as none left.
        if (auto left = unfinished.find (owner); left != unfinished.end() && --left->second == 0)
            unfinished.erase (left);

        --busyThreads;
    }
    // Wakes cancel and removeWake, which wait for counts or running flags to drop.
    finished.notify_all();
    trimIfIdle();
}

int WorkPool::addOwner()
{
    const std::scoped_lock guard (lock);
    // Ids start at 1 and are never reused.
    return ++nextOwner;
}

void WorkPool::add (int owner, std::function<void()> job, bool first)
{
    {
        const std::scoped_lock guard (lock);
        if (first)
            queue.push_front ({ owner, std::move (job) });
        else
            queue.push_back ({ owner, std::move (job) });
        // Counted when queued, so getNumJobs includes jobs not yet started.
        ++unfinished[owner];
    }
    post();
}

void WorkPool::cancel (int owner)
{
    std::vector<Job> dropped;
    std::unique_lock guard (lock);

    for (auto job = queue.begin(); job != queue.end();)
    {
        if (job->owner == owner)
        {
            dropped.push_back (std::move (*job));
            job = queue.erase (job);
        }
        else
        {
            ++job;
        }
    }

    if (auto left = unfinished.find (owner); left != unfinished.end())
        if ((left->second -= (int) dropped.size()) <= 0)
            unfinished.erase (left);

    finished.wait (guard, [this, owner] { return unfinished.count (owner) == 0; });
}

int WorkPool::getNumJobs (int owner) const
{
    const std::scoped_lock guard (lock);
    const auto left = unfinished.find (owner);
    return left != unfinished.end() ? left->second : 0;
}

void WorkPool::addWake (Wake& wake)
{
    const std::scoped_lock guard (lock);
    wakes.push_back (&wake);
}

void WorkPool::removeWake (Wake& wake)
{
    std::unique_lock guard (lock);
    wakes.erase (std::remove (wakes.begin(), wakes.end(), &wake), wakes.end());
    // Once erased it can no longer be taken; this waits only for a run already under way.
    finished.wait (guard, [&wake] { return ! wake.running; });
}

void WorkPool::runTogether (int count, std::function<void (int)> work)
{
    std::atomic<int> next { 0 };
    const auto drain = [&]
    {
        // The atomic increment hands each index to one thread only; with count 3, indices 0 to 2
        // run once and every drain stops at 3 or more.
        for (auto i = next++; i < count; i = next++)
            work (i);
    };

    // The helpers have an owner of their own, so that those that have not started can be dropped.
    // They go first: they speed up work already under way, so that no thread is left idle while
    // another finishes a large job alone.
    const auto helpers = addOwner();
    // The caller takes a share itself: count 1 adds no helper, and count 5 on 8 threads adds 4.
    const auto numHelpers = std::min (count - 1, (int) threads.size());
    for (int h = 0; h < numHelpers; ++h)
        add (helpers, drain, true);

    drain();
    // Running helpers still use next and work on this stack, so this must return before they go.
    cancel (helpers);
}

//==============================================================================
WorkPool::Owner::Owner()
    : id (pool->addOwner())
{
}

WorkPool::Owner::~Owner()
{
    cancel();
}

void WorkPool::Owner::submit (std::function<void()> job)
{
    pool->add (id, std::move (job));
}

void WorkPool::Owner::cancel()
{
    pool->cancel (id);
}

int WorkPool::Owner::getNumJobs() const
{
    return pool->getNumJobs (id);
}

//==============================================================================
WorkPool::Wake::Wake (Owner& jobOwner, std::function<void()> jobToRun)
    : owner (jobOwner), job (std::move (jobToRun))
{
    // Registered at once, so an ask before the first run is not lost.
    owner.pool->addWake (*this);
}

WorkPool::Wake::~Wake()
{
    stop();
}

void WorkPool::Wake::stop()
{
    owner.pool->removeWake (*this);

    // Asked already, it posts no more.
    asked = true;
}

void WorkPool::Wake::ask() noexcept
{
    // Only the first ask since the last take posts; further asks fold into it.
    if (! asked.exchange (true))
        owner.pool->post();
}
