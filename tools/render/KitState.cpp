/*
 * Puts samples into a saved plug-in state. fromBlob parses the bytes with the sample keys set
 * apart. setMainSample and setSlot write a sample's counts and rate into the tree and keep its
 * audio in a map, under the property name its data is stored at. toBlob, called once on an rvalue,
 * writes the tree back with that audio, alongside the stored sample texts that were not replaced.
 */
#include "KitState.h"

#include "model/SampleSlots.h"
#include "state/SampleRestore.h"

KitState::KitState (std::unique_ptr<juce::MemoryBlock> b, ProjectState::ReadResult s)
    : blob (std::move (b)), state (std::move (s)) {}

std::optional<KitState> KitState::fromBlob (juce::MemoryBlock bytes, juce::String& error)
{
    // Kept on the heap so its address stays put when the KitState is moved, since the read
    // result's sample texts point into these bytes.
    auto blob = std::make_unique<juce::MemoryBlock> (std::move (bytes));
    auto state = ProjectState::read (blob->getData(), blob->getSize(), SampleRestore::sampleKeys());

    // The plug-in's own reading rules: what they refuse, the plug-in would silently ignore.
    if (! state || ! state->tree.getType().toString().equalsIgnoreCase ("Parameters"))
    {
        error = "not a Tessaline state";
        return {};
    }

    return KitState (std::move (blob), std::move (*state));
}

void KitState::setMainSample (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    state.tree.setProperty (SlotRecords::mainSampleNumCh, audio.getNumChannels(), nullptr);
    state.tree.setProperty (SlotRecords::mainSampleNumSamples, audio.getNumSamples(), nullptr);
    state.tree.setProperty (SlotRecords::mainSampleRate, sampleRate, nullptr);
    state.tree.setProperty (SlotRecords::mainSampleLoaded, 1, nullptr);
    // Left empty in the tree; the audio goes in through the samples map when toBlob writes.
    state.tree.setProperty (SlotRecords::mainSampleBinary, juce::String(), nullptr);
    samples[SlotRecords::mainSampleBinary.toString()] = std::make_shared<const juce::AudioBuffer<float>> (audio);
}

void KitState::setSlot (int variation, int slot, const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& path)
{
    auto& tree = state.tree;
    tree.setProperty (SlotRecords::filePathKey (variation, slot), path, nullptr);
    tree.setProperty (SlotRecords::binaryKey (variation, slot), juce::String(), nullptr);
    tree.setProperty (SlotRecords::numChannelsKey (variation, slot), audio.getNumChannels(), nullptr);
    tree.setProperty (SlotRecords::numSamplesKey (variation, slot), audio.getNumSamples(), nullptr);
    tree.setProperty (SlotRecords::sampleRateKey (variation, slot), sampleRate, nullptr);
    // Keyed by property name, so a second call for the same slot replaces the first audio.
    samples[SlotRecords::binaryKey (variation, slot).toString()] = std::make_shared<const juce::AudioBuffer<float>> (audio);
}

juce::MemoryBlock KitState::toBlob() &&
{
    // With nothing set, the bytes are returned exactly as read, with no rewrite.
    if (samples.empty())
        return std::move (*blob);

    std::vector<ProjectState::Attribute> attributes;

    // Stored sample texts go back as read, except those whose key was given new audio on this
    // object.
    for (const auto& [name, text] : state.sampleTexts)
        if (samples.count (name) == 0)
            attributes.push_back ({ name, nullptr, nullptr, {}, text, false });

    for (const auto& [name, audio] : samples)
        attributes.push_back ({ name, audio.get() });

    juce::MemoryBlock result;
    ProjectState::write (state.tree, attributes, result);
    return result;
}
