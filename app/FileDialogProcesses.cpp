#include "app/FileDialogProcesses.h"

#include "common/ProcFiles.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace filedialogprocesses
{

namespace
{

constexpr int forkPollMs = 5;

// The children that still run: one that has ended (a zombie until it is collected) runs no dialog and starts nothing.
std::vector<procfiles::Child> runningChildren()
{
    auto children = procfiles::childrenOf (::getpid());
    children.erase (std::remove_if (children.begin(), children.end(),
                                    [] (const procfiles::Child& child) { return child.status.state == 'Z'; }),
                    children.end());
    return children;
}

juce::String commandName (const procfiles::Status& status) { return juce::String (status.command); }

std::string programOf (pid_t pid)
{
    char path[4096];
    const auto length = ::readlink (("/proc/" + std::to_string (pid) + "/exe").c_str(), path, sizeof (path));
    return length > 0 ? std::string (path, (size_t)length) : std::string();
}

struct Program
{
    juce::String name;
    std::string path;
};

// A child that has been forked but has not yet started another program still runs this one. Its name changes a
// moment after its program does, so either still being ours counts.
bool runsThisProgram (pid_t pid, const juce::String& itsName, const Program& ours)
{
    if (itsName == ours.name)
        return true;
    const auto its = programOf (pid);
    return !its.empty() && its == ours.path;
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
    const auto self = procfiles::statusOf (::getpid());
    const Program ours{ self.has_value() ? commandName (*self) : juce::String(), programOf (::getpid()) };
    std::set<pid_t> asked;

    for (;;)
    {
        bool starting = false;
        for (const auto& [pid, status] : runningChildren())
        {
            if (asked.count (pid) != 0)
                continue;
            const auto name = commandName (status);
            if (names().contains (name))
            {
                if (::kill (pid, SIGTERM) == 0)
                    asked.insert (pid);
            }
            else if (runsThisProgram (pid, name, ours))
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
