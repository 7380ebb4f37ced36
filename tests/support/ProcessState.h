// What the tests read of another process from /proc.
#pragma once

#include "common/ProcFiles.h"

#include <juce_core/juce_core.h>

#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace testing_support
{

// Whether the process runs; a zombie has ended and only waits for its parent.
inline bool processRuns (pid_t pid)
{
    const auto status = procfiles::statusOf (pid);
    return status.has_value() && status->state != 'Z';
}

// A child process of this one as the kernel lists it. A child stays listed, as a zombie, until this process collects
// it; its start time tells it from a later process that gets the same id.
struct ChildProcess
{
    pid_t pid = 0;
    juce::String name;
    char state = 0;
    unsigned long long startTime = 0; // in clock ticks since the machine started

    bool isSameProcess (const ChildProcess& other) const { return pid == other.pid && startTime == other.startTime; }
    // "pid state (name)"
    juce::String describe() const
    {
        return juce::String (pid) + " " + juce::String::charToString (state) + " (" + name + ")";
    }
};

inline std::vector<ChildProcess> childProcesses()
{
    std::vector<ChildProcess> children;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = (pid_t)entry.getFile().getFileName().getIntValue();
        if (pid <= 0)
            continue;

        // "pid (name) state ppid ...": the name may hold blanks and brackets, so read from its last bracket. The
        // start time is the 22nd field, the 20th after the name.
        const auto stat = procfiles::read (pid, "stat");
        const auto nameEnd = stat.rfind (')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields (stat.substr (nameEnd + 1));
        ChildProcess child;
        long parent = 0;
        fields >> child.state >> parent;
        std::string skipped;
        for (int i = 0; i < 17; ++i)
            fields >> skipped;
        fields >> child.startTime;
        if (fields && parent == ::getpid())
        {
            child.pid = pid;
            const auto nameStart = stat.find ('(');
            if (nameStart < nameEnd)
                child.name = juce::String::fromUTF8 (stat.substr (nameStart + 1, nameEnd - nameStart - 1).c_str());
            children.push_back (child);
        }
    }
    return children;
}

// The child processes of the named program started since it was made, whether they still run or only wait to be
// collected. What earlier tests of the program left, a child still running or one nobody collected, is not among
// them, nor what JUCE starts meanwhile: it runs gsettings when it looks at the displays, waits 200 ms for it, and
// never collects one that took longer.
class ChildrenSince
{
public:
    explicit ChildrenSince (const juce::String& programName) : name (programName), before (childProcesses()) {}

    juce::StringArray now() const
    {
        juce::StringArray started;
        for (const auto& child : childProcesses())
        {
            bool earlier = false;
            for (const auto& old : before)
                earlier = earlier || child.isSameProcess (old);
            if (!earlier && child.name == name)
                started.add (child.describe());
        }
        return started;
    }

private:
    juce::String name;
    std::vector<ChildProcess> before;
};

} // namespace testing_support
