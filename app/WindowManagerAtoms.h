// JUCE only looks up the window manager's atoms on its display, without creating them. On an X server where no client
// has used them yet (a session's autostart that runs before its window manager), its windows then carry no
// WM_PROTOCOLS, and a window manager started later kills the program at the close button instead of asking it to
// close. The program makes those atoms itself, on a connection of its own, before JUCE opens its display.
#pragma once

#include <vector>

namespace windowmanageratoms
{

// The atoms JUCE looks up without creating them that the close request and the window manager's handling of the
// program's windows depend on.
const std::vector<const char*>& names();

// Connects to the display JUCE will open (DISPLAY, or ":0.0" when it is unset) and makes the atoms there. The
// connection stays open until release(): an X server that loses its last client forgets the atoms its clients made.
// Without a display it does nothing. True when the atoms exist.
bool make();

// Closes that connection; once JUCE's own is open, the atoms stay.
void release();

} // namespace windowmanageratoms
