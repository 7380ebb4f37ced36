// Shared main() of the test programs: JUCE's message thread and GUI set up
// once, so tests can build Components, pump the message loop and, under
// Xvfb, open windows.
#include "common/ModalWindowOwner.h"
#include "tests/support/ModalResponder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace
{

// JUCE loads the X libraries when the first window opens and unloads them at
// shut-down; what Xlib keeps for the process then looks leaked to the leak
// checker. Holding our own reference keeps them loaded until the process ends.
void pinXLibraries()
{
    for (auto* library :
         { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrender.so.1", "libXrandr.so.2" })
        dlopen (library, RTLD_NOW | RTLD_GLOBAL);
}

// A window a test leaves on the desktop, or whose deletion JUCE has only queued (a dismissed dialog goes at the next
// turn of the message loop), would live on into the next test: its repaints, X events and X errors arrive there, and
// it stands in front of that test's windows. Each test therefore ends once its windows are gone, and fails if one
// stays.
class NoWindowOutlivesItsTest : public ::testing::EmptyTestEventListener
{
    void OnTestEnd (const ::testing::TestInfo&) override
    {
        auto& desktop = juce::Desktop::getInstance();
        testing_support::pumpUntil ([&desktop] { return desktop.getNumComponents() == 0; });

        juce::StringArray left;
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            left.add ("\"" + desktop.getComponent (i)->getName() + "\"");
        EXPECT_TRUE (left.isEmpty()) << "windows left open: " << left.joinIntoString (", ");
    }
};

} // namespace

int main (int argc, char** argv)
{
    pinXLibraries();

    // With an application factory set, JUCE installs its non-fatal X error
    // handler; without it a bare Xvfb kills the process on the first window.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    juce::ScopedJuceInitialiser_GUI juce;
    // As the program does at its start: the modal windows of the code under test are marked as it marks them.
    modalwindowowner::install();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new NoWindowOutlivesItsTest);
    return RUN_ALL_TESTS();
}
