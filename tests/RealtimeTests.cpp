#include "TestSupport.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <unistd.h>

// Counts every allocation and release made on a thread while that thread is armed: the audio
// thread in these tests. Other threads (the pitch copy builder, the message thread) may allocate.
//
// Without sanitizers every allocation function of the C library is replaced, so whatever
// allocates (operator new, a library's own malloc, aligned allocations) is counted. The
// sanitizers bring their own allocator; there only operator new and delete are counted.
#if defined (__SANITIZE_ADDRESS__)
 #define TESSALINE_COUNTS_C_ALLOCATIONS 0
#else
 #define TESSALINE_COUNTS_C_ALLOCATIONS 1
#endif

namespace
{
    thread_local bool armed = false;
    std::atomic<int> allocations { 0 };
    std::atomic<int> releases { 0 };

    void noteAllocation() noexcept
    {
        if (armed)
            ++allocations;
    }

    void noteRelease (void* p) noexcept
    {
        if (armed && p != nullptr)
            ++releases;
    }
}

#if TESSALINE_COUNTS_C_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        noteAllocation();
        noteRelease (p);
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        noteRelease (p);
        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        return memalign (alignment, size);
    }

    void* valloc (size_t size)
    {
        return memalign ((size_t) sysconf (_SC_PAGESIZE), size);
    }

    void* pvalloc (size_t size)
    {
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        return memalign (page, (size + page - 1) / page * page);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        *result = memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }
}
#else
namespace
{
    void* allocate (std::size_t size)
    {
        noteAllocation();
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        noteAllocation();
        if (auto* p = std::aligned_alloc ((size_t) alignment, (size + (size_t) alignment - 1) / (size_t) alignment * (size_t) alignment))
            return p;
        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        noteRelease (p);
        std::free (p);
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
#endif

using namespace TestSupport;

namespace
{
    struct Counted
    {
        int allocations, releases;
    };

    Counted processArmed (TessalineAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        allocations = 0;
        releases = 0;
        armed = true;
        processor.processBlock (buffer, midi);
        armed = false;
        return { allocations.load(), releases.load() };
    }

    // Goes on playing the blocks in turn, counting, until the audio made on other threads for the
    // last settings has been handed over, giving those threads their turn between blocks.
    Counted processArmedUntilReady (TessalineAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                                    std::vector<juce::MidiBuffer>& blocks)
    {
        Counted total { 0, 0 };
        for (int b = 0; b < 20000 && ! processor.engine.isDerivedAudioReady(); ++b)
        {
            const auto counted = processArmed (processor, buffer, blocks[(size_t) b % blocks.size()]);
            total.allocations += counted.allocations;
            total.releases += counted.releases;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_TRUE (processor.engine.isDerivedAudioReady());
        return total;
    }
}

TEST (Realtime, CountingCatchesEveryWayOfAllocating)
{
    struct Case
    {
        const char* name;
        std::function<void*()> allocate;
        std::function<void (void*)> release;
    };

    struct alignas (64) Aligned
    {
        float values[16];
    };

    std::vector<Case> cases {
        { "operator new", [] { return (void*) new int (3); }, [] (void* p) { delete static_cast<int*> (p); } },
        { "operator new[]", [] { return (void*) new int[8]; }, [] (void* p) { delete[] static_cast<int*> (p); } },
        { "aligned operator new", [] { return (void*) new Aligned(); }, [] (void* p) { delete static_cast<Aligned*> (p); } },
    };
#if TESSALINE_COUNTS_C_ALLOCATIONS
    const auto freeIt = [] (void* p) { std::free (p); };
    cases.push_back ({ "malloc", [] { return std::malloc (16); }, freeIt });
    cases.push_back ({ "calloc", [] { return std::calloc (4, 4); }, freeIt });
    cases.push_back ({ "aligned_alloc", [] { return std::aligned_alloc (64, 128); }, freeIt });
    cases.push_back ({ "posix_memalign", []
    {
        void* p = nullptr;
        return posix_memalign (&p, 64, 128) == 0 ? p : nullptr;
    }, freeIt });
    cases.push_back ({ "memalign", [] { return memalign (64, 128); }, freeIt });
    cases.push_back ({ "valloc", [] { return valloc (128); }, freeIt });
#endif

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        allocations = 0;
        releases = 0;
        armed = true;
        auto* p = c.allocate();
        c.release (p);
        armed = false;
        EXPECT_NE (p, nullptr);
        EXPECT_EQ (allocations.load(), 1);
        EXPECT_EQ (releases.load(), 1);
    }

#if TESSALINE_COUNTS_C_ALLOCATIONS
    // realloc both releases and allocates.
    auto* grown = std::malloc (8);
    allocations = 0;
    releases = 0;
    armed = true;
    grown = std::realloc (grown, 1 << 20);
    armed = false;
    std::free (grown);
    EXPECT_EQ (allocations.load(), 1);
    EXPECT_EQ (releases.load(), 1);
#endif

    // Only the armed thread counts.
    std::atomic<bool> go { false };
    std::thread other ([&go]
    {
        while (! go)
            std::this_thread::yield();
        delete new int (4);
    });
    allocations = 0;
    armed = true;
    go = true;
    other.join();
    armed = false;
    EXPECT_EQ (allocations.load(), 0);
}

TEST (Realtime, ProcessBlockNeitherAllocatesNorFreesWhileEverythingPlays)
{
    PreparedProcessor p;
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", ramp (2, 20000)));
    for (int v = 0; v < 8; ++v)
        for (int s = 0; s < 3; ++s)
            p.processor.loadVariationFile (v, s, p.files.writeAudio ("slot.wav", ramp (2, 3000 + 500 * s)));

    auto pattern = p.processor.parameters.state.getChildWithName ("SequencerState");
    for (int row = 0; row < 4; ++row)
        pattern.setProperty ("rowEnabled" + juce::String (row), true, nullptr);

    // The MIDI buffers are built before counting starts.
    std::vector<juce::MidiBuffer> blocks (64);
    for (size_t b = 0; b < blocks.size(); ++b)
        for (int n = 0; n < 6; ++n)
        {
            blocks[b].addEvent (juce::MidiMessage::noteOn (1, 20 + (int) (b + (size_t) n) % 60, (juce::uint8) 100), n * 80);
            blocks[b].addEvent (juce::MidiMessage::noteOff (1, 20 + (int) b % 60), 500);
            blocks[b].addEvent (juce::MidiMessage::controllerEvent (1, 1, n), n);
        }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::AudioBuffer<float> large (2, blockSize * 3);
    int totalAllocations = 0, totalReleases = 0;

    // Counted from the first block on, until the main sample's octave copies are handed over, so
    // that its notes below are read with the band-limited kernel of Clean resampling.
    juce::MidiBuffer none;
    for (int b = 0; b < 5000 && ! p.processor.engine.isDerivedAudioReady(); ++b)
    {
        const auto counted = processArmed (p.processor, buffer, none);
        totalAllocations += counted.allocations;
        totalReleases += counted.releases;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_TRUE (p.processor.engine.isDerivedAudioReady());

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        // New buffers handed over between blocks are taken up without allocating either.
        if (b % 16 == 8)
            p.processor.loadVariationFile ((int) b % 8, 1, p.files.writeAudio ("late.wav", ramp (1, 1000)));
        if (b == 40)
            p.processor.clearVariationFile (2, 2);
        if (b == 50)
            p.processor.rewind();

        const auto counted = processArmed (p.processor, b % 10 == 9 ? large : buffer, blocks[b]);
        totalAllocations += counted.allocations;
        totalReleases += counted.releases;
    }

    EXPECT_EQ (totalAllocations, 0);
    EXPECT_EQ (totalReleases, 0);
    EXPECT_EQ (p.processor.engine.playbackCounter.load(), 6 * (64 - 50)); // counted again from the rewind
    EXPECT_GT (buffer.getMagnitude (0, blockSize), 0.0f);
}

TEST (Realtime, EffectsAtWorkNeitherAllocateNorFreeThroughPitchChangesSwitchesAndPreparing)
{
    PreparedProcessor p;
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", ramp (2, 30000, 0.00002f)));
    for (int v = 0; v < 8; ++v)
    {
        p.processor.loadVariationFile (v, 0, p.files.writeAudio ("slot.wav", ramp (2, 30000, 0.00002f)));

        const auto sound = "sound_" + juce::String (v) + "_";
        p.setParameter (sound + "pitch_attribute", 7.0f);
        for (const auto* effect : { "pitch", "echo", "space", "chorus", "warmth" })
            p.setParameter (sound + effect + "_mix", 40.0f);
    }

    auto pattern = p.processor.parameters.state.getChildWithName ("SequencerState");
    for (int row = 0; row < 4; ++row)
        pattern.setProperty ("rowEnabled" + juce::String (row), true, nullptr);

    // Every block counted, from the first one after preparing: notes reach every rack, all eight
    // pitches change at once (new shifted copies are made on other threads and handed over), the
    // effects switch flips, the echoes' times grow (and their lines with them), and the host
    // prepares again at another rate (the slots, recorded at 48 kHz, are then converted to it and
    // handed over), and the resampling goes Vintage and back (the main sample's octave copies are
    // given up, made again and handed over).
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<juce::MidiBuffer> blocks (96);
    for (size_t b = 0; b < blocks.size(); ++b)
        blocks[b].addEvent (juce::MidiMessage::noteOn (1, 40 + (int) b % 40, (juce::uint8) 100), (int) b * 5);

    int totalAllocations = 0, totalReleases = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        if (b % 12 == 5)
            for (int v = 0; v < 8; ++v)
                p.setParameter ("sound_" + juce::String (v) + "_pitch_attribute", (float) ((int) b % 25 - 12));
        if (b % 12 == 7)
            for (int v = 0; v < 8; ++v)
                p.setParameter ("sound_" + juce::String (v) + "_echo_attribute", (float) (20 * b + 10 * v));
        if (b % 20 == 9)
            p.setParameter ("effectsOn", 0.0f);
        if (b % 20 == 11)
            p.setParameter ("effectsOn", 1.0f);
        if (b == 60)
            p.processor.prepareToPlay (44100.0, blockSize);
        if (b == 70 || b == 80)
            p.setParameter ("resampling", b == 70 ? 1.0f : 0.0f);

        const auto counted = processArmed (p.processor, buffer, blocks[b]);
        totalAllocations += counted.allocations;
        totalReleases += counted.releases;

        // The builder threads get their turn, as they would between real blocks.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Counted on until the copies for the last pitch have been handed over and play.
    const auto untilReady = processArmedUntilReady (p.processor, buffer, blocks);
    totalAllocations += untilReady.allocations;
    totalReleases += untilReady.releases;
    for (int v = 0; v < 8; ++v)
    {
        const auto* copy = p.processor.engine.racks[(size_t) v].pitch.getCopy (0);
        ASSERT_NE (copy, nullptr);
        EXPECT_EQ (copy->semitones, (float) (89 % 25 - 12));
        EXPECT_TRUE (copy->shifted);

        // The lines grew, while counted, to the last echo time.
        EXPECT_GT (p.processor.engine.racks[(size_t) v].echo.getLineSamples(), (int) (1.8 * 44100.0));
    }

    EXPECT_EQ (totalAllocations, 0);
    EXPECT_EQ (totalReleases, 0);
    for (int v = 0; v < 8; ++v)
        EXPECT_TRUE (p.processor.engine.isVariationActive (v));
    EXPECT_GT (buffer.getMagnitude (0, blockSize), 0.0f);
}

TEST (Realtime, AddedFeaturesNeitherAllocateNorFreeWhenSwitchedOn)
{
    // A play head whose tempo the test moves between blocks.
    struct MovingTempo final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setBpm (bpm);
            position.setIsPlaying (true);
            return position;
        }
        double bpm = 90.0;
    } playHead;

    PreparedProcessor p (2, TessalineAudioProcessor::Outputs::multi);
    p.processor.setPlayHead (&playHead);
    p.setParameter ("velocity", 100.0f);

    // Variations 2 and 5 go to outputs of their own.
    auto layout = p.processor.getBusesLayout();
    layout.outputBuses.getReference (2) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (5) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.processor.setBusesLayout (layout));
    p.processor.prepareToPlay (sampleRate, blockSize);

    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", ramp (2, 20000)));
    for (int v = 0; v < 8; ++v)
    {
        p.processor.loadVariationFile (v, 0, p.files.writeAudio ("slot.wav", ramp (2, 30000, 0.00002f)));
        p.setParameter ("sound_" + juce::String (v) + "_echo_mix", 40.0f);
        p.setParameter ("sound_" + juce::String (v) + "_echo_sync", v % 2 == 0 ? 1.0f : 0.0f);
        p.setParameter ("sound_" + juce::String (v) + "_echo_note", (float) (v * 2));
    }

    auto pattern = p.processor.parameters.state.getChildWithName ("SequencerState");
    for (int row = 0; row < 4; ++row)
        pattern.setProperty ("rowEnabled" + juce::String (row), true, nullptr);

    std::vector<juce::MidiBuffer> blocks (64);
    for (size_t b = 0; b < blocks.size(); ++b)
        for (int n = 0; n < 3; ++n)
        {
            blocks[b].addEvent (juce::MidiMessage::noteOn (1, 30 + (int) b % 40, (juce::uint8) (1 + (b * 37 + (size_t) n * 11) % 127)), n * 150);
            blocks[b].addEvent (juce::MidiMessage::noteOff (1, 30 + (int) b % 40), n * 150 + 70);
        }

    // The shaping of each sound moves while it plays: the main voice's envelope and one-shot
    // switch, the choke of variations 6 to 8 (those with outputs of their own must sound at the
    // end), every slot's pan and decay, and its tune, start and reverse, whose audio is made on
    // other threads and handed over.
    const auto shape = [&p] (size_t b)
    {
        const auto turn = (float) (b % 5);
        p.setParameter ("main_oneshot", b % 2 == 0 ? 1.0f : 0.0f);
        p.setParameter ("main_attack", 0.001f * turn);
        p.setParameter ("main_decay", 0.002f * turn);
        p.setParameter ("main_sustain", 20.0f * turn);
        p.setParameter ("main_release", 0.005f + 0.003f * turn);
        for (int v = 0; v < 8; ++v)
        {
            p.setParameter ("variation_" + juce::String (v + 1) + "_choke", v >= 5 && (b + (size_t) v) % 2 == 0 ? 1.0f : 0.0f);
            for (int s = 1; s <= 3; ++s)
            {
                const auto slot = "variation_" + juce::String (v + 1) + "_slot_" + juce::String (s) + "_";
                p.setParameter (slot + "pan", 40.0f * turn - 80.0f);
                p.setParameter (slot + "decay", turn == 4.0f ? 10000.0f : 50.0f + 100.0f * turn);
                p.setParameter (slot + "tune", 3.0f * turn - 6.0f);
                p.setParameter (slot + "start", 20.0f * turn);
                p.setParameter (slot + "reverse", turn == 1.0f ? 1.0f : 0.0f);
            }
        }
    };

    juce::AudioBuffer<float> buffer (6, blockSize);
    int totalAllocations = 0, totalReleases = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        if (b == 30)
            p.setParameter ("velocity", 35.0f);
        playHead.bpm = 90.0 + (double) (b % 7) * 10.0;
        if (b % 8 == 3)
            shape (b);

        const auto counted = processArmed (p.processor, buffer, blocks[b]);
        totalAllocations += counted.allocations;
        totalReleases += counted.releases;

        // The builder threads get their turn, as they would between real blocks.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Counted on until the audio for the last settings has been handed over and plays.
    const auto untilReady = processArmedUntilReady (p.processor, buffer, blocks);
    totalAllocations += untilReady.allocations;
    totalReleases += untilReady.releases;
    const auto& own = *p.processor.samples.slot (0, 0).current();
    EXPECT_NE (&p.processor.engine.getPlayedSlot (0, 0, own), &own);

    EXPECT_EQ (totalAllocations, 0);
    EXPECT_EQ (totalReleases, 0);
    for (const auto channel : { 0, 2, 4 })
        EXPECT_GT (buffer.getMagnitude (channel, 0, blockSize), 0.0f) << channel;
}
