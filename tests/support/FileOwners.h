// Owners and groups for the tests of saved files, meaningful wherever the tests run: as root (as CI does), as root of
// a user namespace that maps root alone (as in a rootless container, where no file can be given to another user), or
// as a user.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace testing_support
{

inline bool runningAsRoot() { return ::geteuid() == 0; }

// Owners the tests give files to where they may; no account needs to exist for them.
constexpr uid_t someUser = 4242, someOtherUser = 4343;
constexpr gid_t someGroup = 4242, someOtherGroup = 4343;

// Why a row that needs files of other owners is left out where mayGiveFilesAway is false (as a user, or as root of a
// user namespace that maps root alone).
constexpr const char* cannotGiveFilesAway = "no file can be given to another user here";

// Whether this process may give files to someUser, someOtherUser and their groups. Root may, unless its user
// namespace does not map them (chown then fails with EINVAL): tried once on a file of its own.
inline bool mayGiveFilesAway()
{
    static const bool may = []
    {
        const char* folder = std::getenv ("TMPDIR");
        auto path = std::string (folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/routa-owners-XXXXXX";
        const int fd = ::mkstemp (path.data());
        if (fd < 0)
            return false;
        const bool given = ::fchown (fd, someUser, someGroup) == 0 && ::fchown (fd, someOtherUser, someOtherGroup) == 0;
        ::close (fd);
        ::unlink (path.c_str());
        return given;
    }();
    return may;
}

// Gives the file, its owner kept, to another group: someOtherGroup where this process may give files away, else one
// of its own groups that the system lets it give. Whether it could.
inline bool giveToAnotherGroup (const char* path)
{
    if (mayGiveFilesAway())
        return ::chown (path, (uid_t)-1, someOtherGroup) == 0;

    std::vector<gid_t> groups ((size_t)std::max (0, ::getgroups (0, nullptr)));
    groups.resize ((size_t)std::max (0, ::getgroups ((int)groups.size(), groups.data())));
    for (const auto group : groups)
        if (group != ::getegid() && ::chown (path, (uid_t)-1, group) == 0)
            return true;
    return false;
}

enum class GivenTo
{
    anotherOwnerAndGroup,
    anotherGroup,
    nobody
};

// Gives the file to someOtherUser and someOtherGroup where this process may, else to another group of its own.
inline GivenTo giveAway (const char* path)
{
    if (mayGiveFilesAway())
        return ::chown (path, someOtherUser, someOtherGroup) == 0 ? GivenTo::anotherOwnerAndGroup : GivenTo::nobody;
    return giveToAnotherGroup (path) ? GivenTo::anotherGroup : GivenTo::nobody;
}

} // namespace testing_support
