#pragma once

#include "effects/EffectRack.h"
#include "effects/PitchCopyBuilder.h"
#include "model/Parameters.h"
#include "model/SampleSlots.h"
#include "processor/StepCursor.h"
#include "realtime/TriggerQueue.h"
#include "resampling/ConvertedSlots.h"
#include "resampling/OctaveCopies.h"
#include "resampling/SincTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Turns MIDI into sound, one block at a time: each note-on restarts the main sample transposed by
// the note and starts the variation that the next sequencer step names; the main sample forms the
// dry path, the summed variations the wet path, added at the mix percentage.
//
// Everything starts at its trigger's own sample, with no latency: the pitch stage blends each slot
// with a shifted copy made ahead of time (see PitchFX). Samples play at the rate they were recorded
// at, whatever the host's rate: with Clean resampling a slot of another rate plays its audio
// converted to the host's rate ahead of time (see ConvertedSlots), and the main sample, whose speed
// follows the note, is read with a band-limited kernel (see SincReader); with Vintage both are read
// at their speed with linear interpolation.
//
// Everything below `process` runs on the audio thread without locks or allocation. Other threads
// reach it only through atomics: requests that the next block takes up, and the trigger queue.
class PlaybackEngine : private juce::AudioProcessorValueTreeState::Listener
{
public:
    PlaybackEngine (juce::AudioProcessorValueTreeState& parameters, SampleSlots& samples,
                    StepCursor& cursor, TriggerQueue& triggers);
    ~PlaybackEngine() override;

    // Prepares the effect racks and sizes every buffer for blocks of up to maximumBlockSize
    // samples; stops all variations. The host never calls it while `process` runs.
    void prepare (double sampleRate, int numChannels, int maximumBlockSize);

    // Where each variation goes: with channels, to those channels of the blocks `process` is given
    // (its first channel, and how many), after its rack, at its mix share and the output gain,
    // instead of into the main output; with none, into the main output. Set while `process` does
    // not run.
    struct VariationOutput
    {
        int firstChannel = 0, numChannels = 0;
    };
    void setVariationOutputs (const std::array<VariationOutput, Parameters::numVariations>& outputs) noexcept { variationOutputs = outputs; }

    // Audio thread. The main output is the block's first `numChannels` channels (as prepared); the
    // variations' own outputs follow it. Larger blocks than prepared for are rendered in
    // prepared-size pieces. `hostTempo` is the host's tempo in beats per minute, 0 when it reports
    // none. With `waitForCopies` (offline renders only) it first waits until every conversion and shifted copy the
    // pitch stages ask for is ready, so that an offline render is complete and the same every time.
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, double hostTempo = 0.0,
                  bool waitForCopies = false) noexcept;

    // Whether every slot's audio has been taken up, converted to the host's rate where the
    // resampling asks for it, and every shifted copy the pitch stages ask for is ready (audio
    // thread, or between blocks).
    bool isDerivedAudioReady() const noexcept;

    //==============================================================================
    // Requests from other threads, taken up at the start of the next block.

    // Stops every slot, clears the effect racks and releases the main voice (with its short fade);
    // forgets the last trigger. Triggers carry the number of rewinds taken up before them, so that
    // a reader can drop those a rewind overtook.
    void requestRewind() noexcept { rewindsRequested.fetch_add (1); }
    int getRewindsRequested() const noexcept { return rewindsRequested.load(); }

    // A slot was loaded: pending start offsets of every slot are dropped.
    void requestStartOffsetsCleared() noexcept { startOffsetsClearRequested = true; }

    // Audio was published to the slots: their pitch copies are made again where needed.
    void slotsPublished() noexcept { copyBuilder.wake(); }

    //==============================================================================
    // Written by the audio thread, readable from any thread.
    std::atomic<int> playbackCounter { 0 };
    std::atomic<int> lastNote { -1 }, lastStep { -1 }, lastVariation { -1 };

    //==============================================================================
    // Audio-thread state, readable between blocks.
    struct MainVoice
    {
        double position = 0.0;
        double rate = 1.0;          // source samples per output sample
        bool playing = false;
        int startOffset = 0;        // output samples to wait before the voice starts
        int releaseOffset = -1;     // output samples to wait before the release fade; -1: none
        int fadeLeft = -1;          // samples left in the release fade; -1: not fading
        float level = 1.0f;         // the note's velocity gain, fixed at its note-on

        // The amplitude envelope, fixed at the note-on: linear ramps up over the attack, down to
        // the sustain level over the decay and from wherever it is to silence over the release.
        // A stage of 0 samples is skipped.
        int attackSamples = 0, decaySamples = 0, releaseSamples = 1;
        float sustain = 1.0f;
        int elapsed = 0;            // samples played, counted until the sustain stage
        float releaseFrom = 1.0f;   // the envelope's level when the release began
        bool oneShot = false;       // note-offs leave it alone
    };

    // The voice of the latest note; earlier notes fade out from the later note's sample on.
    const MainVoice& getMainVoice() const noexcept { return voices[(size_t) newestVoice]; }
    // What a slot holding `audio` plays: that audio converted to the host's rate, or the audio itself.
    const SampleSlots::Sample& getPlayedSlot (int variation, int slot, const SampleSlots::Sample& audio) const noexcept
    {
        return converted.playable (variation, slot, audio);
    }
    bool isVariationActive (int variation) const noexcept { return variationActive[(size_t) variation]; }
    int getSlotReadPosition (int variation, int slot) const noexcept { return (int) slotReadPositions[(size_t) variation][(size_t) slot]; }
    float getSlotLevel (int variation, int slot) const noexcept { return slotLevels[(size_t) variation][(size_t) slot]; }

    // One rack per sound; rack n processes variation n.
    std::array<EffectRack, Parameters::numSounds> racks;

    // How long the main voice fades out after a note-off at the default release.
    static constexpr double releaseFadeSeconds = 0.005;

private:
    struct Gains
    {
        float input, output, mix;
    };

    void takeUpRequests() noexcept;
    void handleMidi (const juce::MidiBuffer& midi, int pieceStart, int pieceEnd) noexcept;
    void trigger (int note, int velocity, int startOffset) noexcept;
    void renderPiece (juce::AudioBuffer<float>& block, int pieceStart, int pieceLength, int numChannels, const Gains& gains) noexcept;
    void renderMainVoice (int numSamples) noexcept;
    void renderVoice (MainVoice& voice, const SampleSlots::Sample& sample, int numSamples) noexcept;
    int renderRun (MainVoice& voice, const SampleSlots::Sample& sample, int start, int end) noexcept;
    static void startRelease (MainVoice& voice) noexcept;
    void applyEffectsSwitch() noexcept;
    void renderVariations (juce::AudioBuffer<float>& block, int pieceStart, int numChannels, int numSamples, const Gains& gains) noexcept;
    // Returns the end, in the block, of the slots that ended in it (0 when none did).
    int renderSlots (int variation, juce::AudioBuffer<float>& work) noexcept;
    // The gains that shape a slot from `from` to `to` in a block of `numSamples`: its decay and its
    // choke fade. Returns where the slot falls silent for good, or `to` when it does not.
    int shapeSlot (int variation, int slot, int from, int to, int numSamples) noexcept;
    // Adds a slot rendered into the shaping buffer to `work`, with its per-sample gains and its pan.
    void addShapedSlot (int variation, int slot, int numSlotChannels, juce::AudioBuffer<float>& work, int from, int to) noexcept;
    void chokeVariations (int except, int startOffset) noexcept;
    void waitForDerivedAudio() noexcept;
    void renderVariation (int variation, int numChannels, int numSamples) noexcept;
    void writeToOwnOutput (int variation, juce::AudioBuffer<float>& block, int pieceStart, int numChannels, int numSamples,
                           const Gains& gains) noexcept;
    double playbackRate (const SampleSlots::Sample& sample) const noexcept;

    template <typename Grid>
    static void fill (Grid& grid, int value) noexcept
    {
        for (auto& row : grid)
            row.fill (value);
    }

    template <typename Value>
    using SlotGrid = std::array<std::array<Value, Parameters::slotsPerVariation>, Parameters::numVariations>;

    SampleSlots& samples;
    StepCursor& cursor;
    TriggerQueue& triggers;

    // Raw parameter values, looked up once.
    std::atomic<float>* inputDb;
    std::atomic<float>* mixPercent;
    std::atomic<float>* outputDb;
    std::atomic<float>* effectsOn;
    std::atomic<float>* velocitySensitivity;
    std::atomic<float>* resampling;
    std::vector<EffectRack::SoundParameters> soundParameters;
    std::array<std::array<std::atomic<float>*, Parameters::slotsPerVariation>, Parameters::numVariations> slotVolumeDb;
    SlotGrid<std::atomic<float>*> slotPan, slotDecayMs;
    std::array<std::atomic<float>*, Parameters::numVariations> chokeOn {};
    std::atomic<float>* mainOneShot;
    std::atomic<float>* mainAttackSeconds;
    std::atomic<float>* mainDecaySeconds;
    std::atomic<float>* mainSustainPercent;
    std::atomic<float>* mainReleaseSeconds;

    // Requests from other threads.
    std::atomic<int> rewindsRequested { 0 };
    std::atomic<bool> startOffsetsClearRequested { false };

    // Audio thread. A few voices for the main sample, so that a note can fade out while the next
    // one starts.
    static constexpr int numVoices = 8;
    std::array<MainVoice, numVoices> voices;
    int newestVoice = 0;
    SlotGrid<double> slotReadPositions;    // in source samples; -1: idle
    SlotGrid<bool> slotPlaysConverted;     // whether the read position counts converted samples
    SlotGrid<double> slotSteps;            // the step the read position was last counted in
    SlotGrid<int> slotStartOffsets;
    SlotGrid<float> slotLevels;            // the velocity gain of the note that started each slot
    SlotGrid<int> slotElapsed;             // output samples each slot has played, for its decay
    SlotGrid<int> slotChokeIn;             // samples until a choke fade begins; -1: none
    SlotGrid<int> slotChokeLeft;           // samples left in a choke fade; -1: not fading
    SlotGrid<std::array<juce::SmoothedValue<float>, 2>> slotSides; // each slot's pan gains, left and right
    std::array<bool, Parameters::numVariations> variationActive {};
    std::array<VariationOutput, Parameters::numVariations> variationOutputs {};
    std::array<int, Parameters::numVariations> silentSamples {}; // nothing audible in or out since
    bool previousEffectsOn = true;
    int rewindsTakenUp = 0;
    bool racksOn = true;
    double tempo = 0.0; // the host's, this block

    juce::AudioBuffer<float> mainVoiceBus, variationWorkBuffer, wetSum;
    juce::AudioBuffer<float> shapedSlot; // one slot before its shaping gains and pan
    std::vector<float> shapeGains;       // those gains, per sample of the block
    int chokeFadeSamples = 1;

    double hostSampleRate = 44100.0;
    int preparedChannels = 0;
    int preparedBlockSize = 0;

    ConvertedSlots converted;
    OctaveCopies octaves;
    juce::SharedResourcePointer<SincTable> sincTable;

    // A pitch or resampling setting moved: conversions and copies are made again where needed. Any
    // thread, the audio thread too.
    void parameterChanged (const juce::String&, float) override;

    juce::AudioProcessorValueTreeState& parameterState;

    // Declared last: stops before the racks, conversions, copies and parameters it serves are destroyed.
    PitchCopyBuilder copyBuilder;
};
