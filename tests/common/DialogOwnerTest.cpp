#include "common/DialogOwner.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{

pid_t spawn (std::vector<const char*> arguments)
{
    arguments.push_back (nullptr);
    pid_t pid = 0;
    return posix_spawnp (&pid, arguments[0], nullptr, nullptr, const_cast<char* const*> (arguments.data()), environ) ==
                   0
               ? pid
               : 0;
}

void stop (pid_t pid)
{
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
}

// A plain top-level window as another program's dialog would be, named after a process.
Window makeWindow (Display* display, const char* title, long pid, bool shown)
{
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
    XStoreName (display, window, title);
    if (pid != 0)
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&pid), 1);
    if (shown)
        XMapWindow (display, window);
    XSync (display, False);
    return window;
}

Window transientFor (Display* display, Window window)
{
    Window owner = 0;
    return XGetTransientForHint (display, window, &owner) != 0 ? owner : 0;
}

} // namespace

TEST (DialogOwner, MarksOnlyTheShownWindowWithTheTitleThatAChildProcessShows)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "the tests run on an X server";

    const auto child = spawn ({ "sleep", "60" });
    const auto shell = spawn ({ "sh", "-c", "sleep 60; :" });
    ASSERT_NE (child, 0);
    ASSERT_NE (shell, 0);

    // The shell's own child, once it has started it.
    long grandchild = 0;
    for (int i = 0; i < 200 && grandchild == 0; ++i)
    {
        std::ifstream ("/proc/" + std::to_string (shell) + "/task/" + std::to_string (shell) + "/children") >>
            grandchild;
        if (grandchild == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ASSERT_NE (grandchild, 0);

    const auto owner = makeWindow (display, "Padlinks Routa", getpid(), true);

    const struct
    {
        const char* what;
        const char* title;
        long pid;
        bool shown, marked;
    } rows[] = {
        { "a child's dialog", "Save Mapping", child, true, true },
        { "a child's child's dialog", "Save Mapping", grandchild, true, true },
        { "not shown yet", "Save Mapping", child, false, false },
        { "another title", "Load Mapping", child, true, false },
        { "the program's own window", "Save Mapping", getpid(), true, false },
        { "another program's window", "Save Mapping", getppid(), true, false },
        { "a window that names no process", "Save Mapping", 0, true, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto window = makeWindow (display, row.title, row.pid, row.shown);

        dialogowner::Attacher attacher (owner, "Save Mapping");
        EXPECT_EQ (attacher.attach(), row.marked);
        XSync (display, False);
        EXPECT_EQ (transientFor (display, window), row.marked ? owner : 0);

        XDestroyWindow (display, window);
        XSync (display, False);
    }

    // Without an owner window nothing is marked.
    const auto window = makeWindow (display, "Save Mapping", child, true);
    EXPECT_FALSE (dialogowner::Attacher (0, "Save Mapping").attach());
    EXPECT_EQ (transientFor (display, window), 0u);

    XDestroyWindow (display, owner);
    XDestroyWindow (display, window);
    XCloseDisplay (display);
    ::kill ((pid_t)grandchild, SIGKILL);
    stop (child);
    stop (shell);
}
