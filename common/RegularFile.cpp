#include "common/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

// New files get the mode JUCE gives its own (less the umask).
constexpr mode_t newFileMode = 0644;
constexpr int maxNameTries = 100;

// What the name stands for: itself where nothing has it, else the regular file it is or leads to; nothing for
// anything else.
std::optional<juce::File> writableTarget (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info
    {
    };

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT ? std::optional<juce::File> (file) : std::nullopt;

    if (S_ISREG (info.st_mode))
        return file;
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
    return target;
}

bool writeAll (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    size_t done = 0;

    while (done < size)
    {
        const auto written = ::write (fd, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += (size_t)written;
    }
    return true;
}

} // namespace

bool write (const juce::File& file, const void* data, size_t size)
{
    const auto target = writableTarget (file);
    if (!target.has_value())
        return false;

    // A hidden name of its own beside the target, so the rename stays within one file system.
    const auto folder = target->getParentDirectory();
    juce::String temporaryPath;
    int fd = -1;

    for (int i = 0; i < maxNameTries && fd < 0; ++i)
    {
        temporaryPath = folder
                            .getChildFile ("." + target->getFileName() + "." +
                                           juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))
                            .getFullPathName();
        fd = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, newFileMode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    // Flushed to the disk before it takes the old file's place.
    auto ok = writeAll (fd, data, size) && ::fsync (fd) == 0;
    ok = ::close (fd) == 0 && ok;
    ok = ok && std::rename (temporaryPath.toRawUTF8(), target->getFullPathName().toRawUTF8()) == 0;

    if (!ok)
        ::unlink (temporaryPath.toRawUTF8());
    return ok;
}

} // namespace regularfile
