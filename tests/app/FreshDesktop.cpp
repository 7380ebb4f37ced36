#include "FreshDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support
{

namespace
{

// The descriptor on which Xvfb names the display it took.
constexpr int displayNumberFd = 3;
constexpr int serverStartMs = 20000;
constexpr int pollMs = 20;

::Window asWindow (juce::uint64 window) { return (::Window)window; }

// A window the program has just replaced is gone by the time the test asks about it; that is no reason to end.
int ignoreError (Display*, XErrorEvent*) { return 0; }

juce::String titleOf (Display* display, ::Window window)
{
    XTextProperty text{};
    if (XGetWMName (display, window, &text) == 0 || text.value == nullptr)
        return {};
    const auto title = juce::String::fromUTF8 ((const char*)text.value, (int)text.nitems);
    XFree (text.value);
    return title;
}

} // namespace

FreshXServer::FreshXServer()
{
    int ready[2];
    if (::pipe2 (ready, O_CLOEXEC) != 0)
        return;

    const auto fdText = std::to_string (displayNumberFd);
    std::vector<std::string> command = {
        "Xvfb", "-displayfd", fdText, "-screen", "0", "1280x800x24", "-nolisten", "tcp"
    };
    std::vector<char*> arguments;
    for (auto& argument : command)
        arguments.push_back (argument.data());
    arguments.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, ready[1], displayNumberFd);
    const auto spawned = posix_spawnp (&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (ready[1]);
    if (spawned != 0)
    {
        pid = 0;
        ::close (ready[0]);
        return;
    }

    // It writes the number and a line break once it takes connections.
    std::string text;
    const auto deadline = juce::Time::getMillisecondCounter() + serverStartMs;
    while (text.find ('\n') == std::string::npos)
    {
        const auto now = juce::Time::getMillisecondCounter();
        pollfd wanted{ ready[0], POLLIN, 0 };
        char buffer[32];
        if (now >= deadline || ::poll (&wanted, 1, (int)(deadline - now)) <= 0)
            break;
        const auto count = ::read (ready[0], buffer, sizeof (buffer));
        if (count <= 0)
            break;
        text.append (buffer, (size_t)count);
    }
    ::close (ready[0]);

    if (text.find ('\n') != std::string::npos)
        name = ":" + juce::String (text.substr (0, text.find ('\n')));
}

FreshXServer::~FreshXServer()
{
    if (pid == 0)
        return;
    ::kill (pid, SIGTERM);
    ::waitpid (pid, nullptr, 0);
}

//==============================================================================
DesktopView::DesktopView (const juce::String& displayName)
    : display (XOpenDisplay (displayName.toRawUTF8())),
      earlierErrorHandler (reinterpret_cast<void (*)()> (XSetErrorHandler (ignoreError)))
{
}

DesktopView::~DesktopView()
{
    if (display != nullptr)
        XCloseDisplay (display);
    XSetErrorHandler (reinterpret_cast<XErrorHandler> (earlierErrorHandler));
}

juce::uint64 DesktopView::waitForWindow (const juce::String& title, int timeoutMs, int settleMs)
{
    if (display == nullptr)
        return 0;

    const auto start = juce::Time::getMillisecondCounter();
    const auto deadline = start + (juce::uint32)timeoutMs;
    ::Window candidate = 0;
    auto candidateSince = start;
    for (;;)
    {
        // Without a window manager the program's windows are the root's own children.
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        ::Window found = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
            {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes (display, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable && titleOf (display, children[i]) == title)
                    found = children[i];
            }
            if (children != nullptr)
                XFree (children);
        }

        const auto now = juce::Time::getMillisecondCounter();
        if (found != candidate)
        {
            candidate = found;
            candidateSince = now;
        }
        if (candidate != 0 && now - candidateSince >= (juce::uint32)settleMs)
            return candidate;
        if (now >= deadline)
            return 0;
        juce::Thread::sleep (pollMs);
    }
}

juce::StringArray DesktopView::protocolsOf (juce::uint64 window)
{
    juce::StringArray names;
    const auto protocols = display != nullptr ? XInternAtom (display, "WM_PROTOCOLS", True) : None;
    if (protocols == None)
        return names;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, asWindow (window), protocols, 0, 64, False, XA_ATOM, &type, &format, &count,
                            &remaining, &data) == Success &&
        type == XA_ATOM && format == 32)
    {
        const auto* atoms = reinterpret_cast<const Atom*> (data);
        for (unsigned long i = 0; i < count; ++i)
            if (auto* atomName = XGetAtomName (display, atoms[i]))
            {
                names.add (atomName);
                XFree (atomName);
            }
    }
    if (data != nullptr)
        XFree (data);
    return names;
}

void DesktopView::click (juce::uint64 window, juce::Point<int> at)
{
    if (display == nullptr)
        return;

    int x = 0, y = 0;
    ::Window child = 0;
    if (window == 0 ||
        !XTranslateCoordinates (display, asWindow (window), DefaultRootWindow (display), at.x, at.y, &x, &y, &child))
        return;
    XTestFakeMotionEvent (display, DefaultScreen (display), x, y, CurrentTime);
    XTestFakeButtonEvent (display, Button1, True, CurrentTime);
    XTestFakeButtonEvent (display, Button1, False, CurrentTime);
    XSync (display, False);
}

bool DesktopView::askToClose (juce::uint64 window)
{
    const auto protocols = display != nullptr ? XInternAtom (display, "WM_PROTOCOLS", True) : None;
    const auto deleteWindow = display != nullptr ? XInternAtom (display, "WM_DELETE_WINDOW", True) : None;
    if (protocols == None || deleteWindow == None)
        return false;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = asWindow (window);
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)deleteWindow;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, asWindow (window), False, NoEventMask, &event);
    XSync (display, False);
    return true;
}

} // namespace testing_support
