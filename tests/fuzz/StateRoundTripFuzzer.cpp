// libFuzzer target: arbitrary bytes through the saved-state reader and writer alone, without a
// plug-in instance or its threads. A state that reads is written again with its samples' stored
// audio as it would be saved; that blob reads back to the same tree and the same sample texts,
// and writing it once more gives the same bytes.

#include "state/Base64Codec.h"
#include "state/ProjectState.h"
#include "state/SampleRestore.h"

namespace
{
    void check (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    // A sample text's stored audio when the text is valid Base64, as a restore would take it.
    std::optional<juce::MemoryBlock> binaryOf (ProjectState::TextView text)
    {
        if (text.length % 4 != 0)
            return {};

        const auto padding = (size_t) (text.length > 0 && text.start[text.length - 1] == '=')
                             + (size_t) (text.length > 1 && text.start[text.length - 2] == '=');
        juce::MemoryBlock binary (text.length / 4 * 3 - padding);
        if (! Base64Codec::decode (text.start, text.length, binary.getData(), binary.getSize()))
            return {};
        return binary;
    }

    // The state as a save writes it: each sample whose text is valid carries its audio, a damaged
    // one loses its record.
    juce::MemoryBlock save (ProjectState::ReadResult& state, std::vector<juce::MemoryBlock>& binaries)
    {
        binaries.clear();
        binaries.reserve (state.sampleTexts.size());
        std::vector<ProjectState::Attribute> attributes;

        for (const auto& [name, text] : state.sampleTexts)
        {
            if (auto binary = binaryOf (text))
            {
                binaries.push_back (std::move (*binary));
                attributes.push_back ({ name, nullptr, &binaries.back(), {}, {}, false });
            }
            else
            {
                state.tree.removeProperty (name, nullptr);
            }
        }

        juce::MemoryBlock blob;
        ProjectState::write (state.tree, attributes, blob);
        return blob;
    }

    bool sameTexts (const ProjectState::ReadResult& a, const ProjectState::ReadResult& b)
    {
        return std::equal (a.sampleTexts.begin(), a.sampleTexts.end(), b.sampleTexts.begin(), b.sampleTexts.end(),
                           [] (const auto& x, const auto& y)
                           {
                               return x.first == y.first && x.second.length == y.second.length
                                      && std::memcmp (x.second.start, y.second.start, x.second.length) == 0;
                           });
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& keys = SampleRestore::sampleKeys();
    auto first = ProjectState::read (data, size, keys);
    if (! first)
        return 0;

    std::vector<juce::MemoryBlock> binaries, binariesAgain;
    const auto saved = save (*first, binaries);

    auto second = ProjectState::read (saved.getData(), saved.getSize(), keys);
    check (second.has_value());
    check (second->tree.isEquivalentTo (first->tree));
    check (second->sampleTexts.size() == binaries.size());

    const auto savedAgain = save (*second, binariesAgain);
    check (savedAgain == saved);

    const auto third = ProjectState::read (savedAgain.getData(), savedAgain.getSize(), keys);
    check (third.has_value() && sameTexts (*second, *third));
    return 0;
}
