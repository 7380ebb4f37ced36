// The firmware requests where the name server never answers (a machine whose
// network is down behind a configured resolver): each keeps its bounds, the
// lookup counting against its time to connect, and a download given up
// during its lookup stops at once. Each test runs again in a network and
// mount namespace of its own, where the silent server is the only one.
#include "firmware/FirmwareCatalogue.h"

#include "UpgraderTestSupport.h"
#include "tests/support/LoopbackFirmwareServer.h"
#include "tests/support/SilentNameServer.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zelvik;
using testing_support::LoopbackFirmwareServer;
using testing_support::ServerAnswer;
using testing_support::SilentNameServer;

using testing_support::secondsSince;

namespace
{
class NameServerNeverAnswers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!SilentNameServer::inOwnNamespace())
            return;
        nameServer.emplace();
        if (!nameServer->isRunning())
            GTEST_SKIP() << "no silent name server: " << nameServer->whyNot();
        threadsBefore = SilentNameServer::threads().size();
    }

    // The lookups the requests left behind end once the name server answers,
    // and free what they hold while this process still runs under the
    // sanitizers.
    void TearDown() override
    {
        if (!nameServer || !nameServer->isRunning())
            return;
        nameServer->letGo();
        EXPECT_TRUE (
            testing_support::waitUntil ([this] { return SilentNameServer::threads().size() <= threadsBefore; }))
            << "threads: " << SilentNameServer::threads().joinIntoString (", ").toStdString() << "; " << threadsBefore
            << " before the requests";
    }

    // Outside the namespace: runs the test there and reports its outcome.
    static void runInOwnNamespace()
    {
        const auto run = SilentNameServer::runInOwnNamespace (110);
        if (run.skipped)
            GTEST_SKIP() << run.output;
        EXPECT_TRUE (run.passed) << run.output;
    }

    static juce::URL unansweredUrl (const juce::String& path)
    {
        return juce::URL ("http://" + juce::String (testing_support::unansweredHostName) + "/" + path);
    }

    test::ScopedOptions options;
    test::FakePacing pacing;
    std::optional<SilentNameServer> nameServer;
    int threadsBefore = 0;
};
} // namespace

// Three attempts of 2 s each to connect, the lookup included.
TEST_F (NameServerNeverAnswers, TheCheckGivesUpAfterItsThreeAttempts)
{
    if (!SilentNameServer::inOwnNamespace())
        return runInOwnNamespace();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (checkServerReachable (unansweredUrl ("firmware.xml")));
    EXPECT_LT (secondsSince (start), reachabilityAttempts * reachabilityTimeoutMs / 1000.0 + 6.0);
    EXPECT_EQ (pacing.loopRuns, std::vector<int> (3, reachabilityPauseMs));
    EXPECT_GT (nameServer->queries(), 0);
}

// The check passes; the read is sent on to a name that is never answered and
// ends within its 5 s to connect.
TEST_F (NameServerNeverAnswers, TheListsReadEndsWithinItsTimeToConnect)
{
    if (!SilentNameServer::inOwnNamespace())
        return runInOwnNamespace();

    LoopbackFirmwareServer server;
    ASSERT_TRUE (server.isRunning());
    testing_support::ScopedFirmwareServerUrl serverUrl (server.baseUrl());
    const auto elsewhere = "https://" + juce::String (testing_support::unansweredHostName) + "/firmware.xml";
    server.answer ("firmware.xml", { ServerAnswer::withBody ("<list/>"), ServerAnswer::redirectTo (302, elsewhere) });

    juce::ValueTree firmwares ("firmwares");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (fetchFirmwareDetails (26, firmwares).getErrorMessage(), serverConnectionErrorText);
    EXPECT_LT (secondsSince (start), catalogueReadTimeoutMs / 1000.0 + 5.0);
    EXPECT_EQ (server.countRequests ("firmware.xml"), 2);
    EXPECT_GT (nameServer->queries(), 0);
}

// The step goes (the dialog closes) 1.5 s into the image's lookup.
TEST_F (NameServerNeverAnswers, ADownloadEndedDuringItsLookupStopsAtOnce)
{
    if (!SilentNameServer::inOwnNamespace())
        return runInOwnNamespace();

    const auto target = newDownloadFileName();
    double ending = 0;
    {
        FirmwareDownload download (unansweredUrl ("image.bin"), target, 2097153);
        juce::Thread::sleep (1500);
        EXPECT_FALSE (download.isFinished());
        EXPECT_TRUE (target.existsAsFile());
        ending = juce::Time::getMillisecondCounterHiRes();
    }
    EXPECT_LT (secondsSince (ending), 3.0);
    EXPECT_FALSE (target.exists());
    EXPECT_GT (nameServer->queries(), 0);
}
