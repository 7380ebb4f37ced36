// For what a test cannot undo in its process, such as a quit request: JUCE keeps it for the process's life, and every
// later message loop of the process would return at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace testing_support
{

// Runs the body in a fresh copy of this test program (gtest's threadsafe death-test style starts the program again
// for just this test and runs the body there). The copy prints its own failures and ends with status 1 on any.
template <typename Body>
void runInOwnProcess (Body body)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            body();
            std::fflush (stdout);
            std::_Exit (::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode (0), "");
}

// CPU time of this whole process, every thread of it, in seconds. Unlike the time passed, it hardly grows on a busy
// machine while the process waits, and it grows as fast as time passes while a thread spins.
inline double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

} // namespace testing_support
