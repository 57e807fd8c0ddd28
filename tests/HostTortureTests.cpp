// Hosts do what a clean session does not. Each case below abuses a processor that holds samples,
// effects and ringing notes the way some host does; through all of it the processor renders only
// finite audio, writes nothing outside the buffers it is given, keeps its state and still plays.

#include "GuardedBlock.h"
#include "TestSupport.h"

#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

using namespace TestSupport;

namespace
{
    std::unique_ptr<TessalineAudioProcessor> createAs (juce::AudioProcessor::WrapperType wrapper)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        auto processor = std::make_unique<TessalineAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    class Session
    {
    public:
        explicit Session (juce::AudioProcessor::WrapperType wrapper)
            : owned (createAs (wrapper)), processor (*owned)
        {
            prepare (sampleRate, blockSize, 2);

            processor.loadMainSampleFile (files.writeAudio ("main.wav", ramp (2, 24000, 0.00003f)));
            for (int v = 0; v < Parameters::numVariations; ++v)
                processor.loadVariationFile (v, 0, files.writeAudio ("v" + juce::String (v) + ".wav",
                                                                     ramp (v % 2 + 1, 6000, 0.0001f)));

            // Every effect of every sound at work, fully mixed in.
            setParameter (Parameters::mix, 100.0f);
            for (int n = 0; n < Parameters::numSounds; ++n)
                for (int e = 0; e < Parameters::numEffects; ++e)
                {
                    const auto effect = static_cast<Parameters::Effect> (e);
                    setParameter (Parameters::effectMixId (n, effect), 60.0f);
                    if (effect == Parameters::Effect::pitch)
                        setParameter (Parameters::effectAttributeId (n, effect), 5.0f);
                }
        }

        void setParameter (const juce::String& id, float rawValue)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
        }

        void prepare (double rate, int blockSizeToAnnounce, int numChannels)
        {
            auto layout = processor.getBusesLayout();
            layout.outputBuses.getReference (0) = numChannels == 1 ? juce::AudioChannelSet::mono()
                                                                   : juce::AudioChannelSet::stereo();
            ASSERT_TRUE (processor.setBusesLayout (layout));
            processor.setRateAndBufferSizeDetails (rate, blockSizeToAnnounce);
            processor.prepareToPlay (rate, blockSizeToAnnounce);
        }

        // One guarded host block of `numSamples` on `numChannels` channels (by default the prepared
        // ones) of which only the first `writable` samples (by default all) may change. Returns
        // what was rendered.
        juce::AudioBuffer<float> render (int numSamples, const juce::MidiBuffer& midi = {}, int numChannels = -1,
                                         int writable = -1)
        {
            if (numChannels < 0)
                numChannels = processor.getTotalNumOutputChannels();
            GuardedBlock guarded (numChannels, numSamples, writable);
            auto events = midi;
            processor.processBlock (guarded.get(), events);
            nonFinite += guarded.countNonFinite();
            writesPastTheEnd += guarded.countChangedGuards();

            ++blocksRendered;

            // A copy of a buffer over another's memory would still point into it.
            juce::AudioBuffer<float> rendered;
            rendered.makeCopyOf (guarded.get());
            return rendered;
        }

        // Blocks of `length` with a note at the start of every fourth one.
        void play (int numBlocks, int length, int numChannels = -1)
        {
            for (int b = 0; b < numBlocks; ++b)
                render (length, b % 4 == 0 ? notesAt ({ { 36 + b % 24, 0 } }) : juce::MidiBuffer(), numChannels);
        }

        // The project as the host saves it, less the trigger count that playing moves on.
        juce::String savedProject() const
        {
            auto state = processor.parameters.copyState();
            state.removeProperty (TessalineAudioProcessor::variationPlaybackIndex, nullptr);
            return state.toXmlString() + processor.getMainSampleData().toBase64Encoding();
        }

        TemporaryFolder files;
        std::unique_ptr<TessalineAudioProcessor> owned;
        TessalineAudioProcessor& processor;
        int nonFinite = 0, writesPastTheEnd = 0, blocksRendered = 0;
    };

    // Events appended in the order given, whatever their sample positions.
    juce::MidiBuffer unsortedEvents (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
    {
        juce::MidiBuffer unsorted;
        for (const auto& [message, position] : events)
        {
            juce::MidiBuffer one;
            one.addEvent (message, position);
            unsorted.data.addArray (one.data);
        }
        return unsorted;
    }

    juce::MidiMessage noteOn (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); }
    juce::MidiMessage noteOff (int note) { return juce::MidiMessage::noteOff (1, note); }

    struct Abuse
    {
        const char* name;
        std::function<void (Session&)> run;
        juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined;
    };

    const Abuse abuses[] {
        { "prepared again at other rates and block sizes while notes ring", [] (Session& s)
          {
              const std::pair<double, int> settings[] { { 48000.0, 512 }, { 44100.0, 256 }, { 192000.0, 2048 }, { 48000.0, 480 } };
              for (const auto& [rate, block] : settings)
              {
                  s.prepare (rate, block, 2);
                  s.play (12, block);
              }
          } },
        { "released, then processed without a new prepare", [] (Session& s)
          {
              s.play (8, 512);
              s.processor.releaseResources();
              s.play (8, 512);
              s.processor.releaseResources();
              s.processor.releaseResources();
              s.play (8, 300);
          } },
        { "mono and stereo swapped between prepares, buffers of either width", [] (Session& s)
          {
              for (const auto channels : { 1, 2, 1, 2 })
              {
                  s.prepare (48000.0, 512, channels);
                  s.play (6, 512);
                  s.play (6, 512, 3 - channels);
              }
          } },
        { "blocks larger than announced", [] (Session& s)
          {
              s.prepare (48000.0, 64, 2);
              s.render (4096, notesAt ({ { 36, 0 }, { 40, 63 }, { 43, 64 }, { 48, 4095 } }));
              s.render (65, notesAt ({ { 50, 64 } }));
              s.render (10000, notesAt ({ { 52, 9000 } }));
              s.play (8, 700);
          } },
        { "blocks larger than announced, inside the VST3 wrapper whose channels hold the announced size", [] (Session& s)
          {
              s.prepare (48000.0, 64, 2);
              s.render (4096, notesAt ({ { 36, 0 }, { 48, 4095 } }), -1, 64);
              s.render (65, notesAt ({ { 50, 64 } }), -1, 64);
              s.play (8, 64);
          }, juce::AudioProcessor::wrapperType_VST3 },
        { "one-sample blocks, prepared for one sample and for 512", [] (Session& s)
          {
              s.prepare (48000.0, 1, 2);
              s.play (3000, 1);
              s.prepare (48000.0, 512, 2);
              s.play (3000, 1);
          } },
        { "MIDI at the last sample, out of order and outside the block", [] (Session& s)
          {
              s.render (512, notesAt ({ { 36, 511 } }));
              s.render (512, unsortedEvents ({ { noteOn (48), 400 }, { noteOn (40), 3 }, { noteOff (40), 2 },
                                               { noteOn (41), 511 }, { noteOn (42), 0 }, { noteOff (48), 100 } }));
              s.render (512, unsortedEvents ({ { noteOn (50), 5000 }, { noteOn (51), -20 }, { noteOn (52), 511 } }));
              s.render (1, unsortedEvents ({ { noteOn (53), 1 }, { noteOn (54), 0 } }));
              s.play (8, 512);
          } },
        { "a thousand note-ons in one block", [] (Session& s)
          {
              juce::MidiBuffer notes;
              for (int i = 0; i < 1000; ++i)
                  notes.addEvent (noteOn (i % 128), i % 512);
              s.render (512, notes);
              s.play (8, 512);
          } },
    };
}

TEST (HostTorture, EveryAbuseRendersFiniteAudioInsideItsBuffersKeepsTheStateAndStillPlays)
{
    for (const auto& abuse : abuses)
    {
        SCOPED_TRACE (abuse.name);
        Session session (abuse.wrapper);
        session.play (4, blockSize);
        const auto before = session.savedProject();
        const auto* mainSample = session.processor.samples.main().latest();
        ASSERT_NE (mainSample, nullptr);

        abuse.run (session);

        EXPECT_GT (session.blocksRendered, 4);
        EXPECT_EQ (session.nonFinite, 0);
        EXPECT_EQ (session.writesPastTheEnd, 0);
        EXPECT_EQ (session.savedProject(), before);
        EXPECT_EQ (session.processor.samples.main().latest(), mainSample);

        // Back in an ordinary session, once everything has stopped, a note sounds one latency later.
        session.prepare (sampleRate, blockSize, 2);
        const auto latency = session.processor.getLatencySamples();
        session.processor.rewind();
        for (int b = 0; b < latency / blockSize + 2; ++b)
            session.render (blockSize);

        juce::AudioBuffer<float> heard (2, (latency / blockSize + 2) * blockSize);
        for (int b = 0; b * blockSize < heard.getNumSamples(); ++b)
        {
            const auto block = session.render (blockSize, b == 0 ? notesAt ({ { 24, 0 } }) : juce::MidiBuffer());
            for (int c = 0; c < 2; ++c)
                heard.copyFrom (c, b * blockSize, block, c, 0, blockSize);
        }
        EXPECT_EQ (heard.getMagnitude (0, latency), 0.0f);
        EXPECT_GT (heard.getMagnitude (latency, blockSize), 0.0f);
    }
}

TEST (HostTorture, APrepareThatRunsOutOfMemoryFailsAloneAndLeavesTheInstanceSilentUntilPreparedAgain)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit below allows";
#else
    // In a child process whose address space is held to what it uses now and a little more, a host
    // asks for blocks of 2^28 samples: the engine's buffers cannot be had. The exception stays
    // inside the plug-in, which stays silent, and plays again once prepared for blocks it can hold.
    const auto preparedBeyondMemory = []
    {
        PreparedProcessor p;
        p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.5f }, 4000)));

        // Each of the instance's threads reserves address space for its allocations when it first
        // runs: the limit is set once all of them have started and sleep waiting for work, so that
        // it holds back only what is prepared below, whatever the order the threads ran in.
        const auto othersAsleep = []
        {
            const auto self = juce::String ((int) gettid());
            for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
                if (task.getFileName() != self
                    && ! task.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false).trimStart().startsWith ("S"))
                    return false;
            return true;
        };
        for (int attempt = 0; attempt < 500 && ! othersAsleep(); ++attempt)
            juce::Thread::sleep (10);

        long pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        const auto limit = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + ((rlim_t) 256 << 20);
        const rlimit addressSpace { limit, limit };
        setrlimit (RLIMIT_AS, &addressSpace);

        p.processor.prepareToPlay (sampleRate, 1 << 28);
        const auto silent = p.process (notesAt ({ { 24, 0 } })).getMagnitude (0, blockSize) == 0.0f;

        p.processor.prepareToPlay (sampleRate, blockSize);
        const auto plays = p.processBlocks (8, notesAt ({ { 24, 0 } })).getMagnitude (0, 8 * blockSize) > 0.0f;
        std::exit (silent && plays ? 0 : 1);
    };

    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT (preparedBeyondMemory(), testing::ExitedWithCode (0), "");
#endif
}
