#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>

// The background threads of every instance in the process: one thread per core, shared through
// juce::SharedResourcePointer<WorkPool>, made with the first instance and gone with the last.
//
// Each user (an instance's loader, its pitch copies, ...) holds an Owner: a ticket for the jobs it
// submits, which it can cancel, and which cancels them when it goes. Cancelling drops the owner's
// jobs that have not started and waits for those that are running, never for other owners' jobs.
//
// An idle thread sleeps on a semaphore. A Wake is a job kept ready to run that any thread, the
// audio thread too, can ask for without locks or allocation: it only sets a flag and posts the
// semaphore.
//
// When a job has freed much memory, the C library is asked to give its free pages back once the
// pool has nothing left to do (glibc keeps them, in one arena per thread that allocated).
class WorkPool
{
public:
    WorkPool();
    ~WorkPool();

    class Owner;
    class Wake;

    // Runs work (i) for every i from 0 to count - 1, on the calling thread and on as many of the
    // pool's threads as are free to help, and returns when all are done. Helpers that have not
    // started when the caller runs out of work are left out: the caller never waits for a job
    // that is not running, so a job may call this too. `work` must not throw.
    template <typename Work>
    void runInParallel (int count, Work&& work)
    {
        runTogether (count, std::function<void (int)> (std::forward<Work> (work)));
    }

    // After work that freed much memory: give the free pages back once the pool is idle.
    void trimWhenIdle() noexcept;

    // Gives the pages the C library keeps of freed memory back to the system, at once.
    static void giveFreeMemoryBack() noexcept;

    int getNumThreads() const noexcept { return (int) threads.size(); }

private:
    struct Job
    {
        int owner = 0;
        std::function<void()> run;
    };

    void work();
    bool takeNext (Job& job, Wake*& wake);
    void finish (int owner, Wake* wake);
    void trimIfIdle();
    void post() noexcept;
    void runTogether (int count, std::function<void (int)> work);

    int addOwner();
    void add (int owner, std::function<void()> job, bool first = false);
    void cancel (int owner);
    int getNumJobs (int owner) const;
    void addWake (Wake& wake);
    void removeWake (Wake& wake);

    mutable std::mutex lock;
    std::condition_variable finished;
    std::deque<Job> queue;
    std::vector<Wake*> wakes;
    std::map<int, int> unfinished; // per owner: queued and running jobs
    int nextOwner = 0;
    int busyThreads = 0;

    sem_t posted;
    std::atomic<bool> quitting { false }, trimOwed { false };
    std::vector<std::thread> threads;

    JUCE_DECLARE_NON_COPYABLE (WorkPool)
};

class WorkPool::Owner
{
public:
    Owner();
    ~Owner();

    void submit (std::function<void()> job);

    // Drops the jobs that have not started and waits for those that are running.
    void cancel();

    // Jobs submitted and not yet finished.
    int getNumJobs() const;

    WorkPool& getPool() const { return *pool; }

private:
    friend class WorkPool;

    juce::SharedResourcePointer<WorkPool> pool;
    int id = 0;

    JUCE_DECLARE_NON_COPYABLE (Owner)
};

// A job of one owner that runs when asked, at most once at a time: asked while it runs, it
// runs once more afterwards.
class WorkPool::Wake
{
public:
    Wake (Owner& owner, std::function<void()> job);
    ~Wake();

    // Any thread, without locks, allocation or waiting.
    void ask() noexcept;

    // Waits for the job if it is running; it never runs again, however often it is asked.
    void stop();

private:
    friend class WorkPool;

    Owner& owner;
    std::function<void()> job;
    std::atomic<bool> asked { false };
    bool running = false; // under the pool's lock

    JUCE_DECLARE_NON_COPYABLE (Wake)
};
