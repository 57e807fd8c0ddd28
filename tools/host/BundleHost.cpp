/*
 * Loads a VST3 bundle through JUCE's hosting, prepares the instance, and lets a caller find
 * parameters, render audio block by block and move state in and out. State goes straight to and
 * from the plug-in's IComponent through MemoryStream. MemoryStream either reads a caller's bytes
 * or collects written bytes in its own block, never both. componentOf reaches the IComponent
 * through JUCE's extensions visitor and yields null for a plug-in that is not VST3, so both state
 * functions fail softly then. The usual order is load, then setProcessorState or parameter
 * changes, then render or finishPreparing.
 */
#include "BundleHost.h"

#include "model/LargePages.h"
#include "state/ProjectState.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

namespace BundleHost
{
juce::File installedBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Tessaline.vst3");
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                 juce::String& error, bool offline)
{
    // A VST3 bundle is a folder, so a missing path or a plain file stops here with a message.
    if (! bundle.isDirectory())
    {
        error = "no VST3 bundle at " + bundle.getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());

    if (descriptions.isEmpty())
    {
        error = "the bundle " + bundle.getFullPathName() + " holds no VST3 plug-in that loads";
        return {};
    }

    // Only the first description found is instantiated; on failure JUCE fills `error` and null is
    // returned.
    auto instance = format.createInstanceFromDescription (*descriptions.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr)
        return {};

    // Only the main output bus is forced to stereo; any other buses keep the layout the plug-in
    // reports.
    auto layout = instance->getBusesLayout();
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    instance->setBusesLayout (layout);
    // Offline mode is set before activation so that the plug-in already sees it when prepareToPlay
    // runs.
    instance->setNonRealtime (offline);
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    // The plug-in learns its latency when it is first activated and tells the host asynchronously;
    // a DAW answers by activating it again, which reads the latency at once.
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // JUCE's VST3 wrapper publishes each parameter under the 31-bit hash of its string ID.
    const auto vst3Id = juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);

    // Parameters that are not hosted VST3 parameters are skipped; the first whose ID matches is
    // returned.
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == vst3Id)
                return parameter;

    return nullptr;
}

namespace
{
    // A VST3 stream over memory: it reads the bytes it was given, or collects what is written
    // into a block of its own. It lives on the caller's stack, so reference counting is a no-op.
    class MemoryStream final : public Steinberg::IBStream
    {
    public:
        MemoryStream() = default;
        MemoryStream (const void* bytes, size_t size) : source (static_cast<const char*> (bytes)), sourceSize (size) {}

        juce::MemoryBlock written;

        Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
        {
            // The count is clamped to what is left: with 10 bytes and position 8, asking for 5
            // gives 2. A position past the end, reached by seeking, gives 0 and still succeeds.
            const auto count = (Steinberg::int32) juce::jlimit ((Steinberg::int64) 0, (Steinberg::int64) juce::jmax (0, numBytes),
                                                                (Steinberg::int64) size() - position);
            if (count > 0)
                std::memcpy (buffer, data() + position, (size_t) count);
            position += count;
            if (numBytesRead != nullptr)
                *numBytesRead = count;
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
        {
            // A stream built over caller bytes is read-only, and a negative count is refused.
            if (source != nullptr || numBytes < 0)
                return Steinberg::kResultFalse;

            // The block grows only when a write reaches past its current size, and the new memory
            // is advised for large pages.
            if (written.getSize() < (size_t) (position + numBytes))
            {
                written.ensureSize ((size_t) (position + numBytes));
                LargePages::advise (written.getData(), written.getSize());
            }

            written.copyFrom (buffer, (size_t) position, (size_t) numBytes);
            // The length is the furthest byte ever written, not the position: after writing 10
            // bytes, seeking to 2 and writing 3, it stays 10.
            writtenSize = juce::jmax (writtenSize, (size_t) (position + numBytes));
            position += numBytes;
            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
        {
            // The base comes from the seek mode, where an unknown mode counts from the start. A
            // target before 0 is refused and leaves the position unchanged, while one beyond the
            // end is allowed.
            const auto base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? (Steinberg::int64) size() : 0;
            if (base + pos < 0)
                return Steinberg::kResultFalse;
            position = base + pos;
            if (result != nullptr)
                *result = position;
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
        {
            if (pos == nullptr)
                return Steinberg::kInvalidArgument;
            *pos = position;
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override
        {
            if (Steinberg::FUnknownPrivate::iidEqual (queried, Steinberg::IBStream::iid)
                || Steinberg::FUnknownPrivate::iidEqual (queried, Steinberg::FUnknown::iid))
            {
                *object = this;
                return Steinberg::kResultOk;
            }
            *object = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        // This reports the bytes actually written rather than the block's size, which ensureSize
        // may have made larger.
        size_t size() const noexcept { return source != nullptr ? sourceSize : writtenSize; }

    private:
        const char* data() const noexcept { return source != nullptr ? source : static_cast<const char*> (written.getData()); }

        const char* source = nullptr;
        size_t sourceSize = 0, writtenSize = 0;
        Steinberg::int64 position = 0;
    };

    Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            // JUCE calls this only for a VST3 plug-in, so any other format leaves the pointer
            // null.
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        };

        Visitor visitor;
        plugin.getExtensions (visitor);
        return visitor.component;
    }
}

juce::MemoryBlock getProcessorState (juce::AudioPluginInstance& plugin)
{
    auto* component = componentOf (plugin);
    MemoryStream stream;
    // A missing component or a refused getState gives an empty block.
    if (component == nullptr || component->getState (&stream) != Steinberg::kResultOk)
        return {};

    // The wrapper may append data of its own after the plug-in's blob, whose header says where it ends.
    auto blob = std::move (stream.written);
    auto size = stream.size();
    constexpr auto headerSize = (size_t) ProjectState::headerSize;
    // The stream is trimmed only when it starts with the magic number. The trimmed length is the
    // header plus the length stored in the next four bytes plus one, and never more than was
    // written. When the magic number does not match, the whole stream is kept.
    if (size > headerSize && juce::ByteOrder::littleEndianInt (blob.getData()) == ProjectState::magicNumber)
        size = juce::jmin (size, headerSize + juce::ByteOrder::littleEndianInt (static_cast<const char*> (blob.getData()) + 4) + 1);

    blob.setSize (size);
    return blob;
}

bool setProcessorState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& processorState)
{
    auto* component = componentOf (plugin);
    // The stream reads the caller's block in place, with no copy.
    MemoryStream stream (processorState.getData(), processorState.getSize());
    if (component == nullptr || component->setState (&stream) != Steinberg::kResultOk)
        return false;

    // JUCE's hosting brings the plug-in's edit controller and its own copy of the parameter
    // values in step with the component only in its own state call. Given an empty component
    // state, which the plug-in ignores, it does just that.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock().toBase64Encoding());
    juce::MemoryBlock wrapped;
    // The XML goes into JUCE's binary wrapping, which is the form the hosted plug-in's
    // setStateInformation reads.
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    return true;
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::MidiBuffer& midi,
                                 int numSamples, int blockSize)
{
    // processBlock uses one buffer for input and output, so each block is as wide as the larger
    // channel count. The result keeps only the output channels.
    const auto numChannels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> result (plugin.getTotalNumOutputChannels(), numSamples);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer blockMidi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The last block may be short: 1000 samples in blocks of 256 give lengths 256, 256, 256
        // and 232.
        const auto length = juce::jmin (blockSize, numSamples - start);
        // Keeping the allocation means the short last block does not reallocate the buffer.
        block.setSize (numChannels, length, false, false, true);
        block.clear();
        blockMidi.clear();
        // Events are shifted to the block's own time, so an event at sample 300 lands at 44 in the
        // block that starts at 256.
        blockMidi.addEvents (midi, start, length, -start);

        plugin.processBlock (block, blockMidi);

        for (int ch = 0; ch < result.getNumChannels(); ++ch)
            result.copyFrom (ch, start, block, ch, 0, length);
    }

    return result;
}

void finishPreparing (juce::AudioPluginInstance& plugin, int blockSize)
{
    plugin.setNonRealtime (true);
    // One block of silence, rendered offline, is enough for the plug-in to wait for its pending
    // work.
    render (plugin, {}, blockSize, blockSize);
    plugin.setNonRealtime (false);
}
}
