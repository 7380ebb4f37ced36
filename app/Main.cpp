// The program's entry point: JUCE's main() creates the application object, runs it and shuts it down.
#include "app/MainApp.h"
#include "app/WindowManagerAtoms.h"

JUCE_CREATE_APPLICATION_DEFINE (MainApp)

int main (int argc, char* argv[])
{
    // Before JUCE opens its display and looks the atoms up.
    windowmanageratoms::make();

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const auto exitCode = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));

    windowmanageratoms::release();
    return exitCode;
}
