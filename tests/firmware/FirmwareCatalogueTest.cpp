// The firmware catalogue against a real server on the loopback interface:
// reachability, the fetch with its two requests, the replies it keeps and
// the ones it refuses, time-outs, and TLS both ways.
#include "firmware/FirmwareCatalogue.h"

#include "UpgraderTestSupport.h"
#include "common/Maker.h"
#include "tests/support/LoopbackFirmwareServer.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace zelvik;
using testing_support::LoopbackFirmwareServer;
using testing_support::ServerAnswer;

using testing_support::secondsSince;

namespace
{
class Catalogue : public ::testing::Test
{
protected:
    Catalogue()
    {
        setCatalogueRequestObserverForTesting (
            [this] (const juce::URL& url, const HttpsGet::Bounds& bounds)
            {
                requestsMade.push_back (url.toString (false).fromLastOccurrenceOf ("/", false, false) + ": connect " +
                                        juce::String (bounds.connectTimeoutMs) + " ms, stall " +
                                        juce::String (bounds.stallMs) + " ms, in all " + juce::String (bounds.totalMs) +
                                        " ms, " + juce::String (bounds.maxRedirects) + " redirects");
            });
    }

    ~Catalogue() override { setCatalogueRequestObserverForTesting ({}); }

    void SetUp() override { ASSERT_TRUE (server.isRunning()); }

    juce::URL urlOf (const juce::String& path) const { return juce::URL (server.baseUrl() + path); }

    // A tree the fetch must leave alone when it fails early.
    static juce::ValueTree marker()
    {
        juce::ValueTree tree ("firmwares");
        tree.setProperty ("untouched", true, nullptr);
        return tree;
    }

    // Every stalled answer for path so far (expected of them) was left by the client well before a stall could have
    // ended it, as the server measured it from its last header: a busy machine's slow handshakes do not count. A
    // client that waits for the stall leaves after about reachabilityTimeoutMs.
    static void expectNoAttemptWaitedForTheStall (const LoopbackFirmwareServer& on, const juce::String& path,
                                                  size_t expected)
    {
        EXPECT_TRUE (testing_support::waitUntil (
            [&] { return on.secondsHeldBeforeTheClientLeft (path).size() >= expected; }))
            << "the client never left a stalled answer for " << path;
        for (const auto held : on.secondsHeldBeforeTheClientLeft (path))
            EXPECT_LT (held, 0.75 * reachabilityTimeoutMs / 1000.0) << path;
    }

    static juce::String entriesOf (const juce::ValueTree& tree)
    {
        juce::StringArray entries;
        for (const auto& entry : tree)
            entries.add (entry.getType().toString() + " " + entry.getProperty ("pid").toString() + " " +
                         entry.getProperty ("name").toString());
        return entries.joinIntoString (", ");
    }

    test::ScopedOptions options;
    test::FakePacing pacing;
    LoopbackFirmwareServer server;
    testing_support::ScopedFirmwareServerUrl serverUrl{ server.baseUrl() };

    // Each request as it went out, with the time it was allowed.
    std::vector<juce::String> requestsMade;
};

const char* const catalogueForProduct26 =
    R"(<firmwares><firmware pid="26" name="Padlinks" version="1.2" fw="padlink_v12.bin"/></firmwares>)";
} // namespace

TEST_F (Catalogue, ReachabilityCountsOnlyA2xxAnswerAndTriesThreeTimes)
{
    struct Case
    {
        std::vector<int> statuses; // the server's answers in turn
        bool reachable;
        int requests;
    };

    const Case cases[] = {
        { { 200 }, true, 1 },      { { 299 }, true, 1 },
        { { 204 }, true, 1 },      { { 300 }, false, 3 },
        { { 404 }, false, 3 },     { { 500 }, false, 3 },
        { { 199 }, false, 3 },     { { 500, 503, 200 }, true, 3 },
        { { 404, 200 }, true, 2 }, { { 500, 500, 500, 200 }, false, 3 },
    };

    int n = 0;
    for (auto& c : cases)
    {
        const auto path = "case" + juce::String (++n) + ".xml";
        SCOPED_TRACE (path);
        std::vector<ServerAnswer> answers;
        for (int status : c.statuses)
            answers.push_back (ServerAnswer::withStatus (status));
        server.answer (path, answers);
        pacing.loopRuns.clear();

        EXPECT_EQ (checkServerReachable (urlOf (path)), c.reachable);
        EXPECT_EQ (server.countRequests (path), c.requests);
        // A 50 ms run of the message loop after every failed attempt, the third included.
        EXPECT_EQ (pacing.loopRuns, std::vector<int> ((size_t)(c.reachable ? c.requests - 1 : 3), 50));
    }
}

TEST_F (Catalogue, ReachabilityFailsWhenNothingListens)
{
    juce::String closedUrl;
    {
        LoopbackFirmwareServer gone;
        closedUrl = gone.baseUrl();
    }

    EXPECT_FALSE (checkServerReachable (juce::URL (closedUrl + "firmware.xml")));
    EXPECT_EQ (pacing.loopRuns, std::vector<int> (3, 50));
}

// A server that takes the connection and says nothing must not hold the
// message thread for ever: each attempt ends with its 2 s time-out, and the
// message loop runs for 50 ms after each.
TEST_F (Catalogue, ReachabilityGivesUpOnASilentServer)
{
    server.answer ("firmware.xml", { ServerAnswer::stalling ("request") });

    EXPECT_FALSE (checkServerReachable (urlOf ("firmware.xml")));
    EXPECT_EQ (server.countRequests ("firmware.xml"), 3);
    EXPECT_EQ (requestsMade, std::vector<juce::String> (
                                 3, "firmware.xml: connect 2000 ms, stall 2000 ms, in all 5000 ms, 5 redirects"));
    EXPECT_EQ (pacing.loopRuns, std::vector<int> (3, 50));
}

// An attempt is judged by its status as soon as the final answer's headers
// are in: a body that never comes neither fails a 2xx answer nor holds a
// failed attempt until the stall ends it.
TEST_F (Catalogue, ReachabilityIsJudgedOnceTheFinalAnswersHeadersAreIn)
{
    const auto silentAfterHeaders = [] (int status, std::vector<int> interim = {})
    {
        auto answer = ServerAnswer::stalling ("headers");
        answer.status = status;
        answer.interim = std::move (interim);
        return answer;
    };

    struct Case
    {
        const char* what;
        std::vector<ServerAnswer> answers;
        bool reachable;
        int requests;
    };
    const Case cases[] = {
        { "200 whose body never comes", { silentAfterHeaders (200) }, true, 1 },
        { "100 and 103 first, then 200 whose body never comes", { silentAfterHeaders (200, { 100, 103 }) }, true, 1 },
        { "500, then 200, neither with its body", { silentAfterHeaders (500), silentAfterHeaders (200) }, true, 2 },
        { "404 whose body never comes", { silentAfterHeaders (404) }, false, 3 },
    };

    int n = 0;
    for (auto& c : cases)
    {
        const auto path = "headers" + juce::String (++n) + ".xml";
        SCOPED_TRACE (c.what);
        server.answer (path, c.answers);

        EXPECT_EQ (checkServerReachable (urlOf (path)), c.reachable);
        EXPECT_EQ (server.countRequests (path), c.requests);
        expectNoAttemptWaitedForTheStall (server, path, c.requests);
    }
}

// Each attempt is bounded in all, whatever a server sends: a redirect page
// trickled at 500 bytes a second, fast enough for the stall check, would keep
// an attempt a minute. An answer behind redirects is judged by its headers.
TEST_F (Catalogue, ReachabilityAttemptsAreBoundedInAllAcrossRedirects)
{
    if (!LoopbackFirmwareServer::trustedCaFolder())
        GTEST_SKIP() << LoopbackFirmwareServer::trustedCaSkipMessage;

    LoopbackFirmwareServer tls (LoopbackFirmwareServer::Transport::trustedHttps);
    ASSERT_TRUE (tls.isRunning());
    tls.putFile ("moved/firmware.xml", catalogueForProduct26);
    auto silent = ServerAnswer::stalling ("headers");
    tls.answer ("silent/firmware.xml", { silent });

    auto trickled = ServerAnswer::redirectTo (302, "moved/firmware.xml");
    trickled.size = 30 * 1024;
    trickled.trickleBytes = 500;
    trickled.trickleMs = 1000;
    auto interimFirst = ServerAnswer::redirectTo (302, "silent/firmware.xml");
    interimFirst.interim = { 103 };

    struct Case
    {
        const char* what;
        ServerAnswer answer;
        bool reachable;
        int requests; // of the address checked
        double maxSeconds;
    };
    const Case cases[] = {
        { "302 to a 200 whose body never comes", ServerAnswer::redirectTo (302, "silent/firmware.xml"), true, 1,
          reachabilityDeadlineMs / 1000.0 },
        { "103, then 302 to a 200 whose body never comes", interimFirst, true, 1, reachabilityDeadlineMs / 1000.0 },
        { "302 whose page is trickled for a minute", trickled, false, 3,
          reachabilityAttempts * reachabilityDeadlineMs / 1000.0 + 5.0 },
    };

    int n = 0, silentAnswers = 0;
    for (auto& c : cases)
    {
        const auto path = "check" + juce::String (++n) + ".xml";
        SCOPED_TRACE (c.what);
        tls.answer (path, { c.answer });

        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (checkServerReachable (juce::URL (tls.baseUrl() + path)), c.reachable);
        EXPECT_LT (secondsSince (start), c.maxSeconds);
        EXPECT_EQ (tls.countRequests (path), c.requests);
        if (c.reachable)
            expectNoAttemptWaitedForTheStall (tls, "silent/firmware.xml", ++silentAnswers);
    }
    // No attempt got through the trickled page.
    EXPECT_EQ (tls.countRequests ("moved/firmware.xml"), 0);
}

TEST_F (Catalogue, UnknownProductFailsWithoutARequest)
{
    server.putFile ("firmware.xml", catalogueForProduct26);

    for (int id : { 2000, -1, -26, std::numeric_limits<int>::min() })
    {
        SCOPED_TRACE (id);
        auto tree = marker();
        const auto result = fetchFirmwareDetails (id, tree);
        EXPECT_EQ (result.getErrorMessage(), "Cannot fetch firmware details for Unknown product");
        EXPECT_TRUE (tree.isEquivalentTo (marker()));
    }
    EXPECT_EQ (server.requests().size(), 0);
    EXPECT_EQ (server.connections(), 0);
}

TEST_F (Catalogue, ProductsPickTheirCatalogueFileAndAFetchAsksTwice)
{
    server.putFile ("firmware.xml", R"(<list>
        <fw pid="26" name="Padlinks"/><fw pid="0" name="Nameless"/><fw pid="2048" name="Murvox"/>
        <fw pid="94" name="wrong file"/><fw pid="130" name="wrong file"/></list>)");
    server.putFile ("firmware-special.xml",
                    R"(<list><fw pid="94" name="QelvoPro X"/><fw pid="130" name="QelvoPro XS"/></list>)");

    const std::pair<int, const char*> cases[] = {
        { 94, "firmware-special.xml" }, { 130, "firmware-special.xml" }, { 26, "firmware.xml" },
        { 0, "firmware.xml" },          { 2048, "firmware.xml" },
    };

    for (auto& [id, file] : cases)
    {
        SCOPED_TRACE (id);
        const int before = server.requests().size();
        juce::ValueTree tree ("firmwares");

        EXPECT_TRUE (fetchFirmwareDetails (id, tree).wasOk());
        ASSERT_EQ (tree.getNumChildren(), 1);
        EXPECT_EQ ((int)tree.getChild (0).getProperty ("pid"), id);
        EXPECT_NE (tree.getChild (0).getProperty ("name"), "wrong file");

        // The reachability check, then the read: both GET the same catalogue.
        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), before + 2);
        EXPECT_EQ (requests[before], "GET /" + juce::String (file));
        EXPECT_EQ (requests[before + 1], "GET /" + juce::String (file));
    }
}

TEST_F (Catalogue, RepliesAndWhatTheFetchMakesOfThem)
{
    struct Case
    {
        const char* what;
        std::vector<ServerAnswer> answers;
        int productId;
        const char* error;   // nullptr: success
        const char* entries; // what the tree holds afterwards; nullptr: untouched
    };

    const auto body = ServerAnswer::withBody;
    const auto oversized = "<list>" + juce::String::repeatedString ("<fw pid=\"26\"/>", 80000) + "</list>";

    const Case cases[] = {
        { "404", { ServerAnswer::withStatus (404) }, 26, serverUnavailableText, nullptr },
        { "500", { ServerAnswer::withStatus (500) }, 26, serverUnavailableText, nullptr },
        { "reachable, then 500 for the read",
          { ServerAnswer::withStatus (200), ServerAnswer::withStatus (500) },
          26,
          serverConnectionErrorText,
          nullptr },
        { "empty body", { body ("") }, 26, "Error connecting to server", nullptr },
        { "not XML", { body ("firmware: padlink_v12.bin") }, 26, "Error connecting to server", nullptr },
        { "unclosed root", { body ("<list><fw pid=\"26\"/>") }, 26, "Error connecting to server", nullptr },
        { "DOCTYPE with an entity",
          { body (R"(<!DOCTYPE list [<!ENTITY n "Padlinks">]><list><fw pid="26" name="&n;"/></list>)") },
          26,
          "Error connecting to server",
          nullptr },
        { "DOCTYPE alone",
          { body (R"(<!DOCTYPE list><list><fw pid="26"/></list>)") },
          26,
          "Error connecting to server",
          nullptr },
        { "larger than a catalogue can be", { body (oversized) }, 26, "Error connecting to server", nullptr },
        { "other products only",
          { body (R"(<list><fw pid="94" name="a"/><fw pid="27" name="b"/></list>)") },
          26,
          "No firmware matches in the server, please try again manually!",
          "" },
        { "no entries", { body ("<list/>") }, 26, "No firmware matches in the server, please try again manually!", "" },
        { "no pid is product 0",
          { body (R"(<list><fw name="a"/><fw pid="" name="b"/></list>)") },
          0,
          nullptr,
          "fw  a, fw  b" },
        { "no pid is not 26",
          { body (R"(<list><fw name="a"/></list>)") },
          26,
          "No firmware matches in the server, please try again manually!",
          "" },
        { "pid with blanks before it or other characters after it",
          { body (R"(<list><fw pid="  26" name="a"/><fw pid="26abc" name="b"/><fw pid=" 26 " name="c"/>)"
                  R"(<fw pid="2 6" name="d"/><fw pid="x26" name="e"/><fw pid="026" name="f"/></list>)") },
          26,
          nullptr,
          "fw   26 a, fw 26abc b, fw  26  c, fw 026 f" },
        { "any element is an entry, text between them is none",
          { body (R"(<catalogue>noise<a pid="26" name="a"/>more<b pid="26" name="b"><c/></b></catalogue>)") },
          26,
          nullptr,
          "a 26 a, b 26 b" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        server.answer ("firmware.xml", c.answers);

        auto tree = marker();
        const auto result = fetchFirmwareDetails (c.productId, tree);

        EXPECT_EQ (result.getErrorMessage(), c.error != nullptr ? c.error : "");
        if (c.entries == nullptr)
        {
            EXPECT_TRUE (tree.isEquivalentTo (marker()));
        }
        else
        {
            EXPECT_FALSE (tree.hasProperty ("untouched")); // the reply's own tree
            EXPECT_EQ (entriesOf (tree), c.entries);
        }
    }
}

TEST_F (Catalogue, KeepsTheProductsEntriesInOrderWithEverythingTheyCarry)
{
    server.putFile ("firmware.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<firmwares server="main" date="2021-05-01">
  <firmware pid="26" name="Padlinks" version="1.2" fw="padlink_v12.bin" size="65536"/>
  <firmware pid="94" name="QelvoPro X" version="3.0" fw="qelvo_pro_x_v30.bin"/>
  <firmware pid="26" name="Padlinks" version="1.3" fw="beta/padlink_v13.bin"><note lang="en">beta</note></firmware>
  <firmware pid="111" name="Tonvane 3S" version="2.0" fw="tonvane_3s_v20.bin"/>
  <firmware pid="26" name="Padlinks Ü" version="1.4" fw="padlink_v14.bin"/>
</firmwares>)");

    juce::ValueTree tree ("firmwares");
    ASSERT_TRUE (fetchFirmwareDetails (26, tree).wasOk());

    const auto expected = juce::ValueTree::fromXml (juce::String::fromUTF8 (R"(
<firmwares server="main" date="2021-05-01">
  <firmware pid="26" name="Padlinks" version="1.2" fw="padlink_v12.bin" size="65536"/>
  <firmware pid="26" name="Padlinks" version="1.3" fw="beta/padlink_v13.bin"><note lang="en"/></firmware>
  <firmware pid="26" name="Padlinks Ü" version="1.4" fw="padlink_v14.bin"/>
</firmwares>)"));
    ASSERT_TRUE (expected.isValid());
    // The note's text has no place in a value tree; the note itself travels.
    EXPECT_TRUE (tree.isEquivalentTo (expected)) << tree.toXmlString();
    EXPECT_TRUE (tree.getChild (0).getProperty ("pid").isString()); // attributes stay texts
}

// Redirects stay on HTTPS: one to any other address ends the fetch as an
// unreachable server (met by the check) or a connection error (met by the
// read), and the plain-HTTP server is never asked.
TEST_F (Catalogue, FollowsRedirectsOnlyToHttpsAddresses)
{
    if (!LoopbackFirmwareServer::trustedCaFolder())
        GTEST_SKIP() << LoopbackFirmwareServer::trustedCaSkipMessage;

    LoopbackFirmwareServer tls (LoopbackFirmwareServer::Transport::trustedHttps),
        otherTls (LoopbackFirmwareServer::Transport::trustedHttps), plain;
    ASSERT_TRUE (tls.isRunning() && otherTls.isRunning() && plain.isRunning());
    testing_support::ScopedFirmwareServerUrl tlsUrl (tls.baseUrl());
    for (auto* server : { &tls, &otherTls, &plain })
        server->putFile ("moved/catalogue.xml", catalogueForProduct26);

    // From r1 5 redirects, from r2 4: with the one to r1 or r2, 6 and 5.
    tls.answerWithRedirectChain (5, "moved/catalogue.xml");

    const auto toPlain = plain.baseUrl() + "moved/catalogue.xml";
    struct Case
    {
        const char* what;
        std::vector<ServerAnswer> answers; // of firmware.xml: the check's, then the read's
        const char* error;                 // nullptr: fetched
        LoopbackFirmwareServer* servedBy;
    };
    const Case cases[] = {
        { "302 on the same server", { ServerAnswer::redirectTo (302, "moved/catalogue.xml") }, nullptr, &tls },
        { "302 to another port",
          { ServerAnswer::redirectTo (302, otherTls.baseUrl() + "moved/catalogue.xml") },
          nullptr,
          &otherTls },
        { "301 to another port",
          { ServerAnswer::redirectTo (301, otherTls.baseUrl() + "moved/catalogue.xml") },
          nullptr,
          &otherTls },
        { "5 redirects", { ServerAnswer::redirectTo (302, "/r2") }, nullptr, &tls },
        // However the server writes its headers.
        { "Location first",
          { ServerAnswer::redirectWithHeaders (302, { "Location: moved/catalogue.xml", "Content-Type: text/html" }) },
          nullptr,
          &tls },
        { "location in lower case, first",
          { ServerAnswer::redirectWithHeaders (302, { "location: moved/catalogue.xml", "Content-Type: text/html" }) },
          nullptr,
          &tls },
        { "no space after the colon",
          { ServerAnswer::redirectWithHeaders (301, { "Content-Type: text/html", "Location:moved/catalogue.xml" }) },
          nullptr,
          &tls },
        { "6 redirects",
          { ServerAnswer::redirectTo (302, "/r1") },
          "The firmware server is currently unavailable.",
          nullptr },
        { "302 to plain HTTP",
          { ServerAnswer::redirectTo (302, toPlain) },
          "The firmware server is currently unavailable.",
          nullptr },
        { "301 to plain HTTP",
          { ServerAnswer::redirectTo (301, toPlain) },
          "The firmware server is currently unavailable.",
          nullptr },
        { "302 to plain HTTP on the read",
          { ServerAnswer::withBody (catalogueForProduct26), ServerAnswer::redirectTo (302, toPlain) },
          "Error connecting to server",
          nullptr },
        { "301 to plain HTTP on the read",
          { ServerAnswer::withBody (catalogueForProduct26), ServerAnswer::redirectTo (301, toPlain) },
          "Error connecting to server",
          nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tls.answer ("firmware.xml", c.answers);
        const auto servedBefore = c.servedBy != nullptr ? c.servedBy->countRequests ("moved/catalogue.xml") : 0;

        auto tree = marker();
        const auto result = fetchFirmwareDetails (26, tree);
        if (c.error == nullptr)
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (entriesOf (tree), "firmware 26 Padlinks");
            // The check and the read both end there.
            EXPECT_EQ (c.servedBy->countRequests ("moved/catalogue.xml") - servedBefore, 2);
        }
        else
        {
            EXPECT_EQ (result.getErrorMessage(), c.error);
            EXPECT_TRUE (tree.isEquivalentTo (marker()));
        }
    }

    EXPECT_EQ (plain.connections(), 0);
}

// The read's 10 s count from its start, across every redirect: five hops that
// each answer after 4 s end it before the final address is asked.
TEST_F (Catalogue, TheReadsTimeLimitHoldsAcrossRedirects)
{
    if (!LoopbackFirmwareServer::trustedCaFolder())
        GTEST_SKIP() << LoopbackFirmwareServer::trustedCaSkipMessage;

    LoopbackFirmwareServer tls (LoopbackFirmwareServer::Transport::trustedHttps);
    ASSERT_TRUE (tls.isRunning());
    testing_support::ScopedFirmwareServerUrl tlsUrl (tls.baseUrl());
    tls.putFile ("moved/catalogue.xml", catalogueForProduct26);

    auto slowRedirect = ServerAnswer::redirectTo (302, "/r1");
    slowRedirect.delayMs = 4000;
    tls.answer ("firmware.xml", { ServerAnswer::withBody (catalogueForProduct26), slowRedirect });
    tls.answerWithRedirectChain (4, "moved/catalogue.xml", 4000);

    auto tree = marker();
    EXPECT_EQ (fetchFirmwareDetails (26, tree).getErrorMessage(), "Error connecting to server");
    EXPECT_TRUE (tree.isEquivalentTo (marker()));
    EXPECT_EQ (tls.countRequests ("r1"), 1);                  // the redirects were followed, ...
    EXPECT_EQ (tls.countRequests ("moved/catalogue.xml"), 0); // ... but not to their end
}

// The catalogue read blocks the message thread: a server that answers the
// check and then falls silent, or trickles for ever, ends as a connection error
// within the read's bounds, and the step can fall back to the file chooser.
TEST_F (Catalogue, ACatalogueReadThatStallsEndsAsAConnectionError)
{
    const char* const stalls[] = { "headers", "body" };

    for (auto* where : stalls)
    {
        SCOPED_TRACE (where);
        auto stalled = ServerAnswer::stalling (where, 2000);
        server.answer ("firmware.xml", { ServerAnswer::withBody (catalogueForProduct26), stalled });

        auto tree = marker();
        requestsMade.clear();
        EXPECT_EQ (fetchFirmwareDetails (26, tree).getErrorMessage(), "Error connecting to server");
        EXPECT_TRUE (tree.isEquivalentTo (marker()));
        // The check, then the read: 5 s without progress ends it, and it may take 10 s in all.
        EXPECT_EQ (requestsMade, std::vector<juce::String> ({
                                     "firmware.xml: connect 2000 ms, stall 2000 ms, in all 5000 ms, 5 redirects",
                                     "firmware.xml: connect 5000 ms, stall 5000 ms, in all 10000 ms, 5 redirects",
                                 }));
    }
}

TEST_F (Catalogue, ACatalogueThatTricklesPastTheReadDeadlineIsRefused)
{
    // 300 bytes a second is fast enough for libcurl's own stall check, but the
    // whole 6 kB would take 20 s.
    const auto slow = "<list>" + juce::String::repeatedString ("<fw pid=\"26\" name=\"x\"/>", 300) + "</list>";
    ServerAnswer trickle = ServerAnswer::withBody (slow);
    trickle.trickleBytes = 300;
    trickle.trickleMs = 1000;
    server.answer ("firmware.xml", { ServerAnswer::withBody (catalogueForProduct26), trickle });

    juce::ValueTree tree ("firmwares");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (fetchFirmwareDetails (26, tree).getErrorMessage(), "Error connecting to server");
    EXPECT_LT (secondsSince (start), catalogueReadDeadlineMs / 1000.0 + 5.0);
}

TEST_F (Catalogue, AnUntrustedCertificateIsRefused)
{
    LoopbackFirmwareServer tls (LoopbackFirmwareServer::Transport::untrustedHttps);
    ASSERT_TRUE (tls.isRunning());
    tls.putFile ("firmware.xml", catalogueForProduct26);
    testing_support::ScopedFirmwareServerUrl tlsUrl (tls.baseUrl());

    auto tree = marker();
    EXPECT_EQ (fetchFirmwareDetails (26, tree).getErrorMessage(), "The firmware server is currently unavailable.");
    EXPECT_TRUE (tree.isEquivalentTo (marker()));

    // Three attempts reached the server; none got as far as a request.
    EXPECT_EQ (tls.connections(), 3);
    EXPECT_EQ (tls.requests().size(), 0);
}

TEST_F (Catalogue, FetchesOverTrustedHttps)
{
    if (!LoopbackFirmwareServer::trustedCaFolder())
        GTEST_SKIP() << LoopbackFirmwareServer::trustedCaSkipMessage;

    LoopbackFirmwareServer tls (LoopbackFirmwareServer::Transport::trustedHttps);
    ASSERT_TRUE (tls.isRunning());
    tls.putFile ("firmware.xml", catalogueForProduct26);
    testing_support::ScopedFirmwareServerUrl tlsUrl (tls.baseUrl());

    juce::ValueTree tree ("firmwares");
    EXPECT_TRUE (fetchFirmwareDetails (26, tree).wasOk());
    EXPECT_EQ (tree.getChild (0).getProperty ("fw"), "padlink_v12.bin");
    EXPECT_EQ (tls.requests(), juce::StringArray ({ "GET /firmware.xml", "GET /firmware.xml" }));
}

TEST_F (Catalogue, AnImageLiesAtTheBaseAddressFollowedByItsPathAsItStands)
{
    EXPECT_EQ (firmwareImageUrl ("beta/v1.3/padlink_v13.bin").toString (true),
               server.baseUrl() + "beta/v1.3/padlink_v13.bin");
    EXPECT_EQ (firmwareImageUrl ("padlink v13.bin?x=1").toString (true), server.baseUrl() + "padlink v13.bin?x=1");

    setFirmwareServerUrlForTesting ({});
    EXPECT_EQ (firmwareServerUrl(), maker::firmwareServerBaseUrl);
    EXPECT_TRUE (firmwareServerUrl().startsWith ("https://"));
    EXPECT_TRUE (firmwareServerUrl().endsWith ("/"));
    EXPECT_EQ (firmwareImageUrl ("a/b.bin").toString (true), juce::String (maker::firmwareServerBaseUrl) + "a/b.bin");
    EXPECT_EQ (catalogueUrl (26).toString (true), juce::String (maker::firmwareServerBaseUrl) + "firmware.xml");
}
