// A firmware download against a real server on the loopback interface: only
// a whole 2xx answer within the size bound counts, a stall ends, and the file
// is this user's alone, made fresh and removed afterwards.
#include "firmware/FirmwareCatalogue.h"

#include "FlashTestSupport.h"
#include "tests/support/LoopbackFirmwareServer.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zelvik;
using testing_support::LoopbackFirmwareServer;
using testing_support::ServerAnswer;

namespace
{
// Each test gets a plain-HTTP server on the loopback interface and its own download file name.
class Download : public ::testing::Test
{
protected:
    // Asserting here stops the test before it runs against a server that did not start.
    void SetUp() override { ASSERT_TRUE (server.isRunning()); }

    struct Outcome
    {
        bool finished = false, error = false;
        // Empty if the file was missing when the download finished.
        test::Bytes content; // what the file held when the download had finished
        // Zero if lstat failed.
        unsigned mode = 0;   // its permission bits then
    };

    // Runs a download to its end, as the step does: the message loop runs meanwhile.
    static Outcome run (const juce::URL& url, const juce::File& target, juce::int64 limit, int maxSeconds = 60)
    {
        Outcome outcome;
        FirmwareDownload download (url, target, limit);
        // Deadline in real milliseconds; with the default of 60 s a hung download ends the loop
        // rather than the test.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)maxSeconds * 1000;
        // The message loop runs in 32 ms slices until the download finishes or the deadline
        // passes.
        while (!download.isFinished() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (32);

        // False if the deadline passed first.
        outcome.finished = download.isFinished();
        outcome.error = download.hadError();
        juce::MemoryBlock bytes;
        // The file is read while the download still exists; it is destroyed only when run returns.
        if (target.loadFileAsData (bytes))
            outcome.content.assign ((const juce::uint8*)bytes.getData(),
                                    (const juce::uint8*)bytes.getData() + bytes.getSize());
        // Zero-initialised, so no stale values are read when lstat fails.
        struct stat info
        {
        };
        // lstat reports a symbolic link itself, not its target. Masking with 07777 keeps the
        // permission bits together with setuid, setgid and sticky.
        if (::lstat (target.getFullPathName().toRawUTF8(), &info) == 0)
            outcome.mode = info.st_mode & 07777;
        return outcome;
    }

    // Paths are given without a leading slash and joined to the server's base URL as they stand.
    juce::URL urlOf (const juce::String& path) const { return juce::URL (server.baseUrl() + path); }

    LoopbackFirmwareServer server;
    // A fresh name for each test; cases that need more call newDownloadFileName again.
    juce::File target = newDownloadFileName();
};
} // namespace

TEST_F (Download, WritesTheImageIntoAFileOfThisUsersAloneAndRemovesItAfterwards)
{
    const auto image = test::makeImage (100000);
    server.putFile ("fw/padlink_v12.bin", image.data(), image.size());

    // The bound of 2097153 bytes is well above the 100000-byte image.
    const auto outcome = run (urlOf ("fw/padlink_v12.bin"), target, 2097153);

    EXPECT_TRUE (outcome.finished);
    EXPECT_FALSE (outcome.error);
    EXPECT_EQ (outcome.content, image);
    // Read and write for the owner only.
    EXPECT_EQ (outcome.mode, 0600u);
    // Gone once run has returned and the download has been destroyed.
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (target.getParentDirectory() == juce::File::getSpecialLocation (juce::File::tempDirectory));
}

TEST_F (Download, OnlyAWholeSuccessfulAnswerCounts)
{
    ServerAnswer redirected = ServerAnswer::withStatus (301);
    redirected.location = "/elsewhere.bin";
    server.putFile ("elsewhere.bin", "moved image");

    // A body sent without a Content-Length header.
    ServerAnswer unannounced = ServerAnswer::withBody ("no length given");
    unannounced.withLength = false;

    struct Case
    {
        const char* what;
        ServerAnswer answer;
        bool error;
        const char* content; // the file's content after a success
    };

    // Any 2xx status counts, even 299 or an empty body, and so does a body without a length. Error
    // statuses fail even with a body, and so do 300 and a redirect to plain HTTP.
    const Case cases[] = {
        { "200", ServerAnswer::withBody ("image"), false, "image" },
        { "299",
          []
          {
              auto a = ServerAnswer::withBody ("image 299");
              a.status = 299;
              return a;
          }(),
          false, "image 299" },
        { "empty 200", ServerAnswer::withBody (""), false, "" },
        // Redirects stay on HTTPS, and this server speaks plain HTTP.
        { "a redirect to a plain-HTTP address", redirected, true, nullptr },
        { "no Content-Length", unannounced, false, "no length given" },
        { "404 with an error page",
          []
          {
              auto a = ServerAnswer::withBody ("<html>404</html>");
              a.status = 404;
              return a;
          }(),
          true, nullptr },
        { "500 with an error page",
          []
          {
              auto a = ServerAnswer::withBody ("<html>500</html>");
              a.status = 500;
              return a;
          }(),
          true, nullptr },
        { "300", ServerAnswer::withStatus (300), true, nullptr },
    };

    // Numbers each case's path, so no case is answered with another case's reply.
    int n = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = "image" + juce::String (++n) + ".bin";
        server.answer (path, { c.answer });

        // A fresh file name for each case, with a bound of 1000 bytes.
        const auto outcome = run (urlOf (path), newDownloadFileName(), 1000);
        EXPECT_TRUE (outcome.finished);
        EXPECT_EQ (outcome.error, c.error);
        if (!c.error)
        {
            EXPECT_EQ (juce::String::fromUTF8 ((const char*)outcome.content.data(), (int)outcome.content.size()),
                       c.content);
        }
    }

    // Nothing listens there any more.
    juce::String closed;
    {
        // Its base URL is kept, but the server is destroyed at the end of this block, so nothing
        // listens there any more.
        LoopbackFirmwareServer gone;
        closed = gone.baseUrl();
    }
    EXPECT_TRUE (run (juce::URL (closed + "image.bin"), newDownloadFileName(), 1000).error);
}

// The bound is what an image can be plus one byte, so the upgrade run's own
// size check still speaks; anything larger fails and stops filling the disk.
TEST_F (Download, AReplyLargerThanTheBoundFails)
{
    struct Case
    {
        int size;
        bool announced;
        bool error;
    };

    // With a bound of 1001, 1001 bytes pass with or without a length, while 1002 bytes and 5000000
    // bytes fail either way.
    const Case cases[] = {
        { 1001, true, false }, { 1001, false, false },   { 1002, true, true },
        { 1002, false, true }, { 5000000, false, true }, { 5000000, true, true },
    };

    int n = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.size) + (c.announced ? " with its length" : " without a length"));
        ServerAnswer answer;
        answer.size = c.size;
        answer.withLength = c.announced;
        const auto path = "big" + juce::String (++n) + ".bin";
        server.answer (path, { answer });

        const auto outcome = run (urlOf (path), newDownloadFileName(), 1001);
        EXPECT_TRUE (outcome.finished);
        EXPECT_EQ (outcome.error, c.error);
        // Even a failing download never leaves more than the bound on disk.
        EXPECT_LE (outcome.content.size(), 1001u);
        if (!c.error)
        {
            // The served body must be makeImage of the same size, kept whole.
            EXPECT_EQ (outcome.content, test::makeImage (1001));
        }
    }
}

// Nobody can slip a link or a file of their own under the download's name.
TEST_F (Download, NeverWritesThroughAnExistingFileOrLink)
{
    server.putFile ("image.bin", "image");

    // An existing regular file that must keep its text.
    const auto victim = testing_support::uniqueTempChild ("routa-download-victim");
    ASSERT_TRUE (victim.replaceWithText ("keep me"));

    // A symbolic link to the victim under a name the download would use.
    const auto link = newDownloadFileName();
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // A link to a name that does not exist, which a write through it would create.
    const auto dangling = newDownloadFileName();
    const auto danglingTarget = testing_support::uniqueTempChild ("routa-download-nothing");
    ASSERT_EQ (::symlink (danglingTarget.getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);

    // An existing link, a dangling link and an existing file: each download must fail.
    EXPECT_TRUE (run (urlOf ("image.bin"), link, 1000).error);
    EXPECT_TRUE (run (urlOf ("image.bin"), dangling, 1000).error);
    EXPECT_TRUE (run (urlOf ("image.bin"), victim, 1000).error);

    // Nothing was fetched, nothing written, nothing that was there removed.
    EXPECT_EQ (server.requests().size(), 0);
    EXPECT_EQ (victim.loadFileAsString(), "keep me");
    // Nothing was created through the dangling link.
    EXPECT_FALSE (danglingTarget.exists());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (dangling.isSymbolicLink());

    // The links are deleted themselves, not their targets.
    link.deleteFile();
    dangling.deleteFile();
    victim.deleteFile();
}

// A server that stops sending must not keep the step waiting for ever.
TEST_F (Download, ADownloadThatStallsFails)
{
    const char* const stalls[] = { "headers", "body" };

    for (auto* where : stalls)
    {
        SCOPED_TRACE (where);
        // The server sends part of its answer, at the headers or in the body, and then goes
        // silent.
        server.answer ("image.bin", { ServerAnswer::stalling (where, 100000) });

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto outcome = run (urlOf ("image.bin"), newDownloadFileName(), 2097153);
        EXPECT_TRUE (outcome.finished);
        EXPECT_TRUE (outcome.error);
        // The bound is the stall timeout plus 10 s of slack.
        EXPECT_LT (testing_support::secondsSince (start), downloadStallTimeoutMs / 1000.0 + 10.0);
    }
}

TEST_F (Download, AnUntrustedCertificateDownloadsNothing)
{
    LoopbackFirmwareServer tls (LoopbackFirmwareServer::Transport::untrustedHttps);
    ASSERT_TRUE (tls.isRunning());
    tls.putFile ("image.bin", "image");

    const auto outcome = run (juce::URL (tls.baseUrl() + "image.bin"), target, 1000);
    EXPECT_TRUE (outcome.error);
    // One connection reaches the server, but no request is sent over it once the certificate is
    // refused.
    EXPECT_EQ (tls.connections(), 1);
    EXPECT_EQ (tls.requests().size(), 0);
}

// Redirects stay on HTTPS: the plain-HTTP server is never asked for the
// image, and nothing is kept.
TEST_F (Download, FollowsRedirectsOnlyToHttpsAddresses)
{
    // These cases need a CA the download trusts; without one the test is skipped.
    if (!LoopbackFirmwareServer::trustedCaFolder())
        GTEST_SKIP() << LoopbackFirmwareServer::trustedCaSkipMessage;

    LoopbackFirmwareServer tls (LoopbackFirmwareServer::Transport::trustedHttps),
        otherTls (LoopbackFirmwareServer::Transport::trustedHttps);
    ASSERT_TRUE (tls.isRunning() && otherTls.isRunning());
    const auto image = test::makeImage (5000);
    // The same image on both HTTPS servers and on the plain one, so each can serve it.
    for (auto* each : { &tls, &otherTls, &server })
        each->putFile ("moved/image.bin", image.data(), image.size());

    // From r1 5 redirects, from r2 4: with the one to r1 or r2, 6 and 5.
    tls.answerWithRedirectChain (5, "moved/image.bin");

    // An absolute address of the plain-HTTP server.
    const auto toPlain = server.baseUrl() + "moved/image.bin";
    struct Case
    {
        const char* what;
        ServerAnswer answer;
        LoopbackFirmwareServer* servedBy; // nullptr: the download fails
    };
    const Case cases[] = {
        { "302 on the same server", ServerAnswer::redirectTo (302, "moved/image.bin"), &tls },
        { "302 to another port", ServerAnswer::redirectTo (302, otherTls.baseUrl() + "moved/image.bin"), &otherTls },
        { "301 to another port", ServerAnswer::redirectTo (301, otherTls.baseUrl() + "moved/image.bin"), &otherTls },
        { "5 redirects", ServerAnswer::redirectTo (302, "/r2"), &tls },
        // However the server writes its headers.
        { "Location first",
          ServerAnswer::redirectWithHeaders (302, { "Location: moved/image.bin", "Content-Type: text/html" }), &tls },
        { "location in lower case, first",
          ServerAnswer::redirectWithHeaders (302, { "location: moved/image.bin", "Content-Type: text/html" }), &tls },
        { "no space after the colon",
          ServerAnswer::redirectWithHeaders (307, { "Content-Type: text/html", "Location:moved/image.bin" }), &tls },
        { "6 redirects", ServerAnswer::redirectTo (302, "/r1"), nullptr },
        { "302 to plain HTTP", ServerAnswer::redirectTo (302, toPlain), nullptr },
        { "301 to plain HTTP", ServerAnswer::redirectTo (301, toPlain), nullptr },
        { "307 to plain HTTP", ServerAnswer::redirectTo (307, toPlain), nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tls.answer ("image.bin", { c.answer });
        // Requests are counted before the case, so only this case's request is checked.
        const auto servedBefore = c.servedBy != nullptr ? c.servedBy->countRequests ("moved/image.bin") : 0;

        const auto file = newDownloadFileName();
        const auto outcome = run (juce::URL (tls.baseUrl() + "image.bin"), file, 2097153);
        EXPECT_TRUE (outcome.finished);
        EXPECT_EQ (outcome.error, c.servedBy == nullptr);
        if (c.servedBy != nullptr)
        {
            EXPECT_EQ (outcome.content, image);
            EXPECT_EQ (c.servedBy->countRequests ("moved/image.bin") - servedBefore, 1);
        }
        else
        {
            EXPECT_TRUE (outcome.content.empty());
        }
        // The file is gone after success as well as after failure.
        EXPECT_FALSE (file.exists());
    }

    // No case ever connected to the plain-HTTP server.
    EXPECT_EQ (server.connections(), 0);
}

// Giving up on a download under way (the dialog goes) stops it at once.
TEST_F (Download, EndingADownloadUnderWayStopsIt)
{
    // The body stalls, so the download cannot finish by itself.
    server.answer ("image.bin", { ServerAnswer::stalling ("body", 100000) });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        // After 500 ms the download is still under way and its file exists; leaving this block
        // destroys it.
        FirmwareDownload download (urlOf ("image.bin"), target, 2097153);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        EXPECT_FALSE (download.isFinished());
        EXPECT_TRUE (target.existsAsFile());
    }
    // Well under the stall timeout, so destruction stops the download rather than waiting for it.
    EXPECT_LT (testing_support::secondsSince (start), 5.0);
    // The file is removed along with the download.
    EXPECT_FALSE (target.exists());
}
