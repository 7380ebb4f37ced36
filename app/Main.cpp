// The program's entry point: JUCE's main() creates the application object, runs it and shuts it down.
#include "app/MainApp.h"

START_JUCE_APPLICATION (MainApp)
