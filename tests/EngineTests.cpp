#include "TestSupport.h"

#include "AudioMeasures.h"
#include "resampling/SampleRateConverter.h"
#include "resampling/SincReader.h"

#include <optional>

using namespace TestSupport;

namespace
{
    // The engine with the effect racks switched off, so that variations sound dry. Everything is
    // still heard `latency` samples after its note.
    struct DryEngine : PreparedProcessor
    {
        explicit DryEngine (int numChannels = 2) : PreparedProcessor (numChannels)
        {
            setParameter ("effectsOn", 0.0f);
        }

        // The cases that follow the linear path's arithmetic sample by sample ask for Vintage
        // resampling; Clean is measured through the bundle.
        explicit DryEngine (Parameters::Resampling resampling) : DryEngine()
        {
            setParameter ("resampling", resampling == Parameters::Resampling::vintage ? 1.0f : 0.0f);
        }

        int latency() const { return processor.getLatencySamples(); }

        // Enough blocks to hear `numSamples` samples after the latency.
        juce::AudioBuffer<float> processDelayed (int numSamples, const juce::MidiBuffer& firstBlockMidi = {})
        {
            return processBlocks ((latency() + numSamples + blockSize - 1) / blockSize, firstBlockMidi);
        }
    };

    // The level of the wet path for a slot holding `value`, at the default mix of 50 %.
    constexpr float defaultMix = 0.5f;

    // Loads variation v (zero-based) slot 0 with a short stereo constant of (v + 1) / 16.
    void loadIdentifiableVariations (PreparedProcessor& p, int numSamples = 256)
    {
        for (int v = 0; v < 8; ++v)
        {
            const auto level = (float) (v + 1) / 16.0f;
            p.processor.loadVariationFile (v, 0, p.files.writeAudio ("v" + juce::String (v) + ".wav",
                                                                      constant ({ level, level }, numSamples)));
        }
    }

    // Which variation (one-based) a note played: its level once the latency has passed.
    int variationHeard (DryEngine& p, const juce::MidiBuffer& note)
    {
        return juce::roundToInt (p.processDelayed (1, note).getSample (0, p.latency()) / defaultMix * 16.0f);
    }

    // A processor prepared as a host with blocks of `block` samples prepares it, and rendering in
    // those blocks, each with its share of the notes.
    struct HostBlocks
    {
        explicit HostBlocks (int hostBlock) : block (hostBlock)
        {
            processor.setRateAndBufferSizeDetails (sampleRate, block);
            processor.prepareToPlay (sampleRate, block);
        }

        juce::AudioBuffer<float> render (const juce::MidiBuffer& notes, int numSamples)
        {
            juce::AudioBuffer<float> out (2, numSamples);
            for (int start = 0; start < numSamples; start += block)
            {
                const auto length = juce::jmin (block, numSamples - start);
                juce::AudioBuffer<float> piece (out.getArrayOfWritePointers(), 2, start, length);
                juce::MidiBuffer midi;
                midi.addEvents (notes, start, length, -start);
                processor.processBlock (piece, midi);
            }
            return out;
        }

        const int block;
        TessalineAudioProcessor processor;
        TemporaryFolder files;
    };

    // Keeps the first render, and expects every later one to have the same bytes.
    void expectSameAsFirst (std::optional<juce::AudioBuffer<float>>& first, const juce::AudioBuffer<float>& out)
    {
        if (! first)
            first = out;
        else
            for (int c = 0; c < out.getNumChannels(); ++c)
                EXPECT_EQ (std::memcmp (out.getReadPointer (c), first->getReadPointer (c), sizeof (float) * (size_t) out.getNumSamples()), 0);
    }

    float expectedMainSample (const juce::AudioBuffer<float>& source, int channel, double position)
    {
        const auto index = (int) position;
        const auto frac = (float) (position - index);
        const auto a = source.getSample (channel, index);
        const auto b = index + 1 < source.getNumSamples() ? source.getSample (channel, index + 1) : 0.0f;
        return a + frac * (b - a);
    }
}

TEST (Processor, HostSeesOneStereoOutputTheMultiOutputPluginEightOfTheVariationsDisabledAndOneProgram)
{
    using Outputs = TessalineAudioProcessor::Outputs;
    for (const auto& [outputs, name, numBuses] : { std::tuple { Outputs::stereo, "Tessaline", 1 },
                                                   std::tuple { Outputs::multi, "Tessaline Multi-Out", 9 } })
    {
        SCOPED_TRACE (name);
        TessalineAudioProcessor processor (outputs);
        EXPECT_EQ (processor.getName(), name);
        EXPECT_EQ (processor.getBusCount (true), 0);
        ASSERT_EQ (processor.getBusCount (false), numBuses);
        EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
        EXPECT_EQ (processor.getBus (false, 0)->getNumberOfChannels(), 2);
        EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
        for (int v = 1; v < numBuses; ++v)
        {
            EXPECT_EQ (processor.getBus (false, v)->getName(), "Variation " + juce::String (v));
            EXPECT_FALSE (processor.getBus (false, v)->isEnabled());
            EXPECT_FALSE (processor.getBus (false, v)->isEnabledByDefault());
            EXPECT_EQ (processor.getBus (false, v)->getDefaultLayout(), juce::AudioChannelSet::stereo());
        }
        EXPECT_TRUE (processor.acceptsMidi());
        EXPECT_FALSE (processor.producesMidi());
        EXPECT_FALSE (processor.isMidiEffect());
        EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
        EXPECT_EQ (processor.getNumPrograms(), 1);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (0), "Default");
        EXPECT_TRUE (processor.hasEditor());

        // The main output and, for the variations' outputs, those of the second one: the others
        // disabled. The stereo plug-in takes no second output, however it is set.
        const auto supports = [&processor] (const juce::AudioChannelSet& main, const juce::AudioChannelSet& second)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.outputBuses.add (main);
            for (int v = 0; v < 8; ++v)
                layout.outputBuses.add (v == 1 ? second : juce::AudioChannelSet::disabled());
            return processor.checkBusesLayoutSupported (layout);
        };
        const auto mainOnly = [&processor] (const juce::AudioChannelSet& main)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.outputBuses.add (main);
            return processor.checkBusesLayoutSupported (layout);
        };
        const auto disabled = juce::AudioChannelSet::disabled(), mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
        const auto multi = outputs == Outputs::multi;
        EXPECT_EQ (supports (stereo, disabled), multi);
        EXPECT_EQ (supports (mono, disabled), multi);
        EXPECT_EQ (supports (stereo, stereo), multi);
        EXPECT_EQ (supports (mono, mono), multi);
        EXPECT_EQ (mainOnly (stereo), ! multi);
        EXPECT_EQ (mainOnly (mono), ! multi);
        EXPECT_FALSE (mainOnly (juce::AudioChannelSet::create5point1()));
        EXPECT_FALSE (supports (juce::AudioChannelSet::create5point1(), disabled));
        EXPECT_FALSE (supports (juce::AudioChannelSet::quadraphonic(), disabled));
        EXPECT_FALSE (supports (disabled, disabled));
        EXPECT_FALSE (supports (stereo, juce::AudioChannelSet::create5point1()));
    }
}

TEST (Engine, AnEnabledVariationOutputTakesThatVariationFromTheMainOutput)
{
    // Variations 2 and 3, each started by a note, with variation 2's output enabled (stereo, or
    // mono beside a mono main output) and the effects off: variation 2 comes out on its own at
    // the mix and output gains, variation 3 and the main sample stay on the main output.
    for (const auto mainChannels : { 2, 1 })
    {
        SCOPED_TRACE (mainChannels);
        TessalineAudioProcessor processor (TessalineAudioProcessor::Outputs::multi);
        auto layout = processor.getBusesLayout();
        const auto set = mainChannels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        layout.outputBuses.getReference (0) = set;
        layout.outputBuses.getReference (2) = set;
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        ASSERT_EQ (processor.getTotalNumOutputChannels(), 2 * mainChannels);

        TemporaryFolder files;
        processor.loadMainSampleFile (files.writeAudio ("main.wav", constant ({ 0.5f }, 40000)));
        for (int v = 0; v < 8; ++v)
            processor.loadVariationFile (v, 0, files.writeAudio ("v.wav", constant ({ (float) (v + 1) / 16.0f }, 40000)));
        for (const auto& [id, value] : { std::pair { "effectsOn", 0.0f }, std::pair { "mix", 80.0f }, std::pair { "output", -6.0f } })
            processor.parameters.getParameter (id)->setValueNotifyingHost (processor.parameters.getParameter (id)->convertTo0to1 (value));

        const auto latency = processor.getLatencySamples();
        juce::AudioBuffer<float> buffer (2 * mainChannels, blockSize);
        auto midi = notesAt ({ { 24, 0 }, { 24, 0 } }); // variations 2 and 3
        for (int b = 0; b <= latency / blockSize + 1; ++b)
        {
            processor.processBlock (buffer, midi);
            midi.clear();
        }

        const auto gain = juce::Decibels::decibelsToGain (-6.0f);
        for (int ch = 0; ch < mainChannels; ++ch)
        {
            EXPECT_FLOAT_EQ (buffer.getSample (ch, 100), gain * (0.5f + 0.8f * 3.0f / 16.0f));
            EXPECT_FLOAT_EQ (buffer.getSample (mainChannels + ch, 100), gain * 0.8f * 2.0f / 16.0f);
        }
    }
}

TEST (Engine, SilentWithoutMidiAndBeforePreparing)
{
    DryEngine p;
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.5f }, 1000)));
    EXPECT_EQ (p.processBlocks (3).getMagnitude (0, 3 * blockSize), 0.0f);

    TessalineAudioProcessor unprepared;
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.setSample (0, 0, 1.0f);
    auto midi = notesAt ({ { 36, 0 } });
    unprepared.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

TEST (Engine, NotesTransposeTheMainSample)
{
    const auto source = ramp (2, 3000, 0.0003f);

    for (const auto& [note, rate] : { std::pair { 12, 0.5 }, std::pair { 24, 1.0 }, std::pair { 36, 2.0 }, std::pair { 31, std::pow (2.0, 7.0 / 12.0) } })
    {
        SCOPED_TRACE (note);
        DryEngine p (Parameters::Resampling::vintage);
        p.setParameter ("mix", 0.0f);
        p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", source));

        const auto out = p.processDelayed (1024, notesAt ({ { note, 0 } }));
        EXPECT_EQ (out.getMagnitude (0, p.latency()), 0.0f);
        for (int i = 0; i < 1024; i += 37)
            for (int c = 0; c < 2; ++c)
                ASSERT_FLOAT_EQ (out.getSample (c, p.latency() + i), expectedMainSample (source, c, i * rate)) << "sample " << i;
    }
}

TEST (Engine, MainSampleEndsAndBlendsTowardsSilence)
{
    DryEngine p (Parameters::Resampling::vintage);
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.8f }, 1000)));

    const auto out = p.processDelayed (1024, notesAt ({ { 36, 0 } }));
    const auto start = p.latency();
    EXPECT_FLOAT_EQ (out.getSample (0, start + 498), 0.8f);
    EXPECT_FLOAT_EQ (out.getSample (0, start + 499), 0.8f); // position 998 blends 0.8 with 0.8
    EXPECT_FLOAT_EQ (out.getSample (1, start + 499), 0.8f); // a mono sample sounds on both channels
    EXPECT_EQ (out.getMagnitude (start + 500, 524), 0.0f);
    EXPECT_FALSE (p.processor.engine.getMainVoice().playing);

    // At note 31 the last read blends towards 0.0 beyond the end.
    DryEngine q (Parameters::Resampling::vintage);
    q.processor.loadMainSampleFile (q.files.writeAudio ("main.wav", constant ({ 0.8f }, 1000)));
    const auto rate = std::pow (2.0, 7.0 / 12.0);
    const auto blended = q.processDelayed (1024, notesAt ({ { 31, 0 } }));
    const auto last = (int) std::ceil (1000.0 / rate) - 1;
    const auto frac = (float) (last * rate - 999.0);
    ASSERT_GT (frac, 0.0f);
    EXPECT_NEAR (blended.getSample (0, q.latency() + last), 0.8f - frac * 0.8f, 1.0e-5f);
    EXPECT_EQ (blended.getSample (0, q.latency() + last + 1), 0.0f);
}

TEST (Engine, DefaultSequencePlaysVariationsTwoToEightThenOne)
{
    DryEngine p;
    loadIdentifiableVariations (p);

    std::vector<int> heard, reported;
    for (int i = 0; i < 9; ++i)
    {
        heard.push_back (variationHeard (p, notesAt ({ { 60, 0 } })));
        reported.push_back (p.processor.engine.lastVariation.load() + 1);
    }

    EXPECT_EQ (heard, (std::vector<int> { 2, 3, 4, 5, 6, 7, 8, 1, 2 }));
    EXPECT_EQ (reported, heard);
}

TEST (Engine, RowSwitchesReachPlaybackAtTheNextNote)
{
    DryEngine p;
    loadIdentifiableVariations (p);
    auto pattern = p.processor.parameters.state.getChildWithName ("SequencerState");
    pattern.setProperty ("rowEnabled0", false, nullptr);
    pattern.setProperty ("rowEnabled2", true, nullptr);
    for (int step = 16; step < 24; ++step)
        pattern.getChild (step).setProperty ("value", 24 - step, nullptr); // 8 down to 1

    std::vector<int> heard;
    for (int i = 0; i < 3; ++i)
        heard.push_back (variationHeard (p, notesAt ({ { 60, 0 } })));
    EXPECT_EQ (heard, (std::vector<int> { 8, 7, 6 }));
    EXPECT_EQ (p.processor.engine.lastStep.load(), 18);
}

TEST (Engine, NoteOffReleasesOnlyTheLastNoteWithAShortFadeFromItsSample)
{
    DryEngine p (Parameters::Resampling::vintage);
    p.setParameter ("mix", 0.0f);
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.5f, 0.5f }, 48000)));
    p.process (notesAt ({ { 24, 0 } }));

    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        bool keepsPlaying;
    };
    const Case cases[] {
        { "note-off of another note", juce::MidiMessage::noteOff (1, 25), true },
        { "controller", juce::MidiMessage::controllerEvent (1, 7, 0), true },
        { "all notes off", juce::MidiMessage::allNotesOff (1), true },
        { "pitch bend", juce::MidiMessage::pitchWheel (1, 0), true },
        { "program change", juce::MidiMessage::programChange (1, 3), true },
        { "aftertouch", juce::MidiMessage::aftertouchChange (1, 24, 100), true },
        { "note-off of the last note, on another channel", juce::MidiMessage::noteOff (16, 24), false },
    };

    const auto fade = juce::roundToInt (PlaybackEngine::releaseFadeSeconds * sampleRate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiBuffer midi;
        midi.addEvent (c.message, 10);
        const auto counter = p.processor.engine.playbackCounter.load();

        // A release fades the voice out from the note-off's own sample.
        const auto position = p.processor.engine.getMainVoice().position;
        p.process (midi);
        EXPECT_EQ (p.processor.engine.getMainVoice().position, position + (c.keepsPlaying ? blockSize : 10 + fade));
        EXPECT_EQ (p.processor.engine.getMainVoice().playing, c.keepsPlaying);
        EXPECT_EQ (p.processor.engine.playbackCounter.load(), counter);
    }

    // A note-on with velocity 0 is a note-off too; heard after the latency, the voice fades from
    // the note-off's sample to silence.
    p.processDelayed (blockSize, notesAt ({ { 30, 0 } }));
    juce::MidiBuffer zeroVelocity;
    zeroVelocity.addEvent (juce::MidiMessage::noteOn (1, 30, (juce::uint8) 0), 100);
    const auto out = p.processDelayed (blockSize, zeroVelocity);
    EXPECT_FALSE (p.processor.engine.getMainVoice().playing);
    EXPECT_FLOAT_EQ (out.getSample (0, p.latency() + 99), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, p.latency() + 100 + fade / 2), 0.25f);
    EXPECT_EQ (out.getMagnitude (p.latency() + 100 + fade, blockSize - fade - 100), 0.0f);
}

TEST (Engine, SlotVolumesMixAndGains)
{
    DryEngine p;
    p.processor.loadVariationFile (1, 0, p.files.writeAudio ("a.wav", constant ({ 0.1f, 0.2f }, 2000)));
    p.processor.loadVariationFile (1, 1, p.files.writeAudio ("b.wav", constant ({ 0.05f }, 2000)));
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.25f }, 4000)));
    p.setParameter ("variation_2_slot_1_volume", 6.0f);
    p.setParameter ("variation_2_slot_2_volume", -12.0f);
    p.setParameter ("input", -6.0f);
    p.setParameter ("output", 3.0f);

    const auto out = p.processDelayed (blockSize, notesAt ({ { 24, 0 } }));
    const auto slot1 = std::pow (10.0f, 6.0f / 20.0f);
    const auto slot2 = std::pow (10.0f, -12.0f / 20.0f);
    const auto input = std::pow (10.0f, -6.0f / 20.0f);
    const auto output = std::pow (10.0f, 3.0f / 20.0f);

    // The mono slot sounds on both channels; the main sample is not scaled by the mix.
    const auto at = p.latency() + 100;
    EXPECT_NEAR (out.getSample (0, at), output * (input * 0.25f + 0.5f * (0.1f * slot1 + 0.05f * slot2)), 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, at), output * (input * 0.25f + 0.5f * (0.2f * slot1 + 0.05f * slot2)), 1.0e-6f);

    p.setParameter ("mix", 100.0f);
    p.setParameter ("output", 0.0f);
    p.setParameter ("variation_2_slot_2_volume", 0.0f);
    p.processor.parameters.state.getChildWithName ("SequencerState").getChild (2).setProperty ("value", 2, nullptr);

    // Heard once the previous note's main voice has faded out from this note's sample on.
    const auto fade = juce::roundToInt (PlaybackEngine::releaseFadeSeconds * sampleRate);
    const auto full = p.processDelayed (fade + 1, notesAt ({ { 24, 0 } }));
    EXPECT_NEAR (full.getSample (0, p.latency() + fade), input * 0.25f + 0.1f * slot1 + 0.05f, 1.0e-6f);
}

TEST (Engine, NotesStartAtTheirPositionInTheBlock)
{
    DryEngine p;
    p.setParameter ("mix", 100.0f);
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.25f }, 4000)));
    p.processor.loadVariationFile (1, 0, p.files.writeAudio ("a.wav", constant ({ 0.5f }, 4000)));

    // The main sample and the (mono) slot start together, one latency after the note.
    const auto out = p.processDelayed (blockSize, notesAt ({ { 24, 100 } }));
    EXPECT_EQ (out.getMagnitude (0, p.latency() + 100), 0.0f);
    for (int c = 0; c < 2; ++c)
        EXPECT_FLOAT_EQ (out.getSample (c, p.latency() + 100), 0.75f);
}

TEST (Engine, RendersTheSameWhateverTheHostsBlockSize)
{
    // Notes, a note-off and an echo, rendered by a host that slices the same stretch of time into
    // blocks of 1, 17, 512 or 4096 samples (larger blocks than prepared for are cut into pieces).
    constexpr int length = 16384;
    const auto render = [] (int preparedSize, int blockLength)
    {
        TessalineAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (sampleRate, preparedSize);
        processor.prepareToPlay (sampleRate, preparedSize);
        TemporaryFolder files;
        processor.loadMainSampleFile (files.writeAudio ("main.wav", ramp (2, 9000)));
        processor.loadVariationFile (1, 0, files.writeAudio ("a.wav", ramp (1, 1500, 0.0002f)));
        processor.loadVariationFile (2, 0, files.writeAudio ("b.wav", ramp (2, 700, 0.0003f)));
        *processor.parameters.getRawParameterValue ("sound_1_echo_mix") = 60.0f;
        *processor.parameters.getRawParameterValue ("sound_1_echo_attribute") = 30.0f;

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 30, (juce::uint8) 90), 700);
        midi.addEvent (juce::MidiMessage::noteOff (1, 30), 3001);
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 90), 5000);

        juce::AudioBuffer<float> joined (2, length);
        for (int start = 0; start < length; start += blockLength)
        {
            const auto n = juce::jmin (blockLength, length - start);
            juce::MidiBuffer blockMidi;
            blockMidi.addEvents (midi, start, n, -start);
            juce::AudioBuffer<float> block (joined.getArrayOfWritePointers(), 2, start, n);
            processor.processBlock (block, blockMidi);
        }
        return joined;
    };

    const auto reference = render (512, 512);
    EXPECT_GT (reference.getMagnitude (0, length), 0.01f);

    for (const auto& [preparedSize, blockLength] : { std::pair { 512, 1 }, std::pair { 512, 17 }, std::pair { 512, 4096 },
                                                     std::pair { 4096, 4096 }, std::pair { 4096, 17 } })
    {
        SCOPED_TRACE (juce::String (preparedSize) + " prepared, blocks of " + juce::String (blockLength));
        const auto other = render (preparedSize, blockLength);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (other.getSample (c, i), reference.getSample (c, i)) << c << ", " << i;
    }
}

TEST (Engine, MonoOutputTakesTheLeftChannelOfAStereoSample)
{
    DryEngine p (1);
    ASSERT_EQ (p.processor.getTotalNumOutputChannels(), 1);
    p.setParameter ("mix", 0.0f);
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.3f, 0.6f }, 1000)));
    EXPECT_FLOAT_EQ (p.processDelayed (blockSize, notesAt ({ { 24, 0 } })).getSample (0, p.latency() + 10), 0.3f);
}

TEST (Engine, VariationStaysActiveUntilItsSlotsEndAndTheLatencyHasPassed)
{
    DryEngine p;
    p.processor.loadVariationFile (1, 0, p.files.writeAudio ("a.wav", constant ({ 0.5f }, 600)));

    const auto out = p.processDelayed (600 + blockSize, notesAt ({ { 60, 0 } }));
    EXPECT_FLOAT_EQ (out.getSample (0, p.latency() + 599), 0.25f);
    EXPECT_EQ (out.getSample (0, p.latency() + 600), 0.0f);
    EXPECT_EQ (p.processor.engine.getSlotReadPosition (1, 0), -1);

    // Silent for longer than the latency, the variation ends.
    p.processDelayed (0);
    EXPECT_FALSE (p.processor.engine.isVariationActive (1));
}

TEST (Engine, AVariationWhoseTailIsCutShortEndsAtOnceInsideItsBuffers)
{
    // A 4-second echo keeps a variation going through the silence before its first repeat. When
    // the echo is shortened or the effects are switched off a second into that silence, the
    // variation has been silent for longer than its tail: it ends with the block, and nothing is
    // written outside the engine's buffers.
    const std::vector<std::pair<juce::String, float>> cuts { { "sound_1_echo_attribute", 1.0f }, { "effectsOn", 0.0f } };

    for (const auto& [id, value] : cuts)
    {
        SCOPED_TRACE (id);
        PreparedProcessor p;
        p.setParameter ("mix", 100.0f);
        p.setParameter ("sound_1_echo_mix", 50.0f);
        p.setParameter ("sound_1_echo_attribute", 4000.0f);
        for (const auto variation : { 1, 2 })
            p.processor.loadVariationFile (variation, 0, p.files.writeAudio ("a.wav", constant ({ 0.5f }, 600)));

        p.processBlocks ((int) sampleRate / blockSize, notesAt ({ { 60, 0 } }));
        ASSERT_TRUE (p.processor.engine.isVariationActive (1));

        p.setParameter (id, value);
        EXPECT_EQ (p.processBlocks (2).getMagnitude (0, 2 * blockSize), 0.0f);
        EXPECT_FALSE (p.processor.engine.isVariationActive (1));

        // The next note sounds whole.
        const auto latency = p.processor.getLatencySamples();
        const auto next = p.processBlocks (latency / blockSize + 2, notesAt ({ { 60, 0 } }));
        EXPECT_GT (next.getMagnitude (0, latency, 500), 0.2f);
    }
}

TEST (Engine, TwoNotesInOneBlockTriggerTwice)
{
    DryEngine p;
    loadIdentifiableVariations (p, 4000);
    const auto out = p.processDelayed (blockSize, notesAt ({ { 60, 0 }, { 62, 200 } }));

    EXPECT_EQ (p.processor.engine.playbackCounter.load(), 2);
    EXPECT_EQ (p.processor.engine.lastStep.load(), 2);
    EXPECT_NEAR (out.getSample (0, p.latency() + 100), defaultMix * 2.0f / 16.0f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (0, p.latency() + 300), defaultMix * 5.0f / 16.0f, 1.0e-6f); // variations 2 and 3 together
}

TEST (Engine, AStepNamingNoVariationStillPlaysTheMainSample)
{
    DryEngine p;
    loadIdentifiableVariations (p);
    p.setParameter ("mix", 100.0f);
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.01f }, 4000)));
    auto pattern = p.processor.parameters.state.getChildWithName ("SequencerState");
    pattern.getChild (1).setProperty ("value", 9, nullptr);
    pattern.getChild (2).setProperty ("value", 0, nullptr);

    // Heard once the previous note's main voice has faded out from this note's sample on.
    const auto fade = juce::roundToInt (PlaybackEngine::releaseFadeSeconds * sampleRate);
    for (int i = 0; i < 2; ++i)
    {
        const auto out = p.processDelayed (blockSize, notesAt ({ { 24, 0 } }));
        EXPECT_FLOAT_EQ (out.getSample (0, p.latency() + fade + 10), 0.01f);
        EXPECT_EQ (p.processor.engine.lastVariation.load(), -1);
        for (int v = 0; v < 8; ++v)
            EXPECT_FALSE (p.processor.engine.isVariationActive (v));
    }
    EXPECT_EQ (p.processor.engine.playbackCounter.load(), 2);
}

TEST (Engine, AStepNamingAnEmptyVariationStartsNothing)
{
    // The first two notes play variations 2 and 3. Variation 3 has nothing loaded, so its echo and
    // reverb have nothing to play: its step starts no rack, while variation 2 keeps sounding.
    PreparedProcessor p;
    p.setParameter ("sound_2_echo_mix", 50.0f);
    p.setParameter ("sound_2_space_mix", 50.0f);
    p.processor.loadVariationFile (1, 0, p.files.writeAudio ("a.wav", constant ({ 0.5f }, 4000)));

    p.processBlocks (1, notesAt ({ { 60, 0 } }));
    p.processBlocks (1, notesAt ({ { 60, 0 } }));
    EXPECT_EQ (p.processor.engine.lastVariation.load(), 2);
    EXPECT_TRUE (p.processor.engine.isVariationActive (1));
    EXPECT_FALSE (p.processor.engine.isVariationActive (2));
}

TEST (Engine, LoadingASlotStopsItButANewMainSampleKeepsPlaying)
{
    DryEngine p;
    p.setParameter ("mix", 100.0f);
    p.processor.loadVariationFile (1, 0, p.files.writeAudio ("a.wav", constant ({ 0.5f }, 4000)));
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.125f }, 4000)));
    p.process (notesAt ({ { 24, 0 } }));

    p.processor.loadVariationFile (1, 0, p.files.writeAudio ("b.wav", constant ({ 0.75f }, 4000)));
    p.processor.loadMainSampleFile (p.files.writeAudio ("main2.wav", constant ({ 0.0625f }, 4000)));

    p.process();
    EXPECT_EQ (p.processor.engine.getSlotReadPosition (1, 0), -1);
    EXPECT_NEAR (p.processor.engine.getMainVoice().position, 1024.0, 1.0e-9);

    // Once the delay has passed, what is heard comes from the new sample.
    const auto later = p.processDelayed (1);
    EXPECT_FLOAT_EQ (later.getSample (0, later.getNumSamples() - 1), 0.0625f);
}

TEST (Engine, AZeroLengthBlockChangesNothing)
{
    const auto render = [] (bool withEmptyBlocks)
    {
        DryEngine p;
        p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", ramp (2, 3000)));
        p.processor.loadVariationFile (1, 0, p.files.writeAudio ("a.wav", ramp (2, 2500, 0.0002f)));
        p.process (notesAt ({ { 30, 100 } }));
        if (withEmptyBlocks)
        {
            p.process ({}, 0);
            p.process (notesAt ({ { 40, 0 } }), 0);
        }
        return p.processDelayed (2000);
    };

    const auto plain = render (false);
    const auto interrupted = render (true);
    EXPECT_GT (plain.getMagnitude (0, plain.getNumSamples()), 0.1f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < plain.getNumSamples(); ++i)
            ASSERT_EQ (interrupted.getSample (c, i), plain.getSample (c, i)) << c << ", " << i;
}

TEST (Engine, NothingThatIsNotFiniteReachesTheHost)
{
    PreparedProcessor p;
    p.setParameter ("mix", 100.0f);
    p.setParameter ("sound_1_echo_mix", 50.0f);
    p.setParameter ("sound_1_chorus_mix", 50.0f);
    const auto latency = p.processor.getLatencySamples();

    // Decoded files lose what is not a number.
    auto poisoned = constant ({ 0.5f, 0.5f }, 1000);
    poisoned.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample (1, 20, std::numeric_limits<float>::infinity());
    p.processor.loadVariationFile (1, 0, p.files.writeAudio ("poisoned.wav", poisoned));
    const auto* decoded = p.processor.samples.slot (1, 0).latest();
    ASSERT_NE (decoded, nullptr);
    EXPECT_EQ (decoded->getSample (0, 10), 0.0f);
    EXPECT_EQ (decoded->getSample (1, 20), 0.0f);

    const auto isFinite = [] (const juce::AudioBuffer<float>& audio)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (! std::isfinite (audio.getSample (c, i)))
                    return false;
        return true;
    };

    // Audio that reaches a rack without passing a decoder: its output is dropped and the rack
    // starts again from silence, so the variation's next note sounds as it should.
    auto raw = std::make_unique<SampleSlots::Sample> (2, 1000);
    raw->clear();
    raw->setSample (0, 5, std::numeric_limits<float>::quiet_NaN());
    p.processor.samples.slot (1, 0).publish (std::move (raw));
    const auto numBlocks = (latency + 1000) / blockSize + 2;
    EXPECT_TRUE (isFinite (p.processBlocks (numBlocks, notesAt ({ { 60, 0 } }))));

    p.processor.loadVariationFile (1, 0, p.files.writeAudio ("clean.wav", constant ({ 0.5f, 0.5f }, 1000)));
    p.processor.parameters.state.getChildWithName ("SequencerState").getChild (2).setProperty ("value", 2, nullptr);
    const auto again = p.processBlocks (numBlocks, notesAt ({ { 60, 0 } }));
    EXPECT_TRUE (isFinite (again));
    EXPECT_GT (again.getMagnitude (0, latency + 100, 500), 0.2f);
}

TEST (Velocity, CurveIsTheSquareLawScaledBySensitivity)
{
    const auto decibels = [] (int velocity, float sensitivity) { return juce::Decibels::gainToDecibels (Parameters::velocityGain (velocity, sensitivity), -200.0f); };

    struct Case { int velocity; float sensitivity, lowestDb, highestDb; };
    for (const auto& c : { Case { 127, 100.0f, 0.0f, 0.0f }, Case { 64, 100.0f, -12.0f, -6.0f }, Case { 1, 100.0f, -200.0f, -36.0f },
                           Case { 64, 50.0f, -6.0f, -3.0f }, Case { 100, 100.0f, -4.2f, -4.1f } })
    {
        SCOPED_TRACE (juce::String (c.velocity) + " at " + juce::String (c.sensitivity));
        EXPECT_GE (decibels (c.velocity, c.sensitivity), c.lowestDb);
        EXPECT_LE (decibels (c.velocity, c.sensitivity), c.highestDb);
    }

    // Level in dB in proportion to the sensitivity, and exactly unity when it is off.
    EXPECT_NEAR (decibels (30, 25.0f), 0.25f * decibels (30, 100.0f), 1.0e-4f);
    for (const auto velocity : { 1, 64, 126, 127 })
        EXPECT_EQ (Parameters::velocityGain (velocity, 0.0f), 1.0f);
    EXPECT_EQ (Parameters::velocityGain (127, 100.0f), 1.0f);
}

TEST (Velocity, ScalesTheMainVoiceAndTheVariationItStartsFromTheNoteOn)
{
    for (const auto sensitivity : { 0.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (sensitivity);
        DryEngine p;
        p.setParameter ("velocity", sensitivity);
        p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.5f }, 40000)));
        loadIdentifiableVariations (p, 40000);

        // A soft note starts variation 2, a loud one variation 3 a block later: the soft note's
        // variation keeps its level when the loud note comes.
        juce::MidiBuffer soft, loud;
        soft.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 40), 0);
        loud.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 127), 0);
        auto out = p.process (soft);
        const auto rest = p.processDelayed (blockSize, loud);
        out.setSize (out.getNumChannels(), blockSize + rest.getNumSamples(), true);
        out.copyFrom (0, blockSize, rest, 0, 0, rest.getNumSamples());
        const auto level = Parameters::velocityGain (40, sensitivity);

        const auto softNote = out.getSample (0, p.latency() + 100);
        // The soft note's main voice has faded out under the loud one by then.
        const auto fade = juce::roundToInt (PlaybackEngine::releaseFadeSeconds * sampleRate);
        const auto bothNotes = out.getSample (0, p.latency() + blockSize + fade + 100);
        EXPECT_FLOAT_EQ (softNote, 0.5f * level + defaultMix * (2.0f / 16.0f) * level);
        EXPECT_FLOAT_EQ (bothNotes, 0.5f + defaultMix * ((2.0f / 16.0f) * level + 3.0f / 16.0f));
        EXPECT_FLOAT_EQ (p.processor.engine.getSlotLevel (1, 0), level);
    }
}

TEST (Velocity, MovingTheSensitivityLeavesSoundingNotesAlone)
{
    DryEngine p;
    p.setParameter ("velocity", 100.0f);
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.5f }, 40000)));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 64), 0);
    const auto before = p.processDelayed (16, midi).getSample (0, p.latency() + 8);
    p.setParameter ("velocity", 0.0f);
    const auto after = p.process().getSample (0, 8);

    EXPECT_FLOAT_EQ (before, 0.5f * Parameters::velocityGain (64, 100.0f));
    EXPECT_EQ (after, before);
}

TEST (Velocity, OffRendersEveryVelocityToTheSameBytes)
{
    // With the sensitivity at its default, the notes' velocities make no difference at all.
    std::vector<juce::AudioBuffer<float>> renders;
    for (const auto velocity : { 1, 64, 127 })
    {
        PreparedProcessor p;
        p.setParameter ("sound_1_echo_mix", 40.0f);
        p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", ramp (2, 9000)));
        for (int v = 0; v < 8; ++v)
            p.processor.loadVariationFile (v, 0, p.files.writeAudio ("slot.wav", ramp (1, 3000)));

        juce::MidiBuffer midi;
        for (int n = 0; n < 4; ++n)
            midi.addEvent (juce::MidiMessage::noteOn (1, 30 + n, (juce::uint8) velocity), 100 * n);
        renders.push_back (p.processBlocks (20, midi));
    }

    for (size_t r = 1; r < renders.size(); ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (renders[0].getReadPointer (c), renders[r].getReadPointer (c), sizeof (float) * (size_t) renders[0].getNumSamples()), 0);
    EXPECT_GT (renders[0].getMagnitude (0, renders[0].getNumSamples()), 0.1f);
}

TEST (Engine, ARetriggeredMainVoiceFadesFromTheLaterNotesOwnSampleWhateverTheBlockSize)
{
    // Two notes 1000 samples apart: the first plays until the second's sample, then fades out
    // as a note-off would while the second starts, in blocks of any size.
    const auto fade = juce::roundToInt (PlaybackEngine::releaseFadeSeconds * sampleRate);
    std::optional<juce::AudioBuffer<float>> first;

    for (const auto block : { 4096, 1, 17, 64, 512 })
    {
        SCOPED_TRACE (block);
        HostBlocks host (block);
        *host.processor.parameters.getRawParameterValue ("mix") = 0.0f;
        host.processor.loadMainSampleFile (host.files.writeAudio ("main.wav", constant ({ 0.5f }, 48000)));

        const auto out = host.render (notesAt ({ { 24, 10 }, { 24, 1010 } }), 4096);
        EXPECT_EQ (out.getMagnitude (0, 10), 0.0f);
        EXPECT_FLOAT_EQ (out.getSample (0, 500), 0.5f);
        EXPECT_FLOAT_EQ (out.getSample (0, 1009), 0.5f);
        EXPECT_FLOAT_EQ (out.getSample (0, 1010 + fade / 2), 0.5f + 0.25f);
        EXPECT_FLOAT_EQ (out.getSample (1, 1010 + fade), 0.5f);
        EXPECT_FLOAT_EQ (out.getSample (0, 4000), 0.5f);
        expectSameAsFirst (first, out);
    }
}

TEST (Engine, AVariationThatEndsOnItsOwnLeavesNothingInItsRackForTheNextNote)
{
    // A burst through sound 1's echo and reverb: once the variation has ended, its rack holds
    // nothing at all, so nothing of it comes back with the next note.
    PreparedProcessor p;
    p.setParameter ("mix", 100.0f);
    p.setParameter ("sound_1_space_attribute", 30.0f);
    p.setParameter ("sound_1_space_mix", 100.0f);
    p.setParameter ("sound_1_echo_attribute", 30.0f);
    p.setParameter ("sound_1_echo_mix", 50.0f);
    p.processor.loadVariationFile (1, 0, p.files.writeAudio ("burst.wav", ramp (2, 2000, 0.0004f)));

    EXPECT_GT (p.processBlocks (40, notesAt ({ { 60, 0 } })).getMagnitude (0, 40 * blockSize), 0.01f);
    int blocks = 0;
    while (p.processor.engine.isVariationActive (1) && ++blocks < 20000)
        p.process();
    ASSERT_FALSE (p.processor.engine.isVariationActive (1));

    // Silence through the rack, as the next note's first block would find it.
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    p.processor.engine.racks[1].process (silence);
    EXPECT_EQ (silence.getMagnitude (0, blockSize), 0.0f);
}

TEST (Engine, ARestartedVariationSoundsOnUpToTheLaterNotesOwnSampleWhateverTheBlockSize)
{
    // Two notes 1000 samples apart on steps that both name variation 1, whose slot holds a long
    // constant: it sounds on up to the second note's sample and then starts again, with no gap
    // where the host's block began before that note, in blocks of any size.
    std::optional<juce::AudioBuffer<float>> first;

    for (const auto block : { 4096, 1, 17, 64, 512 })
    {
        SCOPED_TRACE (block);
        HostBlocks host (block);
        *host.processor.parameters.getRawParameterValue ("effectsOn") = 0.0f;
        auto pattern = host.processor.parameters.state.getChildWithName ("SequencerState");
        for (int step = 0; step < 8; ++step)
            pattern.getChild (step).setProperty ("value", 1, nullptr);
        host.processor.loadVariationFile (0, 0, host.files.writeAudio ("long.wav", constant ({ 0.5f }, 48000)));

        const auto out = host.render (notesAt ({ { 60, 10 }, { 60, 1010 } }), 4096);
        const auto level = out.getSample (0, 500);
        EXPECT_GT (level, 0.1f);
        EXPECT_EQ (out.getMagnitude (0, 10), 0.0f);
        for (const auto i : { 1000, 1009, 1010, 2000, 4000 })
            EXPECT_EQ (out.getSample (0, i), level) << "at " << i;
        expectSameAsFirst (first, out);
    }
}

TEST (Engine, ANarrowedKernelReadsTheSameBeforeItsRowsAreMadeAsAfter)
{
    // Faster than its own speed the main sample is read with a kernel narrowed to the output's
    // band, whose rows are made with the octave copies; a note that starts before they arrive
    // must sound exactly as it will once they have, in runs of any length.
    const juce::SharedResourcePointer<SincTable> table;
    SampleSlots::Sample sample (2, 6000);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sample.getNumSamples(); ++i)
            sample.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    struct Case
    {
        double sampleRate, semitones;
    };
    for (const auto& c : { Case { 48000.0, 7.0 }, Case { 48000.0, 11.0 }, Case { 44100.0, 3.0 }, Case { 96000.0, -5.0 },
                           Case { 22050.0, 19.0 } })
    {
        SCOPED_TRACE (juce::String (c.semitones) + " semitones from a " + juce::String (c.sampleRate) + " Hz file");
        sample.sampleRate = c.sampleRate;
        OctaveCopies octaves;
        octaves.prepare (48000.0);
        const auto order = octaves.orderFor (&sample, true);
        ASSERT_TRUE (order.has_value());
        octaves.fill (*order, sample);
        octaves.acquire();
        const auto* copies = octaves.copiesOf (sample);
        ASSERT_NE (copies, nullptr);

        const auto speed = std::exp2 (c.semitones / 12.0) * c.sampleRate / 48000.0;
        const auto reach = OctaveCopies::reachFor (speed, (int) copies->octaves.size());
        ASSERT_LT (reach.cutoff, 1.0);
        ASSERT_NE (OctaveCopies::kernelFor (*copies, reach.cutoff), nullptr);

        const auto read = [&] (const OctaveCopies::Copies* withCopies, int run)
        {
            juce::AudioBuffer<float> out (2, 3000);
            out.clear();
            const SincReader reader (*table, sample, withCopies, speed, 2);
            double position = 0.0;
            for (int start = 0; start < out.getNumSamples(); start += run)
            {
                float* outputs[] { out.getWritePointer (0, start), out.getWritePointer (1, start) };
                reader.add (position, outputs, juce::jmin (run, out.getNumSamples() - start), {});
            }
            return out;
        };
        const auto made = read (copies, 4096);
        EXPECT_GT (made.getMagnitude (0, made.getNumSamples()), 0.1f);
        for (const auto run : { 1, 17, 4096 })
            EXPECT_TRUE (AudioMeasures::sameSamples (read (nullptr, run), made)) << "in runs of " << run;
    }
}

TEST (Engine, AConvertedSampleKeepsEveryClickInItsPlaceUpToItsLastFrame)
{
    // The conversion runs through the library a piece at a time: a click every 997 frames, across
    // several pieces, and one within two samples at the new rate of the end, must each peak where
    // its time falls at the new rate, so no piece is lost, repeated or shifted, and the end is not
    // cut off.
    struct Case
    {
        double fromRate, toRate;
    };
    for (const auto& c : { Case { 44100.0, 48000.0 }, Case { 8000.0, 192000.0 }, Case { 192000.0, 22050.0 },
                           Case { 96000.0, 48000.0 }, Case { 48000.0, 44100.0 } })
    {
        SCOPED_TRACE (juce::String (c.fromRate) + " Hz to " + juce::String (c.toRate) + " Hz");
        const auto numSamples = 20000;
        juce::AudioBuffer<float> clicks (2, numSamples);
        clicks.clear();
        std::vector<int> at;
        for (int i = 500; i < numSamples; i += 997)
            at.push_back (i);
        const auto ratio = c.toRate / c.fromRate;
        at.push_back (numSamples - 1 - (int) std::ceil (2.0 / ratio));
        for (const auto i : at)
        {
            clicks.setSample (0, i, 1.0f);
            clicks.setSample (1, i, -0.5f);
        }

        const auto converted = SampleRateConverter::convert (clicks, c.fromRate, c.toRate);
        ASSERT_EQ (converted->getNumSamples(), (int) std::ceil (numSamples * c.toRate / c.fromRate));
        EXPECT_EQ (converted->sampleRate, c.toRate);

        const auto spacing = (int) (997 * ratio);
        for (const auto i : at)
        {
            // A click whose time falls on a sample at the new rate peaks on it; between two,
            // on either.
            const auto exact = i * ratio;
            const auto expected = (int) std::lround (exact);
            const auto from = juce::jmax (0, expected - spacing / 3);
            const auto to = juce::jmin (converted->getNumSamples(), expected + spacing / 3);
            const auto* left = converted->getReadPointer (0);
            const auto* peak = std::max_element (left + from, left + to, [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_NEAR ((double) (peak - left), exact, exact == std::floor (exact) ? 0.0 : 1.0) << "click at " << i;
            EXPECT_GT (*peak, 0.5f * (float) juce::jmin (1.0, ratio)) << "click at " << i;
            EXPECT_FLOAT_EQ (converted->getSample (1, (int) (peak - left)), -0.5f * *peak);
        }
    }
}

TEST (Engine, SwitchingToCleanWhilePlayingConvertsTheSlotsWithNothingElseMoving)
{
    // A slot recorded at 44.1 kHz in a 48 kHz session plays unconverted while resampling is
    // Vintage; switched to Clean in real time, with no note, pitch or sample change to set work
    // going, its conversion is made and played.
    PreparedProcessor p;
    p.setParameter ("resampling", (float) Parameters::Resampling::vintage);
    p.processor.loadVariationFile (0, 0, p.files.writeAudio ("slot.wav", ramp (2, 4410), 44100.0));

    const auto played = [&p]
    {
        const auto* slot = p.processor.samples.slot (0, 0).current();
        return slot != nullptr && &p.processor.engine.getPlayedSlot (0, 0, *slot) != slot;
    };
    const auto convertedWithin = [&p, &played] (int blocks)
    {
        for (int b = 0; b < blocks && ! played(); ++b)
        {
            p.process();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return played();
    };

    EXPECT_FALSE (convertedWithin (50));
    ASSERT_NE (p.processor.samples.slot (0, 0).current(), nullptr);

    p.setParameter ("resampling", (float) Parameters::Resampling::clean);
    EXPECT_TRUE (convertedWithin (2500));
}

TEST (Engine, ATunedSlotKeepsItsMadeAudioWhileNewAudioIsMadeForAMovedTune)
{
    // Once a tuned slot plays audio made for its tune, moving the tune never brings back its own
    // audio: it plays what it had until the audio for the new tune is handed over.
    PreparedProcessor p;
    p.processor.loadVariationFile (0, 0, p.files.writeAudio ("slot.wav", ramp (2, 96000), sampleRate));
    const auto tune = Parameters::slotSettingId (0, 0, Parameters::SlotSetting::tune);
    p.setParameter (tune, 5.0f);

    const auto played = [&p]() -> const SampleSlots::Sample*
    {
        const auto* slot = p.processor.samples.slot (0, 0).current();
        if (slot == nullptr)
            return nullptr;
        const auto* audio = &p.processor.engine.getPlayedSlot (0, 0, *slot);
        return audio != slot ? audio : nullptr;
    };
    const auto readyWithin = [&p] (int blocks)
    {
        for (int b = 0; b < blocks && ! p.processor.engine.isDerivedAudioReady(); ++b)
        {
            p.process();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return p.processor.engine.isDerivedAudioReady();
    };

    ASSERT_TRUE (readyWithin (2500));
    const auto* first = played();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getNumSamples(), (int) std::ceil (96000 / std::pow (2.0, 5.0 / 12.0)));

    p.setParameter (tune, -5.0f);
    std::vector<const SampleSlots::Sample*> seen;
    for (int b = 0; b < 2500 && ! p.processor.engine.isDerivedAudioReady(); ++b)
    {
        p.process();
        seen.push_back (played());
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_TRUE (p.processor.engine.isDerivedAudioReady());
    EXPECT_EQ (std::count (seen.begin(), seen.end(), nullptr), 0);
    ASSERT_NE (played(), nullptr);
    EXPECT_EQ (played()->getNumSamples(), (int) std::ceil (96000 / std::pow (2.0, -5.0 / 12.0)));

    // Back at 0 the slot plays its own audio again, at once.
    p.setParameter (tune, 0.0f);
    p.process();
    EXPECT_EQ (played(), nullptr);
}
