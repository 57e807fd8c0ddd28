/*
 * Tests that drive an editor opened on a prepared processor the way a user and a host would:
 * typing into labels, clicking buttons, loading and dropping files, restoring states and sending
 * automation. Each test checks what reaches the processor's parameters and state tree, and what
 * the editor shows afterwards. Clicks, file loads and playback notifications settle on the message
 * loop, so results are read after pumpMessages or pumpUntil. Closing and reopening the editor
 * shows what lives in the project and what lives only in the editor.
 */
#include "EditorFixture.h"

#include "editor/GainControls.h"

using namespace TestSupport;

namespace
{
    const auto accentPurple = juce::Colour::fromString ("FF3a104a");
}

TEST (EditorWiring, GainLabelsShowValuesAndTakeTypedOnes)
{
    // Values within 0.005 of zero show as "0 dB" in both directions, with no "-0.00".
    EXPECT_EQ (GainControls::valueText ("input", 0.004), "0 dB");
    EXPECT_EQ (GainControls::valueText ("output", -0.004), "0 dB");
    EXPECT_EQ (GainControls::valueText ("input", 1.5), "1.50 dB");
    EXPECT_EQ (GainControls::valueText ("output", -6.0), "-6.00 dB");
    EXPECT_EQ (GainControls::valueText ("mix", 0.0), "0.00 %");
    EXPECT_EQ (GainControls::valueText ("mix", 50.0), "50.00 %");

    OpenedEditor e;
    EXPECT_EQ (e.editor->inputLabel.getText(), "IN");
    // A typed value sets the parameter, and the label goes back to showing its caption rather than
    // the value.
    e.editor->inputLabel.setText ("-6 dB", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (e.raw ("input"), -6.0f);
    EXPECT_EQ (e.editor->inputLabel.getText(), "IN");

    // A mix of 200 is clamped to the range's top, 100.
    e.editor->mixLabel.setText ("200", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (e.raw ("mix"), 100.0f);
    EXPECT_EQ (e.editor->mixLabel.getText(), "MIX");

    // Text with no number leaves the output at 0.
    e.editor->outputLabel.setText ("loud", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (e.raw ("output"), 0.0f);

    // The field opens with the value selected.
    e.editor->mixLabel.showEditor();
    ASSERT_NE (e.editor->mixLabel.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (e.editor->mixLabel.getCurrentTextEditor()->getText(), "100.00 %");
    EXPECT_EQ (e.editor->mixLabel.getCurrentTextEditor()->getHighlightedText(), "100.00 %");
    e.editor->mixLabel.hideEditor (true);

    // Host automation moves the slider, not the label.
    e.p.setParameter ("output", 3.0f);
    pumpMessages (20);
    EXPECT_NEAR (e.editor->outputSlider.getValue(), 3.0, 1.0e-3);
    EXPECT_EQ (e.editor->outputLabel.getText(), "OUT");
}

TEST (EditorWiring, ResetPutsEveryEffectParameterBackToItsDefault)
{
    OpenedEditor e;
    // Three effect parameters of each of the eight sounds are moved away from their defaults, and
    // the mix too, to show that reset leaves it alone.
    for (int n = 0; n < 8; ++n)
    {
        e.p.setParameter ("sound_" + juce::String (n) + "_echo_attribute", 900.0f);
        e.p.setParameter ("sound_" + juce::String (n) + "_warmth_mix", 70.0f);
        e.p.setParameter ("sound_" + juce::String (n) + "_pitch_attribute", -4.0f);
    }
    e.p.setParameter ("mix", 80.0f);

    e.editor->dashboard.resetButton->triggerClick();
    pumpMessages (30);

    // Every parameter whose ID begins with "sound_" is checked, including ones this test never
    // changed; values are compared normalised.
    for (auto* parameter : e.p.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged->getParameterID().startsWith ("sound_"))
        {
            EXPECT_FLOAT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->getParameterID();
        }
    }
    EXPECT_FLOAT_EQ (e.raw ("mix"), 80.0f); // only the effect parameters
}

TEST (EditorWiring, EffectsToggleDimsAndDisablesTheEffectControls)
{
    OpenedEditor e;
    const auto expectEffectControls = [&e] (bool on)
    {
        // When the effects are off, the panels, the reset button and the switch itself are drawn
        // at half opacity, and the panels, chain buttons and reset button are disabled.
        const auto alpha = on ? 1.0f : 0.5f;
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (e.editor->dashboard.effectChains[(size_t) i]->isEnabled(), on);
            EXPECT_NEAR (e.editor->dashboard.effectChains[(size_t) i]->getAlpha(), alpha, 0.01f);
            EXPECT_EQ (e.editor->dashboard.chainButtons[(size_t) i].isEnabled(), on);
        }
        EXPECT_EQ (e.editor->dashboard.resetButton->isEnabled(), on);
        EXPECT_NEAR (e.editor->dashboard.resetButton->getAlpha(), alpha, 0.01f);
        EXPECT_NEAR (e.editor->dashboard.effectsOnButton->getAlpha(), alpha, 0.01f);
    };

    expectEffectControls (true);
    e.editor->dashboard.effectsOnButton->triggerClick();
    pumpMessages (30);
    EXPECT_LT (e.raw ("effectsOn"), 0.5f);
    expectEffectControls (false);

    e.editor->dashboard.effectsOnButton->triggerClick();
    pumpMessages (30);
    EXPECT_GE (e.raw ("effectsOn"), 0.5f);
    expectEffectControls (true);

    // Automation from the host flips the switch but leaves the panels as they are.
    e.p.setParameter ("effectsOn", 0.0f);
    pumpMessages (30);
    EXPECT_FALSE (e.editor->dashboard.effectsOnButton->getToggleState());
    EXPECT_TRUE (e.editor->dashboard.effectChains[0]->isEnabled());

    // Opening the editor takes the look from the parameter.
    e.close();
    // A reopened editor reads the parameter, which the automation left off, so the panels open
    // disabled and dimmed.
    e.open();
    EXPECT_FALSE (e.editor->dashboard.effectChains[3]->isEnabled());
    EXPECT_NEAR (e.editor->dashboard.effectsOnButton->getAlpha(), 0.5f, 0.01f);
}

TEST (EditorWiring, PageSwitchingIsRememberedInTheProject)
{
    OpenedEditor e;
    e.paint();
    EXPECT_TRUE (e.editor->dashboard.mainSampleButton->isVisible());
    EXPECT_FALSE (e.editor->sequencer.grid->isVisible());
    // The page switch sits at x 643 on the dashboard and at x 31 on the sequencer page.
    EXPECT_EQ (e.editor->pageSwitchButton->getX(), 643);

    e.editor->pageSwitchButton->triggerClick();
    pumpMessages (30);
    e.paint();
    // The page is kept in the state's uiPageNum: 1 for the sequencer page, 0 for the dashboard.
    EXPECT_EQ ((int) e.p.processor.parameters.state["uiPageNum"], 1);
    EXPECT_EQ (e.editor->pageSwitchButton->pageName, "DASHBOARD");
    EXPECT_EQ (e.editor->pageSwitchButton->getName(), "DASHBOARD");
    EXPECT_FALSE (e.editor->pageSwitchButton->pointsRight);
    EXPECT_EQ (e.editor->pageSwitchButton->getX(), 31);
    EXPECT_TRUE (e.editor->sequencer.grid->isVisible());
    EXPECT_FALSE (e.editor->dashboard.mainSampleButton->isVisible());
    EXPECT_FALSE (e.editor->dashboard.effectChains[0]->isVisible());
    // Each page has its own rewind button; only the current page's one shows.
    EXPECT_TRUE (e.editor->sequencer.rewindButton->isVisible());
    EXPECT_FALSE (e.editor->dashboard.rewindButton->isVisible());

    // Reopened, the editor comes back on the sequencer page.
    e.close();
    e.open();
    EXPECT_EQ (e.editor->getPage(), 1);
    EXPECT_EQ (e.editor->pageSwitchButton->getX(), 31);

    e.editor->pageSwitchButton->triggerClick();
    pumpMessages (30);
    EXPECT_EQ ((int) e.p.processor.parameters.state["uiPageNum"], 0);
    EXPECT_EQ (e.editor->pageSwitchButton->getX(), 643);
}

TEST (EditorWiring, ChainButtonsChooseTheVisiblePanel)
{
    OpenedEditor e;
    e.editor->dashboard.chainButtons[4].triggerClick();
    pumpMessages (30);
    e.paint();

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (e.editor->dashboard.effectChains[(size_t) i]->isVisible(), i == 4);
        // The selected chain's button takes the accent colour and the others are transparent.
        EXPECT_EQ (e.editor->dashboard.chainButtons[(size_t) i].findColour (juce::TextButton::buttonColourId),
                   i == 4 ? accentPurple : juce::Colours::transparentBlack);
    }

    e.close();
    e.open();
    // The chosen chain is not kept: a reopened editor starts again on chain 0.
    EXPECT_EQ (e.editor->dashboard.selectedChain, 0);
    EXPECT_TRUE (e.editor->dashboard.effectChains[0]->isVisible());
}

TEST (EditorWiring, SlotsShowOneMoreButtonPerLoadedSlot)
{
    OpenedEditor e;
    const auto visible = [&e] (int v)
    {
        // Which of a variation's three slot buttons are visible; a slot shows once the slot before
        // it is loaded or loading.
        std::array<bool, 3> result {};
        for (int s = 0; s < 3; ++s)
            result[(size_t) s] = e.editor->dashboard.slotButtons[(size_t) v][(size_t) s]->isVisible();
        return result;
    };

    EXPECT_EQ (visible (3), (std::array<bool, 3> { true, false, false }));
    const auto file = e.p.files.writeAudio ("hit.wav", ramp (2, 500));
    e.editor->dashboard.slotButtons[3][0]->loadAudioFile (file);
    // The load decodes in the background; the slot counts as loading at once, so the next slot
    // shows before decoding ends.
    EXPECT_TRUE (e.editor->dashboard.slotButtons[3][0]->isLoading); // while it decodes, the next slot can be filled
    EXPECT_EQ (visible (3), (std::array<bool, 3> { true, true, false }));
    ASSERT_TRUE (pumpUntil ([&e] { return e.editor->dashboard.slotButtons[3][0]->isLoaded; }));
    // State keys count from 0: slot 0 of variation 3 keeps its path in "variation3slot0FilePath".
    EXPECT_EQ (e.p.processor.parameters.state["variation3slot0FilePath"].toString(), file.getFullPathName());
    EXPECT_TRUE (e.editor->dashboard.slotButtons[3][0]->volumeSlider.isVisible());

    e.editor->dashboard.slotButtons[3][1]->loadAudioFile (file);
    ASSERT_TRUE (pumpUntil ([&e] { return e.editor->dashboard.slotButtons[3][1]->isLoaded; }));
    EXPECT_EQ (visible (3), (std::array<bool, 3> { true, true, true }));

    // Reopened from the project's records.
    e.close();
    e.open();
    EXPECT_TRUE (e.editor->dashboard.slotButtons[3][0]->isLoaded);
    EXPECT_TRUE (e.editor->dashboard.slotButtons[3][0]->volumeSlider.isVisible());
    // Slot 2 shows because slot 1 is loaded, even though nothing is loaded in it.
    EXPECT_FALSE (e.editor->dashboard.slotButtons[3][2]->isLoaded);
    EXPECT_FALSE (e.editor->dashboard.slotButtons[3][2]->volumeSlider.isVisible());
    EXPECT_EQ (visible (3), (std::array<bool, 3> { true, true, true }));
    EXPECT_EQ (visible (4), (std::array<bool, 3> { true, false, false }));
}

TEST (EditorWiring, VariationMenuCopiesPastesAndClearsWholeVariations)
{
    OpenedEditor e;
    auto& editor = *e.editor;
    const auto a = e.p.files.writeAudio ("a.wav", ramp (1, 300));
    const auto b = e.p.files.writeAudio ("b.wav", ramp (2, 400));
    const auto& state = e.p.processor.parameters.state;
    // True once no slot of any variation is still loading.
    const auto settled = [&editor]
    {
        for (auto& variation : editor.dashboard.slotButtons)
            for (auto& slot : variation)
                if (slot->isLoading)
                    return false;
        return true;
    };

    editor.dashboard.slotButtons[0][0]->loadAudioFile (a);
    // Parameter IDs count from 1: this is the volume of slot 0 of variation 0, and
    // variation_2_slot_1_volume below is slot 0 of variation 1.
    e.p.setParameter ("variation_1_slot_1_volume", -3.0f);
    for (int s = 0; s < 3; ++s)
        editor.dashboard.slotButtons[1][(size_t) s]->loadAudioFile (b);
    ASSERT_TRUE (pumpUntil (settled));

    // Paste with an empty clipboard changes nothing.
    editor.dashboard.handleMenuResult (1, DashboardPage::pasteItem);
    EXPECT_TRUE (editor.dashboard.slotButtons[1][2]->isLoaded);

    // One loaded slot copied over three: the target keeps only its first slot.
    editor.dashboard.handleMenuResult (0, DashboardPage::copyItem);
    editor.dashboard.handleMenuResult (1, DashboardPage::pasteItem);
    ASSERT_TRUE (pumpUntil (settled));
    EXPECT_TRUE (editor.dashboard.slotButtons[1][0]->isLoaded);
    EXPECT_FALSE (editor.dashboard.slotButtons[1][1]->isLoaded);
    EXPECT_FALSE (editor.dashboard.slotButtons[1][2]->isLoaded);
    EXPECT_TRUE (editor.dashboard.slotButtons[1][1]->isVisible());
    EXPECT_FALSE (editor.dashboard.slotButtons[1][2]->isVisible());
    EXPECT_EQ (state["variation1slot0FilePath"].toString(), a.getFullPathName());
    const auto* pasted = e.p.processor.samples.slot (1, 0).latest();
    const auto* source = e.p.processor.samples.slot (0, 0).latest();
    // The pasted audio is its own object, with the same length and samples as the source.
    ASSERT_TRUE (pasted != nullptr && source != nullptr && pasted != source);
    EXPECT_EQ (pasted->getNumSamples(), source->getNumSamples());
    EXPECT_EQ (pasted->getSample (0, 299), source->getSample (0, 299));
    EXPECT_FALSE (state.hasProperty ("variation1slot2FilePath"));
    // The volume is copied with the slot.
    EXPECT_FLOAT_EQ (e.raw ("variation_2_slot_1_volume"), -3.0f);

    // Copy, clear, paste into the same variation: the audio and volume come back, even with the
    // file gone, since the clipboard holds the audio itself.
    editor.dashboard.handleMenuResult (1, DashboardPage::copyItem);
    editor.dashboard.handleMenuResult (1, DashboardPage::clearItem);
    EXPECT_FALSE (editor.dashboard.slotButtons[1][0]->isLoaded);
    EXPECT_FALSE (state.hasProperty ("variation1slot0FilePath"));
    EXPECT_FALSE (state.hasProperty ("variation1_slot0_binary"));
    // The file is deleted and the volume changed, so only the clipboard can restore them.
    ASSERT_TRUE (a.deleteFile());
    e.p.setParameter ("variation_2_slot_1_volume", 5.0f);
    editor.dashboard.handleMenuResult (1, DashboardPage::pasteItem);
    ASSERT_TRUE (pumpUntil (settled));
    EXPECT_TRUE (editor.dashboard.slotButtons[1][0]->isLoaded);
    // The pasted slot records the original path again even though that file is gone, and its frame
    // count of 300 from the clipboard's audio.
    EXPECT_EQ (state["variation1slot0FilePath"].toString(), a.getFullPathName());
    EXPECT_EQ ((int) state["variation1_slot0_numSm"], 300);
    EXPECT_FLOAT_EQ (e.raw ("variation_2_slot_1_volume"), -3.0f);
    // After retired audio is freed and a block is processed, the slot's current audio, the one
    // playback uses, is the pasted 300 frames.
    e.p.processor.samples.freeRetired();
    e.p.process();
    ASSERT_NE (e.p.processor.samples.slot (1, 0).current(), nullptr);
    EXPECT_EQ (e.p.processor.samples.slot (1, 0).current()->getNumSamples(), 300);

    // A dismissed menu does nothing.
    editor.dashboard.handleMenuResult (1, 0);
    EXPECT_TRUE (editor.dashboard.slotButtons[1][0]->isLoaded);
}

TEST (EditorWiring, NotesLightTheirStepAndVariationAndRewindClearsThem)
{
    OpenedEditor e;
    auto& editor = *e.editor;

    // After this block step 2 is lit, step 1 is not, and variation 2 is playing.
    e.p.process (notesAt ({ { 60, 0 }, { 62, 10 } }));
    EXPECT_TRUE (pumpUntil ([&editor] { return editor.sequencer.grid->steps[2]->isPlaying; }));
    EXPECT_FALSE (editor.sequencer.grid->steps[1]->isPlaying);
    EXPECT_TRUE (editor.dashboard.isVariationPlaying (2));

    // Two notifications in a row: the step moves, the same variation stays lit.
    editor.displayPlayback (3, 2);
    editor.displayPlayback (4, 2);
    EXPECT_FALSE (editor.sequencer.grid->steps[3]->isPlaying);
    EXPECT_TRUE (editor.sequencer.grid->steps[4]->isPlaying);
    EXPECT_TRUE (editor.dashboard.isVariationPlaying (2));

    // Rewind during playback: everything goes dark and the next note plays the first enabled step.
    editor.handleRewindClick();
    EXPECT_FALSE (editor.sequencer.grid->steps[4]->isPlaying);
    EXPECT_FALSE (editor.dashboard.isVariationPlaying (2));
    EXPECT_EQ (editor.sequencer.grid->currentStep, -1);
    EXPECT_EQ ((int) e.p.processor.parameters.state["variationPlaybackIndex"], 0);

    // The engine's last step after the next note is 0.
    e.p.process (notesAt ({ { 60, 0 } }));
    EXPECT_EQ (e.p.processor.engine.lastStep.load(), 0);
    EXPECT_TRUE (pumpUntil ([&editor] { return editor.sequencer.grid->steps[0]->isPlaying; }));
    EXPECT_TRUE (editor.dashboard.isVariationPlaying (0));
}

TEST (EditorWiring, ARestoredMainSampleReachesTheOpenEditor)
{
    OpenedEditor e;
    PreparedProcessor other;
    other.processor.loadMainSampleFile (other.files.writeAudio ("main.wav", ramp (1, 3000)));
    juce::MemoryBlock blob;
    other.processor.getStateInformation (blob);

    EXPECT_FALSE (e.editor->dashboard.mainSampleButton->isLoaded);
    // The state is restored from a thread other than the message thread; the editor picks up the
    // new main sample only once messages are pumped.
    restoreOnAnotherThread (e.p.processor, blob);
    pumpMessages (40);
    EXPECT_TRUE (e.editor->dashboard.mainSampleButton->isLoaded);
    EXPECT_TRUE (e.editor->dashboard.mainSampleButton->getWaveformImage().isValid());

    // A newly opened editor shows the sample the processor holds.
    e.close();
    e.open();
    EXPECT_TRUE (e.editor->dashboard.mainSampleButton->isLoaded);
    EXPECT_TRUE (e.editor->dashboard.mainSampleButton->getWaveformImage().isValid());
}

TEST (EditorWiring, EditsAfterARestoreWithTheEditorOpenReachTheNextSavedState)
{
    OpenedEditor e;
    auto& processor = e.p.processor;

    // Another project: a slot, a main sample, a pattern with row 1 on, the sequencer page.
    PreparedProcessor other;
    other.processor.loadVariationFile (2, 0, other.files.writeAudio ("hit.wav", ramp (1, 400)));
    other.processor.loadMainSampleFile (other.files.writeAudio ("main.wav", ramp (1, 3000)));
    auto otherPattern = other.processor.parameters.state.getChildWithName ("SequencerState");
    // Step 5 of the other project's pattern gets the value 7, and its row 1 is switched on.
    otherPattern.getChild (5).setProperty ("value", 7, nullptr);
    otherPattern.setProperty ("rowEnabled1", true, nullptr);
    other.processor.parameters.state.setProperty ("uiPageNum", 1, nullptr);
    juce::MemoryBlock blob;
    other.processor.getStateInformation (blob);

    // The host restores it on a thread of its own while the editor is open.
    restoreOnAnotherThread (processor, blob);
    // The restore is seen in the open editor once it shows page 1, the page stored in the restored
    // state.
    ASSERT_TRUE (pumpUntil ([&e] { return e.editor->getPage() == 1; }));

    auto& grid = *e.editor->sequencer.grid;
    EXPECT_TRUE (grid.isVisible());
    EXPECT_FALSE (e.editor->dashboard.mainSampleButton->isVisible());
    EXPECT_EQ (grid.steps[5]->getLabel().getText(), "7");
    EXPECT_TRUE (grid.rowToggles[1]->getToggleState());
    EXPECT_TRUE (grid.steps[8]->isEnabled());
    EXPECT_TRUE (e.editor->dashboard.slotButtons[2][0]->isLoaded);
    EXPECT_FALSE (e.editor->dashboard.slotButtons[0][0]->isLoaded);
    EXPECT_TRUE (e.editor->dashboard.mainSampleButton->isLoaded);
    EXPECT_TRUE (e.editor->dashboard.mainSampleButton->getWaveformImage().isValid());

    // Edits as a user makes them: a step, a row switch, a slot volume, the page.
    grid.steps[6]->getLabel().setText ("3", juce::sendNotificationSync);
    grid.rowToggles[2]->triggerClick();
    pumpMessages (20);
    auto& volume = e.editor->dashboard.slotButtons[2][0]->volumeSlider;
    volume.setValue (-4.0, juce::sendNotificationSync);
    e.editor->pageSwitchButton->triggerClick();
    pumpMessages (20);
    EXPECT_EQ (e.editor->getPage(), 0);

    // All of them are in the next saved state.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // A fresh processor restores the saved state, so every check reads what was really saved.
    PreparedProcessor reopened;
    reopened.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto& state = reopened.processor.parameters.state;
    const auto pattern = state.getChildWithName ("SequencerState");
    EXPECT_EQ ((int) pattern.getChild (6)["value"], 3);
    EXPECT_EQ ((int) pattern.getChild (5)["value"], 7);
    EXPECT_TRUE ((bool) pattern["rowEnabled1"]);
    EXPECT_TRUE ((bool) pattern["rowEnabled2"]);
    EXPECT_EQ ((int) state["uiPageNum"], 0);
    // Slot 0 of variation 2 in the editor is the parameter variation_3_slot_1_volume, since
    // parameter IDs count from 1.
    EXPECT_NEAR (reopened.processor.parameters.getRawParameterValue ("variation_3_slot_1_volume")->load(), -4.0f, 0.01f);
    EXPECT_EQ ((int) state["variation2_slot0_numSm"], 400);

    // Restored on the message thread, the editor follows at once: an edit straight after counts.
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    e.editor->sequencer.grid->steps[1]->getLabel().setText ("4", juce::sendNotificationSync);
    EXPECT_EQ ((int) processor.parameters.state.getChildWithName ("SequencerState").getChild (1)["value"], 4);
    EXPECT_EQ (e.editor->getPage(), 1);
}

TEST (EditorWiring, ARewindForgetsTriggersAlreadyQueued)
{
    OpenedEditor e;
    auto& editor = *e.editor;

    // Notes played, their triggers still queued when the user rewinds.
    e.p.process (notesAt ({ { 60, 0 }, { 62, 10 } }));
    // The rewind comes straight after the block, before the triggers it queued have reached the
    // editor; none of them may light anything afterwards.
    editor.handleRewindClick();
    pumpMessages (60);
    EXPECT_EQ (editor.sequencer.getLastHighlightedStep(), -1);
    EXPECT_EQ (editor.dashboard.getLastPlayingVariation(), -1);
    for (int v = 0; v < 8; ++v)
        EXPECT_FALSE (editor.dashboard.isVariationPlaying (v)) << v;
    for (auto* step : editor.sequencer.grid->steps)
        EXPECT_FALSE (step->isPlaying);

    // A note in the block that takes up the rewind is shown: it plays the first step.
    e.p.process (notesAt ({ { 60, 0 } }));
    ASSERT_TRUE (pumpUntil ([&editor] { return editor.sequencer.getLastHighlightedStep() == 0; }));
    EXPECT_TRUE (editor.sequencer.grid->steps[0]->isPlaying);
    EXPECT_TRUE (editor.dashboard.isVariationPlaying (0));
}

TEST (EditorWiring, EveryVisiblePixelOfAChainButtonSelectsIt)
{
    OpenedEditor e;
    // getComponentAt skips invisible components, so the editor is shown first.
    e.editor->setVisible (true); // as the host shows it
    for (int i = 0; i < 8; ++i)
    {
        auto& button = e.editor->dashboard.chainButtons[(size_t) i];
        const auto area = button.getBounds();
        // Every pixel inside each chain button's bounds must hit that button; the assertion stops
        // at the first miss and reports where.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ASSERT_EQ (e.editor->getComponentAt (x, y), &button) << "button " << i + 1 << " at " << x << ", " << y;
    }

    // The knobs beneath still take their clicks.
    auto& knob = e.editor->dashboard.effectChains[0]->knobs[0].slider;
    // The knob's centre is converted to editor coordinates before the hit test.
    const auto centre = e.editor->getLocalPoint (&knob, knob.getLocalBounds().getCentre());
    EXPECT_EQ (e.editor->getComponentAt (centre), &knob);
}

TEST (EditorWiring, APageSwitchRepaintsTheWholeBackgroundOpaque)
{
    OpenedEditor e;
    e.paint();
    // The switch stores page 1, so the editor reopened below starts on the sequencer page to
    // compare with.
    e.editor->pageSwitchButton->triggerClick();
    pumpMessages (20);
    const auto switched = snapshot (*e.editor);

    // The same as an editor that opened on the sequencer page, pixel for pixel.
    e.close();
    e.open();
    const auto fresh = snapshot (*e.editor);
    int different = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 800; ++x)
            different += switched.getPixelAt (x, y) != fresh.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (different, 0);
    // The background is fully opaque, so nothing from an earlier page shows through.
    EXPECT_EQ (fresh.getPixelAt (400, 250).getAlpha(), 255);
}

TEST (EditorWiring, AFileThatFailsSaysWhyAndChangesNothing)
{
    OpenedEditor e;
    const auto good = e.p.files.writeAudio ("good.wav", ramp (1, 200));
    e.editor->dashboard.slotButtons[0][0]->loadAudioFile (good);
    ASSERT_TRUE (pumpUntil ([&e] { return e.editor->dashboard.slotButtons[0][0]->isLoaded; }));
    // A copy of the whole state, to show that the failed load below leaves it unchanged.
    const auto before = e.p.processor.parameters.state.createCopy();

    // A file named like audio but holding text; the failure is reported in the status message,
    // which starts with the file's name.
    e.editor->dashboard.slotButtons[0][0]->loadAudioFile (e.p.files.writeText ("notes.wav", "not audio at all"));
    ASSERT_TRUE (pumpUntil ([&e] { return e.editor->dashboard.getStatusMessage().isVisible(); }));
    EXPECT_TRUE (e.editor->dashboard.getStatusMessage().getText().startsWith ("notes.wav: not an audio file"));
    EXPECT_TRUE (e.p.processor.parameters.state.isEquivalentTo (before));

    // The next load that works clears the message.
    e.editor->dashboard.slotButtons[0][0]->loadAudioFile (good);
    ASSERT_TRUE (pumpUntil ([&e] { return e.editor->dashboard.slotButtons[0][0]->isLoaded; }));
    EXPECT_FALSE (e.editor->dashboard.getStatusMessage().isVisible());
}

TEST (EditorWiring, AKitDroppedOnTheVariationsFillsTheirSlotsAndSaysWhatItSkipped)
{
    OpenedEditor e;
    auto& editor = *e.editor;
    juce::StringArray paths;
    // Four readable files, given out of alphabetical order, and one text file that cannot be read.
    for (const auto* name : { "b.wav", "a.wav", "c.wav", "d.wav" })
        paths.add (e.p.files.writeAudio (name, constant ({ 0.25f }, 64)).getFullPathName());
    paths.add (e.p.files.writeText ("readme.txt", "not audio").getFullPathName());

    // The slots leave a kit to the grid; a single file stays theirs.
    auto& slot = *editor.dashboard.slotButtons[0][0];
    // A slot takes only a single file; a set of several files goes to the editor instead, which in
    // turn refuses a single file.
    EXPECT_FALSE (slot.isInterestedInFileDrag (paths));
    EXPECT_TRUE (slot.isInterestedInFileDrag ({ paths[0] }));
    EXPECT_TRUE (editor.isInterestedInFileDrag (paths));
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ paths[0] }));

    // Outside the variations nothing happens.
    editor.filesDropped (paths, 100, 400);
    EXPECT_EQ (e.p.processor.getNumLoadsPending(), 0);
    EXPECT_EQ (e.p.processor.sampleStatus.get (0, 0).state, SampleStatus::State::empty);

    const auto centre = DashboardPage::variationOrigins[5] + juce::Point<int> (50, 30);
    // Dropped on variation 5's box, the kit still fills from slot 0 of variation 0, and that slot
    // counts as taken at once.
    editor.filesDropped (paths, centre.x, centre.y);
    EXPECT_TRUE (editor.dashboard.slotButtons[0][0]->isTaken());
    ASSERT_TRUE (pumpUntil ([&e] { return e.p.processor.getNumLoadsPending() == 0; }));
    pumpMessages();

    // The four audio files fill slots 0, 1 and 2 of variation 0, then slot 0 of variation 1; the
    // unreadable file takes no slot, so slot 1 of variation 1 stays empty.
    for (const auto& [v, s] : { std::pair { 0, 0 }, std::pair { 0, 1 }, std::pair { 0, 2 }, std::pair { 1, 0 } })
        EXPECT_EQ (e.p.processor.sampleStatus.get (v, s).state, SampleStatus::State::loaded) << v << "." << s;
    EXPECT_EQ (e.p.processor.sampleStatus.get (1, 1).state, SampleStatus::State::empty);
    EXPECT_TRUE (editor.dashboard.getStatusMessage().isVisible());
    EXPECT_EQ (editor.dashboard.getStatusMessage().getText(), "Kit: 4 files loaded; could not read readme.txt");

    // Nothing of it on the sequencer page.
    editor.pageSwitchButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([&editor] { return editor.getPage() == TessalineAudioProcessorEditor::sequencerPage; }));
    // The sequencer page takes no kit drop.
    EXPECT_FALSE (editor.isInterestedInFileDrag (paths));
}
