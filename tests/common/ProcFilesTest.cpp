#include "common/ProcFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// A child as it runs, once it has ended and waits to be reaped, and once it has gone. Its name holds blanks and
// brackets, which must not shift the fields after it.
TEST (ProcFiles, AChildIsOursWhileItRunsAZombieOnceItEndsAndUnknownOnceReaped)
{
    int ready[2] = { -1, -1 };
    ASSERT_EQ (::pipe (ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Gone with the test, should it stop early.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        ::prctl (PR_SET_NAME, "a) (b c) Z 1");
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write (ready[1], &byte, 1);
        for (;;)
            ::pause();
    }
    ::close (ready[1]);
    char byte = 0;
    ASSERT_EQ (::read (ready[0], &byte, 1), 1);
    ::close (ready[0]);

    EXPECT_EQ (procfiles::read (child, "comm"), "a) (b c) Z 1\n");
    const auto running = procfiles::statusOf (child);
    ASSERT_TRUE (running.has_value());
    EXPECT_EQ (running->parent, ::getpid());
    EXPECT_NE (running->state, 'Z');
    EXPECT_EQ (running->command, "a) (b c) Z 1");
    const auto ours = procfiles::statusOf (::getpid());
    ASSERT_TRUE (ours.has_value());
    // Started after this process, which started some time after the machine.
    EXPECT_GT (ours->startTime, 0u);
    EXPECT_GE (running->startTime, ours->startTime);

    const auto listed = [child]
    {
        for (const auto& each : procfiles::childrenOf (::getpid()))
            if (each.pid == child)
                return std::optional<procfiles::Status> (each.status);
        return std::optional<procfiles::Status>();
    };
    ASSERT_TRUE (listed().has_value());
    EXPECT_EQ (listed()->startTime, running->startTime);

    ASSERT_EQ (::kill (child, SIGKILL), 0);
    siginfo_t info{};
    // Waits until it has ended, and leaves it unreaped.
    ASSERT_EQ (::waitid (P_PID, (id_t)child, &info, WEXITED | WNOWAIT), 0);
    const auto ended = procfiles::statusOf (child);
    ASSERT_TRUE (ended.has_value());
    EXPECT_EQ (ended->state, 'Z');
    EXPECT_EQ (ended->parent, ::getpid());
    EXPECT_EQ (ended->startTime, running->startTime);
    ASSERT_TRUE (listed().has_value());
    EXPECT_EQ (listed()->state, 'Z');

    ASSERT_EQ (::waitpid (child, nullptr, 0), child);
    EXPECT_FALSE (procfiles::statusOf (child).has_value());
    EXPECT_FALSE (listed().has_value());
    EXPECT_EQ (procfiles::read (child, "stat"), "");
}
