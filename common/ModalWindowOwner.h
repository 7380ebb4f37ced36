// Keeps the program's modal windows above the windows they block. JUCE on Linux names no owner for its windows, so
// the window manager let a click on a blocked window's title bar raise it over the dialog or box that blocks it,
// which then hid behind a window that took no input. One watch, for every window whoever opens it, marks each window
// that a component shows while it is modal as a dialog of the window it blocks.
#pragma once

namespace modalwindowowner
{

// Starts the watch, which lasts until JUCE shuts down; later calls do nothing. Without an X display it does nothing.
// Message thread only.
//
// The window a modal window blocks: the window of the modal component below it, when that has one of its own (a box
// over the firmware wizard belongs to the wizard), otherwise the frontmost shown window of the program that is not
// modal itself (the editor). Menus and other windows the window manager does not handle are left alone.
void install();

} // namespace modalwindowowner
