// Owners and groups for the tests of saved files, meaningful both when the tests run as root (as CI does) and when
// they do not.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace testing_support
{

inline bool runningAsRoot() { return ::geteuid() == 0; }

// Owners the tests give files to as root; no account needs to exist for them.
constexpr uid_t someUser = 4242, someOtherUser = 4343;
constexpr gid_t someGroup = 4242, someOtherGroup = 4343;

// A group other than its own that this process may give its files: any as root, else one it belongs to (if any).
inline std::optional<gid_t> anotherGroupOfOurs()
{
    if (runningAsRoot())
        return someOtherGroup;
    std::vector<gid_t> groups ((size_t)std::max (0, ::getgroups (0, nullptr)));
    groups.resize ((size_t)std::max (0, ::getgroups ((int)groups.size(), groups.data())));
    for (const auto group : groups)
        if (group != ::getegid())
            return group;
    return std::nullopt;
}

// Gives the file to someOtherUser and another group as root, else to another group of ours where there is one.
inline bool giveAway (const char* path)
{
    const auto group = anotherGroupOfOurs();
    return !group.has_value() || ::chown (path, runningAsRoot() ? someOtherUser : (uid_t)-1, *group) == 0;
}

} // namespace testing_support
