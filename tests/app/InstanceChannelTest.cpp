/*
 * Tests InstanceChannel handing a later start's command line to the running instance through a
 * Unix socket in a private folder. Each test gets a fresh scratch folder, and the channel folder
 * inside it is left for InstanceChannel to create unless a test makes it first. A later start runs
 * on its own thread through std::async while the test thread pumps the message loop, and the
 * record handler collects what arrives. The tests cover delivery, waiting for a late listener,
 * failing with nobody listening, replacing a leftover socket, refusing unsuitable folders, and
 * choosing the default folder.
 */
#include "EditorTestSupport.h"

#include "app/InstanceChannel.h"
#include "tests/support/TempFolder.h"

#include <cstring>
#include <future>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using editor::pumpUntil;

namespace
{

// The socket file the tests expect has a hyphen where the name has a space.
const juce::String appName = "Padlinks Routa";

class InstanceChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A unique folder per test keeps runs from sharing sockets. folder is not created here, so
        // a test can check the mode InstanceChannel gives it.
        scratch = testing_support::uniqueTempChild ("routa-channel-test");
        ASSERT_TRUE (scratch.createDirectory());
        folder = scratch.getChildFile ("channel");
    }

    // Also removes any socket file left behind.
    void TearDown() override { scratch.deleteRecursively(); }

    // A second start on its own thread, as it would run in its own process, while this thread runs the loop. It may
    // wait long: it ends as soon as the running instance has its command line.
    std::future<bool> startSecond (const juce::String& commandLine, int timeoutMs = testing_support::generousWaitMs)
    {
        // std::launch::async forces a separate thread, so the blocking hand-over cannot run on the
        // thread that pumps the loop.
        return std::async (std::launch::async,
                           [this, commandLine, timeoutMs] {
                               return InstanceChannel::notifyRunningInstance (appName, commandLine, folder, timeoutMs);
                           });
    }

    static bool finished (std::future<bool>& f)
    {
        // A zero wait only polls the future; it never blocks.
        return f.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
    }

    static mode_t modeOf (const juce::File& f)
    {
        // lstat reports a link's own mode, not its target's. On failure the info stays zeroed and
        // the mode is 0.
        struct stat info
        {
        };
        ::lstat (f.getFullPathName().toRawUTF8(), &info);
        return info.st_mode;
    }

    juce::File scratch, folder;
    juce::StringArray received;
    // Appends in arrival order, so comparing received checks both the count and the order.
    InstanceChannel::Handler record = [this] (const juce::String& commandLine) { received.add (commandLine); };
};

} // namespace

TEST_F (InstanceChannelTest, EachLaterStartReachesTheRunningInstanceWithItsCommandLine)
{
    InstanceChannel channel (appName, record, folder);
    ASSERT_TRUE (channel.isListening());
    EXPECT_EQ (channel.getSocketFile(), folder.getChildFile ("Padlinks-Routa.socket"));
    EXPECT_TRUE (S_ISSOCK (modeOf (channel.getSocketFile())));
    // The mask keeps only the permission bits; 0700 admits the owner alone.
    EXPECT_EQ (modeOf (folder) & 0777, (mode_t)0700) << "only this user may enter";

    // An empty command line must arrive as an empty entry, and a non-ASCII one must survive the
    // trip as UTF-8.
    const auto unicode = juce::String::fromUTF8 ("--open \"Mapp\xc3\xa4 1.routa\"");
    for (auto& commandLine : { juce::String(), unicode })
    {
        auto second = startSecond (commandLine);
        EXPECT_TRUE (pumpUntil ([&] { return finished (second) && received.contains (commandLine); }));
        EXPECT_TRUE (second.get());
    }
    juce::StringArray expected;
    expected.add ({});
    expected.add (unicode);
    EXPECT_EQ (received, expected);
}

TEST_F (InstanceChannelTest, ALaterStartWaitsForAnInstanceThatIsStillStartingUp)
{
    // Started before anyone listens. It is still pending after 100 ms, so it retries rather than
    // failing at once.
    auto second = startSecond ("late");
    juce::Thread::sleep (100);
    EXPECT_FALSE (finished (second));

    InstanceChannel channel (appName, record, folder);
    ASSERT_TRUE (channel.isListening());
    EXPECT_TRUE (pumpUntil ([&] { return finished (second) && received.size() == 1; }));
    EXPECT_TRUE (second.get());
    EXPECT_EQ (received, juce::StringArray ("late"));
}

TEST_F (InstanceChannelTest, WithNobodyListeningTheHandOverFails)
{
    // The 50 ms timeout keeps the failing cases short; here the folder does not exist yet.
    EXPECT_FALSE (InstanceChannel::notifyRunningInstance (appName, "x", folder, 50)) << "no folder";

    {
        InstanceChannel channel (appName, record, folder);
        ASSERT_TRUE (channel.isListening());
    }
    // The end of the scope destroys the channel, which must remove its socket file.
    EXPECT_FALSE (folder.getChildFile ("Padlinks-Routa.socket").exists()) << "the running instance tidies up";
    EXPECT_FALSE (InstanceChannel::notifyRunningInstance (appName, "x", folder, 50)) << "no socket";
    // Another name leads to another socket file, so nothing reaches this one.
    EXPECT_FALSE (InstanceChannel::notifyRunningInstance ("Other App", "x", folder, 50)) << "another name";
    EXPECT_TRUE (received.isEmpty());
}

TEST_F (InstanceChannelTest, ASocketLeftByACrashedInstanceIsReplaced)
{
    ASSERT_TRUE (folder.createDirectory());
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    const auto socketFile = folder.getChildFile ("Padlinks-Routa.socket");

    // Bound and closed without removing its file, as a crash leaves it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy (address.sun_path, socketFile.getFullPathName().toRawUTF8());
    const auto stale = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ (::bind (stale, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    ::close (stale);
    ASSERT_TRUE (socketFile.exists());

    // A socket file nobody listens on counts as no running instance.
    EXPECT_FALSE (InstanceChannel::notifyRunningInstance (appName, "x", folder, 50));

    // The constructor must replace the leftover file to listen.
    InstanceChannel channel (appName, record, folder);
    ASSERT_TRUE (channel.isListening());
    auto second = startSecond ("again");
    EXPECT_TRUE (pumpUntil ([&] { return finished (second) && received.size() == 1; }));
    EXPECT_TRUE (second.get());
}

TEST_F (InstanceChannelTest, AFolderOthersMayEnterOrThatIsALinkOrNotOursIsRefused)
{
    const auto privateFolder = scratch.getChildFile ("private");
    ASSERT_TRUE (privateFolder.createDirectory());
    ::chmod (privateFolder.getFullPathName().toRawUTF8(), 0700);

    struct Case
    {
        const char* what;
        std::function<bool (const juce::File&)> make;
    };
    // A row whose make returns false is skipped; the last row is skipped unless the test runs as
    // root.
    const Case cases[] = {
        { "open to the group and others", [] (const juce::File& f)
          { return f.createDirectory() && ::chmod (f.getFullPathName().toRawUTF8(), 0755) == 0; } },
        { "writable by the group", [] (const juce::File& f)
          { return f.createDirectory() && ::chmod (f.getFullPathName().toRawUTF8(), 0770) == 0; } },
        { "a link to a private folder", [&] (const juce::File& f)
          { return ::symlink (privateFolder.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0; } },
        { "a plain file", [] (const juce::File& f) { return f.replaceWithText ("x"); } },
        { "another user's (only root can make one)",
          [] (const juce::File& f)
          {
              return ::geteuid() == 0 && f.createDirectory() && ::chmod (f.getFullPathName().toRawUTF8(), 0700) == 0 &&
                     ::chown (f.getFullPathName().toRawUTF8(), 65534, 65534) == 0;
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh name for each row keeps rows from meeting each other's files.
        const auto candidate = scratch.getNonexistentChildFile ("candidate", {}, false);
        if (!c.make (candidate))
            continue;

        InstanceChannel channel (appName, record, candidate);
        // A refused folder is used for neither listening nor connecting.
        EXPECT_FALSE (channel.isListening());
        EXPECT_FALSE (InstanceChannel::notifyRunningInstance (appName, "x", candidate, 50));
    }

    // The private folder itself is fine.
    InstanceChannel channel (appName, record, privateFolder);
    EXPECT_TRUE (channel.isListening());
}

TEST_F (InstanceChannelTest, DefaultFolderIsTheSessionRuntimeFolderWhenPrivateElseOneOfOurOwnInTemp)
{
    // The value is copied at once because a later setenv may invalidate the pointer getenv
    // returned.
    const auto* saved = std::getenv ("XDG_RUNTIME_DIR");
    const auto hadRuntime = saved != nullptr;
    const auto savedValue = hadRuntime ? juce::String::fromUTF8 (saved) : juce::String();

    const auto runtime = scratch.getChildFile ("runtime");
    ASSERT_TRUE (runtime.createDirectory());
    // The folder used when the runtime folder cannot be: the temp folder plus the effective user
    // id.
    const auto fallback = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("padlinks-routa-" + juce::String ((int)::geteuid()));

    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (InstanceChannel::defaultFolder (appName), runtime);

    ::chmod (runtime.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (InstanceChannel::defaultFolder (appName), fallback);

    ::setenv ("XDG_RUNTIME_DIR", "relative/path", 1);
    EXPECT_EQ (InstanceChannel::defaultFolder (appName), fallback);

    ::unsetenv ("XDG_RUNTIME_DIR");
    EXPECT_EQ (InstanceChannel::defaultFolder (appName), fallback);

    // The override wins over everything, and an empty File restores the normal choice.
    InstanceChannel::setDefaultFolderForTesting (folder);
    EXPECT_EQ (InstanceChannel::defaultFolder (appName), folder);
    InstanceChannel::setDefaultFolderForTesting ({});

    // A variable that was unset before stays unset, since it was removed above.
    if (hadRuntime)
        ::setenv ("XDG_RUNTIME_DIR", savedValue.toRawUTF8(), 1);
}
