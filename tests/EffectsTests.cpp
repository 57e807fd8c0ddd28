#include "AudioMeasures.h"
#include "TestSupport.h"

#include "effects/Chorus.h"
#include "effects/EffectRack.h"
#include "effects/FastRubberBandPitchShifter.h"
#include "effects/SpaceReverb.h"

#include <juce_dsp/juce_dsp.h>

using namespace TestSupport;

namespace
{
    juce::dsp::ProcessSpec specAt (double rate, int numChannels = 2, int maximumBlockSize = blockSize)
    {
        return { rate, (juce::uint32) maximumBlockSize, (juce::uint32) numChannels };
    }

    juce::AudioBuffer<float> impulse (int numChannels, int numSamples, float level = 1.0f)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);
        audio.clear();
        for (int c = 0; c < numChannels; ++c)
            audio.setSample (c, 0, level);
        return audio;
    }

    juce::AudioBuffer<float> sine (int numChannels, int numSamples, double frequency, double rate, float level = 0.5f)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                audio.setSample (c, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
        return audio;
    }

    // Runs `process` over `input` block by block and returns what came out.
    template <typename Process>
    juce::AudioBuffer<float> inBlocks (const juce::AudioBuffer<float>& input, int length, Process&& process)
    {
        juce::AudioBuffer<float> output (input);
        for (int start = 0; start < output.getNumSamples(); start += length)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                            juce::jmin (length, output.getNumSamples() - start));
            process (block);
        }
        return output;
    }

    // Harmonics 1 to 8 of `frequency`, each at 1/k of the first.
    juce::AudioBuffer<float> harmonicTone (int numChannels, int numSamples, double frequency, double rate)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);
        audio.clear();
        for (int k = 1; k <= 8; ++k)
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    audio.addSample (c, i, 0.2f / (float) k * (float) std::sin (juce::MathConstants<double>::twoPi * k * frequency * i / rate));
        return audio;
    }

    // A rack of sound 0 driven by a fresh parameter tree.
    struct RackFixture
    {
        explicit RackFixture (double rate = sampleRate, int numChannels = 2)
            : sound (processor.parameters, 0)
        {
            rack.prepare (specAt (rate, numChannels));
        }

        void set (const char* suffix, float rawValue)
        {
            // Written straight into the raw value, so that values outside a parameter's range reach the rack too.
            *processor.parameters.getRawParameterValue (juce::String ("sound_0_") + suffix) = rawValue;
        }

        juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
        {
            return inBlocks (input, blockSize, [this] (juce::AudioBuffer<float>& block)
            {
                rack.updateFromTree (sound);
                rack.process (block);
            });
        }

        TessalineAudioProcessor processor;
        EffectRack::SoundParameters sound;
        EffectRack rack;
    };

    // The whole of `input` shifted by `semitones` at `rate`.
    juce::AudioBuffer<float> shifted (const juce::AudioBuffer<float>& input, double rate, float semitones)
    {
        juce::AudioBuffer<float> output;
        FastRubberBandPitchShifter ((juce::uint32) rate, std::pow (2.0f, semitones / 12.0f)).process (input, output);
        return output;
    }

    // The strongest frequency of channel 0 from `start` on: the peak of a Hann-windowed spectrum
    // about a second long, placed between bins by a parabola through the log magnitudes.
    double dominantFrequency (const juce::AudioBuffer<float>& audio, int start, double rate)
    {
        const auto order = juce::roundToInt (std::ceil (std::log2 (rate)));
        const auto size = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> data ((size_t) (2 * size), 0.0f);
        for (int i = 0; i < size && start + i < audio.getNumSamples(); ++i)
            data[(size_t) i] = audio.getSample (0, start + i) * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) size));
        fft.performFrequencyOnlyForwardTransform (data.data());

        const auto peak = (int) (std::max_element (data.begin() + 1, data.begin() + size / 2) - data.begin());
        const auto a = std::log (data[(size_t) peak - 1] + 1.0e-12f), b = std::log (data[(size_t) peak] + 1.0e-12f),
                   c = std::log (data[(size_t) peak + 1] + 1.0e-12f);
        const auto offset = 0.5 * (a - c) / (a - 2.0 * b + c);
        return (peak + offset) * rate / size;
    }

    // A drum-like hit: a falling sine "kick" under a burst of decaying noise, starting at `start`.
    juce::AudioBuffer<float> drumHit (int numSamples, int start, double rate)
    {
        juce::AudioBuffer<float> audio (2, numSamples);
        audio.clear();
        juce::Random random (7);
        double phase = 0.0;
        for (int i = start; i < numSamples; ++i)
        {
            const auto t = (i - start) / rate;
            phase += juce::MathConstants<double>::twoPi * (50.0 + 150.0 * std::exp (-t * 30.0)) / rate;
            const auto body = 0.6 * std::sin (phase) * std::exp (-t * 12.0);
            const auto noise = 0.3 * (random.nextDouble() * 2.0 - 1.0) * std::exp (-t * 40.0);
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, (float) (body + noise));
        }
        return audio;
    }

    // Noise decaying within a few milliseconds, starting at `start`.
    juce::AudioBuffer<float> noiseBurst (int numSamples, int start, double rate)
    {
        juce::AudioBuffer<float> audio (2, numSamples);
        audio.clear();
        juce::Random random (11);
        for (int i = start; i < numSamples; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-(i - start) / (0.005 * rate)));
        return audio;
    }

    double energy (const juce::AudioBuffer<float>& audio)
    {
        double total = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            total += (double) audio.getSample (0, i) * audio.getSample (0, i);
        return total;
    }
}

//==============================================================================
TEST (PitchShifter, OptionsFollowTheSampleRate)
{
    // Offline, on the calling thread only; the short window at every rate where the library
    // handles it, below that the standard one.
    for (const auto& [rate, options] : { std::pair { 8000u, 0x01010200 }, std::pair { 11025u, 0x01010200 },
                                         std::pair { 22050u, 0x01110200 }, std::pair { 44100u, 0x01110200 },
                                         std::pair { 48000u, 0x01110200 }, std::pair { 96000u, 0x01110200 },
                                         std::pair { 192000u, 0x01110200 } })
    {
        SCOPED_TRACE (rate);
        EXPECT_EQ (FastRubberBandPitchShifter (rate, 0.5f).getOptions(), options);
    }
}

TEST (PitchShifter, RefusesInvalidSettingsWithItsMessage)
{
    const std::pair<juce::uint32, float> cases[] { { 0u, 1.0f }, { 400000u, 1.0f }, { 48000u, 0.0f }, { 48000u, 8.5f },
                                                   { 48000u, std::numeric_limits<float>::quiet_NaN() } };

    for (const auto& [rate, scale] : cases)
    {
        try
        {
            FastRubberBandPitchShifter shifter (rate, scale);
            ADD_FAILURE() << "accepted " << rate << " Hz at scale " << scale;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), "Invalid parameters for FastRubberBandPitchShifter");
        }
    }
}

TEST (PitchShifter, ShiftsInTuneInPlaceAndWithoutBoostAtEveryRate)
{
    // At every rate and shift: a rich tone comes out within 0.5 % of its target; a drum-like hit
    // keeps its length and peaks at most twice as high; a short hit lands within 5 ms of where it
    // was. (The short hit is a burst of noise, which keeps its shape through any shift, so its
    // energy shows where it lands; the long hit's falling body decays differently once shifted,
    // which moves its energy centre whatever the timing.)
    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto tone = harmonicTone (1, (int) (2.0 * rate), 220.0, rate);
        const auto start = (int) (0.05 * rate);
        const auto hit = drumHit ((int) (0.6 * rate), start, rate);
        const auto burst = noiseBurst ((int) (0.6 * rate), start, rate);
        const auto hitPeak = hit.getMagnitude (0, 0, hit.getNumSamples());

        for (const auto semitones : { -12.0f, -7.0f, 5.0f, 12.0f })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (semitones) + " semitones");
            const auto target = 220.0 * std::pow (2.0, semitones / 12.0);
            EXPECT_NEAR (dominantFrequency (shifted (tone, rate, semitones), (int) (0.5 * rate), rate), target, 0.005 * target);

            const auto hitOut = shifted (hit, rate, semitones);
            EXPECT_EQ (hitOut.getNumSamples(), hit.getNumSamples());
            EXPECT_EQ (hitOut.getNumChannels(), 2);
            EXPECT_LE (hitOut.getMagnitude (0, hitOut.getNumSamples()), 2.0f * hitPeak);
            EXPECT_NEAR (AudioMeasures::energyCentre (shifted (burst, rate, semitones)), AudioMeasures::energyCentre (burst), 0.005 * rate);
        }
    }
}

TEST (PitchShifter, AShortClickSurvivesAtEveryRate)
{
    // At least the share of its energy that the streaming shifter kept.
    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        juce::AudioBuffer<float> click (2, (int) (0.4 * rate));
        click.clear();
        for (int i = 0; i < 10; ++i)
            for (int c = 0; c < 2; ++c)
                click.setSample (c, (int) (0.1 * rate) + i, 0.5f);

        for (const auto& [semitones, kept] : { std::pair { 0.0f, 0.5 }, std::pair { -12.0f, 0.01 }, std::pair { 12.0f, 0.1 } })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (semitones) + " semitones");
            EXPECT_GT (energy (shifted (click, rate, semitones)) / energy (click), kept);
        }
    }
}

TEST (PitchShifter, StereoChannelsShiftedSideBySideGiveWhatAStereoStretcherGives)
{
    // The reference: one stretcher for both channels, fed the whole sound in pieces of 4096 samples.
    const auto stereoStretcher = [] (const juce::AudioBuffer<float>& input, double rate, float scale)
    {
        using Stretcher = RubberBand::RubberBandStretcher;
        const auto length = (size_t) input.getNumSamples();
        constexpr size_t piece = 4096;
        Stretcher stretcher ((size_t) rate, 2, FastRubberBandPitchShifter::optionsFor ((juce::uint32) rate), 1.0, scale);
        stretcher.setExpectedInputDuration (length);
        stretcher.setMaxProcessSize (piece);

        juce::AudioBuffer<float> output (2, (int) length);
        output.clear();
        size_t written = 0;
        for (const auto studying : { true, false })
            for (size_t start = 0; start < length; start += piece)
            {
                const float* inputs[] { input.getReadPointer (0, (int) start), input.getReadPointer (1, (int) start) };
                const auto count = juce::jmin (piece, length - start);
                if (studying)
                {
                    stretcher.study (inputs, count, start + count == length);
                    continue;
                }

                stretcher.process (inputs, count, start + count == length);
                for (int available; (available = stretcher.available()) > 0 && written < length;)
                {
                    float* outputs[] { output.getWritePointer (0, (int) written), output.getWritePointer (1, (int) written) };
                    written += stretcher.retrieve (outputs, juce::jmin ((size_t) available, length - written));
                }
            }
        return output;
    };

    // Different sounds left and right: a drum hit and a burst of noise a little later.
    for (const auto rate : { 8000.0, 22050.0, 48000.0, 192000.0 })
    {
        const auto hit = drumHit ((int) (0.5 * rate), (int) (0.05 * rate), rate);
        const auto burst = noiseBurst ((int) (0.5 * rate), (int) (0.2 * rate), rate);
        juce::AudioBuffer<float> input (2, hit.getNumSamples());
        input.copyFrom (0, 0, hit, 0, 0, hit.getNumSamples());
        input.copyFrom (1, 0, burst, 1, 0, burst.getNumSamples());

        for (const auto semitones : { -12.0f, -7.0f, 5.0f, 12.0f })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (semitones) + " semitones");
            const auto scale = std::pow (2.0f, semitones / 12.0f);
            const auto expected = stereoStretcher (input, rate, scale);
            juce::AudioBuffer<float> actual;
            ASSERT_TRUE (FastRubberBandPitchShifter ((juce::uint32) rate, scale).process (input, actual));
            ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (std::memcmp (actual.getReadPointer (c), expected.getReadPointer (c), sizeof (float) * (size_t) input.getNumSamples()), 0) << c;
            EXPECT_GT (actual.getMagnitude (1, 0, input.getNumSamples()), 0.01f);
        }
    }
}

TEST (PitchShifter, TheSameSoundGivesTheSameCopyAndAnUnwantedShiftStops)
{
    const auto hit = drumHit (48000, 100, sampleRate);
    const auto first = shifted (hit, sampleRate, -7.0f), second = shifted (hit, sampleRate, -7.0f);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (first.getReadPointer (c), second.getReadPointer (c), sizeof (float) * (size_t) hit.getNumSamples()), 0);

    int asked = 0;
    juce::AudioBuffer<float> output;
    EXPECT_FALSE (FastRubberBandPitchShifter ((juce::uint32) sampleRate, 0.5f).process (hit, output, [&asked] { return ++asked < 3; }));
    EXPECT_EQ (asked, 3);
}

//==============================================================================
namespace
{
    // Variation 2 (sound 1) holds `audio` in its first slot, pitched through the engine; the
    // processor renders offline, so every block waits for the copies it needs.
    struct PitchedVariation : PreparedProcessor
    {
        explicit PitchedVariation (const juce::AudioBuffer<float>& audio, float semitones, float pitchMix)
        {
            setParameter ("mix", 100.0f);
            setParameter ("sound_1_pitch_attribute", semitones);
            setParameter ("sound_1_pitch_mix", pitchMix);
            processor.setNonRealtime (true);
            processor.loadVariationFile (1, 0, files.writeAudio ("slot.wav", audio));

            // Every step plays this variation.
            auto pattern = processor.parameters.state.getChildWithName ("SequencerState");
            for (int step = 0; step < 8; ++step)
                pattern.getChild (step).setProperty ("value", 2, nullptr);
        }

        const PitchFX::Copy* copy() const { return processor.engine.racks[1].pitch.getCopy (0); }

        // Renders blocks in real time until the copies are ready, as a player's host would.
        void waitForCopies()
        {
            processor.setNonRealtime (false);
            waitForDerivedAudio();
        }
    };

    juce::AudioBuffer<float> whiteNoise (int numSamples)
    {
        juce::AudioBuffer<float> noise (2, numSamples);
        juce::Random random (3);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, random.nextFloat() - 0.5f);
        return noise;
    }
}

TEST (PitchInTheEngine, BothSidesOfTheBlendLineUp)
{
    // Noise blended half and half with its "shift" by 0 semitones: aligned sides add up to the same
    // level; a shifted side arriving late would comb and lose about 30 %.
    const auto noise = whiteNoise (48000);
    PitchedVariation p (noise, 0.0f, 50.0f);
    const auto out = p.processBlocks (90, notesAt ({ { 60, 0 } }));
    EXPECT_NEAR (out.getRMSLevel (0, 4000, 40000) / noise.getRMSLevel (0, 4000, 40000), 1.0, 0.1);
}

TEST (PitchInTheEngine, ACopyIsMadeForEachSlotAndAgainOnlyWhenItsSoundOrPitchChanges)
{
    const auto tone = harmonicTone (2, 24000, 220.0, sampleRate);
    PitchedVariation p (tone, 3.0f, 50.0f);
    p.process();
    ASSERT_NE (p.copy(), nullptr);
    const auto* first = p.copy();
    EXPECT_FLOAT_EQ (first->semitones, 3.0f);
    EXPECT_EQ (first->audio.getNumSamples(), tone.getNumSamples());
    EXPECT_EQ (first->sampleRate, sampleRate);

    // Neither a hundredth of a semitone nor the slot's volume makes a new copy...
    p.setParameter ("sound_1_pitch_attribute", 3.005f);
    p.setParameter ("variation_2_slot_1_volume", -6.0f);
    p.processBlocks (4);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    p.processBlocks (4);
    EXPECT_EQ (p.copy(), first);

    // ... nor anything with the mix below 0.001, which gives the copy up ...
    p.setParameter ("sound_1_pitch_mix", 0.09f);
    p.setParameter ("sound_1_pitch_attribute", 5.0f);
    for (int i = 0; i < 2500 && p.copy() != nullptr && p.copy()->audio.getNumSamples() > 0; ++i)
    {
        p.process();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    EXPECT_EQ (p.copy()->audio.getNumSamples(), 0);

    // ... until the mix rises again; a change of 0.02 makes a new one.
    p.setParameter ("sound_1_pitch_mix", 50.0f);
    p.process();
    EXPECT_FLOAT_EQ (p.copy()->semitones, 5.0f);
    p.setParameter ("sound_1_pitch_attribute", 5.02f);
    p.process();
    EXPECT_FLOAT_EQ (p.copy()->semitones, 5.02f);

    // A new sound in the slot gets a copy of its own.
    p.processor.loadVariationFile (1, 0, p.files.writeAudio ("other.wav", harmonicTone (1, 12000, 330.0, sampleRate)));
    p.process();
    EXPECT_EQ (p.copy()->audio.getNumSamples(), 12000);
    EXPECT_EQ (p.copy()->audio.getNumChannels(), 1);
}

TEST (PitchInTheEngine, UntilItsCopyArrivesASlotKeepsThePreviousOneOrIsDryAtItsShare)
{
    const auto tone = harmonicTone (2, 96000, 220.0, sampleRate);
    PitchedVariation p (tone, -12.0f, 100.0f);
    p.process();
    p.processor.setNonRealtime (false);

    // A new pitch: the copy at the previous one goes on sounding at once.
    p.setParameter ("sound_1_pitch_attribute", 12.0f);
    const auto during = p.processBlocks (30, notesAt ({ { 60, 0 } }));
    if (p.copy()->semitones == -12.0f)
        EXPECT_NEAR (dominantFrequency (during, 0, sampleRate), 110.0, 0.55);

    // A new sound: until its copy is made, only its dry share (none at mix 100) is heard.
    p.processor.loadVariationFile (1, 0, p.files.writeAudio ("other.wav", tone));
    const auto fresh = p.process (notesAt ({ { 60, 0 } }));
    if (p.copy()->source != p.processor.samples.slot (1, 0).current()->serial)
        EXPECT_EQ (fresh.getMagnitude (0, blockSize), 0.0f);

    p.waitForCopies();
    const auto after = p.processBlocks (100, notesAt ({ { 60, 0 } }));
    EXPECT_NEAR (dominantFrequency (after, 0, sampleRate), 440.0, 2.2);
}

TEST (PitchInTheEngine, ARealTimeRenderAfterTheCopiesEqualsTheOfflineOne)
{
    const auto hit = drumHit (20000, 0, sampleRate);
    PitchedVariation offline (hit, -12.0f, 60.0f), live (hit, -12.0f, 60.0f);
    live.waitForCopies();
    live.processor.rewind();
    live.process();

    juce::MidiBuffer notes = notesAt ({ { 36, 100 }, { 36, 300 } });
    const auto a = offline.processBlocks (60, notes);
    const auto b = live.processBlocks (60, notes);
    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.05f);

    // Sample for sample (a silent sample may come out as +0 in one and -0 in the other).
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            differing += a.getSample (c, i) != b.getSample (c, i) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

//==============================================================================
TEST (Echo, DelayFollowsTheTimeAndTheRate)
{
    struct Case
    {
        double rate;
        float ms;
        int samples;
    };
    const Case cases[] { { 44100, 200, 8820 }, { 44100, 2000, 88200 }, { 44100, 5, 221 }, { 48000, 333, 15984 },
                         { 48000, 0.2f, 48 }, { 48000, 9000, 191999 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ms);
        EchoFX echo;
        echo.prepare (specAt (c.rate));
        echo.update (c.ms, 100.0f);
        EXPECT_EQ (echo.getMaxDelaySamples(), (int) std::lround (c.rate * 4.0));
        EXPECT_EQ (echo.getDelaySamples(), c.samples);
    }
}

TEST (Echo, RepeatsAtTheDelayEach6dBQuieterAndKeepsChannelsApart)
{
    EchoFX echo;
    echo.prepare (specAt (sampleRate));
    echo.update (10.0f, 100.0f);
    ASSERT_EQ (echo.getDelaySamples(), 480);

    auto input = impulse (2, 2000);
    input.setSample (1, 0, 0.0f);
    input.setSample (1, 7, 0.5f);
    const auto out = inBlocks (input, 300, [&echo] (auto& block) { echo.process (block); });

    // With the mix at 1 the dry signal is gone: only the repeats remain.
    const auto repeat = [] (int sinceImpulse)
    {
        return sinceImpulse > 0 && sinceImpulse % 480 == 0 ? std::pow (EchoFX::feedback, (float) (sinceImpulse / 480)) : 0.0f;
    };
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_FLOAT_EQ (out.getSample (0, i), repeat (i)) << i;
        ASSERT_FLOAT_EQ (out.getSample (1, i), 0.5f * repeat (i - 7)) << i;
    }
}

TEST (Echo, FollowingTheSongTakesItsTimeAtOnceThenGlidesWithoutClicks)
{
    // A repeating tone through the wet echo; from halfway on the tempo jumps between 90 and 140
    // beats per minute four times. A fixed time changing the same way breaks the wave; the
    // following one fades from one time to the other.
    const auto run = [] (bool following)
    {
        EchoFX echo;
        echo.prepare (specAt (sampleRate, 1));
        const auto time = [following, &echo] (double bpm)
        {
            const auto seconds = Parameters::echoNoteSeconds (Parameters::defaultEchoNote, bpm);
            if (following)
                echo.updateFollowing (seconds, 100.0f);
            else
                echo.update ((float) (seconds * 1000.0), 100.0f);
        };

        time (90.0);
        EXPECT_EQ (echo.getDelaySamples(), (int) std::ceil (sampleRate / 3.0));
        juce::AudioBuffer<float> out (1, 96000);
        for (int i = 0; i < out.getNumSamples(); ++i)
            out.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / sampleRate));

        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            if (start >= 48000 && start % 12288 == 0)
                time (start / 12288 % 2 == 0 ? 140.0 : 90.0);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 1, start, juce::jmin (blockSize, out.getNumSamples() - start));
            echo.process (block);
        }

        // The largest step from one sample to the next after the change.
        float largest = 0.0f;
        for (int i = 48000; i < out.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
        return largest;
    };

    // A 220 Hz tone of peak p moves at most 2 pi 220 p / rate per sample; its repeats add up to
    // twice the peak at most.
    const auto smooth = 2.0f * juce::MathConstants<float>::twoPi * 220.0f * 0.5f / (float) sampleRate;
    EXPECT_LT (run (true), 1.2f * smooth);
    EXPECT_GT (run (false), 2.0f * smooth);
}

TEST (Echo, FollowingTheSongRepeatsAtTheNoteValue)
{
    for (const auto bpm : { 90.0, 140.0 })
    {
        SCOPED_TRACE (bpm);
        EchoFX echo;
        echo.prepare (specAt (sampleRate));
        echo.updateFollowing (Parameters::echoNoteSeconds (Parameters::defaultEchoNote, bpm), 100.0f);
        const auto out = inBlocks (impulse (2, 48000), blockSize, [&echo] (auto& block) { echo.process (block); });

        const auto expected = 30.0 / bpm * sampleRate; // an eighth note
        int first = -1;
        for (int i = 0; i < out.getNumSamples() && first < 0; ++i)
            if (std::abs (out.getSample (0, i)) > 0.1f)
                first = i;
        EXPECT_NEAR (first, expected, 1.0);
    }
}

TEST (Echo, LinesAsLongAsTheDelaysInUseRepeatWhatEndlessLinesWould)
{
    // Stereo noise through the wet echo while its time moves every 0.2 s, in blocks of every
    // size, against lines that keep every sample they took. The rings grow with the time and keep
    // what they held, which a time just past a ring's end reads at once; only what lies further
    // back than a ring reached when it grew is gone.
    struct Case
    {
        int block;
        std::vector<float> ms;
    };
    const Case cases[] {
        { 512, { 200, 150, 240, 5, 200 } },           // shorter, and a little longer within the ring
        { 1, { 5, 90, 5, 2000 } },                    // just past the ring, then far past it
        { 17, { 300, 440, 100, 600, 2000, 700 } },
        { 4096, { 1000, 10, 1300, 3999, 2000 } },    // up to the longest a line can hold
    };

    constexpr double rate = 48000.0;
    constexpr int segment = 9600;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.block);
        const auto length = segment * (int) c.ms.size();
        juce::AudioBuffer<float> input (2, length);
        juce::Random random (c.block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        EchoFX echo;
        echo.prepare (specAt (rate, 2, c.block));
        auto output = input;
        std::vector<std::vector<float>> taken (2, std::vector<float> ((size_t) length));
        int forgotten = 0; // what the line took before this reads as silence
        int longestDelay = 0;

        for (int start = 0; start < length; start += c.block)
        {
            const auto numSamples = juce::jmin (c.block, length - start);
            echo.update (c.ms[(size_t) (start / segment)], 100.0f);
            const auto delay = echo.getDelaySamples();
            longestDelay = juce::jmax (longestDelay, delay);

            const auto before = echo.getLineSamples();
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, numSamples);
            echo.process (block);
            if (echo.getLineSamples() != before)
                forgotten = juce::jmax (forgotten, start - before);

            ASSERT_GT (echo.getLineSamples(), longestDelay);
            ASSERT_LE (echo.getLineSamples(), longestDelay + longestDelay / 4 + 4096);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = start; i < start + numSamples; ++i)
                {
                    const auto d = i - delay >= forgotten ? taken[(size_t) ch][(size_t) (i - delay)] : 0.0f;
                    const auto x = input.getSample (ch, i);
                    taken[(size_t) ch][(size_t) i] = (x + d) * EchoFX::feedback;
                    ASSERT_EQ (output.getSample (ch, i), d) << ch << " " << i;
                }
        }
    }
}

TEST (Echo, KeepsResidentOnlyWhatItsDelayWrites)
{
    // Eight stereo echoes of 200 ms, as eight racks hold, played for longer than their longest
    // time: lines of four seconds written over would add 12 MB.
    constexpr double rate = 48000.0;
    std::vector<EchoFX> echoes (8);
    auto audio = sine (2, blockSize, 440.0, rate);
    for (auto& echo : echoes)
    {
        echo.prepare (specAt (rate));
        echo.update (200.0f, 40.0f);
    }

    const auto before = residentBytes();
    for (int b = 0; b < (int) (5.0 * rate / blockSize); ++b)
        for (auto& echo : echoes)
            echo.process (audio);
    const auto added = residentBytes() - before;

    const auto bytesOf = [&echoes] (int samples) { return (double) echoes.size() * 2.0 * samples * sizeof (float); };
    EXPECT_LT (added, 0.15 * bytesOf (echoes.front().getMaxDelaySamples()));
    EXPECT_LT (added, 1.5 * bytesOf (echoes.front().getLineSamples()) + 256.0 * 1024.0);
}

TEST (Echo, HalfMixKeepsTheDry)
{
    EchoFX echo;
    echo.prepare (specAt (sampleRate, 1));
    echo.update (5.0f, 50.0f);
    const auto out = inBlocks (impulse (1, 1000), blockSize, [&echo] (auto& block) { echo.process (block); });
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 240), 0.5f * EchoFX::feedback);
}

//==============================================================================
TEST (Space, FullMixIsTheReverbAloneAndAPartMixBlends)
{
    juce::Reverb::Parameters expected;
    expected.roomSize = 0.8f;
    expected.damping = 0.5f;
    expected.wetLevel = 1.0f;
    expected.dryLevel = 0.0f;
    expected.width = 1.0f;
    expected.freezeMode = 0.0f;

    for (const auto mix : { 100.0f, 30.0f })
    {
        SCOPED_TRACE (mix);
        SpaceFX space;
        space.prepare (specAt (sampleRate));
        space.update (80.0f, mix);

        juce::dsp::Reverb reference;
        reference.prepare (specAt (sampleRate));
        reference.setParameters (expected);

        const auto input = sine (2, 4096, 300.0, sampleRate);
        const auto out = inBlocks (input, blockSize, [&space] (auto& block) { space.process (block); });
        const auto reverb = inBlocks (input, blockSize, [&reference] (auto& block)
        {
            juce::dsp::AudioBlock<float> audio (block);
            reference.process (juce::dsp::ProcessContextReplacing<float> (audio));
        });

        const auto m = mix * 0.01f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; i += 13)
                ASSERT_NEAR (out.getSample (c, i), m * reverb.getSample (c, i) + (1.0f - m) * input.getSample (c, i), 1.0e-6f) << i;
    }
}

TEST (Space, TheReverbGivesTheFrameworksReverbsSamplesExactly)
{
    // Noise, then a second of silence for the tail to decay through; settings that change between
    // blocks (a freeze among them) and blocks of every length; both are cleared midway.
    struct Setting
    {
        float roomSize, damping, wetLevel, dryLevel, width, freezeMode;
    };
    const Setting settings[] { { 0.8f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f }, { 0.2f, 0.3f, 0.7f, 0.4f, 0.5f, 0.0f },
                               { 1.0f, 0.5f, 1.0f, 0.0f, 1.0f, 1.0f }, { 0.0f, 1.0f, 0.33f, 0.4f, 0.0f, 0.0f } };
    const int blockLengths[] { 512, 1, 17, 4096, 300, 64 };

    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto numChannels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (numChannels) + " channels");
            juce::dsp::Reverb framework;
            framework.prepare (specAt (rate, numChannels));
            SpaceReverb reverb;
            reverb.setSampleRate (rate);

            juce::AudioBuffer<float> input (numChannels, (int) rate * 2);
            input.clear();
            const auto noise = whiteNoise ((int) rate);
            for (int c = 0; c < numChannels; ++c)
                input.copyFrom (c, 0, noise, c, 0, noise.getNumSamples());

            auto expected = input, actual = input;
            for (int start = 0, block = 0; start < input.getNumSamples(); ++block)
            {
                const auto length = juce::jmin (blockLengths[block % 6], input.getNumSamples() - start);
                const auto& s = settings[(block / 3) % 4];
                const juce::Reverb::Parameters parameters { s.roomSize, s.damping, s.wetLevel, s.dryLevel, s.width, s.freezeMode };
                framework.setParameters (parameters);
                reverb.setParameters (parameters);
                if (block == 40)
                {
                    framework.reset();
                    reverb.reset();
                }

                juce::dsp::AudioBlock<float> audio (expected.getArrayOfWritePointers(), (size_t) numChannels, (size_t) start, (size_t) length);
                framework.process (juce::dsp::ProcessContextReplacing<float> (audio));
                if (numChannels == 2)
                    reverb.processStereo (actual.getWritePointer (0, start), actual.getWritePointer (1, start), length);
                else
                    reverb.processMono (actual.getWritePointer (0, start), length);
                start += length;
            }

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
            EXPECT_GT (actual.getMagnitude (0, (int) rate, (int) rate / 10), 0.01f);
        }
}

TEST (Space, RoomSizeFollowsTheAttribute)
{
    SpaceFX space;
    space.prepare (specAt (sampleRate));
    for (const auto& [attribute, size] : { std::pair { 50.0f, 0.5f }, std::pair { 100.0f, 1.0f }, std::pair { 0.0f, 0.0f }, std::pair { 130.0f, 1.0f } })
    {
        space.update (attribute, 10.0f);
        EXPECT_FLOAT_EQ (space.getReverbParameters().roomSize, size);
        EXPECT_FLOAT_EQ (space.getReverbParameters().wetLevel, 1.0f);
        EXPECT_FLOAT_EQ (space.getReverbParameters().dryLevel, 0.0f);
    }
}

//==============================================================================
namespace
{
    // What a chorus is set to for a fifth of a second at a time: dry from the start, then wet in
    // steps, dry again while its depth moves, and wet again.
    struct ChorusSetting
    {
        float depth, mix;
    };
    constexpr ChorusSetting chorusSettings[] { { 0.5f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f }, { 0.0f, 0.3f },
                                               { 0.8f, 0.0f }, { 0.3f, 0.0f }, { 1.0f, 0.7f }, { 0.2f, 1.0f } };
    constexpr int numChorusSettings = (int) std::size (chorusSettings);

    // The samples of each setting: eight of them last 1.6 s, more than a turn of the sweep.
    int chorusSettingLength (double rate) { return (int) (0.2 * rate); }

    const ChorusSetting& chorusSettingAt (int sample, double rate)
    {
        return chorusSettings[juce::jmin (sample / chorusSettingLength (rate), numChorusSettings - 1)];
    }

    // A 440 Hz sine at half scale with white noise 40 dB under it, in stereo, for all the settings.
    juce::AudioBuffer<float> sineAndNoise (double rate)
    {
        const auto length = numChorusSettings * chorusSettingLength (rate);
        auto audio = sine (2, length, 440.0, rate);
        const auto noise = whiteNoise (length);
        for (int c = 0; c < 2; ++c)
            audio.addFrom (c, 0, noise, c, 0, length, 0.01f);
        return audio;
    }

    const double chorusRates[] { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const int chorusBlockLengths[] { 1, 17, 512, 4096 };
}

TEST (Chorus, SoundsAsTheFrameworksChorusSetUpTheSameWay)
{
    // The framework's chorus as the rack used to set it up, and this one, given the same blocks
    // and the same depth and mix before each; both are cleared once, 1.1 s in.
    float largest = 0.0f;

    for (const auto rate : chorusRates)
        for (const auto length : chorusBlockLengths)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (length));
            juce::dsp::Chorus<float> framework;
            framework.prepare (specAt (rate, 2, length));
            framework.setCentreDelay (Chorus::centreDelayMs);
            framework.setRate (Chorus::rateHz);
            framework.setFeedback (0.0f);
            framework.setDepth (Chorus::initialDepth);
            framework.setMix (0.0f);
            framework.reset();

            Chorus chorus;
            chorus.prepare (specAt (rate, 2, length));

            const auto input = sineAndNoise (rate);
            auto expected = input, actual = input;
            const auto clearAt = (int) (1.1 * rate);
            bool cleared = false;

            for (int start = 0; start < input.getNumSamples(); start += length)
            {
                const auto n = juce::jmin (length, input.getNumSamples() - start);
                const auto& setting = chorusSettingAt (start, rate);
                framework.setDepth (setting.depth);
                framework.setMix (setting.mix);
                chorus.setDepth (setting.depth);
                chorus.setMix (setting.mix);
                if (! cleared && start >= clearAt)
                {
                    framework.reset();
                    chorus.reset();
                    cleared = true;
                }

                juce::dsp::AudioBlock<float> audio (expected.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n);
                framework.process (juce::dsp::ProcessContextReplacing<float> (audio));
                juce::AudioBuffer<float> block (actual.getArrayOfWritePointers(), 2, start, n);
                chorus.process (block);
            }

            float wetFromDry = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                {
                    const auto difference = std::abs (actual.getSample (c, i) - expected.getSample (c, i));
                    largest = juce::jmax (largest, difference);
                    ASSERT_LE (difference, 1.0e-5f) << "channel " << c << ", sample " << i;
                    wetFromDry = juce::jmax (wetFromDry, std::abs (actual.getSample (c, i) - input.getSample (c, i)));
                }

            // The chorus was heard: its sound differs from the input by far more than that.
            EXPECT_GT (wetFromDry, 0.1f);
        }

    RecordProperty ("largestDifferenceDecibels", juce::String (juce::Decibels::gainToDecibels (largest, -400.0f), 1).toStdString());
}

TEST (Chorus, GivesTheSameInAnyBlocksAndTheInputItselfOnceDry)
{
    // The settings change at the same samples whatever the blocks; once the mix has settled at 0
    // (50 ms after it was set there), the output is the input exactly.
    for (const auto rate : chorusRates)
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        const auto input = sineAndNoise (rate);
        const auto settingLength = chorusSettingLength (rate);

        const auto render = [&] (int length)
        {
            Chorus chorus;
            chorus.prepare (specAt (rate, 2, length));
            auto output = input;
            for (int start = 0; start < output.getNumSamples();)
            {
                const auto& setting = chorusSettingAt (start, rate);
                chorus.setDepth (setting.depth);
                chorus.setMix (setting.mix);
                const auto nextSetting = (start / settingLength + 1) * settingLength;
                const auto n = juce::jmin (length, nextSetting - start, output.getNumSamples() - start);
                juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
                chorus.process (block);
                start += n;
            }
            return output;
        };

        const auto reference = render (chorusBlockLengths[0]);
        for (const auto length : chorusBlockLengths)
        {
            SCOPED_TRACE (length);
            const auto output = length == chorusBlockLengths[0] ? reference : render (length);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (c, i), reference.getSample (c, i)) << "channel " << c << ", sample " << i;
        }

        int drySamples = 0;
        for (int s = 0; s < numChorusSettings; ++s)
        {
            if (chorusSettings[s].mix != 0.0f)
                continue;
            const auto settled = s == 0 || chorusSettings[s - 1].mix == 0.0f ? 0 : (int) (0.05 * rate);
            for (int i = s * settingLength + settled; i < (s + 1) * settingLength; ++i, ++drySamples)
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ (reference.getSample (c, i), input.getSample (c, i)) << "channel " << c << ", sample " << i;
        }
        EXPECT_GT (drySamples, (int) (0.5 * rate));
    }
}

//==============================================================================
TEST (Rack, AllMixesAtZeroPassTheInputFromTheFirstBlock)
{
    RackFixture f;
    const auto input = sine (2, 48000, 220.0, sampleRate);
    const auto out = f.run (input);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; i += 7)
            ASSERT_NEAR (out.getSample (c, i), input.getSample (c, i), 1.0e-6f) << i;
}

TEST (Rack, WarmthSaturatesByItsFormula)
{
    for (const auto& [attribute, mixPercent] : { std::pair { 50.0f, 50.0f }, std::pair { 0.0f, 100.0f }, std::pair { 100.0f, 100.0f } })
    {
        SCOPED_TRACE (attribute);
        RackFixture f;
        f.run (impulse (2, 24000, 0.0f)); // silence through the chorus
        f.set ("warmth_attribute", attribute);
        f.set ("warmth_mix", mixPercent);

        // A whole block and the few samples of a short one.
        constexpr int numSamples = blockSize + 7;
        juce::AudioBuffer<float> input (2, numSamples);
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < 2; ++c)
                input.setSample (c, i, -1.0f + 2.0f * (float) i / numSamples);
        const auto out = f.run (input);

        const auto drive = 1.0f + 0.04f * attribute, m = mixPercent * 0.01f;
        for (int i = 0; i < numSamples; i += i < blockSize ? 11 : 1)
        {
            const auto x = input.getSample (0, i);
            ASSERT_NEAR (out.getSample (0, i), (1.0f - m) * x + m * std::tanh (drive * x), 1.0e-6f) << i;
            if (m == 1.0f)
            {
                ASSERT_LE (std::abs (out.getSample (0, i)), 1.0f);
            }
        }
    }

    EXPECT_NEAR (0.5f + 0.5f * std::tanh (3.0f), 0.9975f, 1.0e-4f);
}

TEST (Rack, ChorusDepthAndMixFollowTheirParameters)
{
    // At depth 0 and mix 100 the chorus is its centre delay alone: 12 ms.
    RackFixture f;
    f.set ("chorus_attribute", 0.0f);
    f.set ("chorus_mix", 150.0f); // acts as 100
    const auto input = sine (2, 48000, 200.0, sampleRate);
    const auto out = f.run (input);
    for (int i = 30000; i < 48000; i += 101)
        ASSERT_NEAR (out.getSample (0, i), input.getSample (0, i - 576), 1.0e-3f) << i;

    // At depth 1 the delay is modulated: the output leaves the fixed delay.
    RackFixture g;
    g.set ("chorus_attribute", 100.0f);
    g.set ("chorus_mix", 100.0f);
    const auto modulated = g.run (input);
    float largest = 0.0f;
    for (int i = 30000; i < 48000; ++i)
        largest = juce::jmax (largest, std::abs (modulated.getSample (0, i) - input.getSample (0, i - 576)));
    EXPECT_GT (largest, 0.01f);
}

TEST (Rack, StagesRunInOrderAndOnlyAboveTheirThresholds)
{
    // Warmth after echo: the echo of a full-scale impulse is saturated, not the impulse before it.
    RackFixture f;
    f.run (impulse (2, 24000, 0.0f));
    f.set ("echo_attribute", 5.0f);
    f.set ("echo_mix", 100.0f);
    f.set ("warmth_attribute", 100.0f);
    f.set ("warmth_mix", 100.0f);
    const auto out = f.run (impulse (2, blockSize));
    EXPECT_NEAR (out.getSample (0, 240), std::tanh (5.0f * EchoFX::feedback), 1.0e-5f);
    EXPECT_NEAR (out.getSample (0, 0), 0.0f, 1.0e-6f);

    struct Case
    {
        const char* parameter;
        float belowThreshold, atThreshold;
    };
    const Case cases[] { { "echo_mix", 0.01f, 0.02f }, { "space_mix", 0.0f, 0.001f }, { "warmth_mix", 0.0f, 0.001f },
                         { "echo_mix", -20.0f, 0.02f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        const auto input = sine (2, 30000, 500.0, sampleRate, 0.9f);
        RackFixture skipped, running;
        skipped.set ("warmth_attribute", 100.0f);
        running.set ("warmth_attribute", 100.0f);
        skipped.set (c.parameter, c.belowThreshold);
        running.set (c.parameter, c.atThreshold);

        const auto a = skipped.run (input);
        const auto b = running.run (input);
        float difference = 0.0f;
        for (int i = 24000; i < 30000; ++i)
            difference = juce::jmax (difference, std::abs (a.getSample (0, i) - input.getSample (0, i)));
        EXPECT_LT (difference, 1.0e-6f); // skipped: the input passes

        float changed = 0.0f;
        for (int i = 24000; i < 30000; ++i)
            changed = juce::jmax (changed, std::abs (b.getSample (0, i) - input.getSample (0, i)));
        EXPECT_GT (changed, 1.0e-7f); // running: the stage leaves a trace, however small
    }
}

//==============================================================================
TEST (EffectsInTheEngine, EverythingStartsAtItsNoteWithNoLatency)
{
    // A one-sample click as main sample and as variation 2's slot, each alone, through every
    // path: the click lands exactly on the note's sample, and the host is told of no latency.
    struct Path
    {
        const char* name;
        bool mainSample, effectsOn;
        float pitchMix;
    };
    const Path paths[] { { "main sample", true, true, 0.0f }, { "variation, effects off", false, false, 0.0f },
                         { "variation through its rack", false, true, 0.0f }, { "variation, pitch mix 50", false, true, 50.0f } };

    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto& path : paths)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + path.name);
            TessalineAudioProcessor processor;
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.setNonRealtime (true); // waits for the pitch stage's copy
            processor.prepareToPlay (rate, blockSize);
            const auto latency = processor.getLatencySamples();
            EXPECT_EQ (latency, 0);

            TemporaryFolder files;
            const auto click = files.writeAudio ("click.wav", impulse (2, 1), rate);
            if (path.mainSample)
                processor.loadMainSampleFile (click);
            else
                processor.loadVariationFile (1, 0, click);

            *processor.parameters.getRawParameterValue ("mix") = 100.0f;
            *processor.parameters.getRawParameterValue ("effectsOn") = path.effectsOn ? 1.0f : 0.0f;
            *processor.parameters.getRawParameterValue ("sound_1_pitch_mix") = path.pitchMix;

            const auto numBlocks = (latency + 37) / blockSize + 2;
            juce::AudioBuffer<float> out (2, numBlocks * blockSize);
            for (int b = 0; b < numBlocks; ++b)
            {
                juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
                auto midi = b == 0 ? notesAt ({ { 24, 37 } }) : juce::MidiBuffer();
                processor.processBlock (block, midi);
            }

            // Half unshifted and half "shifted" by 0 semitones add up to the click again, as both land
            // on the same sample.
            const auto tolerance = 1.0e-6f;
            EXPECT_LT (out.getMagnitude (0, 37 + latency), tolerance);
            EXPECT_NEAR (out.getSample (0, 37 + latency), 1.0f, tolerance);
            EXPECT_NEAR (out.getSample (1, 37 + latency), 1.0f, tolerance);
        }
    }
}

namespace
{
    // Variation 2 (sound 1) holds a short burst and echoes it every 20 ms.
    struct EchoingVariation : PreparedProcessor
    {
        EchoingVariation()
        {
            setParameter ("mix", 100.0f);
            setParameter ("sound_1_echo_attribute", 20.0f);
            setParameter ("sound_1_echo_mix", 100.0f);
            processor.loadVariationFile (1, 0, files.writeAudio ("burst.wav", constant ({ 0.5f, 0.5f }, 100)));
            process (notesAt ({ { 60, 0 } }));
        }
    };
}

TEST (EffectsInTheEngine, EchoKeepsAVariationActiveUntilItDiesAway)
{
    EchoingVariation p;
    const auto latency = p.processor.getLatencySamples();
    const auto tail = p.processBlocks (8);
    EXPECT_NEAR (tail.getSample (0, latency + 960 - blockSize + 50), 0.5f * EchoFX::feedback, 1.0e-5f);
    EXPECT_TRUE (p.processor.engine.isVariationActive (1));

    int blocks = 0;
    while (p.processor.engine.isVariationActive (1) && blocks < 1000)
    {
        p.process();
        ++blocks;
    }
    EXPECT_GT (blocks, 10);
    EXPECT_LT (blocks, 1000);
}

TEST (EffectsInTheEngine, SwitchingEffectsOffClearsTheRacks)
{
    // Both past the burst itself (heard one latency after its note), with its echo ringing.
    EchoingVariation kept, switched;
    kept.processBlocks (6);
    switched.processBlocks (6);

    // Off for a block: the variation is heard dry (its slot has ended, so silence).
    switched.setParameter ("effectsOn", 0.0f);
    EXPECT_EQ (switched.process().getMagnitude (0, blockSize), 0.0f);
    kept.process();

    // Back on: the echo that was ringing is gone; where effects stayed on it still rings.
    switched.setParameter ("effectsOn", 1.0f);
    EXPECT_EQ (switched.processBlocks (4).getMagnitude (0, 4 * blockSize), 0.0f);
    EXPECT_GT (kept.processBlocks (4).getMagnitude (0, 4 * blockSize), 0.001f);

    // A note after the switch echoes again, from block to block.
    switched.processor.parameters.state.getChildWithName ("SequencerState").getChild (2).setProperty ("value", 2, nullptr);
    switched.process (notesAt ({ { 60, 0 } }));
    EXPECT_GT (switched.processBlocks (8).getMagnitude (0, 8 * blockSize), 0.01f);
}

TEST (EffectsInTheEngine, EachRackReadsOnlyItsOwnSound)
{
    PreparedProcessor p;
    p.setParameter ("mix", 100.0f);
    p.setParameter ("sound_4_echo_mix", 100.0f);
    p.processor.loadVariationFile (3, 0, p.files.writeAudio ("a.wav", constant ({ 0.5f, 0.5f }, 100)));
    p.processor.loadVariationFile (4, 0, p.files.writeAudio ("b.wav", constant ({ 0.5f, 0.5f }, 100)));

    auto pattern = p.processor.parameters.state.getChildWithName ("SequencerState");
    pattern.getChild (1).setProperty ("value", 4, nullptr);
    pattern.getChild (2).setProperty ("value", 5, nullptr);

    // Variation 4 (sound 3) is dry; variation 5 (sound 4) is the echo alone.
    const auto heardAt = p.processor.getLatencySamples() + 50;
    const auto numBlocks = heardAt / blockSize + 1;
    const auto dry = p.processBlocks (numBlocks, notesAt ({ { 60, 0 } }));
    EXPECT_NEAR (dry.getSample (0, heardAt), 0.5f, 1.0e-5f);
    const auto echoed = p.processBlocks (numBlocks, notesAt ({ { 60, 0 } }));
    EXPECT_NEAR (echoed.getSample (0, heardAt), 0.0f, 1.0e-5f);
}

TEST (EffectsInTheEngine, LongTailsEndInExactZerosWithNothingDenormalOnTheWay)
{
    // A burst through sound 1's echo, its reverb at the largest room, or both; fully wet.
    struct Case
    {
        const char* name;
        float echoMix, spaceMix;
    };
    const Case cases[] { { "echo", 100.0f, 0.0f }, { "space", 0.0f, 100.0f }, { "echo into space", 100.0f, 100.0f } };
    constexpr int maximumBlocks = 60 * (int) sampleRate / blockSize;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor p;
        p.setParameter ("mix", 100.0f);
        p.setParameter ("sound_1_echo_attribute", 100.0f);
        p.setParameter ("sound_1_echo_mix", c.echoMix);
        p.setParameter ("sound_1_space_attribute", 100.0f);
        p.setParameter ("sound_1_space_mix", c.spaceMix);
        p.processor.loadVariationFile (1, 0, p.files.writeAudio ("burst.wav", ramp (2, 2000, 0.0004f)));

        int blocks = 0, subnormal = 0, nonZeroAfterTheEnd = 0;
        float loudest = 0.0f;
        const auto count = [&] (const juce::AudioBuffer<float>& block, bool ended)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    const auto x = block.getSample (ch, i);
                    subnormal += std::fpclassify (x) == FP_SUBNORMAL ? 1 : 0;
                    nonZeroAfterTheEnd += ended && x != 0.0f ? 1 : 0;
                    loudest = juce::jmax (loudest, std::abs (x));
                }
        };

        count (p.process (notesAt ({ { 36, 0 } })), false);
        while (p.processor.engine.isVariationActive (1) && ++blocks < maximumBlocks)
            count (p.process(), false);

        EXPECT_FALSE (p.processor.engine.isVariationActive (1));
        EXPECT_GT (blocks, (int) sampleRate / blockSize);
        for (int b = 0; b < 200; ++b)
            count (p.process(), true);

        EXPECT_GT (loudest, 0.05f);
        EXPECT_EQ (subnormal, 0);
        EXPECT_EQ (nonZeroAfterTheEnd, 0);
    }
}

TEST (EffectsInTheEngine, RewindDropsWhatTheRacksStillHold)
{
    // Every step plays variation 1, a 100-sample burst through a fully wet 500 ms echo: only its
    // repeats are heard.
    PreparedProcessor p;
    p.setParameter ("mix", 100.0f);
    p.setParameter ("sound_0_echo_attribute", 500.0f);
    p.setParameter ("sound_0_echo_mix", 100.0f);
    p.processor.loadVariationFile (0, 0, p.files.writeAudio ("burst.wav", constant ({ 0.5f, 0.5f }, 100)));
    auto pattern = p.processor.parameters.state.getChildWithName ("SequencerState");
    for (int step = 0; step < 8; ++step)
        pattern.getChild (step).setProperty ("value", 1, nullptr);

    // Rewound between the first repeat and the second, which the echo still holds.
    const auto latency = p.processor.getLatencySamples();
    const auto ringing = p.processBlocks ((latency + 36000) / blockSize, notesAt ({ { 24, 0 } }));
    EXPECT_GT (ringing.getMagnitude (0, latency + 24000, 100), 0.1f);
    p.processor.rewind();

    // The next note's first repeat, and nothing before it.
    const auto next = p.processBlocks ((latency + 24200) / blockSize + 1, notesAt ({ { 24, 0 } }));
    EXPECT_EQ (next.getMagnitude (0, latency + 23990), 0.0f);
    EXPECT_GT (next.getMagnitude (latency + 24000, 100), 0.1f);
}
