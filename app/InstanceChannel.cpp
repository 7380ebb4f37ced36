#include "app/InstanceChannel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// A command line is short; anything longer is cut off, and a peer that stalls holds the editor this long at most.
constexpr size_t maxMessageBytes = 64 * 1024;
constexpr int readTimeoutMs = 500;
constexpr int connectRetryMs = 20;

juce::File& folderForTesting()
{
    static juce::File folder;
    return folder;
}

// A real folder (not a link to one) owned by this user, which nobody else may read, write or enter.
bool isPrivateFolder (const juce::File& folder)
{
    struct stat info
    {
    };
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool makePrivateFolder (const juce::File& folder)
{
    if (::mkdir (folder.getFullPathName().toRawUTF8(), S_IRWXU) != 0 && errno != EEXIST)
        return false;

    return isPrivateFolder (folder);
}

// The application's name as a file name without blanks.
juce::String fileNameOf (const juce::String& applicationName)
{
    return juce::File::createLegalFileName (applicationName).replaceCharacter (' ', '-');
}

juce::File socketFileIn (const juce::File& folder, const juce::String& applicationName)
{
    return folder.getChildFile (fileNameOf (applicationName) + ".socket");
}

// False when the path does not fit a socket address.
bool makeAddress (const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName();
    if (path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;

    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, path.toRawUTF8(), path.getNumBytesAsUTF8());
    return true;
}

juce::String readMessage (int connection)
{
    juce::MemoryBlock received;
    char buffer[4096];
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)readTimeoutMs;

    while (received.getSize() < maxMessageBytes)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            break;

        pollfd wanted{ connection, POLLIN, 0 };
        if (::poll (&wanted, 1, (int)(deadline - now)) <= 0)
            break;

        const auto count = ::recv (connection, buffer, sizeof (buffer), 0);
        if (count <= 0)
            break;

        received.append (buffer, juce::jmin ((size_t)count, maxMessageBytes - received.getSize()));
    }

    return juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int)received.getSize());
}

bool sendAll (int connection, const juce::String& text)
{
    const auto* data = text.toRawUTF8();
    auto remaining = text.getNumBytesAsUTF8();

    while (remaining > 0)
    {
        // A running instance that closes early must not end this one with SIGPIPE.
        const auto sent = ::send (connection, data, remaining, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;

        data += sent;
        remaining -= (size_t)sent;
    }

    return true;
}

} // namespace

InstanceChannel::InstanceChannel (const juce::String& applicationName, Handler handlerToUse, const juce::File& folder)
    : handler (std::move (handlerToUse)), socketFile (socketFileIn (folder, applicationName))
{
    sockaddr_un address;
    if (!makePrivateFolder (folder) || !makeAddress (socketFile, address))
        return;

    listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return;

    // JUCE's lock lets only one instance get this far, so a socket file that is there was left by an instance that
    // did not end normally.
    ::unlink (socketFile.getFullPathName().toRawUTF8());

    if (::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 ||
        ::listen (listener, 8) != 0)
    {
        ::close (listener);
        listener = -1;
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (listener, [this] (int) { acceptConnection(); });
}

InstanceChannel::~InstanceChannel()
{
    if (!isListening())
        return;

    juce::LinuxEventLoop::unregisterFdCallback (listener);
    ::close (listener);
    ::unlink (socketFile.getFullPathName().toRawUTF8());
}

void InstanceChannel::acceptConnection()
{
    const auto connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;

    const auto commandLine = readMessage (connection);
    ::close (connection);

    if (handler != nullptr)
        handler (commandLine);
}

bool InstanceChannel::notifyRunningInstance (const juce::String& applicationName, const juce::String& commandLine,
                                             const juce::File& folder, int timeoutMs)
{
    sockaddr_un address;
    if (!makeAddress (socketFileIn (folder, applicationName), address))
        return false;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);

    for (;;)
    {
        // Until the running instance listens, its folder or socket may not be there yet; a folder that is there but
        // not private is never trusted.
        auto notYet = !folder.exists();

        if (!notYet)
        {
            if (!isPrivateFolder (folder))
                return false;

            const auto connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connection < 0)
                return false;

            // Bounds the wait for room in the listener's queue, should the running instance hang.
            const auto now = juce::Time::getMillisecondCounter();
            const auto waitMs = (int)juce::jmax<juce::int64> (connectRetryMs, (juce::int64)deadline - (juce::int64)now);
            timeval limit{ waitMs / 1000, (waitMs % 1000) * 1000 };
            ::setsockopt (connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));

            if (::connect (connection, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
            {
                const auto sent = sendAll (connection, commandLine);
                ::close (connection);
                return sent;
            }

            const auto error = errno;
            ::close (connection);
            notYet = error == ENOENT || error == ECONNREFUSED || error == EINTR;
        }

        if (!notYet || juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (connectRetryMs);
    }
}

juce::File InstanceChannel::defaultFolder (const juce::String& applicationName)
{
    if (folderForTesting() != juce::File())
        return folderForTesting();

    // The session's runtime folder is private to the user and is not swept by temp-folder cleaners.
    if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr)
    {
        const auto path = juce::String::fromUTF8 (runtime);
        if (juce::File::isAbsolutePath (path) && isPrivateFolder (juce::File (path)))
            return juce::File (path);
    }

    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (fileNameOf (applicationName).toLowerCase() + "-" + juce::String ((int)::geteuid()));
}

void InstanceChannel::setDefaultFolderForTesting (const juce::File& folder) { folderForTesting() = folder; }
