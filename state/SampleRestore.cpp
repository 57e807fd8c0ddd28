/*
 * Turns the sample records of a state being restored into decoded audio, one slot or the main
 * sample per call, without touching the processor. Record checks a record's counts and the length
 * of its Base64 text before any decoding, so a damaged record costs no allocation. A slot is tried
 * first from its recorded file path and only falls back to its stored text when that file does not
 * decode. The main sample is always decoded from its text, and its raw binary is kept in the
 * result alongside the audio.
 */
#include "state/SampleRestore.h"

#include "model/Parameters.h"
#include "model/SampleSlots.h"
#include "state/Base64Codec.h"
#include "state/SampleBinary.h"

namespace SampleRestore
{
namespace
{
    // A channel or frame count as stored: absent (0), or decimal digits that fit an int.
    std::optional<int> countOf (const juce::ValueTree& tree, const juce::Identifier& key)
    {
        // An absent count reads as 0, so a record without counts passes only when its text is
        // empty too.
        if (! tree.hasProperty (key))
            return 0;

        const auto text = tree[key].toString().trim();
        // Ten digits can still overflow an int: "2147483648" passes the length and digit tests but
        // fails the comparison with the int maximum. Leading zeros are accepted, so "007" gives 7;
        // a sign, a space inside or a decimal point makes the count invalid.
        if (text.isEmpty() || text.length() > 10 || ! text.containsOnly ("0123456789")
            || text.getLargeIntValue() > std::numeric_limits<int>::max())
            return {};

        return (int) text.getLargeIntValue();
    }

    // Reads the counts and the text of a record, or says what is wrong with them.
    struct Record
    {
        Record (const ProjectState::ReadResult& state, const juce::Identifier& textKey,
                const juce::Identifier& channelsKey, const juce::Identifier& framesKey)
        {
            // A missing text leaves the default TextView, which the length test below then
            // compares against the size of the counts.
            const auto found = state.sampleTexts.find (textKey.toString());
            if (found != state.sampleTexts.end())
                text = found->second;

            const auto channels = countOf (state.tree, channelsKey);
            const auto frames = countOf (state.tree, framesKey);

            // The checks run in order and only the first failure is reported; the counts are
            // stored only when all of them pass, so numChannels and numSamples stay 0 on any
            // problem.
            if (! channels || ! frames)
                problem = "its channel or frame count is not a whole number that fits";
            else if ((juce::int64) *channels * *frames > std::numeric_limits<int>::max())
                problem = "its channel and frame counts describe more audio than a sample can hold";
            else if (text.length != Base64Codec::encodedSize (SampleBinary::sizeOf (*channels, *frames)))
                problem = "its stored audio does not match its channel and frame counts";
            else
            {
                numChannels = *channels;
                numSamples = *frames;
            }
        }

        ProjectState::TextView text;
        int numChannels = 0, numSamples = 0;
        juce::String problem;
    };

    // Audio from the state plays at its recorded rate (its samples that are not finite numbers
    // were made silent as they were decoded).
    void prepare (SampleSlots::Sample& audio, const juce::var& sampleRate)
    {
        const auto rate = (double) sampleRate;
        // A zero, negative, infinite or NaN rate is stored as 0.0.
        audio.sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 0.0;
    }

    const juce::String notBase64 = "its stored audio is not valid Base64";
    const juce::String outOfMemory = "there is not enough memory for its audio";
}

const juce::Array<juce::Identifier>& sampleKeys()
{
    // Built once, on first call: the main sample's key first, then one key per slot, every slot of
    // variation 0 before those of variation 1.
    static const auto keys = []
    {
        juce::Array<juce::Identifier> result { SlotRecords::mainSampleBinary };
        for (int v = 0; v < Parameters::numVariations; ++v)
            for (int s = 0; s < Parameters::slotsPerVariation; ++s)
                result.add (SlotRecords::binaryKey (v, s));
        return result;
    }();
    return keys;
}

Sample slot (const ProjectState::ReadResult& state, int variation, int slot)
{
    Sample result;
    // Presence follows the binary attribute alone; a record with only a file path counts as
    // absent.
    result.present = state.tree.hasProperty (SlotRecords::binaryKey (variation, slot));
    if (! result.present)
        return result;

    const auto path = state.tree[SlotRecords::filePathKey (variation, slot)].toString();
    // When the file decodes, the stored text is not read or checked at all, and the record's
    // sample rate is not applied.
    if (juce::File::isAbsolutePath (path))
        if ((result.audio = SampleSlots::decodeFile (juce::File (path))) != nullptr)
        {
            result.file = juce::File (path);
            return result;
        }

    const Record record (state, SlotRecords::binaryKey (variation, slot),
                         SlotRecords::numChannelsKey (variation, slot), SlotRecords::numSamplesKey (variation, slot));
    result.problem = record.problem;
    if (result.problem.isNotEmpty())
        return result;

    try
    {
        result.audio = SampleBinary::fromBase64 (record.text.start, record.text.length, record.numChannels, record.numSamples);
        // fromBase64 returns null when the text is not the exact encoding of the counted binary;
        // running out of memory is reported through the exception instead.
        if (result.audio == nullptr)
            result.problem = notBase64;
        else
            prepare (*result.audio, state.tree[SlotRecords::sampleRateKey (variation, slot)]);
    }
    catch (const std::bad_alloc&)
    {
        result.problem = outOfMemory;
    }

    return result;
}

Sample main (const ProjectState::ReadResult& state)
{
    Sample result;
    const Record record (state, SlotRecords::mainSampleBinary,
                         SlotRecords::mainSampleNumCh, SlotRecords::mainSampleNumSamples);
    // An empty text, or none, means no main sample; that case returns before its counts are
    // checked.
    result.present = record.text.length > 0;
    if (! result.present)
        return result;

    result.problem = record.problem;
    if (result.problem.isNotEmpty())
        return result;

    try
    {
        // setSize can throw std::bad_alloc, which the catch below turns into the same
        // out-of-memory problem as a failed decode.
        result.binary.setSize (SampleBinary::sizeOf (record.numChannels, record.numSamples));
        if (! Base64Codec::decode (record.text.start, record.text.length, result.binary.getData(), result.binary.getSize()))
            result.problem = notBase64;
        else if ((result.audio = SampleBinary::decode (result.binary.getData(), result.binary.getSize(),
                                                       record.numChannels, record.numSamples)) == nullptr)
            result.problem = outOfMemory;
        else
            prepare (*result.audio, state.tree[SlotRecords::mainSampleRate]);
    }
    catch (const std::bad_alloc&)
    {
        result.problem = outOfMemory;
    }

    return result;
}
}
