// The effect racks at full load: eight variations of three stereo slots, every effect switched in,
// against the floor of the same library DSP run bare on the same blocks, at 44.1, 48, 96 and
// 192 kHz in blocks of 64 and 512 samples (with the latency the plug-in reports there). Also the
// cost of the effects switch's reset of all eight racks, on the audio thread.

#include "processor/PluginProcessor.h"

#include "BenchmarkSupport.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double blockSeconds = blockSize / sampleRate;
    constexpr float semitones = 7.0f;

    constexpr std::array<double, 4> loadRates { 44100.0, 48000.0, 96000.0, 192000.0 };
    constexpr std::array<int, 2> loadBlockSizes { 64, 512 };

    std::string loadName (const char* kind, double rate, int block)
    {
        return std::string (kind) + "/" + std::to_string ((int) rate) + "/" + std::to_string (block);
    }

    void effectsFullLoad (benchmark::State& state, double rate, int block)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const BenchmarkSupport::TemporaryFolder folder;
        const auto oneSecond = BenchmarkSupport::writeWav (folder.get(), "noise.wav", BenchmarkSupport::noise (2, (int) rate), rate);

        TessalineAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);

        const auto set = [&processor] (const juce::String& id, float value)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };

        for (int v = 0; v < 8; ++v)
        {
            for (int s = 0; s < 3; ++s)
                processor.loadVariationFile (v, s, oneSecond);

            const auto sound = "sound_" + juce::String (v) + "_";
            set (sound + "pitch_attribute", semitones);
            for (const auto* effect : { "pitch", "echo", "space", "chorus", "warmth" })
                set (sound + effect + "_mix", 40.0f);
        }

        // The shifters for the new pitch are built on their own thread.
        juce::Thread::sleep (200);

        // One note per block walks through the eight variations, which keep sounding.
        BenchmarkSupport::enableAllRows (processor);
        juce::MidiBuffer note;
        note.addEvent (juce::MidiMessage::noteOn (1, 31, (juce::uint8) 100), 0);
        state.counters["latency"] = processor.getLatencySamples();
        const auto floor = loadName ("BM_EffectsLibraryFloor", rate, block);
        BenchmarkSupport::timeBlocks (state, processor, note, floor.c_str(), rate, block);
    }

    // The same DSP as eight racks, from the libraries directly: a Rubber Band stretcher with the
    // rack's options, a reverb, a chorus, two echo lines and a tanh saturator per sound.
    struct BareSound
    {
        BareSound (double rate, int block) : length (block)
        {
            using Stretcher = RubberBand::RubberBandStretcher;
            stretcher = std::make_unique<Stretcher> ((size_t) rate, 2,
                                                     Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth
                                                         | Stretcher::OptionWindowShort | Stretcher::OptionFormantPreserved,
                                                     1.0, std::pow (2.0, semitones / 12.0));

            const juce::dsp::ProcessSpec stereo { rate, (juce::uint32) length, 2 };
            reverb.prepare (stereo);
            chorus.prepare (stereo);
            chorus.setMix (0.4f);
            for (auto* line : { &left, &right })
            {
                line->prepare ({ rate, (juce::uint32) length, 1 });
                line->setMaximumDelayInSamples ((int) rate * 4);
                line->setDelay (9600.0f);
            }
            shifted.setSize (2, length);
        }

        int length;

        void process (juce::AudioBuffer<float>& block)
        {
            stretcher->process (block.getArrayOfReadPointers(), (size_t) length, false);
            const auto ready = juce::jmin (stretcher->available(), shifted.getNumSamples());
            if (ready > 0)
                stretcher->retrieve (shifted.getArrayOfWritePointers(), (size_t) ready);

            for (int i = 0; i < length; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    auto& line = c == 0 ? left : right;
                    const auto x = block.getSample (c, i) + 0.4f * shifted.getSample (c, i);
                    const auto d = line.popSample (0);
                    line.pushSample (0, (x + d) * 0.5f);
                    block.setSample (c, i, x + 0.4f * d);
                }

            juce::dsp::AudioBlock<float> audio (block);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
            chorus.process (juce::dsp::ProcessContextReplacing<float> (audio));

            for (int c = 0; c < 2; ++c)
            {
                auto* samples = block.getWritePointer (c);
                for (int i = 0; i < length; ++i)
                    samples[i] = 0.6f * samples[i] + 0.4f * std::tanh (3.0f * samples[i]);
            }
        }

        std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
        juce::AudioBuffer<float> shifted;
        juce::dsp::Reverb reverb;
        juce::dsp::Chorus<float> chorus;
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> left { 0 }, right { 0 };
    };

    void effectsLibraryFloor (benchmark::State& state, double rate, int blockLength)
    {
        std::vector<std::unique_ptr<BareSound>> sounds;
        for (int n = 0; n < 8; ++n)
            sounds.push_back (std::make_unique<BareSound> (rate, blockLength));

        const auto source = BenchmarkSupport::noise (2, blockLength);
        juce::AudioBuffer<float> block (2, blockLength);

        for (auto _ : state)
            for (auto& sound : sounds)
            {
                block.makeCopyOf (source, true);
                sound->process (block);
                benchmark::DoNotOptimize (block.getReadPointer (0));
            }

        BenchmarkSupport::describe (state, nullptr, blockLength / rate);
    }

    // Each floor right before its full load, for every rate and block size.
    const bool registered = []
    {
        for (const auto rate : loadRates)
            for (const auto block : loadBlockSizes)
            {
                benchmark::RegisterBenchmark (loadName ("BM_EffectsLibraryFloor", rate, block).c_str(),
                                              [rate, block] (benchmark::State& state) { effectsLibraryFloor (state, rate, block); });
                benchmark::RegisterBenchmark (loadName ("BM_EffectsFullLoad", rate, block).c_str(),
                                              [rate, block] (benchmark::State& state) { effectsFullLoad (state, rate, block); });
            }
        return true;
    }();

    // The effects switch going off: all eight racks, each holding sound, cleared as the audio
    // thread does it (their shifters are rebuilt by the builder thread, not here).
    void BM_EffectsOffReset (benchmark::State& state)
    {
        const auto latency = FastRubberBandPitchShifter::measureLatency ((juce::uint32) sampleRate);
        std::array<EffectRack, 8> racks;
        for (auto& rack : racks)
            rack.prepare ({ sampleRate, (juce::uint32) blockSize, 2 }, latency);

        const auto source = BenchmarkSupport::noise (2, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);

        for (auto _ : state)
        {
            state.PauseTiming();
            for (auto& rack : racks)
            {
                block.makeCopyOf (source, true);
                rack.process (block, source);
            }
            state.ResumeTiming();

            for (auto& rack : racks)
                rack.reset();
        }

        BenchmarkSupport::describe (state, "BM_EightShifterRebuilds", blockSeconds);
    }

    // What the reset would cost on the audio thread if it built every shifter anew there.
    void BM_EightShifterRebuilds (benchmark::State& state)
    {
        const auto latency = FastRubberBandPitchShifter::measureLatency ((juce::uint32) sampleRate);
        const auto scale = std::pow (2.0f, semitones / 12.0f);

        for (auto _ : state)
            for (int n = 0; n < 8; ++n)
                benchmark::DoNotOptimize (std::make_unique<FastRubberBandPitchShifter> ((juce::uint32) sampleRate, scale, latency));

        BenchmarkSupport::describe (state, nullptr, blockSeconds);
    }
}

BENCHMARK (BM_EightShifterRebuilds)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EffectsOffReset)->Unit (benchmark::kMillisecond);
