/*
 * Tests the Attacher, which searches the X server's top-level windows for a shown window with a
 * given title whose _NET_WM_PID names a child or grandchild of this process, and marks it
 * transient for an owner window. Helpers spawn real processes and build fake windows. Each test
 * checks the State that attach() returns, the WM_TRANSIENT_FOR hint left on the window, and the
 * costs() counters. Every test needs a running X server. Windows are destroyed and synced between
 * rows so a later search never meets an earlier row's window.
 */
#include "common/DialogOwner.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so spawned helpers inherit this process's environment.
extern char** environ;

namespace
{

// Takes the arguments by value so the terminating null can be appended. Returns 0 when spawning
// fails, which callers assert against, since 0 is never a child's pid.
pid_t spawn (std::vector<const char*> arguments)
{
    arguments.push_back (nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for arguments[0] and returns an error number rather than -1, so
    // only 0 means success.
    return posix_spawnp (&pid, arguments[0], nullptr, nullptr, const_cast<char* const*> (arguments.data()), environ) ==
                   0
               ? pid
               : 0;
}

// SIGKILL cannot be caught, and the waitpid reaps the child so no zombie outlives the test.
void stop (pid_t pid)
{
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
}

// A plain top-level window as another program's dialog would be, named after a process. Its title is the old
// Latin-1 WM_NAME, or the UTF-8 _NET_WM_NAME that toolkits set as well.
Window makeWindow (Display* display, const char* title, long pid, bool shown, bool utf8Title = false)
{
    // Parented to the root window, so it is a top-level window as a dialog of another program
    // would be.
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
    if (utf8Title)
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False),
                         XInternAtom (display, "UTF8_STRING", False), 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (title), (int)std::strlen (title));
    else
        XStoreName (display, window, title);
    // A pid of 0 leaves _NET_WM_PID unset, giving the row of a window that names no process. Xlib
    // takes format-32 data as longs, hence the long pid.
    if (pid != 0)
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&pid), 1);
    // Left unmapped for the rows that expect a window not yet shown to be passed over.
    if (shown)
        XMapWindow (display, window);
    // Round trip so the window and its properties exist on the server before the Attacher looks.
    XSync (display, False);
    return window;
}

Window transientFor (Display* display, Window window)
{
    Window owner = 0;
    // Yields 0 when the window carries no WM_TRANSIENT_FOR hint.
    return XGetTransientForHint (display, window, &owner) != 0 ? owner : 0;
}

} // namespace

namespace dialogowner
{
// Lets gtest print states by name in failure messages.
void PrintTo (Attacher::State state, std::ostream* out)
{
    *out << (state == Attacher::State::searching  ? "searching"
             : state == Attacher::State::attached ? "attached"
                                                  : "gave up");
}
} // namespace dialogowner

TEST (DialogOwner, MarksOnlyTheShownWindowWithTheTitleThatAChildProcessShows)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "the tests run on an X server";

    const auto child = spawn ({ "sleep", "60" });
    // The trailing ":" gives the shell a command after sleep, so sleep runs as the shell's own
    // child rather than replacing it: a grandchild of this process.
    const auto shell = spawn ({ "sh", "-c", "sleep 60; :" });
    ASSERT_NE (child, 0);
    ASSERT_NE (shell, 0);

    // The shell's own child, once it has started it.
    long grandchild = 0;
    testing_support::waitUntil (
        [&]
        {
            // The children file lists the thread's child pids. The stream leaves grandchild at 0
            // until the shell has started sleep.
            std::ifstream ("/proc/" + std::to_string (shell) + "/task/" + std::to_string (shell) + "/children") >>
                grandchild;
            return grandchild != 0;
        });
    ASSERT_NE (grandchild, 0);

    // The owner window carries this process's own pid, which a later row reuses to show that the
    // program's own window is never marked.
    const auto owner = makeWindow (display, "Padlinks Routa", getpid(), true);

    const struct
    {
        const char* what;
        const char* title;
        long pid;
        bool shown, marked;
        bool utf8Title = false;
    } rows[] = {
        { "a child's dialog", "Save Mapping", child, true, true },
        { "a child's child's dialog", "Save Mapping", grandchild, true, true },
        { "not shown yet", "Save Mapping", child, false, false },
        { "another title", "Load Mapping", child, true, false },
        { "the program's own window", "Save Mapping", getpid(), true, false },
        { "another program's window", "Save Mapping", getppid(), true, false },
        { "a window that names no process", "Save Mapping", 0, true, false },
        { "kdialog's", "Save Mapping \xe2\x80\x94 KDialog", child, true, true, true },
        { "an older kdialog's", "Save Mapping - KDialog", child, true, true },
        { "a UTF-8 title", "Save Mapping", child, true, true, true },
        { "another program's name after the title", "Save Mapping \xe2\x80\x94 Kate", child, true, false, true },
        { "kdialog's ending after another title", "Save Mapping 2 \xe2\x80\x94 KDialog", child, true, false, true },
        { "kdialog's name alone", "KDialog", child, true, false },
    };

    using State = dialogowner::Attacher::State;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto window = makeWindow (display, row.title, row.pid, row.shown, row.utf8Title);

        // One search: it finds the dialog or, being the only one allowed, gives up.
        dialogowner::Attacher attacher (owner, "Save Mapping", 1);
        EXPECT_EQ (attacher.attach(), row.marked ? State::attached : State::gaveUp);
        XSync (display, False);
        EXPECT_EQ (transientFor (display, window), row.marked ? owner : 0);

        // Removed so the next row's search cannot find this row's window.
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    // Without an owner window nothing is marked, and nothing is looked for.
    const auto window = makeWindow (display, "Save Mapping", child, true);
    // With owner 0, even a bound of 100 gives up on the first call without searching.
    dialogowner::Attacher ownerless (0, "Save Mapping", 100);
    EXPECT_EQ (ownerless.attach(), State::gaveUp);
    EXPECT_EQ (ownerless.costs().searches, 0);
    EXPECT_EQ (transientFor (display, window), 0u);

    XDestroyWindow (display, owner);
    XDestroyWindow (display, window);
    XCloseDisplay (display);
    ::kill ((pid_t)grandchild, SIGKILL);
    stop (child);
    stop (shell);
}

// A dialog whose window never appears where the search looks (a Wayland window, an unforeseen title) is looked for
// only so many times; after that no search runs, and a window that shows up late is left alone.
TEST (DialogOwner, TheSearchEndsAfterItsBoundWhenTheDialogNeverAppears)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "the tests run on an X server";
    const auto child = spawn ({ "sleep", "60" });
    ASSERT_NE (child, 0);
    const auto owner = makeWindow (display, "Padlinks Routa", getpid(), true);
    // A random suffix keeps any other window on the display from carrying the searched title.
    const auto title = "Save Mapping " + juce::Uuid().toString();

    using State = dialogowner::Attacher::State;
    for (const int bound : { 1, 5, 40 })
    {
        SCOPED_TRACE (bound);
        dialogowner::Attacher attacher (owner, title, bound);

        std::vector<State> states;
        for (int i = 0; i < bound + 10; ++i)
            states.push_back (attacher.attach());

        // For bound n, the first n-1 calls keep searching and the n-th gives up; for example, with
        // bound 5 there are 4 searching calls, then 11 gaveUp for 15 calls in all.
        std::vector<State> expected ((size_t)bound - 1, State::searching);
        expected.resize ((size_t)bound + 10, State::gaveUp);
        EXPECT_EQ (states, expected);
        // Exactly bound searches: calls made after giving up run none.
        EXPECT_EQ (attacher.costs().searches, bound);

        const auto titlesRead = attacher.costs().titlesRead;
        EXPECT_GE (titlesRead, bound) << "each search read at least the owner's title";
        const auto late = makeWindow (display, title.toRawUTF8(), child, true);
        EXPECT_EQ (attacher.attach(), State::gaveUp);
        // An unchanged titlesRead shows that the call after giving up read no window at all.
        EXPECT_EQ (attacher.costs().titlesRead, titlesRead);
        XSync (display, False);
        EXPECT_EQ (transientFor (display, late), 0u);
        XDestroyWindow (display, late);
        XSync (display, False);
    }

    // The same late window is found by a search that has not given up.
    const auto late = makeWindow (display, title.toRawUTF8(), child, true);
    dialogowner::Attacher attacher (owner, title, 1);
    EXPECT_EQ (attacher.attach(), State::attached);
    XSync (display, False);
    EXPECT_EQ (transientFor (display, late), owner);

    XDestroyWindow (display, late);
    XDestroyWindow (display, owner);
    XCloseDisplay (display);
    stop (child);
}

// Each search reads every top-level window's title, and only a window with the dialog's title costs more: its state
// and then its process are read.
TEST (DialogOwner, ASearchReadsOnlyTheTitleOfAWindowWithAnotherTitle)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "the tests run on an X server";
    const auto child = spawn ({ "sleep", "60" });
    ASSERT_NE (child, 0);
    const auto owner = makeWindow (display, "Padlinks Routa", getpid(), true);
    const auto title = "Load Mapping " + juce::Uuid().toString();

    // Shown windows of the child with other titles, as the other windows of a desktop are.
    std::vector<Window> others;
    // Eight windows with other titles, which together with the owner make at least 9 titles read
    // per search.
    for (int i = 0; i < 8; ++i)
        others.push_back (makeWindow (display, ("Other " + juce::String (i)).toRawUTF8(), child, true));

    const struct
    {
        const char* what;
        bool titled, shown;
        int statesRead, processesRead;
    } rows[] = {
        { "no window with the title", false, false, 0, 0 },
        { "the title on a window not shown yet", true, false, 1, 0 },
        { "the title on a shown window", true, true, 1, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Window (0) marks a row without a dialog window; nothing is then destroyed for it.
        const auto dialog = row.titled ? makeWindow (display, title.toRawUTF8(), child, row.shown) : Window (0);

        dialogowner::Attacher attacher (owner, title, 10);
        attacher.attach();
        const auto& costs = attacher.costs();
        EXPECT_EQ (costs.searches, 1);
        // At least rather than exactly, because other clients' top-level windows on the same
        // server are read too.
        EXPECT_GE (costs.titlesRead, (int)others.size() + 1);
        // Only a window with the dialog's title has its state read, and only a shown one then has
        // its process read, as the three rows' counts of 0/0, 1/0 and 1/1 show.
        EXPECT_EQ (costs.statesRead, row.statesRead);
        EXPECT_EQ (costs.processesRead, row.processesRead);

        if (dialog != 0)
            XDestroyWindow (display, dialog);
        XSync (display, False);
    }

    for (const auto window : others)
        XDestroyWindow (display, window);
    XDestroyWindow (display, owner);
    XCloseDisplay (display);
    stop (child);
}
