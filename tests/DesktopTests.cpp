// Tests that need a display (tests/CMakeLists.txt runs them under xvfb-run): the editor on the
// desktop as a host shows it, with its popup menus.

#include "TestSupport.h"

#include "editor/PluginEditor.h"

#include <X11/Xlib.h>

using namespace TestSupport;

namespace
{
    // A host installs its own X error handler; without one Xlib ends the process on the first
    // error, and a bare X server lacks atoms that a window manager would have made.
    const auto ignoreXErrors = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

TEST (Desktop, ClosingTheEditorWithAVariationMenuOpenLeavesNothingBehind)
{
    PreparedProcessor p;
    auto& modal = *juce::ModalComponentManager::getInstance();

    for (int round = 0; round < 3; ++round)
    {
        HostedEditor hosted (p.processor);
        auto* editor = hosted.get();
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->setWantsKeyboardFocus (true);
        editor->toFront (true);
        editor->grabKeyboardFocus();
        pumpMessages (50);

        editor->dashboard.showVariationMenu (round);
        pumpMessages (100);
        ASSERT_EQ (modal.getNumModalComponents(), 1);

        // The menu goes with the editor, and its result reaches nothing; the message loop goes on
        // running the menu's timers and repaints (the sanitizer build catches any use of the
        // editor or its look-and-feel after they are gone).
        hosted.close();
        pumpMessages (300);
        EXPECT_EQ (modal.getNumModalComponents(), 0);
        EXPECT_FALSE (p.processor.canPasteVariation());
    }
}
