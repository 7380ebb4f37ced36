#include "common/RegularFile.h"

#include <algorithm>
#include <cerrno>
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

} // namespace regularfile
