// What /proc tells of a process. A process may end while its files are read; then there is nothing to tell.
#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace procfiles
{

// The content of /proc/<pid>/<name>; empty when the process has gone.
std::string read (pid_t pid, const char* name);

struct Status
{
    char state = 0; // 'R', 'S', ..., 'Z' for a process that has ended and waits for its parent
    pid_t parent = 0;
};

// From /proc/<pid>/stat; nothing when the process has gone.
std::optional<Status> statusOf (pid_t pid);

} // namespace procfiles
