// Opens a web address in the desktop's browser through xdg-open, without waiting for it: a browser may run for hours.
// The child's end is collected from a timer on the message thread, so no zombie is left behind and no process-wide
// SIGCHLD handler takes the exit statuses of JUCE's own child processes.
#pragma once

#include <juce_core/juce_core.h>

namespace webbrowser
{

// Message thread only. xdg-open's own output stays off our terminal; when it cannot be started or ends in failure,
// one line naming the address goes to standard error.
void open (const juce::String& address);

} // namespace webbrowser
