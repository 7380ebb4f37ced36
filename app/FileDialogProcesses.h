// JUCE shows a native file dialog by running zenity or kdialog as a child process and reading what it prints. A quit
// while one is open would leave JUCE waiting for the dialog to end, or leave the dialog running without its
// program; the quit ends it first, as a cancelled dialog.
#pragma once

#include <juce_core/juce_core.h>

namespace filedialogprocesses
{

// The programs JUCE's file chooser runs on Linux.
const juce::StringArray& names();

// Asks every child process of this one that runs one of those programs to end (SIGTERM). A child that still runs
// this program, forked but not yet started the other one, is waited for up to waitMs; one that has ended is left to
// whoever collects it. Returns how many were asked.
int endRunning (int waitMs = 1000);

} // namespace filedialogprocesses
