// The editor's drawing: one full paint of the window on each page, against drawing the 3200 x 2000
// page picture scaled to the window on every paint; what one played note repaints, against a full
// paint; and what an open editor costs in a second of doing nothing.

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
            const auto origin = TessalineAudioProcessorEditor::variationOrigins[(size_t) v];
            changed.add ({ origin.x, origin.y, TessalineAudioProcessorEditor::variationBoxWidth, TessalineAudioProcessorEditor::variationBoxHeight });
        }

        for (auto _ : state)
        {
            juce::Graphics g (open.image);
            g.reduceClipRegion (changed);
            open.editor->paintEntireComponent (g, true);
        }

        BenchmarkSupport::describe (state, "BM_PaintDashboard", 0.0);
    }

    // One second of an open, idle editor's message loop; reports the share of a core it used.
    void BM_IdleEditorSecond (benchmark::State& state)
    {
        OpenEditor open (TessalineAudioProcessorEditor::dashboardPage);
        double cpuSeconds = 0.0;

        for (auto _ : state)
        {
            const auto start = std::clock();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
            cpuSeconds += (double) (std::clock() - start) / CLOCKS_PER_SEC;
        }

        state.counters["core_percent"] = 100.0 * cpuSeconds / (double) state.iterations();
    }
}

BENCHMARK (BM_PaintScalingThePicture)->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (BM_PaintDashboard)->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (BM_PaintSequencerPage)->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (BM_PaintOneNoteOnTheDashboard)->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (BM_IdleEditorSecond)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
