#include "app/WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace windowmanageratoms
{

namespace
{

Display* connection = nullptr;

} // namespace

const std::vector<const char*>& names()
{
    static const std::vector<const char*> all = {
        // The protocols a window takes part in: the close request, focus and the liveness ping.
        "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING",
        // Minimising, and telling a minimised or hidden window.
        "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
        // What a new window asks of the window manager: its kind, its state, its buttons and what the user may do.
        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_ABOVE", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MINIMIZE",
        "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN"
    };
    return all;
}

bool make()
{
    if (connection != nullptr)
        return true;

    // The display JUCE opens.
    const auto* name = std::getenv ("DISPLAY");
    connection = XOpenDisplay (name != nullptr && *name != 0 ? name : ":0.0");
    if (connection == nullptr)
        return false;

    std::vector<char*> wanted;
    for (auto* atom : names())
        wanted.push_back (const_cast<char*> (atom));
    std::vector<Atom> made (wanted.size());
    // One round trip for all of them.
    return XInternAtoms (connection, wanted.data(), (int)wanted.size(), False, made.data()) != 0;
}

void release()
{
    if (connection != nullptr)
        XCloseDisplay (connection);
    connection = nullptr;
}

} // namespace windowmanageratoms
