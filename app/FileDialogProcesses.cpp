#include "app/FileDialogProcesses.h"

#include <set>
#include <string>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace filedialogprocesses
{

namespace
{

constexpr int forkPollMs = 5;

// The files below /proc tell no size, so JUCE's readers find them empty; and a process may end while it is read,
// which the standard streams report by throwing. Empty when it has gone.
std::string readProcFile (pid_t pid, const char* name)
{
    std::string text;
    const int fd = ::open (("/proc/" + std::to_string (pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;

    char buffer[512];
    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append (buffer, (size_t)got);
    }
    ::close (fd);
    return text;
}

std::vector<pid_t> childProcesses()
{
    std::vector<pid_t> children;
    const auto self = ::getpid();
    auto* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return children;

    while (const auto* entry = ::readdir (proc))
    {
        const auto pid = (pid_t)std::atol (entry->d_name);
        if (pid <= 0)
            continue;

        // "pid (command) state ppid ...": the command may hold blanks and brackets, so read from its last ')'.
        const auto stat = readProcFile (pid, "stat");
        const auto end = stat.rfind (')');
        char state = 0;
        long parent = 0;
        if (end != std::string::npos && std::sscanf (stat.c_str() + end + 1, " %c %ld", &state, &parent) == 2 &&
            parent == self)
            children.push_back (pid);
    }
    ::closedir (proc);
    return children;
}

juce::String commandName (pid_t pid) { return juce::String (readProcFile (pid, "comm")).trimEnd(); }

std::string programOf (pid_t pid)
{
    char path[4096];
    const auto length = ::readlink (("/proc/" + std::to_string (pid) + "/exe").c_str(), path, sizeof (path));
    return length > 0 ? std::string (path, (size_t)length) : std::string();
}

// A child that has been forked but has not yet started another program still runs this one. Its name changes a
// moment after its program does, so either still being ours counts.
bool runsThisProgram (pid_t pid, const juce::String& itsName)
{
    if (itsName == commandName (::getpid()))
        return true;
    const auto its = programOf (pid);
    return !its.empty() && its == programOf (::getpid());
}

} // namespace

const juce::StringArray& names()
{
    static const juce::StringArray all{ "zenity", "kdialog" };
    return all;
}

int endRunning (int waitMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, waitMs);
    std::set<pid_t> asked;

    for (;;)
    {
        bool starting = false;
        for (const auto pid : childProcesses())
        {
            if (asked.count (pid) != 0)
                continue;
            const auto name = commandName (pid);
            if (names().contains (name))
            {
                if (::kill (pid, SIGTERM) == 0)
                    asked.insert (pid);
            }
            else if (runsThisProgram (pid, name))
            {
                starting = true;
            }
        }

        if (!starting || juce::Time::getMillisecondCounter() >= deadline)
            return (int)asked.size();
        juce::Thread::sleep (forkPollMs);
    }
}

} // namespace filedialogprocesses
