#include "common/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace regularfile
{

std::optional<juce::MemoryBlock> read (const juce::File& file, size_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;

    struct stat info
    {
    };
    std::optional<juce::MemoryBlock> result;

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        // Read straight into the block; it grows past the size the file had when it was opened only if the file
        // grows meanwhile.
        juce::MemoryBlock bytes (info.st_size > 0 ? std::min ((size_t)info.st_size, maxBytes) : (size_t)0);
        size_t used = 0;
        bool failed = false;

        while (used < maxBytes)
        {
            if (used == bytes.getSize())
                bytes.setSize (std::min (maxBytes, std::max ((size_t)4096, used * 2)));

            const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + used, bytes.getSize() - used);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                failed = true;
            if (got <= 0)
                break;
            used += (size_t)got;
        }

        bytes.setSize (used);
        if (!failed)
            result = std::move (bytes);
    }

    ::close (fd);
    return result;
}

bool isRegular (const juce::File& file)
{
    struct stat info
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

namespace
{

// New files get the mode JUCE gives its own (less the umask); a replacement is private until it has the old file's.
constexpr mode_t newFileMode = 0644;
constexpr mode_t replacementMode = 0600;
constexpr mode_t modeBits = 07777;
constexpr mode_t anyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int maxNameTries = 100;
// The hidden name adds two dots and 16 hex digits to what it keeps of the target's name.
constexpr size_t hiddenNameExtra = 18;

std::function<int (WriteStep)>& stepHook()
{
    static std::function<int (WriteStep)> hook;
    return hook;
}

// Makes a system call for one step of a write, unless a test makes the step fail.
template <typename Call>
auto step (WriteStep which, Call call) -> decltype (call())
{
    if (const auto& hook = stepHook(); hook != nullptr)
        if (const int error = hook (which); error != 0)
        {
            errno = error;
            return -1;
        }
    return call();
}

struct Target
{
    juce::File file;
    std::optional<struct stat> existing; // what the file is, when there is one to replace
};

// What the name stands for: itself where nothing has it, else the regular file it is or leads to; nothing for
// anything else.
std::optional<Target> writableTarget (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info
    {
    };

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT ? std::optional<Target> (Target{ file, std::nullopt }) : std::nullopt;

    if (S_ISREG (info.st_mode))
        return Target{ file, info };
    if (!S_ISLNK (info.st_mode))
        return std::nullopt;

    // Every link on the way resolved: the name of the file itself, in its own folder.
    char* resolved = ::realpath (path.toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;

    const juce::File target (juce::String::fromUTF8 (resolved));
    std::free (resolved);

    if (::lstat (target.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
        return std::nullopt;
    return Target{ target, info };
}

// A file the user made read-only stays as it is. Root may write any file, so for root only a file nobody may write
// counts as read-only.
bool userMayReplace (const juce::File& target, const struct stat& info)
{
    return (info.st_mode & anyWrite) != 0 && ::access (target.getFullPathName().toRawUTF8(), W_OK) == 0;
}

// A hidden name beside the target that fits the folder's limit however long the target's name is: as much of that
// name as fits, cut where a character starts, and a random part.
std::string hiddenNameFor (const std::string& name, size_t nameLimit)
{
    auto keep = std::min (name.size(), nameLimit > hiddenNameExtra ? nameLimit - hiddenNameExtra : 0);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char> (name[keep]) & 0xC0) == 0x80)
        --keep;

    char random[17];
    std::snprintf (random, sizeof (random), "%016llx",
                   static_cast<unsigned long long> (juce::Random::getSystemRandom().nextInt64()));
    return "." + name.substr (0, keep) + "." + random;
}

size_t nameLimitOf (const std::string& folder)
{
    const auto limit = ::pathconf (folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? (size_t)limit : (size_t)NAME_MAX;
}

bool writeAll (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    size_t done = 0;

    while (done < size)
    {
        const auto written = step (WriteStep::writeBytes, [&] { return ::write (fd, bytes + done, size - done); });
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += (size_t)written;
    }
    return true;
}

// What a system says when it cannot give a file that owner or group: the user may not (EPERM, or EACCES from some
// network file systems), the user namespace does not map the id (EINVAL), or the file system keeps no owners of its
// own (ENOSYS, EOPNOTSUPP from FUSE and network file systems). The save goes on without them.
bool cannotGiveBack (int error)
{
    constexpr int errors[] = { EPERM, EACCES, EINVAL, ENOSYS, EOPNOTSUPP, ENOTSUP };
    return std::find (std::begin (errors), std::end (errors), error) != std::end (errors);
}

// Owner and group first: changing them clears the set-user-ID and set-group-ID bits, which the mode then sets again.
bool takeOwnerAndMode (int fd, const struct stat& old)
{
    if (step (WriteStep::setOwner, [&] { return ::fchown (fd, old.st_uid, old.st_gid); }) != 0)
    {
        if (!cannotGiveBack (errno))
            return false;
        // Each on its own: a user may give the file a group of theirs, a user namespace may map only one of the two.
        if (step (WriteStep::setOwner, [&] { return ::fchown (fd, old.st_uid, (gid_t)-1); }) != 0 &&
            !cannotGiveBack (errno))
            return false;
        if (step (WriteStep::setOwner, [&] { return ::fchown (fd, (uid_t)-1, old.st_gid); }) != 0 &&
            !cannotGiveBack (errno))
            return false;
    }

    if (step (WriteStep::setMode, [&] { return ::fchmod (fd, old.st_mode & modeBits); }) == 0)
        return true;

    // A file system with fixed modes (FAT) refuses, which loses nothing where the new file has the old mode anyway.
    struct stat now
    {
    };
    return ::fstat (fd, &now) == 0 && (now.st_mode & modeBits) == (old.st_mode & modeBits);
}

// Until the folder is on the disk the rename is not: a crash soon after could bring the old file back.
bool syncFolder (const std::string& folder)
{
    const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES; // a folder the user may write into but not read cannot be synced

    // EINVAL: a file system that does not sync folders.
    const bool ok = step (WriteStep::syncFolder, [&] { return ::fsync (fd); }) == 0 || errno == EINVAL;
    ::close (fd);
    return ok;
}

} // namespace

bool write (const juce::File& file, const void* data, size_t size)
{
    const auto target = writableTarget (file);
    if (!target.has_value() || (target->existing.has_value() && !userMayReplace (target->file, *target->existing)))
        return false;

    // A hidden name of its own beside the target, so the rename stays within one file system.
    const auto folder = target->file.getParentDirectory().getFullPathName().toStdString();
    const auto name = target->file.getFileName().toStdString();
    const auto folderPrefix = folder.back() == '/' ? folder : folder + '/';
    const auto nameLimit = nameLimitOf (folder);
    const auto mode = target->existing.has_value() ? replacementMode : newFileMode;
    std::string temporaryPath;
    int fd = -1;

    for (int i = 0; i < maxNameTries && fd < 0; ++i)
    {
        temporaryPath = folderPrefix + hiddenNameFor (name, nameLimit);
        fd = step (
            WriteStep::createFile,
            [&] { return ::open (temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode); });
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    // Complete, with the old file's owner and mode, and flushed to the disk before it takes the old file's place.
    auto ok = writeAll (fd, data, size) &&
              (!target->existing.has_value() || takeOwnerAndMode (fd, *target->existing)) &&
              step (WriteStep::syncFile, [&] { return ::fsync (fd); }) == 0;
    ok = ::close (fd) == 0 && ok;
    ok = ok && step (WriteStep::replace, [&]
                     { return std::rename (temporaryPath.c_str(), target->file.getFullPathName().toRawUTF8()); }) == 0;

    if (!ok)
    {
        ::unlink (temporaryPath.c_str());
        return false;
    }
    return syncFolder (folder);
}

void setWriteStepHookForTesting (std::function<int (WriteStep)> hook) { stepHook() = std::move (hook); }

} // namespace regularfile
