// What /proc tells of a process. A process may end while its files are read; then there is nothing to tell.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace procfiles
{

// The content of /proc/<pid>/<name>; empty when the process has gone.
std::string read (pid_t pid, const char* name);

struct Status
{
    char state = 0; // 'R', 'S', ..., 'Z' for a process that has ended and waits for its parent
    pid_t parent = 0;
    std::string command;              // the program's name, cut to 15 bytes by the kernel
    unsigned long long startTime = 0; // clock ticks since boot: tells a process from a later one with its id
};

// From /proc/<pid>/stat; nothing when the process has gone.
std::optional<Status> statusOf (pid_t pid);

struct Child
{
    pid_t pid = 0;
    Status status;
};

// The processes whose parent is the given one, ended ones not yet collected among them.
std::vector<Child> childrenOf (pid_t parent);

} // namespace procfiles
