// tessaline-render: a command-line host for the Tessaline VST3 bundle. It loads the bundle through
// JUCE's VST3 hosting, as a DAW does, sets up samples and parameters through the plug-in's own
// saved-state format, plays notes into it offline and writes the result.

#include "BundleHost.h"
#include "DemoKit.h"
#include "KitState.h"
#include "Phrase.h"
#include "RenderOptions.h"
#include "WaveformPicture.h"

#include "model/LargePages.h"
#include "model/SampleSlots.h"
#include "model/KitFiles.h"

#include <iostream>
#include <unistd.h>

namespace
{
    constexpr double progressAfterSeconds = 3.0;

    // A failure with the message to show; thrown where it is found, caught in main.
    struct Failure
    {
        juce::String message;
        int exitCode = 1;
    };

    // The file's audio with the rate it was recorded at.
    SampleSlots::Sample decode (const juce::File& file)
    {
        if (! file.existsAsFile())
            throw Failure { "no such file: " + file.getFullPathName() };

        juce::String whyNot;
        auto audio = SampleSlots::decodeFile (file, &whyNot);
        if (audio == nullptr)
            throw Failure { "cannot decode audio file: " + file.getFullPathName() + " (" + whyNot.fromFirstOccurrenceOf (": ", false, false) + ")" };

        return *audio;
    }

    KitState startingState (juce::AudioPluginInstance& plugin, const RenderOptions& options)
    {
        juce::MemoryBlock blob;
        if (options.stateFile)
        {
            // Read into memory that takes large pages: a state is mostly sample audio and can be
            // hundreds of megabytes.
            juce::FileInputStream in (*options.stateFile);
            if (! in.openedOk())
                throw Failure { "cannot read state file: " + options.stateFile->getFullPathName() };
            blob.setSize ((size_t) in.getTotalLength());
            LargePages::advise (blob.getData(), blob.getSize());
            if (blob.getSize() > (size_t) std::numeric_limits<int>::max() || in.read (blob.getData(), (int) blob.getSize()) != (int) blob.getSize())
                throw Failure { "cannot read state file: " + options.stateFile->getFullPathName() };
        }
        else
        {
            blob = BundleHost::getProcessorState (plugin);
        }

        juce::String error;
        auto state = KitState::fromBlob (std::move (blob), error);
        if (! state)
            throw Failure { (options.stateFile ? "state file " + options.stateFile->getFullPathName() : juce::String ("the plug-in's state"))
                            + " is " + error };
        return std::move (*state);
    }

    // A kit folder's samples as they fill the slots in order, the files that could not be read
    // skipped and, as the editor does, what was left out said.
    std::vector<std::pair<juce::File, SampleSlots::Sample>> decodeKit (const juce::File& folder)
    {
        if (! folder.isDirectory())
            throw Failure { "no such folder: " + folder.getFullPathName() };

        const auto files = KitFiles::candidates ({ folder.getFullPathName() });
        std::vector<std::pair<juce::File, SampleSlots::Sample>> kit;
        juce::StringArray unreadable;
        int next = 0;

        for (; next < files.size() && (int) kit.size() < KitFiles::maxFiles; ++next)
        {
            if (auto audio = SampleSlots::decodeFile (files[next]))
                kit.emplace_back (files[next], std::move (*audio));
            else
                unreadable.add (files[next].getFileName());
        }

        if (kit.empty())
            throw Failure { "the kit folder " + folder.getFullPathName() + " holds no audio file that can be read" };
        if (const auto report = KitFiles::report ((int) kit.size(), unreadable, files.size() - next); report.isNotEmpty())
            std::cerr << report << std::endl;
        return kit;
    }

    // The state the plug-in starts from, with the samples of the command line put in. Only the
    // result outlives the call, so the plug-in's restore is the only copy made alongside it.
    juce::MemoryBlock stateToLoad (juce::AudioPluginInstance& plugin, const RenderOptions& options,
                                   const std::optional<SampleSlots::Sample>& mainSample,
                                   const std::vector<std::pair<juce::File, SampleSlots::Sample>>& kit,
                                   const std::vector<SampleSlots::Sample>& slotSamples)
    {
        auto state = startingState (plugin, options);
        if (options.demo)
            DemoKit::addTo (state, options.sampleRate);
        if (mainSample)
            state.setMainSample (*mainSample, mainSample->sampleRate);
        for (size_t i = 0; i < kit.size(); ++i)
            state.setSlot ((int) i / 3, (int) i % 3, kit[i].second, kit[i].second.sampleRate, kit[i].first.getFullPathName());
        for (size_t i = 0; i < options.slotFiles.size(); ++i)
            state.setSlot (options.slotFiles[i].variation, options.slotFiles[i].slot, slotSamples[i], slotSamples[i].sampleRate,
                           options.slotFiles[i].file.getFullPathName());
        return std::move (state).toBlob();
    }

    // A play head that plays at a fixed tempo, in 4/4, as a host's transport does.
    class TempoPlayHead final : public juce::AudioPlayHead
    {
    public:
        explicit TempoPlayHead (double beatsPerMinute) : tempo (beatsPerMinute) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setBpm (tempo);
            position.setTimeSignature (TimeSignature {});
            position.setIsPlaying (true);
            return position;
        }

    private:
        double tempo;
    };

    void applySetting (juce::AudioPluginInstance& plugin, const juce::String& id, const juce::String& valueText)
    {
        auto* parameter = BundleHost::findParameter (plugin, id);
        if (parameter == nullptr)
            throw Failure { "unknown parameter '" + id + "'" };

        // A switch or a list of named values is set by its index.
        const auto steps = parameter->getNumSteps();
        if (parameter->isDiscrete() && steps > 1 && steps <= 64 && ! parameter->getText (0.0f, 32).containsOnly ("0123456789.+- "))
        {
            const auto index = valueText.getIntValue();
            if (! valueText.containsOnly ("0123456789") || index >= steps)
                throw Failure { "value " + valueText + " for " + id + " must be an index from 0 (" + parameter->getText (0.0f, 32)
                                + ") to " + juce::String (steps - 1) + " (" + parameter->getText (1.0f, 32) + ")" };
            parameter->setValueNotifyingHost ((float) index / (float) (steps - 1));
            return;
        }

        const auto value = valueText.getFloatValue();
        const auto lowest = parameter->getText (0.0f, 32).getFloatValue();
        const auto highest = parameter->getText (1.0f, 32).getFloatValue();
        const auto tolerance = 1.0e-4f * juce::jmax (1.0f, std::abs (highest - lowest));

        if (value < lowest - tolerance || value > highest + tolerance)
            throw Failure { "value " + valueText + " for " + id + " is outside its range, " + juce::String (lowest) + " to " + juce::String (highest) };

        parameter->setValueNotifyingHost (parameter->getValueForText (valueText));
    }

    Phrase phraseFor (const RenderOptions& options)
    {
        juce::String error;
        std::optional<Phrase> phrase;

        if (options.notes)
            phrase = Phrase::fromText (*options.notes, error);
        else if (options.midiFile)
            phrase = Phrase::fromMidiFile (*options.midiFile, error);
        else
            phrase = DemoKit::phrase();

        if (! phrase)
            throw Failure { error, options.notes ? 2 : 1 };
        return *phrase;
    }

    // Renders block by block, drawing a progress bar on a terminal for longer renders. Like a DAW's
    // export, it makes up for the latency the plug-in reports: the plug-in runs that much longer and
    // the file starts that much later, so a note written at 0.5 s is heard at 0.5 s.
    juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::MidiBuffer& midi,
                                     int numSamples, const RenderOptions& options)
    {
        const auto latency = juce::jmax (0, plugin.getLatencySamples());
        const auto total = numSamples + latency;
        const auto showProgress = isatty (STDERR_FILENO) != 0 && total > progressAfterSeconds * options.sampleRate;
        constexpr int barWidth = 40;
        const auto chunk = options.blockSize * 64;

        juce::AudioBuffer<float> result (options.allOutputs ? plugin.getTotalNumOutputChannels() : 2, numSamples);
        for (int start = 0; start < total; start += chunk)
        {
            const auto length = juce::jmin (chunk, total - start);
            juce::MidiBuffer chunkMidi;
            chunkMidi.addEvents (midi, start, length, -start);
            const auto part = BundleHost::render (plugin, chunkMidi, length, options.blockSize);

            // The part's samples before the latency has passed are dropped.
            const auto skip = juce::jmax (0, latency - start);
            for (int c = 0; c < result.getNumChannels() && skip < length; ++c)
                result.copyFrom (c, start + skip - latency, part, juce::jmin (c, part.getNumChannels() - 1), skip, length - skip);

            if (showProgress)
            {
                const auto done = (start + length) * barWidth / total;
                std::cerr << "\rRendering [" << std::string ((size_t) done, '#') << std::string ((size_t) (barWidth - done), ' ')
                          << "] " << (start + length) * 100 / total << "%" << std::flush;
            }
        }

        if (showProgress)
            std::cerr << std::endl;
        return result;
    }

    // Enables every output of the multi-output plug-in, each stereo, as a host that routes them does.
    void enableAllOutputs (juce::AudioPluginInstance& plugin, const RenderOptions& options)
    {
        if (plugin.getBusCount (false) < 2)
            throw Failure { options.bundle.getFullPathName() + " has its main output only: --outputs all needs the "
                            "multi-output bundle, Tessaline Multi-Out.vst3" };

        plugin.releaseResources();
        auto layout = plugin.getBusesLayout();
        for (auto& output : layout.outputBuses)
            output = juce::AudioChannelSet::stereo();
        if (! plugin.setBusesLayout (layout))
            throw Failure { "the plug-in refused to enable all its outputs" };
        plugin.prepareToPlay (options.sampleRate, options.blockSize);
    }

    // Output `index` (0 the main one, v variation v's) of a render of every output.
    juce::AudioBuffer<float> outputOf (const juce::AudioBuffer<float>& audio, int index)
    {
        juce::AudioBuffer<float> pair (2, audio.getNumSamples());
        for (int c = 0; c < 2; ++c)
            pair.copyFrom (c, 0, audio, 2 * index + c, 0, audio.getNumSamples());
        return pair;
    }

    // Where variation v's output goes beside the main output's FILE.wav: FILE-variation-v.wav.
    juce::File variationOutputFile (const juce::File& outFile, int variation)
    {
        return outFile.getSiblingFile (outFile.getFileNameWithoutExtension() + "-variation-" + juce::String (variation) + ".wav");
    }

    // Writes through a temporary file beside the target, so that a failure leaves nothing behind.
    template <typename Write>
    void writeWhole (const juce::File& target, Write&& write)
    {
        const juce::TemporaryFile temporary (target);
        if (! write (temporary.getFile()) || ! temporary.overwriteTargetFileWithTemporary())
            throw Failure { "cannot write " + target.getFullPathName() };
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (! stream->openedOk())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    bool writePng (const juce::File& file, const juce::Image& image)
    {
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        return stream.openedOk() && png.writeImageToStream (image, stream);
    }

    juce::File defaultBundle()
    {
        const auto installed = BundleHost::installedBundle();
        return installed.isDirectory() ? installed : juce::File (TESSALINE_BUILT_BUNDLE);
    }

    int run (const juce::StringArray& arguments)
    {
        juce::String error;
        const auto parsed = RenderOptions::parse (arguments, defaultBundle(), error);
        if (! parsed)
            throw Failure { error + " (see --help)", 2 };

        const auto& options = *parsed;
        if (options.help)
        {
            std::cout << RenderOptions::usage;
            return 0;
        }

        // Everything that can be checked is checked before the plug-in is loaded.
        const auto phrase = phraseFor (options);
        const auto mainSample = options.mainFile ? std::optional (decode (*options.mainFile)) : std::nullopt;
        const auto kit = options.kitFolder ? decodeKit (*options.kitFolder) : std::vector<std::pair<juce::File, SampleSlots::Sample>>();
        std::vector<SampleSlots::Sample> slotSamples;
        for (const auto& slot : options.slotFiles)
            slotSamples.push_back (decode (slot.file));

        // Declared as a DAW's export declares it: the plug-in may take its time over each block.
        auto plugin = BundleHost::load (options.bundle, options.sampleRate, options.blockSize, error, true);
        if (plugin == nullptr)
            throw Failure { "cannot load the bundle " + options.bundle.getFullPathName() + ": " + error };

        if (options.allOutputs)
            enableAllOutputs (*plugin, options);

        if (! BundleHost::setProcessorState (*plugin, stateToLoad (*plugin, options, mainSample, kit, slotSamples)))
            throw Failure { "the plug-in refused the state" };

        if (options.demo)
            for (const auto& [id, value] : DemoKit::parameterSettings())
                applySetting (*plugin, id, juce::String (value));
        for (const auto& [id, value] : options.settings)
            applySetting (*plugin, id, value);

        TempoPlayHead playHead (options.tempo);
        if (options.tempo > 0.0)
            plugin->setPlayHead (&playHead);

        const auto savedState = options.saveStateFile ? BundleHost::getProcessorState (*plugin) : juce::MemoryBlock();
        const auto numSamples = (int) std::ceil ((phrase.getEndSeconds() + options.tailSeconds) * options.sampleRate);
        const auto audio = render (*plugin, phrase.toMidi (options.sampleRate), numSamples, options);
        plugin->releaseResources();

        // The main output, and with --outputs all each variation's.
        std::vector<std::pair<juce::File, juce::AudioBuffer<float>>> outputs;
        if (options.outFile)
        {
            outputs.emplace_back (*options.outFile, outputOf (audio, 0));
            for (int v = 1; v < audio.getNumChannels() / 2; ++v)
                outputs.emplace_back (variationOutputFile (*options.outFile, v), outputOf (audio, v));
        }

        if (options.saveStateFile)
            writeWhole (*options.saveStateFile, [&] (const juce::File& f) { return f.replaceWithData (savedState.getData(), savedState.getSize()); });
        for (const auto& [file, output] : outputs)
            writeWhole (file, [&] (const juce::File& f) { return writeWav (f, output, options.sampleRate, options.bits); });
        if (options.pngFile)
            writeWhole (*options.pngFile, [&] (const juce::File& f) { return writePng (f, WaveformPicture::draw (outputOf (audio, 0), options.sampleRate)); });

        const auto peakText = [] (float peak) { return juce::String (juce::Decibels::gainToDecibels (peak), 1); };
        std::cout << "Rendered " << juce::String (numSamples / options.sampleRate, 2) << " s through "
                  << options.bundle.getFullPathName() << ", peak " << peakText (outputOf (audio, 0).getMagnitude (0, numSamples)) << " dBFS\n";

        // Integer samples stop at full scale; floating-point ones keep the values.
        for (const auto& [file, output] : outputs)
            if (const auto peak = output.getMagnitude (0, numSamples); options.bits < 32 && peak > 1.0f)
                std::cerr << "tessaline-render: warning: the render peaks at +" << peakText (peak) << " dBFS, above full scale: the "
                          << options.bits << "-bit file " << file.getFullPathName() << " clips" << std::endl;

        for (const auto& [file, output] : outputs)
            std::cout << "Wrote " << file.getFullPathName() << "\n";
        for (const auto& written : { options.pngFile, options.saveStateFile })
            if (written)
                std::cout << "Wrote " << written->getFullPathName() << "\n";
        return 0;
    }
}

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (arguments);
    }
    catch (const Failure& failure)
    {
        std::cerr << "tessaline-render: " << failure.message << std::endl;
        return failure.exitCode;
    }
}
