// The editor's drawing: one full paint of the window on each page, against drawing the 3200 x 2000
// page picture scaled to the window on every paint; what one played note repaints, against a full
// paint; and what an open editor costs in a second of doing nothing. And how long the message
// thread stands still while a 60-second stereo file is loaded into a slot.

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
BENCHMARK (BM_IdleWithoutEditorSecond)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_IdleEditorSecond)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_LoadSixtySecondsOnTheMessageThread)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_LoadSixtySecondsInTheBackground)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
