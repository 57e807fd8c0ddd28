#pragma once

#include "TestSupport.h"

#include "editor/PluginEditor.h"

namespace TestSupport
{
    // An editor opened on a prepared processor the way a host opens it, closed at the end.
    struct OpenedEditor
    {
        void open()
        {
            hosted.open();
            editor = hosted.get();
        }

        void close()
        {
            hosted.close();
            editor = nullptr;
        }

        // Paints once into an image, as the 8 ms repaint would.
        void paint()
        {
            juce::Image image (juce::Image::RGB, 800, 500, true);
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
        }

        float raw (const juce::String& id) { return p.processor.parameters.getRawParameterValue (id)->load(); }

        PreparedProcessor p;
        HostedEditor hosted { p.processor };
        TessalineAudioProcessorEditor* editor = hosted.get();
    };
}
