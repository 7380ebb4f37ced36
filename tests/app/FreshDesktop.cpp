/*
 * Starts a private Xvfb server, holds a display number so that no X server can take it, and drives
 * a display the way a window manager and a user would. FreshXServer spawns Xvfb with -displayfd
 * and reads the chosen number from a pipe until a line break arrives; its destructor terminates
 * and reaps the server. UnservedDisplay tries numbers in order and claims each one's lock file,
 * abstract socket and loopback TCP ports, undoing a partial claim before it tries the next number.
 * DesktopView opens its own Xlib connection and ignores X errors while it lives. It polls,
 * inspects, clicks and sends close requests to top-level windows.
 */
#include "FreshDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <string>
#include <vector>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so that Xvfb inherits the test's own environment.
extern char** environ;

namespace testing_support
{

namespace
{

// The descriptor on which Xvfb names the display it took.
constexpr int displayNumberFd = 3;
// Upper bound, in milliseconds, on waiting for Xvfb to report its display number.
constexpr int serverStartMs = 20000;
// Pause between scans of the window tree in waitForWindow.
constexpr int pollMs = 20;

::Window asWindow (juce::uint64 window) { return (::Window)window; }

// A window the program has just replaced is gone by the time the test asks about it; that is no reason to end.
int ignoreError (Display*, XErrorEvent*) { return 0; }

// Returns empty when the window has no WM_NAME or the request fails, so an untitled window never
// matches a non-empty title. nitems is the byte length of the UTF-8 text, and the Xlib buffer is
// freed once it has been copied.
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

// On any failure pid stays or becomes 0 and name stays empty, so isRunning is false and the
// destructor signals nothing.
FreshXServer::FreshXServer()
{
    int ready[2];
    // Close-on-exec keeps both pipe ends out of Xvfb; only the dup2 copy at descriptor 3 survives
    // the exec, because dup2 never copies that flag.
    if (::pipe2 (ready, O_CLOEXEC) != 0)
        return;

    const auto fdText = std::to_string (displayNumberFd);
    // -nolisten tcp keeps the server off TCP ports; screen 0 is 1280x800 at depth 24.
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
    // Makes "-displayfd 3" refer to the pipe's write end inside the child.
    posix_spawn_file_actions_adddup2 (&actions, ready[1], displayNumberFd);
    const auto spawned = posix_spawnp (&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (ready[1]);
    // posix_spawnp leaves pid unspecified on failure, so it is reset here to keep the destructor
    // away from it.
    if (spawned != 0)
    {
        pid = 0;
        ::close (ready[0]);
        return;
    }

    // It writes the number and a line break once it takes connections.
    std::string text;
    const auto deadline = juce::Time::getMillisecondCounter() + serverStartMs;
    // Partial reads are accumulated; for example, reads of "9" and then "9\n" give ":99".
    while (text.find ('\n') == std::string::npos)
    {
        const auto now = juce::Time::getMillisecondCounter();
        pollfd wanted{ ready[0], POLLIN, 0 };
        char buffer[32];
        // The remaining time is recomputed on each round, so the total wait stays within
        // serverStartMs. A timeout or a poll error ends the wait with no name.
        if (now >= deadline || ::poll (&wanted, 1, (int)(deadline - now)) <= 0)
            break;
        const auto count = ::read (ready[0], buffer, sizeof (buffer));
        // Zero means Xvfb closed its end, for example by exiting, before it wrote a full line.
        if (count <= 0)
            break;
        text.append (buffer, (size_t)count);
    }
    ::close (ready[0]);

    // Only a complete line gives a name, so "1\n" becomes ":1". Without one the name stays empty,
    // but a started Xvfb is still terminated by the destructor.
    if (text.find ('\n') != std::string::npos)
        name = ":" + juce::String (text.substr (0, text.find ('\n')));
}

FreshXServer::~FreshXServer()
{
    // waitpid blocks until Xvfb has exited after SIGTERM, so no zombie is left.
    if (pid == 0)
        return;
    ::kill (pid, SIGTERM);
    ::waitpid (pid, nullptr, 0);
}

//==============================================================================
UnservedDisplay::UnservedDisplay (int first, int last)
{
    // A failed hold may leave a lock file or sockets behind; release undoes them and resets number
    // before the next candidate. If no number in the range can be held, number stays -1.
    for (int candidate = first; candidate <= last && !isHeld(); ++candidate)
        if (!hold (candidate))
            release();
}

UnservedDisplay::~UnservedDisplay() { release(); }

// The claims run in order: lock file, abstract socket, check of the socket file, TCP ports. It
// returns false at the first failing step and leaves what it claimed for release.
bool UnservedDisplay::hold (int candidate)
{
    // X's lock: the number and the id of a live process, which a server takes as a server of that number.
    const auto lock = "/tmp/.X" + juce::String (candidate) + "-lock";
    // O_EXCL makes creation fail when the lock already exists, so a number locked by someone else
    // is skipped and its file is never recorded or unlinked.
    const auto fd = ::open (lock.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0)
        return false;
    // Recorded only once this object has created the file, so release removes only its own lock.
    lockFile = lock;
    // The process id is right-aligned in ten characters with a line break; pid 4321 gives "
    // 4321\n", 11 bytes.
    const auto text = juce::String::formatted ("%10d\n", (int)::getpid());
    const auto written = ::write (fd, text.toRawUTF8(), (size_t)text.length());
    ::close (fd);
    if (written != text.length())
        return false;

    // The abstract socket, which a server binds before its socket file and a client tries first.
    const auto path = "/tmp/.X11-unix/X" + juce::String (candidate);
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    // The zeroed first byte of sun_path puts the name in the abstract namespace; the path is
    // copied after it.
    std::strncpy (local.sun_path + 1, path.toRawUTF8(), sizeof (local.sun_path) - 2);
    const auto abstract = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockets.add (abstract);
    // The descriptor is added even when it is -1 or bind fails, so release closes it (release
    // skips negatives). An abstract name is length-delimited: "/tmp/.X11-unix/X5" (17 characters)
    // gives the family offset plus 18.
    if (abstract < 0 || ::bind (abstract, reinterpret_cast<const sockaddr*> (&local),
                                (socklen_t)(offsetof (sockaddr_un, sun_path) + 1 + (size_t)path.length())) != 0)
        return false;

    // A server that took the number without the two (no lock, no abstract socket) still answers on its file.
    sockaddr_un file{};
    file.sun_family = AF_UNIX;
    std::strncpy (file.sun_path, path.toRawUTF8(), sizeof (file.sun_path) - 1);
    const auto probe = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A successful connect means a server listens on the socket file; the probe is closed either
    // way.
    const auto answered =
        probe >= 0 && ::connect (probe, reinterpret_cast<const sockaddr*> (&file), sizeof (file)) == 0;
    if (probe >= 0)
        ::close (probe);
    if (answered)
        return false;

    // The TCP ports on the loopback addresses, which a client tries when nothing answers locally.
    const auto port = (in_port_t)(6000 + candidate);
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    inet.sin_port = htons (port);
    inet.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    sockaddr_in6 inet6{};
    inet6.sin6_family = AF_INET6;
    inet6.sin6_port = htons (port);
    inet6.sin6_addr = in6addr_loopback;
    const std::pair<const sockaddr*, socklen_t> addresses[] = {
        { reinterpret_cast<const sockaddr*> (&inet), (socklen_t)sizeof (inet) },
        { reinterpret_cast<const sockaddr*> (&inet6), (socklen_t)sizeof (inet6) },
    };
    for (const auto& [address, length] : addresses)
    {
        const auto tcp = ::socket (address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (tcp < 0)
            continue; // no IPv6 here: nothing to hold
        sockets.add (tcp);
        // Only EADDRINUSE rejects the number; any other bind error leaves it held. These sockets
        // are bound but never listen.
        if (::bind (tcp, address, length) != 0 && errno == EADDRINUSE)
            return false;
    }

    // Set only after every step has passed, so isHeld is true only for a full claim.
    number = candidate;
    return true;
}

// Clears both the socket list and lockFile, so a second call closes and unlinks nothing again.
void UnservedDisplay::release()
{
    for (const auto socket : sockets)
        if (socket >= 0)
            ::close (socket);
    sockets.clear();
    if (lockFile.isNotEmpty())
        ::unlink (lockFile.toRawUTF8());
    lockFile.clear();
    number = -1;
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
    // Restored only after XCloseDisplay, so errors raised while closing are still ignored.
    XSetErrorHandler (reinterpret_cast<XErrorHandler> (earlierErrorHandler));
}

// Returns a window only once the same match has lasted settleMs; any change of match, including to
// none, restarts the clock. If window A matches at t=0 and is replaced by B at t=300, B is
// returned at t≥800 with settleMs 500. With timeoutMs and settleMs both 0 it scans once.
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
                // A window can vanish between XQueryTree and this call; the call then returns 0
                // and the ignoring error handler keeps the test running.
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
        // The settle check comes before the deadline check, so a window that settles exactly at
        // the deadline is still returned.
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
    // With only_if_exists True, a missing atom yields None rather than being created on the
    // server.
    const auto protocols = display != nullptr ? XInternAtom (display, "WM_PROTOCOLS", True) : None;
    if (protocols == None)
        return names;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // At most 64 items are read. Only a 32-bit ATOM property is used, which Xlib hands back as an
    // array of Atom.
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
    // Freed whatever the type turned out to be, because XGetWindowProperty can allocate even for a
    // property it does not accept.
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
    // Window 0, which waitForWindow returns when nothing came, clicks nothing. A false result,
    // meaning the windows are on different screens, also clicks nothing.
    if (window == 0 ||
        !XTranslateCoordinates (display, asWindow (window), DefaultRootWindow (display), at.x, at.y, &x, &y, &child))
        return;
    XTestFakeMotionEvent (display, DefaultScreen (display), x, y, CurrentTime);
    XTestFakeButtonEvent (display, Button1, True, CurrentTime);
    XTestFakeButtonEvent (display, Button1, False, CurrentTime);
    // Waits until the server has processed the motion, press and release before the click counts
    // as done.
    XSync (display, False);
}

bool DesktopView::askToClose (juce::uint64 window)
{
    // Either atom missing means no client ever set up the protocol, so no message is sent.
    const auto protocols = display != nullptr ? XInternAtom (display, "WM_PROTOCOLS", True) : None;
    const auto deleteWindow = display != nullptr ? XInternAtom (display, "WM_DELETE_WINDOW", True) : None;
    if (protocols == None || deleteWindow == None)
        return false;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = asWindow (window);
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    // As a window manager sends it: data[0] is the protocol atom and data[1] is a timestamp.
    event.xclient.data.l[0] = (long)deleteWindow;
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask sends the message only to the client that owns the window.
    XSendEvent (display, asWindow (window), False, NoEventMask, &event);
    XSync (display, False);
    return true;
}

} // namespace testing_support
