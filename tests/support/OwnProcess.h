// For what a test cannot undo in its process, such as a quit request: JUCE keeps it for the process's life, and every
// later message loop of the process would return at once.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace testing_support
{

// Runs the body in a fresh copy of this test program (gtest's threadsafe death-test style starts the program again
// for just this test and runs the body there). The copy ends with status 1 on any failure; gtest reports nothing from
// a copy, so the copy writes its failures on its standard error, which the failed check shows.
template <typename Body>
void runInOwnProcess (Body body)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            ::testing::TestPartResultArray results;
            {
                const ::testing::ScopedFakeTestPartResultReporter reporter (
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                body();
            }
            bool failed = false;
            for (int i = 0; i < results.size(); ++i)
            {
                const auto& result = results.GetTestPartResult (i);
                if (!result.failed())
                    continue;
                failed = true;
                std::fprintf (stderr, "%s:%d: %s\n", result.file_name() != nullptr ? result.file_name() : "?",
                              result.line_number(), result.message());
            }
            std::fflush (stdout);
            std::fflush (stderr);
            std::_Exit (failed ? 1 : 0);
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
