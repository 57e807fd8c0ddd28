/*
 * Tests how the processor saves and restores its state: the wrapped XML blob, byte-for-byte saves
 * of the golden projects and the fuzz corpus, samples carried in the state once their files are
 * gone, and states that are damaged, foreign or partial. The helpers wrap text in the framework's
 * blob format, an 8-byte header of a magic and a length, then the text and a closing zero byte,
 * and take the text out again, so that tests can build or edit states as text.
 * withoutAddedParameters and corpusStateIn reshape saved or stored states so that they compare
 * with golden files, or read their slot files from a folder of the test's own. Most tests save
 * with one PreparedProcessor and restore into a fresh one, then compare parameters, the tree,
 * sample bytes or played audio.
 */
#include "TestSupport.h"

#include "golden/GoldenProjects.h"
#include "state/SampleBinary.h"

#include <thread>

using namespace TestSupport;

namespace
{
    juce::MemoryBlock saveState (TessalineAudioProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    void restoreState (TessalineAudioProcessor& processor, const juce::MemoryBlock& blob)
    {
        // Hands the blob over as a host would, as a data pointer and a byte count.
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    juce::String xmlTextOf (const juce::MemoryBlock& blob)
    {
        // Skips the 8-byte header and leaves out the closing zero: a blob of 100 bytes gives 91
        // bytes of text.
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }

    juce::MemoryBlock blobOfBytes (const char* text, size_t numBytes)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        // The blob is built by hand: the four-byte magic, the text's byte count as the length, the
        // text and a zero byte; MemoryOutputStream writes integers little-endian, and the length
        // leaves out the zero, so it is the blob's size less 9.
        out.writeInt (0x21324356);
        out.writeInt ((int) numBytes);
        out.write (text, numBytes);
        out.writeByte (0);
        out.flush();
        return blob;
    }

    juce::MemoryBlock blobOf (const juce::String& xmlText)
    {
        // Uses the UTF-8 byte count rather than the character count, so text with multi-byte
        // characters gets the right length.
        return blobOfBytes (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    }

    // A saved state without the records of the parameters added after the instrument's first 110,
    // each of which must hold its default (what a state from before they existed restores to),
    // but for the resampling, which a new instance has Clean and an old state restores as Vintage.
    juce::MemoryBlock withoutAddedParameters (const juce::MemoryBlock& blob, Parameters::Resampling resampling)
    {
        // A fresh instance lists every parameter in the order they are declared; from index 110 on
        // are the added ones.
        TessalineAudioProcessor reference;
        auto text = xmlTextOf (blob);
        const auto& all = reference.getParameters();

        for (int i = 110; i < all.size(); ++i)
        {
            // A restored state that lacked it holds the record without a value until it changes.
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
            // Finds the parameter's record by its opening; a parameter with no record in the text
            // is skipped.
            const auto opening = "<PARAM id=\"" + parameter->getParameterID() + "\"";
            const auto start = text.indexOf (opening);
            if (start < 0)
                continue;

            // Records are self-closing, so the element ends at the first "/>" after its start, and
            // the + 2 takes those two characters in.
            const auto end = text.indexOf (start, "/>") + 2;
            const auto element = juce::parseXML (text.substring (start, end));
            // A record with a value must hold the default in plain units, or for resampling the
            // choice the caller gives; a record without a value passes as it stands.
            if (element == nullptr)
                ADD_FAILURE() << "no element at " << opening;
            else if (element->hasAttribute ("value"))
                EXPECT_FLOAT_EQ ((float) element->getDoubleAttribute ("value"),
                                 parameter->getParameterID() == Parameters::resampling ? (float) resampling
                                                                                       : parameter->convertFrom0to1 (parameter->getDefaultValue()))
                    << parameter->getParameterID();
            // Each record found is cut out, whether it was checked or not, so that what is left
            // lines up with states saved before these parameters existed.
            text = text.replaceSection (start, end - start, {});
        }
        return blobOf (text);
    }

    // A processor with a main sample, three slots of two variations, a pattern and parameters set.
    struct LoadedKit
    {
        LoadedKit()
        {
            // Two parameters set, a stereo main sample, three slots of mixed channel counts and
            // formats, and a changed pattern: row 1 enabled and child 2's value set to 2, which
            // later tests check survives a restore.
            p.setParameter ("mix", 80.0f);
            p.setParameter ("variation_2_slot_3_volume", -4.5f);
            p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", ramp (2, 5000, 0.0002f)));
            p.processor.loadVariationFile (1, 0, p.files.writeAudio ("a.wav", ramp (1, 700, 0.001f)));
            p.processor.loadVariationFile (1, 2, p.files.writeAudio ("b.flac", ramp (2, 900, 0.0005f)));
            p.processor.loadVariationFile (2, 1, p.files.writeAudio ("c.wav", constant ({ 0.3f, -0.2f }, 1200)));
            auto pattern = p.processor.parameters.state.getChildWithName ("SequencerState");
            pattern.setProperty ("rowEnabled1", true, nullptr);
            pattern.getChild (2).setProperty ("value", 2, nullptr);
        }

        // The only member, so it is built before the constructor's body uses it.
        PreparedProcessor p;
    };

    // Notes walking through the pattern, one every 300 samples, and what follows them, once the
    // audio made in the background (the main sample's octave copies) is ready.
    juce::AudioBuffer<float> playPhrase (PreparedProcessor& p)
    {
        // Waits so that both processors compared later play with their derived audio ready;
        // otherwise the output could depend on timing.
        p.waitForDerivedAudio();
        juce::MidiBuffer midi;
        for (int i = 0; i < 10; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 20 + 3 * i, (juce::uint8) 100), i * 300);
        return p.processBlocks (16, midi);
    }

    void expectSameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        // Exact float comparison, stopping at the first sample that differs.
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
}

TEST (State, BlobIsTheFrameworksXmlWrapper)
{
    PreparedProcessor p;
    const auto blob = saveState (p.processor);
    // The bytes are checked one at a time, so the test holds on a machine of either byte order.
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());

    ASSERT_GT (blob.getSize(), 9u);
    // The magic's four bytes, low byte first; then the length, little-endian, which is the whole
    // size less the 8-byte header and the closing zero.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = xmlTextOf (blob);
    // The XML declaration and the root are separated by a single space, and no line breaks appear
    // anywhere in the text.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // A fresh instance has no main sample, so there is no main sample record.
    EXPECT_FALSE (text.contains ("mainSampleBinary"));
    EXPECT_TRUE (text.contains ("<SequencerState"));
    // A parameter's record carries its plain value, here 0.0.
    EXPECT_TRUE (text.contains ("<PARAM id=\"sound_7_warmth_mix\" value=\"0.0\"/>"));
}

TEST (State, GoldenStatesAreSavedByteForByteAndRestoreExactly)
{
    // The golden states predate the records of each sample's rate, which are written like the
    // other records; without them, the bytes are the same.
    const auto withoutSampleRates = [] (const juce::MemoryBlock& blob)
    {
        auto text = xmlTextOf (blob);
        // The search restarts from the beginning after each cut, since the text shrinks, and
        // ignores case, so a name ending in SampleRate matches as well as one ending in
        // sampleRate.
        for (auto start = text.indexOfIgnoreCase ("sampleRate=\""); start >= 0; start = text.indexOfIgnoreCase ("sampleRate=\""))
        {
            // The name begins after the last space before the match; the cut starts at that space
            // itself, so the separating space goes too.
            const auto nameStart = text.substring (0, start).lastIndexOfChar (' ');
            // The value starts 12 characters after the match, the length of sampleRate=" , and the
            // cut runs up to and includes the closing quote, removing the whole attribute with its
            // leading space.
            text = text.replaceSection (nameStart, text.indexOf (start + 12, "\"") + 1 - nameStart, {});
        }
        return blobOf (text);
    };

    // Each golden project by name, with the blob that saving it now gives.
    for (const auto& [name, saved] : GoldenProjects::save())
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock golden;
        ASSERT_TRUE (GoldenProjects::folder().getChildFile (name + ".state").loadFileAsData (golden));
        // Every golden project except the one named fresh records sample rates.
        EXPECT_NE (xmlTextOf (saved).contains ("sampleRate"), name == "fresh");
        // A new instance saves Clean resampling, so that is what the added records must hold.
        EXPECT_EQ (withoutAddedParameters (withoutSampleRates (saved), Parameters::Resampling::clean), golden);
    }

    // Restored with the projects' files gone (one test, so that no other test brings them back at
    // the paths the states record), they come back exactly and save again byte for byte.
    for (const auto& file : GoldenProjects::folder().findChildFiles (juce::File::findFiles, false, "*.state"))
    {
        // findChildFiles with false looks only in this folder, not below it.
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock golden;
        ASSERT_TRUE (file.loadFileAsData (golden));

        // The framework's own reading of the state, which the plug-in's must match.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (golden.getData(), (int) golden.getSize());
        ASSERT_NE (xml, nullptr);
        const auto expected = juce::ValueTree::fromXml (*xml);

        PreparedProcessor p;
        restoreState (p.processor, golden);
        const auto& restored = p.processor.parameters.state;
        // Every sample comes back from the state, none damaged, although the files are gone.
        EXPECT_TRUE (p.processor.getDamagedSamples().empty());

        // Every property as the framework reads it; the sample records stand for their audio.
        ASSERT_EQ (restored.getNumProperties(), expected.getNumProperties());
        // Same number of properties and, checked below, the same names in the same order.
        for (int i = 0; i < expected.getNumProperties(); ++i)
        {
            const auto key = expected.getPropertyName (i);
            SCOPED_TRACE (key.toString());
            ASSERT_EQ (restored.getPropertyName (i), key);
            // Sample records are compared below through their decoded audio instead.
            if (key.toString().endsWith ("_binary") || key == TessalineAudioProcessor::mainSampleBinary)
                continue;
            EXPECT_TRUE (restored[key] == expected[key]);
        }
        EXPECT_TRUE (restored.getChildWithName ("SequencerState").isEquivalentTo (expected.getChildWithName ("SequencerState")));
        EXPECT_FLOAT_EQ (p.processor.parameters.getRawParameterValue ("mix")->load(),
                         expected.getChildWithProperty ("id", "mix")["value"]);

        // Eight variations of three slots each; a slot with no record in the state is skipped.
        for (int v = 0; v < 8; ++v)
            for (int s = 0; s < 3; ++s)
            {
                const auto key = "variation" + juce::String (v) + "_slot" + juce::String (s) + "_binary";
                if (! xml->hasAttribute (key))
                    continue;
                juce::MemoryOutputStream stored;
                // Decodes the stored text; encoding the restored slot must give the same bytes,
                // which ties the slot's audio to its record.
                juce::Base64::convertFromBase64 (stored, xml->getStringAttribute (key));
                const auto* slot = p.processor.samples.slot (v, s).latest();
                ASSERT_NE (slot, nullptr);
                // The slot's channel count must match the state's numCh record.
                EXPECT_EQ (slot->getNumChannels(), xml->getIntAttribute ("variation" + juce::String (v) + "_slot" + juce::String (s) + "_numCh"));
                EXPECT_EQ (bytesOf (SampleBinary::encode (*slot)), bytesOf (stored.getMemoryBlock()));
            }

        juce::MemoryOutputStream mainSample;
        juce::Base64::convertFromBase64 (mainSample, xml->getStringAttribute ("mainSampleBinary"));
        EXPECT_EQ (bytesOf (p.processor.getMainSampleData()), bytesOf (mainSample.getMemoryBlock()));

        // Restored from an old state, resampling comes back Vintage, so that is what the added
        // records must hold, and the rest must save back to the golden bytes.
        EXPECT_EQ (withoutAddedParameters (saveState (p.processor), Parameters::Resampling::vintage), golden);
    }
}

namespace
{
    // A state of the fuzz corpus with the folder its slot files were recorded in moved to `folder`:
    // the golden projects write and delete files at the recorded paths while they run.
    juce::MemoryBlock corpusStateIn (const juce::File& state, const juce::File& folder)
    {
        // A file that cannot be read leaves the blob empty, and an empty blob is returned
        // unchanged by the check below.
        juce::MemoryBlock blob;
        state.loadFileAsData (blob);
        // Anything that is not a wrapped blob, too short or with other magic, is returned as it
        // is, for the restore to judge.
        if (blob.getSize() <= 9 || std::memcmp (blob.getData(), "VC2!", 4) != 0)
            return blob;

        const auto* bytes = static_cast<const char*> (blob.getData());
        // The text from after the header to the blob's end, the closing zero included.
        const std::string text (bytes + 8, blob.getSize() - 8);
        const std::string recorded ("/tmp/tessaline-golden"), moved (folder.getFullPathName().toStdString());
        std::string rewritten;
        // Copies the text in runs between matches of the recorded folder and writes the new folder
        // at each match; with no match the text is copied whole.
        for (size_t from = 0;;)
        {
            const auto at = text.find (recorded, from);
            // For the last run, npos copies to the end of the text.
            rewritten.append (text, from, at == std::string::npos ? std::string::npos : at - from);
            if (at == std::string::npos)
                break;
            rewritten += moved;
            from = at + recorded.size();
        }

        // The length in the header grows with the text when the text runs to the blob's end.
        const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
        // The header's own length shifts by the change in text bytes: a folder 10 bytes longer
        // that is named twice adds 20.
        const auto newLength = (int) length + (int) (rewritten.size() - text.size());
        juce::MemoryBlock result (bytes, 4);
        result.append (&newLength, 4);
        result.append (rewritten.data(), rewritten.size());
        return result;
    }

    // Restores, plays a note, saves, restores what it saved and saves again, as the state fuzzer
    // does; `between` runs after the first save.
    std::pair<juce::MemoryBlock, juce::MemoryBlock> roundTrip (PreparedProcessor& p, const juce::MemoryBlock& blob,
                                                               const std::function<void()>& between = [] {})
    {
        // Restore, then one note played, so that the first save also holds what playing changes.
        restoreState (p.processor, blob);
        p.process (notesAt ({ { 36, 17 } }));
        const auto saved = saveState (p.processor);
        // Runs after the first save and before it is restored, so it can change what the second
        // restore finds, such as a slot's file.
        between();
        restoreState (p.processor, saved);
        // The first save and the save after restoring it.
        return { saved, saveState (p.processor) };
    }
}

TEST (State, TheFuzzCorpusInTheFuzzersOrderSavesAndRestoresToTheSameBytes)
{
    // One instance takes every state, smallest first as libFuzzer runs a corpus, with nothing at
    // the paths the states name.
    TemporaryFolder nowhere;
    // A folder that does not exist, so nothing is found at the paths the states are moved to.
    const auto folder = nowhere.get().getChildFile ("gone");
    auto states = GoldenProjects::folder().getSiblingFile ("fuzz/corpus").findChildFiles (juce::File::findFiles, false);
    std::sort (states.begin(), states.end(), [] (const juce::File& a, const juce::File& b)
    {
        // Ordered by size, then by name to break ties, so every run takes the states in the same
        // order.
        return std::pair { a.getSize(), a.getFileName() } < std::pair { b.getSize(), b.getFileName() };
    });
    // More than 100 states, so an empty or missing corpus folder fails rather than passes.
    ASSERT_GT (states.size(), 100);

    PreparedProcessor p;
    for (const auto& file : states)
    {
        SCOPED_TRACE (file.getFileName());
        // One instance carries what each state leaves to the next.
        const auto [saved, savedAgain] = roundTrip (p, corpusStateIn (file, folder));
        // Compares the text only, after the header.
        ASSERT_EQ (xmlTextOf (savedAgain), xmlTextOf (saved));
        ASSERT_TRUE (p.processor.getDamagedSamples().empty());
    }
}

TEST (State, WhatARestoreTookSavesAndRestoresToTheSameBytes)
{
    // Each named state in a fresh instance. Their slots name the golden projects' files, which the
    // golden test writes and deletes while other tests run, so the states are read with those
    // files in a folder of this test's own, where nothing changes them.
    TemporaryFolder nowhere;
    // As in the test before, nothing exists under this folder.
    const auto folder = nowhere.get().getChildFile ("gone");
    for (const auto& file : GoldenProjects::folder().getSiblingFile ("fuzz/corpus").findChildFiles (juce::File::findFiles, false, "*.state"))
    {
        SCOPED_TRACE (file.getFileName());
        // A fresh instance for each state, so none inherits what another left.
        PreparedProcessor p;
        const auto [saved, savedAgain] = roundTrip (p, corpusStateIn (file, folder));
        EXPECT_TRUE (p.processor.getDamagedSamples().empty());
        EXPECT_EQ (xmlTextOf (savedAgain), xmlTextOf (saved));
    }
}

TEST (State, ASaveDiffersFromTheRestoredOneOnlyWhenASlotsFileChangedInBetween)
{
    // The input a fuzzing campaign once stopped on (6925920120495bd35ecd720129384a6e682d285e in the
    // corpus) does not parse, so that run checked the round trip of what earlier inputs had left in
    // the instance: slots naming the golden projects' files, as the kit does. A restore takes a slot
    // from its file while that file decodes, so the round trip holds with the file there or gone
    // and breaks only when the file changes between the two restores, as it does while the golden
    // projects write and delete those files beside a campaign.
    juce::MemoryBlock stopped;
    ASSERT_TRUE (GoldenProjects::folder().getSiblingFile ("fuzz/corpus/6925920120495bd35ecd720129384a6e682d285e").loadFileAsData (stopped));
    // The stopped input does not parse as a project state.
    EXPECT_FALSE (ProjectState::read (stopped.getData(), stopped.getSize(), {}).has_value());

    TemporaryFolder temporary;
    const auto folder = temporary.get().getChildFile ("golden");
    // The file the kit state's stereo slot names once its folder is moved to `folder`; the
    // folder's name mixes characters that XML must escape with non-ASCII UTF-8, so the path is
    // rewritten and saved through them.
    const auto stereo = folder.getChildFile (juce::String::fromUTF8 ("Drums & <Loops> \"x\" 'y' \xc3\xa9t\xc3\xa9")).getChildFile ("stereo.wav");
    const auto blob = corpusStateIn (GoldenProjects::folder().getChildFile ("kit.state"), folder);
    // Writes a four-frame stereo file at level and -level, making its folder first.
    const auto writeStereo = [&temporary, &stereo] (float level)
    {
        stereo.getParentDirectory().createDirectory();
        temporary.writeAudio ("stereo.wav", constant ({ level, -level }, 4)).copyFileTo (stereo);
    };

    {
        // With no file there, the slot comes from the stored audio and both saves are the same
        // bytes.
        PreparedProcessor p;
        const auto [saved, savedAgain] = roundTrip (p, blob);
        EXPECT_EQ (savedAgain, saved);
    }
    {
        // With the file there before both restores, the slot takes its 4 frames from it, and the
        // saves still agree.
        writeStereo (0.25f);
        PreparedProcessor p;
        const auto [saved, savedAgain] = roundTrip (p, blob);
        EXPECT_TRUE (xmlTextOf (saved).contains ("variation1_slot2_numSm=\"4\""));
        EXPECT_EQ (savedAgain, saved);
    }
    {
        PreparedProcessor p;
        // The file changes from 0.25 to 0.5 between the two restores, so the second restore loads
        // other audio and the saves differ.
        const auto [saved, savedAgain] = roundTrip (p, blob, [&writeStereo] { writeStereo (0.5f); });
        EXPECT_NE (savedAgain, saved);
    }
}

TEST (State, SavesTheMainSampleAndTheCurrentTriggerCount)
{
    PreparedProcessor p;
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", ramp (2, 321)));
    // Three notes, which leave the count at 3.
    p.process (notesAt ({ { 30, 0 }, { 31, 1 }, { 32, 2 } }));

    // Saved before the message thread mirrored the count into the tree.
    const auto xml = juce::parseXML (xmlTextOf (saveState (p.processor)));
    ASSERT_NE (xml, nullptr);
    // The state takes the count of 3 from the audio side at once, whether or not the tree has
    // caught up.
    EXPECT_EQ (xml->getIntAttribute ("variationPlaybackIndex"), 3);
    juce::MemoryOutputStream mainSample;
    EXPECT_TRUE (juce::Base64::convertFromBase64 (mainSample, xml->getStringAttribute ("mainSampleBinary")));
    // 4 bytes a sample, times 2 channels, times 321 frames: 2568 bytes.
    EXPECT_EQ (mainSample.getDataSize(), 4u * 2u * 321u);
}

TEST (State, AProjectReopensWithItsAudioAfterTheFilesAreGone)
{
    LoadedKit original;
    const auto blob = saveState (original.p.processor);
    // The slots' recorded file paths, read before the files are deleted.
    const auto paths = [&original]
    {
        juce::StringArray result;
        for (const auto& key : { "variation1slot0FilePath", "variation1slot2FilePath", "variation2slot1FilePath" })
            result.add (original.p.processor.parameters.state[key].toString());
        return result;
    }();
    // Deletes every file the kit loaded, so the restore must rely on the samples stored in the
    // state.
    original.p.files.get().deleteRecursively();

    PreparedProcessor reopened;
    restoreState (reopened.processor, blob);

    EXPECT_FLOAT_EQ (reopened.processor.parameters.getRawParameterValue ("mix")->load(), 80.0f);
    EXPECT_FLOAT_EQ (reopened.processor.parameters.getRawParameterValue ("variation_2_slot_3_volume")->load(), -4.5f);
    EXPECT_EQ (reopened.processor.parameters.state["variation1slot0FilePath"].toString(), paths[0]);
    EXPECT_EQ (reopened.processor.parameters.state["variation2slot1FilePath"].toString(), paths[2]);
    EXPECT_EQ (bytesOf (reopened.processor.getMainSampleData()), bytesOf (original.p.processor.getMainSampleData()));

    const auto expected = playPhrase (original.p);
    const auto heard = playPhrase (reopened);
    // The phrase must really sound, so that the comparison below is not between two silences.
    EXPECT_GT (heard.getMagnitude (0, heard.getNumSamples()), 0.1f);
    expectSameAudio (heard, expected);

    // Saved again, the restored project gives the same text.
    EXPECT_EQ (juce::parseXML (xmlTextOf (saveState (reopened.processor)))->getStringAttribute ("mainSampleBinary"),
               juce::parseXML (xmlTextOf (blob))->getStringAttribute ("mainSampleBinary"));
}

TEST (State, LargeSamplesComeBackExactlyAndCopiesOfThemStandAlone)
{
    // Ten seconds of stereo: sample memory of several large pages, with a partly used last page.
    PreparedProcessor original;
    // A fixed seed, so the noise is the same on every run.
    juce::Random random (5);
    // 480000 frames, ten seconds at 48 kHz.
    juce::AudioBuffer<float> noise (2, 480000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() - 0.5f);
    original.processor.loadMainSampleFile (original.files.writeAudio ("main.wav", noise));
    original.processor.loadVariationFile (4, 1, original.files.writeAudio ("slot.wav", noise));
    const auto blob = saveState (original.processor);
    original.files.get().deleteRecursively();

    PreparedProcessor reopened;
    restoreState (reopened.processor, blob);
    // The main sample's data equals the encoded noise, byte for byte.
    EXPECT_EQ (bytesOf (reopened.processor.getMainSampleData()), bytesOf (SampleBinary::encode (noise)));
    const auto* slot = reopened.processor.samples.slot (4, 1).latest();
    ASSERT_NE (slot, nullptr);
    expectSameAudio (*slot, noise);

    // A copy taken before the slot is cleared and its retired buffers freed must still hold the
    // noise, so it cannot depend on the freed memory.
    const juce::AudioBuffer<float> copy (*slot);
    reopened.processor.clearVariationFile (4, 1);
    reopened.processor.samples.freeRetired();
    expectSameAudio (copy, noise);
    // The original still saves the same blob after its files are deleted, so saving does not go
    // back to the files.
    EXPECT_EQ (saveState (original.processor), blob);
}

TEST (State, SlotFilesThatStillExistAreReloadedAndRewriteTheirRecords)
{
    LoadedKit original;
    const auto blob = saveState (original.p.processor);
    // One mono channel of 333 frames, written over a.wav, the file slot 1,0 named.
    const auto changed = constant ({ 0.125f }, 333);
    original.p.files.writeAudio ("a.wav", changed);

    PreparedProcessor reopened;
    restoreState (reopened.processor, blob);

    const auto& state = reopened.processor.parameters.state;
    EXPECT_EQ ((int) state["variation1_slot0_numCh"], 1);
    // The records now describe the new file's 333 frames rather than the 700 that were saved.
    EXPECT_EQ ((int) state["variation1_slot0_numSm"], 333);
    // The saved audio is the new file's.
    EXPECT_EQ (savedXml (reopened.processor)->getStringAttribute ("variation1_slot0_binary"),
               SampleBinary::toBase64 (SampleBinary::encode (changed)));
    const auto* slot = reopened.processor.samples.slot (1, 0).latest();
    ASSERT_NE (slot, nullptr);
    EXPECT_EQ (slot->getNumSamples(), 333);
}

TEST (State, RestoringRestartsTheCursorAndTakesTheCount)
{
    LoadedKit original;
    // Four notes leave the original's count at 4.
    original.p.process (notesAt ({ { 30, 0 }, { 31, 1 }, { 32, 2 }, { 33, 3 } }));
    const auto blob = saveState (original.p.processor);

    PreparedProcessor reopened;
    // The other instance plays five notes first; the restore must replace its count, not add to
    // it.
    for (int i = 0; i < 5; ++i)
        reopened.process (notesAt ({ { 40, 0 } }));
    restoreState (reopened.processor, blob);

    EXPECT_EQ (reopened.processor.engine.playbackCounter.load(), 4);
    reopened.process (notesAt ({ { 40, 0 } }));
    // After one more note the step is 1 and the count goes on from the restored 4 to 5.
    EXPECT_EQ (reopened.processor.engine.lastStep.load(), 1);
    EXPECT_EQ (reopened.processor.engine.playbackCounter.load(), 5);
}

TEST (State, WhatTheRestoredStateLacksIsKept)
{
    PreparedProcessor p;
    p.processor.loadMainSampleFile (p.files.writeAudio ("main.wav", constant ({ 0.25f }, 4000)));
    p.processor.loadVariationFile (0, 0, p.files.writeAudio ("v.wav", constant ({ 0.5f }, 4000)));
    const auto mainData = p.processor.getMainSampleData();

    // A bare root in lower case with only mix; unlike another plug-in's root, it is taken as a
    // state, and the lines below check what is kept.
    restoreState (p.processor, blobOf ("<parameters mix=\"3\"/>"));

    // The tree takes the state's root type.
    EXPECT_EQ (p.processor.parameters.state.getType().toString(), "parameters");
    // The pattern, absent from the state, is kept.
    EXPECT_TRUE (p.processor.parameters.state.getChildWithName ("SequencerState").isValid());
    // So is the main sample.
    EXPECT_EQ (bytesOf (p.processor.getMainSampleData()), bytesOf (mainData));

    // The tree describes the main sample it kept, so a project saved now reopens with it.
    PreparedProcessor reopened;
    restoreState (reopened.processor, saveState (p.processor));
    EXPECT_TRUE (reopened.processor.getDamagedSamples().empty());
    EXPECT_EQ (bytesOf (reopened.processor.getMainSampleData()), bytesOf (mainData));

    const auto latency = p.processor.getLatencySamples();
    // Enough blocks to reach past the latency, with note 24 at sample 0.
    const auto out = p.processBlocks (latency / blockSize + 2, notesAt ({ { 24, 0 } }));
    // The first sample after the latency is the kept main sample's 0.25.
    EXPECT_FLOAT_EQ (out.getSample (0, latency), 0.25f);
}

TEST (State, AStateWithoutTheResamplingRestoresAsVintageAndOneWithItKeepsIt)
{
    // A new instance plays Clean; an old state, golden or bare, brings back Vintage, which a save
    // records; a saved choice comes back as it was.
    const auto resamplingOf = [] (PreparedProcessor& p) { return p.processor.parameters.getRawParameterValue ("resampling")->load(); };
    // Reads the resampling choice as the float its enum value is compared with.
    PreparedProcessor p;
    EXPECT_EQ (resamplingOf (p), (float) Parameters::Resampling::clean);

    juce::MemoryBlock golden;
    ASSERT_TRUE (GoldenProjects::folder().getChildFile ("kit.state").loadFileAsData (golden));
    for (const auto& old : { golden, blobOf ("<Parameters mix=\"3\"/>") })
    {
        // The golden kit and a bare root with only mix both lack a resampling record.
        PreparedProcessor restored;
        restoreState (restored.processor, old);
        EXPECT_EQ (resamplingOf (restored), (float) Parameters::Resampling::vintage);

        PreparedProcessor reopened;
        restoreState (reopened.processor, saveState (restored.processor));
        // Saved and restored again, Vintage stays, since the save now records it.
        EXPECT_EQ (resamplingOf (reopened), (float) Parameters::Resampling::vintage);
    }

    PreparedProcessor reopened;
    restoreState (reopened.processor, saveState (p.processor));
    // A new instance's Clean also survives a save and a restore.
    EXPECT_EQ (resamplingOf (reopened), (float) Parameters::Resampling::clean);
}

TEST (State, DamagedOrForeignStatesChangeNothing)
{
    LoadedKit kit;
    auto& processor = kit.p.processor;
    const auto good = saveState (processor);
    const auto goodText = xmlTextOf (good);

    const auto withAttribute = [&goodText] (const juce::String& attribute)
    {
        // Adds the attribute straight after the root's name.
        return blobOf (goodText.replace ("<Parameters ", "<Parameters " + attribute + " "));
    };
    const auto withLength = [&good] (int length)
    {
        auto blob = good;
        // Writes the length into bytes 4 to 7 low byte first whatever the machine's order; -5
        // arrives as an unsigned 32-bit value.
        const auto bytes = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
        std::memcpy (static_cast<char*> (blob.getData()) + 4, &bytes, 4);
        return blob;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    // Each case differs from a good state in one way; the cut sample record ends 11 characters
    // into its value, 20 past the start of _binary=", so its quote never closes, and the oversized
    // case claims the whole size while only half remains.
    std::vector<Case> cases {
        { "wrong magic", [&good] { auto b = good; static_cast<char*> (b.getData())[0] = 'X'; return b; }() },
        { "zero length", withLength (0) },
        { "negative length", withLength (-5) },
        { "oversized length on a cut blob", [&withLength, &good] { auto b = withLength ((int) good.getSize()); b.setSize (good.getSize() / 2); return b; }() },
        { "text that is not XML", blobOf ("this is not xml at all") },
        { "empty text", blobOf ("") },
        { "another plug-in's root", blobOf ("<PluginState mix=\"1\"/>") },
        { "malformed UTF-8 at the end of the text", blobOfBytes ("<Parameters><PARAM>\xf0", 20) },
        { "an overlong character in a name", blobOfBytes ("<Parameters><P\xc1\xad/></Parameters>", 31) },
        { "an overlong character in a value", blobOfBytes ("<Parameters note=\"\xe0\x81\xad\"/>", 24) },
        { "a surrogate", blobOfBytes ("<Parameters note=\"\xed\xa0\x80\"/>", 24) },
        { "a character beyond Unicode", blobOfBytes ("<Parameters note=\"\xf4\x90\x80\x80\"/>", 25) },
        { "text cut inside a sample record", blobOf (goodText.substring (0, goodText.indexOf ("_binary=\"") + 20)) },
        { "an element that is not closed", blobOf (goodText.replace ("</Parameters>", "")) },
        { "an unknown entity", withAttribute ("note=\"&nbsp;\"") },
    };
    // Every prefix from 0 to 8 bytes, none longer than the header.
    for (int size = 0; size <= 8; ++size)
    {
        juce::MemoryBlock prefix (good.getData(), (size_t) size);
        cases.push_back ({ "short blob", prefix });
    }

    // Captured once the kit has loaded, so every case must leave exactly this.
    const auto stateBefore = processor.parameters.state.toXmlString();
    const auto mainBefore = processor.getMainSampleData();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        restoreState (processor, c.blob);
        EXPECT_EQ (processor.parameters.state.toXmlString(), stateBefore);
        EXPECT_EQ (bytesOf (processor.getMainSampleData()), bytesOf (mainBefore));
    }

    // A null pointer with a size of zero, as some hosts send for an empty chunk.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (processor.parameters.state.toXmlString(), stateBefore);
}

TEST (State, BinaryPropertiesAreReadOnlyWhenTheirTextHoldsWhatItClaims)
{
    // Blocks of every length over a few 6-bit groups, as the framework writes them, come back.
    for (size_t size = 0; size <= 7; ++size)
    {
        SCOPED_TRACE (size);
        juce::MemoryBlock bytes (size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = (char) (0xa5 ^ (i * 37));

        PreparedProcessor saved;
        // A MemoryBlock makes the property binary, which the save writes in the base64 form built
        // by hand below.
        saved.processor.parameters.state.setProperty ("blob", bytes, nullptr);
        PreparedProcessor restored;
        restoreState (restored.processor, saveState (saved.processor));
        const auto* binary = restored.processor.parameters.state["blob"].getBinaryData();
        ASSERT_NE (binary, nullptr);
        EXPECT_EQ (bytesOf (*binary), bytesOf (bytes));
    }

    PreparedProcessor p;
    p.setParameter ("mix", 33.0f);
    const auto goodText = xmlTextOf (saveState (p.processor));
    const auto withBinary = [&goodText] (const juce::String& text)
    {
        // A binary property is written as an attribute named with the base64: prefix, its value
        // the size, a dot and then the digits.
        return blobOf (goodText.replace ("<Parameters", "<Parameters base64:x=\"" + text + "\""));
    };

    // Older versions of the framework write one more digit when the size's bits are whole groups.
    PreparedProcessor older;
    // 3 bytes are 24 bits, exactly four 6-bit groups, the case in which older versions add a fifth
    // character.
    restoreState (older.processor, withBinary (juce::MemoryBlock ("\x01\x02\xff", 3).toBase64Encoding() + "."));
    ASSERT_NE (older.processor.parameters.state["x"].getBinaryData(), nullptr);
    EXPECT_EQ (bytesOf (*older.processor.parameters.state["x"].getBinaryData()), bytesOf (juce::MemoryBlock ("\x01\x02\xff", 3)));

    // Text that does not hold the size it claims is damaged: the property is left out and the rest
    // of the state restores. The framework's own reader would allocate what the size says.
    for (const auto* damaged : { "-3.AAAA", "2000000000.AAAA", "4294967299.AAAA", "99999999999.A", "3", ".AAAA", "3.AAA",
                                 "3.AAAAAA", "3.AA#A", "3.AA AA", "+3.AAAA", "3.AA&amp;A" })
    {
        // Each fails in one way: a negative size or one too large, no dot, no size, too few or too
        // many digits for 3 bytes where 4 are right, a character that is not a digit, a space, a
        // plus sign, or an entity.
        SCOPED_TRACE (damaged);
        PreparedProcessor fresh;
        restoreState (fresh.processor, withBinary (damaged));
        EXPECT_FALSE (fresh.processor.parameters.state.hasProperty ("x"));
        EXPECT_FALSE (fresh.processor.parameters.state.hasProperty ("base64:x"));
        // The mix set before saving still comes back.
        EXPECT_FLOAT_EQ (fresh.processor.parameters.getRawParameterValue ("mix")->load(), 33.0f);
    }

    // The damaged states kept here, as a project could carry them.
    for (const auto* name : { "state-binary-size-negative.state", "state-binary-size-2e9.state" })
    {
        // Whole stored states whose binary records give a negative size or one of two billion.
        SCOPED_TRACE (name);
        juce::MemoryBlock blob;
        ASSERT_TRUE (juce::File (TESSALINE_HOSTILE_INPUTS).getChildFile (name).loadFileAsData (blob));
        PreparedProcessor fresh;
        fresh.processor.parameters.state.setProperty ("before", 1, nullptr);
        restoreState (fresh.processor, blob);
        EXPECT_FALSE (fresh.processor.parameters.state.hasProperty ("before")); // the state was taken
        EXPECT_FALSE (fresh.processor.parameters.state.hasProperty ("x"));
    }
}

TEST (State, ADamagedSampleRecordCostsOnlyThatSample)
{
    LoadedKit kit;
    kit.p.setParameter ("sound_1_echo_mix", 0.25f);
    const auto good = saveState (kit.p.processor);
    const auto goodText = xmlTextOf (good);
    kit.p.files.get().deleteRecursively(); // every sample comes from the state

    const auto attribute = [&goodText] (const juce::String& key)
    {
        // Skips the space, the key, the equals sign and the quote, key.length() + 3 past the
        // match: for "mix" the value starts 6 characters after the space.
        const auto start = goodText.indexOf (" " + key + "=\"") + key.length() + 3;
        return goodText.substring (start, goodText.indexOf (start, "\""));
    };
    const auto withValue = [&goodText, &attribute] (const juce::String& key, const juce::String& value)
    {
        // Replaces the whole attribute, key and old value, so only that record changes.
        return blobOf (goodText.replace (" " + key + "=\"" + attribute (key) + "\"", " " + key + "=\"" + value + "\""));
    };

    // Slot 2 of variation 1 holds 900 stereo frames, the main sample 5000 stereo frames.
    const auto slotText = attribute ("variation1_slot2_binary");
    // The main sample's text, for the damaged main sample cases.
    const auto mainText = attribute ("mainSampleBinary");
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        int variation, slot;
    };
    // One damage per case: 65536 × 65536 is 2^32, past 32 bits; character 100 of the audio becomes
    // * or &amp;, which parses to &, neither a Base64 digit; cutting 4 characters drops a whole
    // group and cutting 1 leaves part of one; AA== puts padding at characters 8 to 11; -1, -1
    // names the main sample.
    const Case cases[] {
        { "channel count that does not match the audio", withValue ("variation1_slot2_numCh", "3"), 1, 2 },
        { "frame count that does not match the audio", withValue ("variation1_slot2_numSm", "901"), 1, 2 },
        { "channel count that is not a number", withValue ("variation1_slot2_numCh", "two"), 1, 2 },
        { "negative frame count", withValue ("variation1_slot2_numSm", "-3"), 1, 2 },
        { "frame count beyond 32 bits", withValue ("variation1_slot2_numSm", "99999999999"), 1, 2 },
        { "counts whose product overflows", blobOf (goodText.replace ("variation1_slot2_numCh=\"2\" variation1_slot2_numSm=\"900\"",
                                                                      "variation1_slot2_numCh=\"65536\" variation1_slot2_numSm=\"65536\"")), 1, 2 },
        { "a character outside Base64", withValue ("variation1_slot2_binary", slotText.replaceSection (100, 1, "*")), 1, 2 },
        { "an entity in the audio", withValue ("variation1_slot2_binary", slotText.replaceSection (100, 1, "&amp;")), 1, 2 },
        { "audio cut by a whole group", withValue ("variation1_slot2_binary", slotText.dropLastCharacters (4)), 1, 2 },
        { "audio cut inside a group", withValue ("variation1_slot2_binary", slotText.dropLastCharacters (1)), 1, 2 },
        { "padding inside the audio", withValue ("variation1_slot2_binary", slotText.replaceSection (8, 4, "AA==")), 1, 2 },
        { "no audio for the counts", withValue ("variation1_slot2_binary", ""), 1, 2 },
        { "main sample with a damaged channel count", withValue ("mainSampleNumCh", "2x"), -1, -1 },
        { "main sample cut short", withValue ("mainSampleBinary", mainText.substring (0, 4000)), -1, -1 },
        { "main sample that is not Base64", withValue ("mainSampleBinary", mainText.replaceSection (10, 1, "-")), -1, -1 },
    };

    PreparedProcessor intact;
    restoreState (intact.processor, good);
    ASSERT_TRUE (intact.processor.getDamagedSamples().empty());
    const auto intactSaved = xmlTextOf (saveState (intact.processor));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor p;
        // An earlier main sample is loaded first, so the test can show that a damaged main record
        // does not leave it in place.
        p.processor.loadMainSampleFile (p.files.writeAudio ("earlier.wav", constant ({ 0.5f }, 100)));
        restoreState (p.processor, c.blob);

        const auto damaged = p.processor.getDamagedSamples();
        // Exactly one damaged sample, named by its variation and slot.
        ASSERT_EQ (damaged.size(), 1u);
        EXPECT_EQ (damaged[0].variation, c.variation);
        EXPECT_EQ (damaged[0].slot, c.slot);
        EXPECT_TRUE (damaged[0].reason.isNotEmpty());

        // Everything else is as in the intact state: parameters, pattern, the other samples.
        const auto& state = p.processor.parameters.state;
        // Parameters and the pattern are as in the intact state.
        EXPECT_FLOAT_EQ (p.processor.parameters.getRawParameterValue ("sound_1_echo_mix")->load(), 0.25f);
        EXPECT_EQ ((int) state.getChildWithName ("SequencerState").getChild (2)["value"], 2);
        // The undamaged slots 1,0 and 2,1 still hold audio.
        EXPECT_NE (p.processor.samples.slot (1, 0).latest(), nullptr);
        EXPECT_NE (p.processor.samples.slot (2, 1).latest(), nullptr);

        if (c.variation >= 0)
        {
            const auto* slot = p.processor.samples.slot (c.variation, c.slot).latest();
            ASSERT_NE (slot, nullptr);
            // The damaged slot holds an empty buffer rather than none, and its records are gone
            // from the tree.
            EXPECT_EQ (slot->getNumChannels(), 0);
            EXPECT_FALSE (state.hasProperty ("variation1slot2FilePath"));
            EXPECT_FALSE (state.hasProperty ("variation1_slot2_binary"));
            EXPECT_FALSE (state.hasProperty ("variation1_slot2_numCh"));
            EXPECT_FALSE (state.hasProperty ("variation1_slot2_numSm"));
            EXPECT_EQ (bytesOf (p.processor.getMainSampleData()), bytesOf (intact.processor.getMainSampleData()));
        }
        else
        {
            // Neither the damaged main sample nor the one played before the restore.
            EXPECT_EQ (p.processor.samples.main().latest()->getNumChannels(), 0);
            // No main sample data, and no main sample records in the tree.
            EXPECT_TRUE (p.processor.getMainSampleData().isEmpty());
            EXPECT_FALSE (state.hasProperty ("mainSampleNumCh"));
            EXPECT_FALSE (state.hasProperty ("mainSampleLoaded"));
            // The undamaged slot 1,2 keeps its 900 frames.
            EXPECT_EQ (p.processor.samples.slot (1, 2).latest()->getNumSamples(), 900);
        }

        // Saved again, the project lacks only the damaged sample.
        const auto saved = savedXml (p.processor);
        // The damaged project's own save, compared attribute by attribute with the intact one's.
        ASSERT_NE (saved, nullptr);
        const auto intactXml = juce::parseXML (intactSaved);
        for (int i = 0; i < intactXml->getNumAttributes(); ++i)
        {
            const auto key = intactXml->getAttributeName (i);
            // The attributes that must be missing are the damaged sample's: keys starting with
            // variation1slot2 or variation1_slot2 for the slot, or mainSample for the main one;
            // every other attribute must save with the same text.
            const auto lost = c.variation >= 0 ? key.startsWith ("variation1slot2") || key.startsWith ("variation1_slot2")
                                               : key.startsWith ("mainSample");
            EXPECT_EQ (saved->hasAttribute (key), ! lost) << key;
            if (! lost)
                EXPECT_EQ (saved->getStringAttribute (key), intactXml->getStringAttribute (key)) << key;
        }
    }
}

TEST (State, ASoundSlotBesideADamagedOnePlaysItsStoredAudio)
{
    PreparedProcessor p;

    // Slot 0 of variation 1 holds two stereo frames; slot 1 claims 1000 frames but carries two.
    juce::AudioBuffer<float> twoFrames (2, 2);
    // Stereo frames 0.5, -0.5 and 0.25, 0.75, so each sample and channel can be told apart in the
    // output.
    twoFrames.setSample (0, 0, 0.5f);
    twoFrames.setSample (1, 0, -0.5f);
    twoFrames.setSample (0, 1, 0.25f);
    twoFrames.setSample (1, 1, 0.75f);
    const auto text = SampleBinary::toBase64 (SampleBinary::encode (twoFrames));

    restoreState (p.processor, blobOf ("<Parameters variation1_slot0_binary=\"" + text + "\" variation1_slot0_numCh=\"2\""
                                       " variation1_slot0_numSm=\"2\" variation1_slot1_binary=\"" + text
                                       + "\" variation1_slot1_numCh=\"2\" variation1_slot1_numSm=\"1000\"/>"));

    // Slot 1 claims 1000 frames but holds two, so only slot 1 is damaged.
    ASSERT_EQ (p.processor.getDamagedSamples().size(), 1u);
    EXPECT_EQ (p.processor.getDamagedSamples()[0].slot, 1);
    const auto* slot = p.processor.samples.slot (1, 0).latest();
    ASSERT_NE (slot, nullptr);
    EXPECT_EQ (bytesOf (SampleBinary::encode (*slot)), bytesOf (SampleBinary::encode (twoFrames)));

    // With mix at 100 and effects off, the output is compared sample for sample with the stored
    // frames.
    p.setParameter ("mix", 100.0f);
    p.setParameter ("effectsOn", 0.0f);
    const auto latency = p.processor.getLatencySamples();
    // Note 60 at sample 0, over enough blocks to pass the latency.
    const auto out = p.processBlocks (latency / blockSize + 3, notesAt ({ { 60, 0 } }));
    EXPECT_EQ (out.getSample (0, latency), 0.5f);
    EXPECT_EQ (out.getSample (1, latency), -0.5f);
    EXPECT_EQ (out.getSample (0, latency + 1), 0.25f);
    // The two frames are followed by 500 samples of silence.
    EXPECT_EQ (out.getMagnitude (latency + 2, 500), 0.0f);
}

TEST (State, RestoringOnAnotherThreadWhileTheAudioThreadPlays)
{
    LoadedKit kit;
    const auto first = saveState (kit.p.processor);
    // The second state differs: another main sample, and slot 1,2 cleared.
    kit.p.processor.loadMainSampleFile (kit.p.files.writeAudio ("other.wav", constant ({ 0.1f }, 9000)));
    kit.p.processor.clearVariationFile (1, 2);
    const auto second = saveState (kit.p.processor);

    // Any output sample that is not finite or is louder than 4 counts as unexpected.
    AudioThread audio (kit.p.processor, [] (float sample) { return std::isfinite (sample) && std::abs (sample) <= 4.0f; });

    std::atomic<bool> hostDone { false };
    // The host thread alternates the two states 40 times, saving after each, while the audio
    // thread plays.
    std::thread host ([&]
    {
        for (int round = 0; round < 40; ++round)
        {
            restoreState (kit.p.processor, round % 2 == 0 ? first : second);
            juce::MemoryBlock saved;
            kit.p.processor.getStateInformation (saved);
        }
        hostDone = true;
    });

    // The message thread keeps delivering trigger messages and freeing buffers meanwhile.
    while (! hostDone)
        pumpMessages (5);
    host.join();
    // Lets the messages left by the last restore be handled before the audio stops.
    pumpMessages (20);
    audio.stop();

    EXPECT_GT (audio.getBlocks(), 0);
    EXPECT_EQ (audio.getUnexpectedSamples(), 0);
    // Round 39, the last, restores the second state, whose main sample is 9000 mono frames of 4
    // bytes each: 36000 bytes.
    EXPECT_EQ (kit.p.processor.getMainSampleData().getSize(), 4u * 9000u);
}

TEST (State, RestoredSamplesLoseWhatIsNotANumber)
{
    PreparedProcessor p;
    juce::AudioBuffer<float> audio (1, 4);
    audio.clear();
    audio.setSample (0, 1, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (0, 2, -std::numeric_limits<float>::infinity());
    audio.setSample (0, 3, 0.25f);
    // Encoded as it is, so the values that are not numbers reach the restore unchanged.
    const auto text = SampleBinary::toBase64 (SampleBinary::encode (audio));

    // The same audio goes into slot 1,0 and into the main sample.
    restoreState (p.processor, blobOf ("<Parameters variation1_slot0_binary=\"" + text
                                       + "\" variation1_slot0_numCh=\"1\" variation1_slot0_numSm=\"4\" mainSampleNumCh=\"1\""
                                         " mainSampleNumSamples=\"4\" mainSampleBinary=\"" + text + "\"/>"));

    for (const auto* sample : { p.processor.samples.slot (1, 0).latest(), p.processor.samples.main().latest() })
    {
        ASSERT_NE (sample, nullptr);
        // NaN and minus infinity come back as 0, while the ordinary 0.25 stays.
        EXPECT_EQ (sample->getSample (0, 1), 0.0f);
        EXPECT_EQ (sample->getSample (0, 2), 0.0f);
        EXPECT_EQ (sample->getSample (0, 3), 0.25f);
    }
}
