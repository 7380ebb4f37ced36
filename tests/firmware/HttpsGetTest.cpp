// A GET against trusted HTTPS servers on the loopback interface: where a
// redirect leads, the redirects it refuses, and what it reads of them.
#include "firmware/HttpsGet.h"

#include "tests/support/LoopbackFirmwareServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

using namespace zelvik;
using testing_support::LoopbackFirmwareServer;
using testing_support::ServerAnswer;

namespace
{
class HttpsGetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!LoopbackFirmwareServer::trustedCaFolder())
            GTEST_SKIP() << LoopbackFirmwareServer::trustedCaSkipMessage;

        tls.emplace (LoopbackFirmwareServer::Transport::trustedHttps);
        plain.emplace();
        ASSERT_TRUE (tls->isRunning() && plain->isRunning());
        for (auto* path : { "c.xml", "a/c.xml", "dir/c.xml", "dir/sub/c.xml" })
            tls->putFile (path, "arrived");
        // From r1 5 redirects, from r2 4: with the one to r1 or r2, 6 and 5.
        tls->answerWithRedirectChain (5, "c.xml");
    }

    // A GET of "dir/sub/start", which the server answers so, in turn.
    int getStart (const std::vector<ServerAnswer>& answers, juce::String* body = nullptr)
    {
        tls->answer ("dir/sub/start", answers);
        juce::MemoryBlock received;
        const auto status = HttpsGet().get (juce::URL (tls->baseUrl() + "dir/sub/start"), bounds,
                                            [&received] (int, const char* data, size_t size)
                                            {
                                                received.append (data, size);
                                                return true;
                                            });
        if (body != nullptr)
            *body = received.toString();
        return status;
    }

    HttpsGet::Bounds bounds{ 10000, 10000, 0, 5 };
    std::optional<LoopbackFirmwareServer> tls, plain;
};
} // namespace

TEST_F (HttpsGetTest, ARedirectLeadsWhereItsLocationSays)
{
    const auto authority =
        tls->baseUrl().fromFirstOccurrenceOf ("://", false, false).upToLastOccurrenceOf ("/", false, false);
    auto withPage = ServerAnswer::redirectTo (302, "c.xml");
    withPage.body = juce::String::repeatedString ("moved ", 700); // as a server's page, read and dropped

    const struct
    {
        const char* what;
        ServerAnswer redirect;
        juce::String request; // the last one the server got
    } cases[] = {
        { "absolute", ServerAnswer::redirectTo (302, tls->baseUrl() + "c.xml"), "GET /c.xml" },
        { "scheme in capitals", ServerAnswer::redirectTo (302, "HTTPS://" + authority + "/c.xml"), "GET /c.xml" },
        { "without a scheme", ServerAnswer::redirectTo (302, "//" + authority + "/c.xml"), "GET /c.xml" },
        { "a path with dots", ServerAnswer::redirectTo (302, "/a/./b/../c.xml?y=2"), "GET /a/c.xml?y=2" },
        { "a name", ServerAnswer::redirectTo (301, "c.xml"), "GET /dir/sub/c.xml" },
        { "up one folder", ServerAnswer::redirectTo (303, "../c.xml"), "GET /dir/c.xml" },
        { "up past the root", ServerAnswer::redirectTo (307, "../../../../c.xml"), "GET /c.xml" },
        { "a query alone", ServerAnswer::redirectTo (308, "?y=2"), "GET /dir/sub/start?y=2" },
        { "a fragment", ServerAnswer::redirectTo (302, "c.xml#part"), "GET /dir/sub/c.xml" },
        { "blanks around it", ServerAnswer::redirectTo (302, "  c.xml  "), "GET /dir/sub/c.xml" },
        { "with a page of its own", withPage, "GET /dir/sub/c.xml" },
        { "the fifth redirect", ServerAnswer::redirectTo (302, "/r2"), "GET /c.xml" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String body;
        EXPECT_EQ (getStart ({ c.redirect, ServerAnswer::withBody ("arrived") }, &body), 200);
        EXPECT_EQ (body, "arrived");
        EXPECT_EQ (tls->requests().strings.getLast(), c.request);
    }
}

TEST_F (HttpsGetTest, RefusesARedirectToAnythingButHttpsAndOneTooMany)
{
    auto withHugePage = ServerAnswer::redirectTo (302, "/c.xml");
    withHugePage.size = 200 * 1000 * 1000;

    const struct
    {
        const char* what;
        ServerAnswer redirect;
    } cases[] = {
        { "plain HTTP", ServerAnswer::redirectTo (302, plain->baseUrl() + "c.xml") },
        { "plain HTTP in capitals", ServerAnswer::redirectTo (301, "HTTP" + plain->baseUrl().substring (4) + "c.xml") },
        { "FTP", ServerAnswer::redirectTo (302, "ftp" + plain->baseUrl().substring (4) + "c.xml") },
        { "a local file", ServerAnswer::redirectTo (302, "file:///etc/passwd") },
        { "the sixth redirect", ServerAnswer::redirectTo (302, "/r1") },
        { "a loop", ServerAnswer::redirectTo (302, "/dir/sub/start") },
        // libcurl would read it to its end, to keep the connection.
        { "with a page of 200 MB", withHugePage },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (getStart ({ c.redirect }), 0);
    }

    EXPECT_EQ (tls->countRequests ("c.xml"), 0);
    EXPECT_EQ (plain->connections(), 0);

    // A redirect without an address is the final answer.
    juce::String body;
    EXPECT_EQ (getStart ({ ServerAnswer::redirectWithHeaders (302, { "Location: " }) }, &body), 302);
}

TEST_F (HttpsGetTest, ACancelFromAnotherThreadEndsARequestWaitingForARedirect)
{
    auto slow = ServerAnswer::redirectTo (302, "/c.xml");
    slow.delayMs = 30000;
    tls->answer ("dir/sub/start", { ServerAnswer::redirectTo (302, "/slow") });
    tls->answer ("slow", { slow });

    HttpsGet request;
    std::thread canceller (
        [&]
        {
            // Once the request waits on the second hop.
            for (int waited = 0; waited < 20000 && tls->countRequests ("slow") == 0; waited += 20)
                juce::Thread::sleep (20);
            request.cancel();
        });

    bounds.stallMs = 60000; // only the cancel ends the wait
    EXPECT_EQ (request.get (juce::URL (tls->baseUrl() + "dir/sub/start"), bounds), 0);
    canceller.join();
    EXPECT_EQ (tls->countRequests ("slow"), 1);
    EXPECT_EQ (tls->countRequests ("c.xml"), 0);
}

// A proxy named in the environment carries the request through a tunnel, TLS
// end to end; its own answer to CONNECT is no answer of the server's, also
// where the status alone is wanted.
TEST_F (HttpsGetTest, AProxyFromTheEnvironmentTunnelsTheRequest)
{
    struct ScopedVariable
    {
        ScopedVariable (const char* variable, const char* value) : name (variable)
        {
            if (const auto* old = std::getenv (name))
                previous = old;
            if (value != nullptr)
                ::setenv (name, value, 1);
            else
                ::unsetenv (name);
        }
        ~ScopedVariable()
        {
            if (previous)
                ::setenv (name, previous->c_str(), 1);
            else
                ::unsetenv (name);
        }
        const char* name;
        std::optional<std::string> previous;
    };
    const ScopedVariable proxy ("https_proxy", plain->baseUrl().toRawUTF8()), noProxy ("no_proxy", nullptr),
        noProxyInCapitals ("NO_PROXY", nullptr);

    tls->answer ("silent.xml", { ServerAnswer::stalling ("headers") });
    juce::String body;
    EXPECT_EQ (getStart ({ ServerAnswer::redirectTo (302, "c.xml") }, &body), 200);
    EXPECT_EQ (body, "arrived");
    EXPECT_EQ (HttpsGet().get (juce::URL (tls->baseUrl() + "silent.xml"), bounds), 200);

    const juce::String tunnel =
        "CONNECT 127.0.0.1:" + tls->baseUrl().fromLastOccurrenceOf (":", false, false).trimCharactersAtEnd ("/");
    // One tunnel for each request, or more where a connection was not kept.
    const auto proxied = plain->requests();
    EXPECT_GE (proxied.size(), 2);
    for (auto& line : proxied)
        EXPECT_EQ (line, tunnel);
    EXPECT_EQ (tls->countRequests ("silent.xml"), 1);
}
