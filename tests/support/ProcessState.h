// What the tests read of another process from /proc.
#pragma once

#include "common/ProcFiles.h"

#include <juce_core/juce_core.h>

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

// "pid state (name)"
inline juce::String describe (const procfiles::Child& child)
{
    return juce::String (child.pid) + " " + juce::String::charToString (child.status.state) + " (" +
           juce::String::fromUTF8 (child.status.command.c_str()) + ")";
}

// The child processes of the named program started since it was made, whether they still run or only wait to be
// collected. What earlier tests of the program left, a child still running or one nobody collected, is not among
// them, nor what JUCE starts meanwhile: it runs gsettings when it looks at the displays, waits 200 ms for it, and
// never collects one that took longer.
class ChildrenSince
{
public:
    explicit ChildrenSince (const juce::String& programName)
        : name (programName.toStdString()), before (procfiles::childrenOf (::getpid()))
    {
    }

    juce::StringArray now() const
    {
        juce::StringArray started;
        for (const auto& child : procfiles::childrenOf (::getpid()))
        {
            // A start time tells a child from a later one that got the same id.
            bool earlier = false;
            for (const auto& old : before)
                earlier = earlier || (child.pid == old.pid && child.status.startTime == old.status.startTime);
            if (!earlier && child.status.command == name)
                started.add (describe (child));
        }
        return started;
    }

private:
    std::string name;
    std::vector<procfiles::Child> before;
};

} // namespace testing_support
