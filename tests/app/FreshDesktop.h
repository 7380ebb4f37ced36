// An X server of a test's own, started fresh: no window manager and no client but those the test starts, as at the
// start of a session before its window manager runs. The test looks at it and acts on it as a window manager and a
// user would. Xlib stays inside FreshDesktop.cpp, away from JUCE's and the tests' names.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

struct _XDisplay;

namespace testing_support
{

class FreshXServer
{
public:
    // Xvfb on a display number it finds free itself; returns once the server takes connections.
    FreshXServer();
    ~FreshXServer();

    bool isRunning() const { return name.isNotEmpty(); }
    // ":N", for DISPLAY.
    const juce::String& getName() const { return name; }

    FreshXServer (const FreshXServer&) = delete;
    FreshXServer& operator= (const FreshXServer&) = delete;

private:
    pid_t pid = 0;
    juce::String name;
};

// A display number that no X server can take while this lives, so that a program started on it finds no server
// whatever other programs start meanwhile: a number merely free when looked at may be taken a moment later (Xvfb
// -displayfd takes the lowest free one). It holds what a server needs for the number: its lock file, which xvfb-run
// and a server started on that number respect, and its abstract socket, without which a server gives the number up;
// and, bound without listening, the TCP ports a client tries last.
class UnservedDisplay
{
public:
    // Holds the first number from first to last that it can.
    UnservedDisplay (int first, int last);
    ~UnservedDisplay();

    bool isHeld() const { return number >= 0; }
    // ":N", for DISPLAY.
    juce::String getName() const { return ":" + juce::String (number); }

    UnservedDisplay (const UnservedDisplay&) = delete;
    UnservedDisplay& operator= (const UnservedDisplay&) = delete;

private:
    bool hold (int candidate);
    void release();

    int number = -1;
    juce::String lockFile;
    juce::Array<int> sockets;
};

// A connection of the test's own to a display. It looks atoms up without creating them, so it leaves the server as
// the program under test found it.
class DesktopView
{
public:
    explicit DesktopView (const juce::String& displayName);
    ~DesktopView();

    bool isConnected() const { return display != nullptr; }

    // A shown top-level window with the title, waited for until it has stayed for settleMs; 0 when none comes. A
    // program may replace a window it has just shown (JUCE does when a window's style changes), and its requests reach
    // the server only when it flushes them.
    juce::uint64 waitForWindow (const juce::String& title, int timeoutMs = 20000, int settleMs = 500);

    // The names in the window's WM_PROTOCOLS; none when it has no such property, or the server no such atom.
    juce::StringArray protocolsOf (juce::uint64 window);

    // A left click at the point of the window, through the pointer as a user's hand would make it.
    void click (juce::uint64 window, juce::Point<int> at);

    // The close request a window manager sends at a click on the close button. False when the server has no atoms
    // for it.
    bool askToClose (juce::uint64 window);

    DesktopView (const DesktopView&) = delete;
    DesktopView& operator= (const DesktopView&) = delete;

private:
    ::_XDisplay* display = nullptr;
    // Xlib's error handler is the process's; the default one would end the test at the first error.
    void (*earlierErrorHandler)() = nullptr;
};

} // namespace testing_support
