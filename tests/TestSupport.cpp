/*
 * Gives tests helpers to build audio and MIDI input, run a TessalineAudioProcessor, and inspect
 * its output, saved state and editor. PreparedProcessor sets the output layout, rate and block
 * size before prepareToPlay. Its process and processBlocks then feed the processor freshly cleared
 * buffers, and waitForDerivedAudio keeps processing until the engine reports derived audio ready.
 * TemporaryFolder owns a scratch directory that writeAudio and writeText fill and that is removed
 * with the object. pumpUntil, restoreOnAnotherThread and HostedEditor drive the JUCE message loop
 * so that posted work can finish while a test waits, and AudioThread processes blocks on its own
 * thread, counting samples its predicate rejects.
 */
#include "TestSupport.h"

#include "editor/PluginEditor.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace TestSupport
{
TemporaryFolder::TemporaryFolder()
    : folder (juce::File::createTempFile ("tessaline-test"))
{
    // createTempFile only yields a unique path, and this call turns that path into the directory
    // the object deletes again on destruction.
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

juce::File TemporaryFolder::writeAudio (const juce::String& name, const juce::AudioBuffer<float>& audio,
                                        double fileSampleRate) const
{
    const auto file = folder.getChildFile (name);
    // FileOutputStream writes at the end of an existing file, so an older file with this name is
    // removed first.
    file.deleteFile();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    const auto bits = file.hasFileExtension ("wav") ? 32 : 24;

    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), fileSampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
    {
        ADD_FAILURE() << "no writer for " << name;
        return file;
    }

    // Once the writer exists it owns the stream and deletes it itself, so the unique_ptr must let
    // go. If creation fails, the unique_ptr still frees the stream.
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

juce::File TemporaryFolder::writeText (const juce::String& name, const juce::String& text) const
{
    const auto file = folder.getChildFile (name);
    file.replaceWithText (text);
    return file;
}

// Makes one channel per listed value, each holding that value throughout; for example {0.5f,
// -1.0f} with 4 samples gives two channels of 0.5 and -1.
juce::AudioBuffer<float> constant (std::initializer_list<float> values, int numSamples)
{
    juce::AudioBuffer<float> audio ((int) values.size(), numSamples);
    int channel = 0;
    for (const auto value : values)
        juce::FloatVectorOperations::fill (audio.getWritePointer (channel++), value, numSamples);
    return audio;
}

// Sample i of channel c is (i + 1) * step * (c + 1), so no sample is zero for a nonzero step; with
// step 0.1, channel 1 sample 2 is 3 * 0.1 * 2 = 0.6.
juce::AudioBuffer<float> ramp (int numChannels, int numSamples, float step)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, (float) (i + 1) * step * (float) (c + 1));
    return audio;
}

// Each pair becomes a note-on on MIDI channel 1 with velocity 100, placed at the given sample
// position.
juce::MidiBuffer notesAt (std::initializer_list<std::pair<int, int>> notesAndPositions)
{
    juce::MidiBuffer midi;
    for (const auto& [note, position] : notesAndPositions)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);
    return midi;
}

double residentBytes()
{
    double pages = 0.0, resident = 0.0;
    // The second field of statm counts resident pages, and multiplying by the page size gives
    // bytes. If the file cannot be read, the result stays 0.
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return resident * (double) sysconf (_SC_PAGESIZE);
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& done)
{
    // Waits at most about 10 seconds. done is checked once more after the loop, so a condition met
    // during the final pump still counts.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        pumpMessages (5);
    return done();
}

// The host thread calls setStateInformation while this thread pumps messages, so anything that
// call waits on from the message thread can still run.
void restoreOnAnotherThread (TessalineAudioProcessor& processor, const juce::MemoryBlock& state)
{
    std::atomic<bool> restored { false };
    std::thread host ([&]
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        restored = true;
    });
    EXPECT_TRUE (pumpUntil ([&restored] { return restored.load(); }));
    host.join();
}

juce::Image snapshot (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

HostedEditor::HostedEditor (TessalineAudioProcessor& p) : processor (p)
{
    open();
}

HostedEditor::~HostedEditor()
{
    close();
}

void HostedEditor::open()
{
    editor = dynamic_cast<TessalineAudioProcessorEditor*> (processor.createEditorIfNeeded());
    // ASSERT_NE returns from open on failure, leaving editor null, and close then does nothing.
    ASSERT_NE (editor, nullptr);
}

void HostedEditor::close()
{
    if (editor == nullptr)
        return;

    // Tells the processor first, so that it drops its pointer before the editor is freed.
    processor.editorBeingDeleted (editor);
    delete editor;
    editor = nullptr;
}

// The thread starts at construction and reuses one stereo buffer. Each block carries one note,
// cycling through 20 to 79 at position note % blockSize.
AudioThread::AudioThread (TessalineAudioProcessor& processor, std::function<bool (float)> isExpected)
    : thread ([this, &processor, isExpected]
      {
          juce::AudioBuffer<float> buffer (2, blockSize);
          for (int note = 0; running; ++note)
          {
              auto midi = notesAt ({ { 20 + note % 60, note % blockSize } });
              processor.processBlock (buffer, midi);
              for (int i = 0; i < blockSize; ++i)
                  if (! isExpected (buffer.getSample (0, i)))
                      ++unexpected;
              ++blocks;
          }
      })
{
}

AudioThread::~AudioThread()
{
    stop();
}

void AudioThread::stop()
{
    running = false;
    // The joinable check lets stop run again from the destructor after an explicit call.
    if (thread.joinable())
        thread.join();
}

std::unique_ptr<juce::XmlElement> savedXml (TessalineAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

PreparedProcessor::PreparedProcessor (int numChannels, TessalineAudioProcessor::Outputs outputs)
    : processor (outputs)
{
    auto layout = processor.getBusesLayout();
    // Only output bus 0 changes: 1 selects mono and any other count selects stereo.
    layout.outputBuses.getReference (0) = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

juce::AudioBuffer<float> PreparedProcessor::process (const juce::MidiBuffer& midi, int numSamples)
{
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), numSamples);
    buffer.clear();
    // processBlock takes a non-const MidiBuffer, so a copy keeps the caller's events intact.
    auto copy = midi;
    processor.processBlock (buffer, copy);
    return buffer;
}

juce::AudioBuffer<float> PreparedProcessor::processBlocks (int numBlocks, const juce::MidiBuffer& firstBlockMidi)
{
    juce::AudioBuffer<float> joined (processor.getTotalNumOutputChannels(), numBlocks * blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        // Only the first block receives MIDI; block b lands at offset b * blockSize, so with 3
        // blocks the second starts at blockSize.
        const auto block = process (b == 0 ? firstBlockMidi : juce::MidiBuffer());
        for (int c = 0; c < joined.getNumChannels(); ++c)
            joined.copyFrom (c, b * blockSize, block, c, 0, blockSize);
    }
    return joined;
}

void PreparedProcessor::waitForDerivedAudio()
{
    // Each round processes a block, then sleeps 1 ms, for up to 10000 rounds.
    for (int i = 0; i < 10000 && ! processor.engine.isDerivedAudioReady(); ++i)
    {
        process();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_TRUE (processor.engine.isDerivedAudioReady());
}

void PreparedProcessor::setParameter (const juce::String& id, float rawValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    // The raw value is mapped into the parameter's 0 to 1 range before the host is notified.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}
}
