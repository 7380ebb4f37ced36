// Shared main() of the test programs: JUCE's message thread and GUI set up
// once, so tests can build Components, pump the message loop and, under
// Xvfb, open windows.
#include "common/ModalWindowOwner.h"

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
    return RUN_ALL_TESTS();
}
