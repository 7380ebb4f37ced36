#include "app/FileDialogProcesses.h"
#include "tests/support/ProcessState.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

// A program that waits until it is ended, as an open dialog does; given a file, it first writes its process id there.
juce::File writeWaitingProgram (const juce::File& folder, const juce::String& name)
{
    const auto program = folder.getChildFile (name);
    program.replaceWithText ("#!/bin/sh\n"
                             "[ -n \"$1\" ] && echo $$ > \"$1\"\n"
                             "while :; do sleep 0.05; done\n",
                             false, false, "\n");
    program.setExecutePermission (true);
    return program;
}

pid_t spawn (std::vector<std::string> command)
{
    std::vector<char*> arguments;
    for (auto& argument : command)
        arguments.push_back (argument.data());
    arguments.push_back (nullptr);
    pid_t pid = 0;
    return posix_spawn (&pid, arguments[0], nullptr, nullptr, arguments.data(), environ) == 0 ? pid : 0;
}

// A child forked as JUCE's ChildProcess forks one, which starts the program only a moment later.
pid_t forkThenStart (const juce::File& program, int delayMs)
{
    const auto path = program.getFullPathName().toStdString();
    const auto pid = ::fork();
    if (pid == 0)
    {
        // Only calls that are safe in the child of a process with threads.
        const timespec delay{ 0, delayMs * 1000000L };
        ::nanosleep (&delay, nullptr);
        char* const arguments[] = { const_cast<char*> (path.c_str()), nullptr };
        ::execv (arguments[0], arguments);
        ::_exit (127);
    }
    return pid;
}

// A child that has ended and is not collected yet, as earlier code that never collected its child leaves one: it
// stays a zombie until the test collects it.
pid_t endedChild (pid_t pid)
{
    testing_support::waitUntil ([pid] { return pid <= 0 || !testing_support::processRuns (pid); });
    return pid;
}

// A fork of this program that ended before it started another.
pid_t endedFork()
{
    const auto pid = ::fork();
    if (pid == 0)
        ::_exit (0);
    return endedChild (pid);
}

// Waits for the child to end: true when a SIGTERM ended it.
bool endedByTerm (pid_t pid)
{
    const auto deadline = juce::Time::getMillisecondCounter() + testing_support::generousWaitMs;
    int status = 0;
    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return false;
        }
        juce::Thread::sleep (10);
    }
    return WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM;
}

} // namespace

TEST (FileDialogProcesses, OnlyChildrenThatRunAFileDialogAreAskedToEnd)
{
    EXPECT_EQ (juce::StringArray ({ "zenity", "kdialog" }), filedialogprocesses::names());

    const auto folder = testing_support::uniqueTempChild ("routa-dialog-processes");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto zenity = writeWaitingProgram (folder, "zenity");
    const auto kdialog = writeWaitingProgram (folder, "kdialog");
    const auto other = writeWaitingProgram (folder, "zenity-helper");
    const auto grandchildFile = folder.getChildFile ("grandchild");
    const auto endedZenity = folder.getChildFile ("ended").getChildFile ("zenity");
    ASSERT_TRUE (endedZenity.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (endedZenity.replaceWithText ("#!/bin/sh\n", false, false, "\n"));
    ASSERT_TRUE (endedZenity.setExecutePermission (true));

    // Ended children run nothing: neither asked nor waited for.
    const auto zombieZenity = endedChild (spawn ({ endedZenity.getFullPathName().toStdString() }));
    const auto zombieFork = endedFork();
    ASSERT_GT (zombieZenity, 0);
    ASSERT_GT (zombieFork, 0);

    struct Case
    {
        const char* name;
        pid_t pid;
        bool ends;
    };
    const Case cases[] = {
        { "zenity", spawn ({ zenity.getFullPathName().toStdString() }), true },
        { "kdialog", spawn ({ kdialog.getFullPathName().toStdString() }), true },
        { "another program", spawn ({ other.getFullPathName().toStdString() }), false },
        { "zenity started a moment after its fork", forkThenStart (zenity, 200), true },
        // The shell is the child here; the zenity it starts is not.
        { "a shell that starts zenity",
          spawn ({ "/bin/sh", "-c", "\"$0\" \"$1\" & wait", zenity.getFullPathName().toStdString(),
                   grandchildFile.getFullPathName().toStdString() }),
          false },
    };
    for (auto& c : cases)
        ASSERT_GT (c.pid, 0) << c.name;

    pid_t grandchild = 0;
    testing_support::waitUntil (
        [&]
        {
            grandchild = (pid_t)grandchildFile.loadFileAsString().getIntValue();
            return grandchild != 0;
        });
    ASSERT_GT (grandchild, 0);

    // The fork that starts zenity a moment later is waited for, however slow the machine; nothing else may make the
    // call wait out its bound.
    const auto waitMs = testing_support::generousWaitMs;
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_EQ (filedialogprocesses::endRunning (waitMs), 3);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32)waitMs) << "it waited out its bound";

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.ends)
        {
            EXPECT_TRUE (endedByTerm (c.pid));
        }
        else
        {
            EXPECT_TRUE (testing_support::processRuns (c.pid));
            ::kill (c.pid, SIGKILL);
            ::waitpid (c.pid, nullptr, 0);
        }
    }
    EXPECT_TRUE (testing_support::processRuns (grandchild)) << "not a child";
    ::kill (grandchild, SIGKILL);
    for (const auto ended : { zombieZenity, zombieFork })
        EXPECT_EQ (::waitpid (ended, nullptr, 0), ended) << "still there to be collected";

    folder.deleteRecursively();
}
