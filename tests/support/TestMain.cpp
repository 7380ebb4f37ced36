// Shared main() of the test programs: JUCE's message thread and GUI set up
// once, so tests can build Components, pump the message loop and, under
// Xvfb, open windows.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    // With an application factory set, JUCE installs its non-fatal X error
    // handler; without it a bare Xvfb kills the process on the first window.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
