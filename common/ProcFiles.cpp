#include "common/ProcFiles.h"

#include <cerrno>
#include <cstdio>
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
    // "pid (command) state ppid ...": the command may hold blanks and brackets, so read from its last ')'.
    const auto text = read (pid, "stat");
    const auto end = text.rfind (')');
    Status status;
    long parent = 0;
    if (end == std::string::npos || std::sscanf (text.c_str() + end + 1, " %c %ld", &status.state, &parent) != 2)
        return std::nullopt;
    status.parent = (pid_t)parent;
    return status;
}

} // namespace procfiles
