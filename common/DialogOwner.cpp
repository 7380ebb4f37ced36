#include "common/DialogOwner.h"

#include "common/ProcFiles.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace dialogowner
{

namespace
{

// How far up from the window's process the search for this one goes: a launcher may stand in between.
constexpr int processLevels = 4;

int ignoreError (Display*, XErrorEvent*) { return 0; }

// Windows may vanish while they are looked at. Xlib's error handler is one for the whole process (JUCE has its own),
// so ours stands in only for the length of one search, on the message thread like every X call of JUCE's.
class ErrorTrap
{
public:
    explicit ErrorTrap (Display* d) : display (d), previous (XSetErrorHandler (ignoreError)) {}
    ~ErrorTrap()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
    }

    ErrorTrap (const ErrorTrap&) = delete;
    ErrorTrap& operator= (const ErrorTrap&) = delete;

private:
    Display* display;
    XErrorHandler previous;
};

bool isOurChild (pid_t pid)
{
    for (int level = 0; level < processLevels && pid > 1; ++level)
    {
        const auto status = procfiles::statusOf (pid);
        if (!status.has_value())
            return false;
        pid = status->parent;
        if (pid == ::getpid())
            return true;
    }
    return false;
}

// The values of a property of 32-bit items (Xlib hands them over as longs).
std::vector<unsigned long> longsOf (Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;

    if (XGetWindowProperty (display, window, property, 0, 4096, False, type, &actualType, &format, &count, &remaining,
                            &data) == Success &&
        data != nullptr)
    {
        if (actualType == type && format == 32)
        {
            const auto* items = reinterpret_cast<const unsigned long*> (data);
            values.assign (items, items + count);
        }
        XFree (data);
    }
    return values;
}

juce::String titleOf (Display* display, Window window, Atom netWmName, Atom utf8String)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::String title;

    if (XGetWindowProperty (display, window, netWmName, 0, 1024, False, utf8String, &actualType, &format, &count,
                            &remaining, &data) == Success &&
        data != nullptr)
    {
        if (actualType == utf8String && format == 8)
            title = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int)count);
        XFree (data);
    }

    if (title.isEmpty())
    {
        char* name = nullptr;
        if (XFetchName (display, window, &name) != 0 && name != nullptr)
        {
            title = juce::String (name);
            XFree (name);
        }
    }
    return title;
}

// The top-level windows: the window manager's list of its clients, or without one the children of the root and
// their children (a window inside a frame).
std::vector<Window> topLevelWindows (Display* display, Atom clientList)
{
    const auto root = DefaultRootWindow (display);
    const auto listed = longsOf (display, root, clientList, XA_WINDOW);
    if (!listed.empty())
        return { listed.begin(), listed.end() };

    std::vector<Window> windows;
    const auto addChildren = [display] (Window parent, std::vector<Window>& into)
    {
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, parent, &rootReturn, &parentReturn, &children, &count) != 0 && children != nullptr)
        {
            into.insert (into.end(), children, children + count);
            XFree (children);
        }
    };

    addChildren (root, windows);
    const auto frames = windows.size();
    for (size_t i = 0; i < frames; ++i)
        addChildren (windows[i], windows);
    return windows;
}

// kdialog's window carries its title followed by the program's name, as KDE's windows do (an older KDE joins them
// with a hyphen).
const juce::StringArray kdialogTitleEndings{ juce::String::fromUTF8 (" \xe2\x80\x94 KDialog"), " - KDialog" };

} // namespace

struct Connection
{
    Display* display = nullptr;
    Atom pid = 0, netWmName = 0, utf8String = 0, clientList = 0, state = 0, modal = 0;

    Connection()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        pid = XInternAtom (display, "_NET_WM_PID", False);
        netWmName = XInternAtom (display, "_NET_WM_NAME", False);
        utf8String = XInternAtom (display, "UTF8_STRING", False);
        clientList = XInternAtom (display, "_NET_CLIENT_LIST", False);
        state = XInternAtom (display, "_NET_WM_STATE", False);
        modal = XInternAtom (display, "_NET_WM_STATE_MODAL", False);
    }

    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    bool isShown (Window window) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    bool isChildsWindow (Window window) const
    {
        const auto pids = longsOf (display, window, pid, XA_CARDINAL);
        return pids.size() == 1 && isOurChild ((pid_t)pids[0]);
    }

    void markOwned (Window dialog, Window ownerWindow) const
    {
        XSetTransientForHint (display, dialog, ownerWindow);

        // What zenity's --modal asks for; a shown window's state goes through the window manager.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = dialog;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // add
        event.xclient.data.l[1] = (long)modal;
        event.xclient.data.l[3] = 1; // from an application
        XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                    &event);
    }
};

Marker::Marker() : connection (std::make_unique<Connection>()) {}

Marker::~Marker() = default;

bool Marker::isConnected() const { return connection->display != nullptr; }

bool Marker::markOnceShown (juce::uint64 dialogWindow, juce::uint64 ownerWindow)
{
    auto* display = connection->display;
    if (display == nullptr || dialogWindow == 0 || ownerWindow == 0)
        return false;

    const ErrorTrap trap (display);
    if (!connection->isShown ((Window)dialogWindow))
        return false;

    connection->markOwned ((Window)dialogWindow, (Window)ownerWindow);
    return true;
}

Attacher::Attacher (juce::uint64 ownerWindow, const juce::String& dialogTitle, int maxSearches)
    : connection (std::make_unique<Connection>()),
      owner (ownerWindow),
      title (dialogTitle),
      searchesAllowed (maxSearches)
{
}

Attacher::~Attacher() = default;

bool Attacher::hasDialogTitle (juce::uint64 window)
{
    ++spent.titlesRead;
    const auto shown = titleOf (connection->display, (Window)window, connection->netWmName, connection->utf8String);
    if (shown == title)
        return true;

    for (const auto& ending : kdialogTitleEndings)
        if (shown.endsWith (ending) && shown.dropLastCharacters (ending.length()) == title)
            return true;
    return false;
}

Attacher::State Attacher::attach()
{
    auto* display = connection->display;
    if (state != State::searching)
        return state;

    if (display == nullptr || owner == 0 || spent.searches >= searchesAllowed)
        return state = State::gaveUp;

    ++spent.searches;
    {
        const ErrorTrap trap (display);
        // The title first: one request rules out nearly every window.
        for (const auto window : topLevelWindows (display, connection->clientList))
        {
            if (!hasDialogTitle (window))
                continue;

            ++spent.statesRead;
            if (!connection->isShown (window))
                continue;

            ++spent.processesRead;
            if (connection->isChildsWindow (window))
            {
                connection->markOwned (window, (Window)owner);
                state = State::attached;
                break;
            }
        }
        XFlush (display);
    }

    if (state == State::searching && spent.searches >= searchesAllowed)
        state = State::gaveUp;
    return state;
}

} // namespace dialogowner
