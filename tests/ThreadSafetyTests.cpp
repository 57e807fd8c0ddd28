/*
 * Checks the processor and its shared work pool under concurrency: a rewind issued between blocks,
 * trigger messages posted from rendering to an open editor, an audio thread rendering while slots
 * and the pattern change under it, and the pool's owners, cancelling, wakes and parallel loops.
 * The processor tests build on PreparedProcessor, render either on the calling thread or on an
 * AudioThread, and pump the message loop so that posted changes arrive before they are checked.
 * The pool tests observe jobs only through atomics, polling with one-millisecond sleeps capped at
 * about five seconds instead of waiting without end.
 */
#include "TestSupport.h"

#include "editor/PluginEditor.h"

using namespace TestSupport;

TEST (Rewind, StopsEverythingAndTheNextNotePlaysTheFirstEnabledStep)
{
    PreparedProcessor p;
    // With these two settings the checks below can compare the first sample after the rewind with
    // the main sample's constant 0.125 directly.
    p.setParameter ("mix", 100.0f);
    p.setParameter ("effectsOn", 0.0f);
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.125f }, 48000)));
    // Slot 0 of each variation holds 0.5, so whichever step plays, a slot still sounding after the
    // rewind would show in the output.
    for (int v = 0; v < 8; ++v)
        p.processor.loadVariationFile (v, 0, p.files.writeAudio ("v.wav", constant ({ 0.5f }, 48000)));

    // Three notes advance playback three times; the extra blocks cover the reported latency, e.g.
    // a latency of 1000 gives 1000 / 512 + 1 = 2 blocks.
    const auto latency = p.processor.getLatencySamples();
    for (int i = 0; i < 3; ++i)
        p.process (notesAt ({ { 24, 0 } }));
    p.processBlocks (latency / blockSize + 1);
    // The index lives in the state tree and is set through the message loop, so it is polled
    // rather than read at once.
    ASSERT_TRUE (pumpUntil ([&p] { return (int) p.processor.parameters.state["variationPlaybackIndex"] == 3; }));

    p.processor.rewind();
    EXPECT_EQ ((int) p.processor.parameters.state["variationPlaybackIndex"], 0);
    EXPECT_EQ (p.processor.engine.playbackCounter.load(), 0);

    // Slots fall silent at once; the main voice fades out from the start of the block in which the
    // rewind is seen.
    const auto first = p.process();
    // The fade in samples at 48 kHz; the checks assume it is shorter than one block, so the rest
    // of that block is silent.
    const auto fade = juce::roundToInt (PlaybackEngine::releaseFadeSeconds * sampleRate);
    EXPECT_FLOAT_EQ (first.getSample (0, 0), 0.125f);
    EXPECT_LT (first.getSample (0, fade / 2), 0.125f);
    EXPECT_EQ (first.getMagnitude (fade, blockSize - fade), 0.0f);
    EXPECT_FALSE (p.processor.engine.getMainVoice().playing);
    EXPECT_EQ (p.processor.engine.lastNote.load(), -1);
    EXPECT_EQ (p.processor.engine.lastStep.load(), -1);
    EXPECT_EQ (p.processor.engine.lastVariation.load(), -1);
    for (int v = 0; v < 8; ++v)
        EXPECT_FALSE (p.processor.engine.isVariationActive (v));
    // Nothing restarts by itself: the following blocks stay silent until a note arrives.
    EXPECT_EQ (p.processBlocks (2).getMagnitude (0, 2 * blockSize), 0.0f);

    // The first note after a rewind starts again from step 0 and variation 0.
    p.process (notesAt ({ { 24, 0 } }));
    EXPECT_EQ (p.processor.engine.lastStep.load(), 0);
    EXPECT_EQ (p.processor.engine.lastVariation.load(), 0);
    EXPECT_EQ (p.processor.engine.playbackCounter.load(), 1);
}

TEST (TriggerMessages, ReachAnOpenEditorInOrderAndAreDroppedWithoutOne)
{
    PreparedProcessor p;

    // Without an editor the messages are dropped, so a newly opened one shows nothing lit.
    p.process (notesAt ({ { 60, 0 }, { 61, 10 } }));
    pumpMessages();
    {
        HostedEditor open (p.processor);
        auto* editor = open.get();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 500);
        pumpMessages();
        EXPECT_EQ (editor->sequencer.getLastHighlightedStep(), -1);
        EXPECT_EQ (editor->dashboard.getLastPlayingVariation(), -1);

        // Two notes in one block: both messages arrive, the later one wins.
        p.process (notesAt ({ { 60, 0 }, { 61, 10 } }));
        pumpMessages();
        // Only the last message's step and variation stay shown, and only that variation is lit.
        EXPECT_EQ (editor->sequencer.getLastHighlightedStep(), 4);
        EXPECT_EQ (editor->dashboard.getLastPlayingVariation(), 4);
        EXPECT_TRUE (editor->dashboard.isVariationPlaying (4));
        EXPECT_FALSE (editor->dashboard.isVariationPlaying (3));

        // Calling displayPlayback directly on the message thread: each call replaces the lit
        // variation.
        editor->displayPlayback (3, 2);
        editor->displayPlayback (4, 2);
        EXPECT_TRUE (editor->dashboard.isVariationPlaying (2));
        EXPECT_FALSE (editor->dashboard.isVariationPlaying (4));
        // The step is kept as given, even beyond the pattern's 32 steps, and the previously lit
        // variation goes dark.
        editor->displayPlayback (40, 9);
        EXPECT_FALSE (editor->dashboard.isVariationPlaying (2));
        EXPECT_EQ (editor->sequencer.getLastHighlightedStep(), 40);
    }
}

TEST (ThreadSafety, AudioThreadSeesWholeBuffersWhileSlotsAndPatternChange)
{
    PreparedProcessor p;
    p.setParameter ("mix", 100.0f);
    p.setParameter ("effectsOn", 0.0f);

    // Every buffer loaded below is a constant from this set, so the three slots together sound at
    // a multiple of 1/8 up to 9/8; a half-replaced or freed buffer would show as any other value.
    const float levels[] { 0.125f, 0.25f, 0.375f };
    juce::Array<juce::File> files;
    for (int i = 0; i < 3; ++i)
        files.add (p.files.writeAudio ("level" + juce::String (i) + ".wav", constant ({ levels[i] }, 700 + 300 * i)));

    auto pattern = p.processor.parameters.state.getChildWithName ("SequencerState");
    for (int step = 0; step < 32; ++step)
        pattern.getChild (step).setProperty ("value", 1, nullptr); // every step plays variation 1

    AudioThread audio (p.processor, [] (float sample)
    {
        // Multiples of 1/8 are exact in float, so fmod returns exactly zero only for a whole sum
        // of the loaded levels.
        return std::fmod (sample, 0.125f) == 0.0f && sample >= 0.0f && sample <= 1.125f;
    });

    // A fixed seed makes the sequence of loads, clears and toggles repeat from run to run.
    juce::Random random (42);
    for (int round = 0; round < 300; ++round)
    {
        const auto slot = random.nextInt (3);
        // One round in four clears the slot instead of loading it.
        if (random.nextInt (4) == 0)
            p.processor.clearVariationFile (0, slot);
        else
            p.processor.loadVariationFile (0, slot, files[random.nextInt (3)]);

        pattern.setProperty ("rowEnabled" + juce::String (random.nextInt (4)), random.nextBool(), nullptr);
        // Rewinds at rounds 0, 50, …, 250 while the audio thread renders.
        if (round % 50 == 0)
            p.processor.rewind();
        // One millisecond of message loop lets posted work run between changes.
        pumpMessages (1);
    }

    // Stopped before reading the counters so that they no longer move.
    audio.stop();

    EXPECT_GT (audio.getBlocks(), 0);
    EXPECT_EQ (audio.getUnexpectedSamples(), 0);
}

TEST (WorkPool, IsOneSetOfThreadsPerProcessSizedToTheMachine)
{
    const WorkPool::Owner first, second;
    const juce::SharedResourcePointer<WorkPool> pool;
    EXPECT_EQ (&first.getPool(), &second.getPool());
    EXPECT_EQ (&first.getPool(), &*pool);
    // hardware_concurrency may return 0, hence the minimum of one thread.
    EXPECT_EQ (pool->getNumThreads(), (int) std::max (1u, std::thread::hardware_concurrency()));
}

TEST (WorkPool, CancellingDropsAnOwnersWaitingJobsWithoutWaitingForOthers)
{
    WorkPool::Owner blocker, owner;
    const auto numThreads = blocker.getPool().getNumThreads();

    // Every thread held by another owner's job, until released.
    std::atomic<int> holding { 0 };
    std::atomic<bool> release { false };
    for (int t = 0; t < numThreads; ++t)
        blocker.submit ([&]
        {
            ++holding;
            while (! release)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
    // Waiting until every blocker job has started guarantees the owner's jobs queue behind them
    // instead of running.
    while (holding < numThreads)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::atomic<int> ran { 0 };
    for (int j = 0; j < 5; ++j)
        owner.submit ([&ran] { ++ran; });
    EXPECT_EQ (owner.getNumJobs(), 5);

    // The owner's jobs wait behind the blocker's; cancelling drops them and returns at once.
    owner.cancel();
    EXPECT_EQ (owner.getNumJobs(), 0);
    // The blocker's running jobs are still counted; cancelling one owner leaves the other's
    // untouched.
    EXPECT_EQ (blocker.getNumJobs(), numThreads);

    release = true;
    blocker.cancel();
    // After release and cancel, zero proves the cancelled jobs never ran at all.
    EXPECT_EQ (ran.load(), 0);

    // Submitted again, they run.
    for (int j = 0; j < 5; ++j)
        owner.submit ([&ran] { ++ran; });
    for (int i = 0; i < 5000 && owner.getNumJobs() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (ran.load(), 5);
}

TEST (WorkPool, AWakeRunsOnceAtATimeAndOnceMoreWhenAskedWhileRunning)
{
    WorkPool::Owner owner;
    std::atomic<int> runs { 0 }, running { 0 }, overlaps { 0 };
    std::atomic<bool> hold { true };
    WorkPool::Wake wake (owner, [&]
    {
        // The post-increment yields the previous count, so anything above zero means another run
        // is already in progress.
        if (running++ > 0)
            ++overlaps;
        while (hold)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ++runs;
        --running;
    });

    wake.ask();
    // Waiting for the first run to start makes every later ask arrive while it runs.
    while (running == 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Asked many times while it runs: it runs once more, after the first run.
    for (int i = 0; i < 100; ++i)
        wake.ask();
    // Gives a wrongly started second run time to overlap the held first one.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    hold = false;

    for (int i = 0; i < 5000 && (runs < 2 || owner.getNumJobs() > 0); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // Extra time in which a third run, if asked for wrongly, would show.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (runs.load(), 2);
    EXPECT_EQ (overlaps.load(), 0);

    // Stopped, it runs no more.
    wake.stop();
    wake.ask();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (runs.load(), 2);
}

TEST (WorkPool, RunsInParallelEveryIndexOnceEvenFromInsideAJob)
{
    WorkPool::Owner owner;
    auto& pool = owner.getPool();

    // Covers the empty range and a single index as well as larger ones.
    for (const auto count : { 0, 1, 2, 7, 100 })
    {
        SCOPED_TRACE (count);
        // A vector of atomics cannot be resized, so it is sized once at construction.
        std::vector<std::atomic<int>> outer ((size_t) count);
        pool.runInParallel (count, [&] (int i) { ++outer[(size_t) i]; });
        for (const auto& runs : outer)
            EXPECT_EQ (runs.load(), 1);

        // Every thread of the pool inside a job that itself runs work in parallel: none waits for
        // a helper that cannot start.
        std::vector<std::atomic<int>> inner ((size_t) (count * pool.getNumThreads()));
        // One job per pool thread, so every thread can end up inside a nested runInParallel; each
        // job writes its own range, e.g. count 7, t = 2, i = 3 increments inner[17].
        for (int t = 0; t < pool.getNumThreads(); ++t)
            owner.submit ([&, t]
            {
                pool.runInParallel (count, [&, t] (int i) { ++inner[(size_t) (t * count + i)]; });
            });
        for (int i = 0; i < 5000 && owner.getNumJobs() > 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        EXPECT_EQ (owner.getNumJobs(), 0);
        for (const auto& runs : inner)
            EXPECT_EQ (runs.load(), 1);
    }
}
