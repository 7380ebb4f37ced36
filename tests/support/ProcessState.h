// What the tests read of another process from /proc.
#pragma once

#include "common/ProcFiles.h"

namespace testing_support
{

// Whether the process runs; a zombie has ended and only waits for its parent.
inline bool processRuns (pid_t pid)
{
    const auto status = procfiles::statusOf (pid);
    return status.has_value() && status->state != 'Z';
}

} // namespace testing_support
