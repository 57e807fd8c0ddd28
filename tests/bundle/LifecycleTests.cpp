// The built VST3 bundle's whole life in a host, as a DAW lives it around an export: instances
// prepared, sent blocks of every size, deactivated and reactivated at other rates and widths,
// their editors shown and closed, destroyed, and the module unloaded, over and over. The sanitizer
// build runs these too, so that a write outside the host's buffers or into memory the plug-in has
// freed is caught where it happens. tests/CMakeLists.txt runs them on a virtual display.

#include "BundleHost.h"
#include "BundleStates.h"
#include "../GuardedBlock.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // A host installs its own X error handler; without one Xlib ends the process on the first
    // error, and a bare X server lacks atoms that a window manager would have made.
    const auto ignoreXErrors = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    juce::File builtBundle()
    {
        return juce::File (TESSALINE_BUILT_BUNDLE);
    }

    // Renders guarded host blocks and counts what should not happen.
    struct GuardedHost
    {
        void render (juce::AudioPluginInstance& plugin, int numSamples, bool withNote)
        {
            juce::MidiBuffer midi;
            if (withNote)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), numSamples - 1);

            GuardedBlock guarded (plugin.getTotalNumOutputChannels(), numSamples);
            plugin.processBlock (guarded.get(), midi);
            nonFinite += guarded.countNonFinite();
            writesPastTheEnd += guarded.countChangedGuards();
            ++blocks;
        }

        // Blocks of the given sizes, a note at the end of every other one.
        void renderSizes (juce::AudioPluginInstance& plugin, std::initializer_list<int> sizes)
        {
            for (const auto size : sizes)
                render (plugin, size, blocks % 2 == 0);
        }

        int blocks = 0, nonFinite = 0, writesPastTheEnd = 0;
    };

    void prepareAgain (juce::AudioPluginInstance& plugin, double rate, int size, const juce::AudioChannelSet& output)
    {
        plugin.releaseResources();
        auto layout = plugin.getBusesLayout();
        layout.outputBuses.getReference (0) = output;
        EXPECT_TRUE (plugin.setBusesLayout (layout));
        plugin.setRateAndBufferSizeDetails (rate, size);
        plugin.prepareToPlay (rate, size);
    }

    std::unique_ptr<juce::AudioPluginInstance> loadWithState (double rate, int size)
    {
        juce::String error;
        auto plugin = BundleHost::load (builtBundle(), rate, size, error);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin != nullptr)
            EXPECT_TRUE (BundleHost::setProcessorState (*plugin, BundleStates::stateWithEchoingBurst (30)));
        return plugin;
    }

    // The editor as a host shows it: in a window of its own on the desktop, painted.
    std::unique_ptr<juce::AudioProcessorEditor> showEditor (juce::AudioPluginInstance& plugin)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        if (editor != nullptr)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }
        return editor;
    }

    int countThreads()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    // What a host does when it quits: JUCE's hosting closes every module it opened (the plug-in's
    // ModuleExit, then dlclose) when its shutdown objects go, which they do here and now. The
    // module's code stays mapped (the C++ runtime's unique symbols keep it), its threads must not.
    void unloadModules()
    {
        juce::DeletedAtShutdown::deleteAll();
    }
}

TEST (BundleLifecycle, ReactivatedResizedWithEditorsAndDestroyedOverAndOverItStaysInsideTheHostsBuffers)
{
    // What a DAW does around an export, repeated: blocks shorter than prepared, deactivation and
    // reactivation at other rates, sizes and widths, editors opened and closed while audio runs,
    // and the instance destroyed with its editor just closed or never opened.
    GuardedHost host;
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        auto plugin = loadWithState (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);

        host.renderSizes (*plugin, { 512, 100, 1, 511, 37, 256, 512 });

        prepareAgain (*plugin, 44100.0, 1024, juce::AudioChannelSet::stereo());
        host.renderSizes (*plugin, { 1024, 1000, 3, 1024 });
        prepareAgain (*plugin, 96000.0, 128, juce::AudioChannelSet::mono());
        host.renderSizes (*plugin, { 128, 127, 64, 1, 128 });

        {
            const auto editor = showEditor (*plugin);
            host.renderSizes (*plugin, { 128, 50, 128 });
        }

        prepareAgain (*plugin, sampleRate, blockSize, juce::AudioChannelSet::stereo());
        host.renderSizes (*plugin, { 512, 300, 512 });

        if (round % 2 == 0)
        {
            const auto editor = showEditor (*plugin);
            host.renderSizes (*plugin, { 512 });
        }
        plugin->releaseResources();
    }

    EXPECT_GT (host.blocks, 80);
    EXPECT_EQ (host.nonFinite, 0);
    EXPECT_EQ (host.writesPastTheEnd, 0);
}

TEST (BundleLifecycle, InstancesDestroyedWhileTheirAudioThreadAndEditorsWereBusyLeaveNoThreadBehindOnceTheModuleIsClosed)
{
    // One session's life, as a host that quits afterwards: it warms up JUCE's own hosting
    // threads, so that what is counted afterwards is only what the plug-in started.
    {
        auto plugin = loadWithState (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);
        const auto editor = showEditor (*plugin);
    }
    unloadModules();
    const auto threadsWithoutThePlugin = countThreads();

    GuardedHost host;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        auto first = loadWithState (sampleRate, blockSize);
        auto second = loadWithState (44100.0, 256);
        ASSERT_TRUE (first != nullptr && second != nullptr);
        EXPECT_GT (countThreads(), threadsWithoutThePlugin);

        // An audio thread renders both while the message thread shows and closes their editors.
        std::thread audio ([&]
        {
            for (int i = 0; i < 40; ++i)
            {
                host.renderSizes (*first, { 512, 1, 333, 512 });
                host.renderSizes (*second, { 256, 255, 7, 256 });
            }
        });
        {
            const auto editor = showEditor (*first);
        }
        auto secondEditor = showEditor (*second);
        audio.join();

        // Deactivated and reactivated as after an export, then rendered at the new settings.
        prepareAgain (*first, 96000.0, 64, juce::AudioChannelSet::mono());
        host.renderSizes (*first, { 64, 63, 1, 64 });
        prepareAgain (*second, sampleRate, 1024, juce::AudioChannelSet::stereo());
        host.renderSizes (*second, { 1024, 1000, 1024 });

        // The second goes with its editor still on the desktop, as a host that quits closes
        // windows and instances together, before anything runs on the message thread again.
        first->releaseResources();
        first.reset();
        secondEditor.reset();
        second.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        unloadModules();
        EXPECT_EQ (countThreads(), threadsWithoutThePlugin);
    }

    EXPECT_GT (host.blocks, 3 * 320);
    EXPECT_EQ (host.nonFinite, 0);
    EXPECT_EQ (host.writesPastTheEnd, 0);
}
