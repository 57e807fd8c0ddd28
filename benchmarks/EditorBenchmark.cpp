// The editor's drawing: one full paint of the window on each page, against drawing the 3200 x 2000
// page picture scaled to the window on every paint; what one played note repaints, against a full
// paint; the slot editor open over the dashboard, against the dashboard alone; and what an open
// editor costs in a second of doing nothing. And how long the message thread stands still while
// a 60-second stereo file is loaded into a slot, and while a 10-minute slot's editor opens,
// against measuring that slot's peaks all at once.

#include "editor/PluginEditor.h"

#include "BenchmarkSupport.h"
#include "BinaryData.h"

#include <ctime>

namespace
{
    struct OpenEditor
    {
        explicit OpenEditor (int page)
        {
            processor.parameters.state.setProperty (TessalineAudioProcessorEditor::uiPageNumKey, page, nullptr);
            editor.reset (processor.createEditorIfNeeded());
        }

        ~OpenEditor()
        {
            if (editor != nullptr)
                processor.editorBeingDeleted (editor.get());
        }

        const juce::ScopedJuceInitialiser_GUI juce;
        TessalineAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        juce::Image image { juce::Image::RGB, 800, 500, true };
    };

    void paintPage (benchmark::State& state, int page)
    {
        OpenEditor open (page);

        for (auto _ : state)
        {
            juce::Graphics g (open.image);
            open.editor->paintEntireComponent (g, true);
        }

        BenchmarkSupport::describe (state, "BM_PaintScalingThePicture", 0.0);
    }

    void BM_PaintDashboard (benchmark::State& state) { paintPage (state, TessalineAudioProcessorEditor::dashboardPage); }
    void BM_PaintSequencerPage (benchmark::State& state) { paintPage (state, TessalineAudioProcessorEditor::sequencerPage); }

    void BM_PaintScalingThePicture (benchmark::State& state)
    {
        const auto picture = juce::ImageCache::getFromMemory (BinaryData::dashboardBackground, BinaryData::dashboardBackgroundSize);
        juce::Image image (juce::Image::RGB, 800, 500, true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.drawImageTransformed (picture, juce::AffineTransform::scale (0.25f));
        }

        BenchmarkSupport::describe (state, nullptr, 0.0);
    }

    // A note moves the playing variation from one box to the next: the two boxes are all that is
    // painted again.
    void BM_PaintOneNoteOnTheDashboard (benchmark::State& state)
    {
        OpenEditor open (TessalineAudioProcessorEditor::dashboardPage);
        juce::RectangleList<int> changed;
        for (const auto v : { 2, 3 })
        {
            const auto origin = DashboardPage::variationOrigins[(size_t) v];
            changed.add ({ origin.x, origin.y, DashboardPage::variationBoxWidth, DashboardPage::variationBoxHeight });
        }

        for (auto _ : state)
        {
            juce::Graphics g (open.image);
            g.reduceClipRegion (changed);
            open.editor->paintEntireComponent (g, true);
        }

        BenchmarkSupport::describe (state, "BM_PaintDashboard", 0.0);
    }

    // A slot holding `seconds` of a stereo sound at 48 kHz, handed over as a decoded file is.
    void fillSlot (TessalineAudioProcessor& processor, int variation, int slot, int seconds)
    {
        const auto frames = 48000 * seconds;
        auto sample = SampleSlots::allocate (2, frames);
        sample->sampleRate = 48000.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                sample->setSample (c, i, std::sin ((float) i * 0.01f) * std::exp (-(float) i / (float) frames));
        processor.samples.slot (variation, slot).publish (std::move (sample));
        processor.sampleStatus.set (variation, slot, { SampleStatus::State::loaded, {}, juce::File ("/sound.wav") });
    }

    // The slot editor over the dashboard, on a reversed stereo second with its start and decay set.
    void BM_PaintSlotEditor (benchmark::State& state)
    {
        OpenEditor open (TessalineAudioProcessorEditor::dashboardPage);
        fillSlot (open.processor, 0, 0, 1);
        for (const auto& [setting, value] : { std::pair { Parameters::SlotSetting::reverse, 1.0f }, std::pair { Parameters::SlotSetting::start, 100.0f },
                                              std::pair { Parameters::SlotSetting::decay, 400.0f } })
        {
            auto* parameter = open.processor.parameters.getParameter (Parameters::slotSettingId (0, 0, setting));
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        auto& window = dynamic_cast<TessalineAudioProcessorEditor&> (*open.editor);
        window.slotEditor.showSlot (0, 0);

        for (auto _ : state)
        {
            juce::Graphics g (open.image);
            open.editor->paintEntireComponent (g, true);
        }

        BenchmarkSupport::describe (state, "BM_PaintDashboard", 0.0);
    }

    // Opening the editor of a 10-minute stereo slot: what the message thread spends on it (its
    // peaks are measured in the background), against measuring them all at once.
    void openTenMinutes (benchmark::State& state, bool inTheBackground)
    {
        OpenEditor open (TessalineAudioProcessorEditor::dashboardPage);
        fillSlot (open.processor, 0, 0, 600);
        auto& slotEditor = dynamic_cast<TessalineAudioProcessorEditor&> (*open.editor).slotEditor;

        for (auto _ : state)
        {
            if (inTheBackground)
            {
                slotEditor.showSlot (0, 0);
                state.PauseTiming();
                slotEditor.close();
                state.ResumeTiming();
            }
            else
            {
                open.processor.samples.slot (0, 0).useLatest ([] (const SampleSlots::Sample* audio)
                {
                    WaveformPeaks peaks (2, audio->getNumSamples(), SlotEditor::waveformBounds.getWidth());
                    benchmark::DoNotOptimize (peaks.addColumns (*audio, 0, peaks.getNumColumns()));
                });
            }
        }

        BenchmarkSupport::describe (state, inTheBackground ? "BM_MeasureTenMinutesAtOnce" : nullptr, 0.0, true);
    }

    void BM_MeasureTenMinutesAtOnce (benchmark::State& state) { openTenMinutes (state, false); }
    void BM_OpenTenMinuteSlotEditor (benchmark::State& state) { openTenMinutes (state, true); }

    // One second of the message loop with a processor and no editor, and with an open, idle editor
    // (never put on screen, so the figures are its timers' and listeners' share, not painting's).
    // Each reports the share of a core the whole process used.
    void idleSecond (benchmark::State& state, bool withEditor)
    {
        OpenEditor open (TessalineAudioProcessorEditor::dashboardPage);
        if (! withEditor)
        {
            open.processor.editorBeingDeleted (open.editor.get());
            open.editor.reset();
        }
        double cpuSeconds = 0.0;

        for (auto _ : state)
        {
            const auto start = std::clock();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
            cpuSeconds += (double) (std::clock() - start) / CLOCKS_PER_SEC;
        }

        state.counters["core_percent"] = 100.0 * cpuSeconds / (double) state.iterations();
        BenchmarkSupport::describe (state, withEditor ? "BM_IdleWithoutEditorSecond" : nullptr, 0.0);
    }

    void BM_IdleWithoutEditorSecond (benchmark::State& state) { idleSecond (state, false); }
    void BM_IdleEditorSecond (benchmark::State& state) { idleSecond (state, true); }

    // Records the longest time between two ticks of a 1 ms timer: how long the message thread
    // could not answer the user.
    class FreezeMeter : private juce::Timer
    {
    public:
        FreezeMeter() { startTimer (1); }
        ~FreezeMeter() override { stopTimer(); }
        double getLongestMs() const noexcept { return longest; }

    private:
        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (last > 0.0)
                longest = juce::jmax (longest, now - last);
            last = now;
        }

        double last = 0.0, longest = 0.0;
    };

    void loadSixtySeconds (benchmark::State& state, bool inTheBackground)
    {
        BenchmarkSupport::PreparedProcessor p (48000.0, 512);
        const auto file = BenchmarkSupport::writeWav (p.folder.get(), "sixty.wav", BenchmarkSupport::noise (2, 48000 * 60));
        double longest = 0.0;

        for (auto _ : state)
        {
            FreezeMeter meter;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            juce::MessageManager::callAsync ([&p, &file, inTheBackground]
            {
                if (inTheBackground)
                    p.processor.requestVariationFile (0, 0, file);
                else
                    p.processor.loadVariationFile (0, 0, file);
            });
            do
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            while (p.processor.getNumLoadsPending() > 0 || ! p.processor.parameters.state.hasProperty ("variation0slot0FilePath"));

            longest = juce::jmax (longest, meter.getLongestMs());
            p.processor.clearVariationFile (0, 0);
        }

        state.counters["longest_freeze_ms"] = longest;
        BenchmarkSupport::describe (state, inTheBackground ? "BM_LoadSixtySecondsOnTheMessageThread" : nullptr, 0.0);
    }

    void BM_LoadSixtySecondsOnTheMessageThread (benchmark::State& state) { loadSixtySeconds (state, false); }
    void BM_LoadSixtySecondsInTheBackground (benchmark::State& state) { loadSixtySeconds (state, true); }
}

BENCHMARK (BM_PaintScalingThePicture)->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (BM_PaintDashboard)->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (BM_PaintSequencerPage)->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (BM_PaintOneNoteOnTheDashboard)->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (BM_PaintSlotEditor)->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (BM_MeasureTenMinutesAtOnce)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (BM_OpenTenMinuteSlotEditor)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (BM_IdleWithoutEditorSecond)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_IdleEditorSecond)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_LoadSixtySecondsOnTheMessageThread)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_LoadSixtySecondsInTheBackground)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
