// What the tests read of another process from /proc.
#pragma once

#include <fstream>
#include <string>

#include <sys/types.h>

namespace testing_support
{

// Whether the process runs; a zombie has ended and only waits for its parent.
inline bool processRuns (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    std::getline (stat, text);
    const auto end = text.rfind (')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z';
}

} // namespace testing_support
