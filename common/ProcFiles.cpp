#include "common/ProcFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace procfiles
{

// The files below /proc tell no size, so JUCE's readers find them empty; and the standard streams report a process
// that ends during the read by throwing.
std::string read (pid_t pid, const char* name)
{
    std::string text;
    const int fd = ::open (("/proc/" + std::to_string (pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;

    char buffer[512];
    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append (buffer, (size_t)got);
    }
    ::close (fd);
    return text;
}

std::optional<Status> statusOf (pid_t pid)
{
    // "pid (command) state ppid ...": the command may hold blanks and brackets, so read from its last ')'. The start
    // time is the 22nd field, the 20th after the command.
    const auto text = read (pid, "stat");
    const auto start = text.find ('('), end = text.rfind (')');
    Status status;
    long parent = 0;
    if (end == std::string::npos || start >= end ||
        std::sscanf (text.c_str() + end + 1,
                     " %c %ld %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu", &status.state,
                     &parent, &status.startTime) != 3)
        return std::nullopt;
    status.parent = (pid_t)parent;
    status.command = text.substr (start + 1, end - start - 1);
    return status;
}

std::vector<Child> childrenOf (pid_t parent)
{
    std::vector<Child> children;
    auto* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return children;

    while (const auto* entry = ::readdir (proc))
    {
        const auto pid = (pid_t)std::atol (entry->d_name);
        if (pid <= 0)
            continue;
        if (auto status = statusOf (pid); status.has_value() && status->parent == parent)
            children.push_back ({ pid, std::move (*status) });
    }
    ::closedir (proc);
    return children;
}

} // namespace procfiles
