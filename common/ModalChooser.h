// The modal dialog in which the editor and the upgrader show their choosers.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace modalchooser
{

// Shows the chooser in a modal dialog with the title and a native title bar,
// not resizable, centred around the component (the screen when null); Escape
// and the close button end it with 0. The dialog does not own the chooser, so
// the caller reads the choice after it closed. Returns the dialog's result.
int run (juce::Component& chooser, const juce::String& title, juce::Component* centreAround);

} // namespace modalchooser
