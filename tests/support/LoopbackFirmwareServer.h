// A real firmware server for one test, on 127.0.0.1 at a port the system
// picks: tests/support/firmware_server.py in a process of its own, serving the
// files and answers the test gives it and counting the requests it gets. It is
// stopped, and its folder removed, with this object.
#pragma once

#include "firmware/FirmwareCatalogue.h"
#include "tests/support/TempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#ifndef ROUTA_TEST_DATA_DIR
#error "ROUTA_TEST_DATA_DIR names the test area's data folder"
#endif

namespace testing_support
{

// One answer of the server. Unset fields take the server's defaults: status
// 200, the path's file (or an empty body), a Content-Type header, a
// Content-Length header.
struct ServerAnswer
{
    int status = 200;
    std::optional<juce::String> body;
    std::optional<int> size;   // a generated body of this many bytes
    juce::String location;     // a Location header after the Content-Type one
    juce::StringArray headers; // header lines as they stand, in place of Content-Type and Location
    bool withLength = true;    // false: the body ends when the connection closes
    juce::String stall;        // "request", "headers" or "body": then silence
    int trickleBytes = 0, trickleMs = 0;
    int delayMs = 0;          // the time the server takes before it answers
    std::vector<int> interim; // 1xx answers sent before this one, in order

    static ServerAnswer withStatus (int code)
    {
        ServerAnswer a;
        a.status = code;
        return a;
    }

    static ServerAnswer redirectTo (int code, const juce::String& address)
    {
        auto a = withStatus (code);
        a.location = address;
        return a;
    }

    // A redirect whose header lines the server sends exactly so, in this order.
    static ServerAnswer redirectWithHeaders (int code, const juce::StringArray& lines)
    {
        auto a = withStatus (code);
        a.headers = lines;
        return a;
    }

    static ServerAnswer withBody (const juce::String& text)
    {
        ServerAnswer a;
        a.body = text;
        return a;
    }

    static ServerAnswer stalling (const juce::String& where, int bodySize = 1000)
    {
        ServerAnswer a;
        a.stall = where;
        a.size = bodySize;
        return a;
    }

    juce::var toVar() const
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("status", status);
        if (body)
            object->setProperty ("body", *body);
        if (size)
            object->setProperty ("size", *size);
        if (location.isNotEmpty())
            object->setProperty ("location", location);
        if (!headers.isEmpty())
        {
            juce::Array<juce::var> lines;
            for (auto& line : headers)
                lines.add (line);
            object->setProperty ("headers", lines);
        }
        if (delayMs > 0)
            object->setProperty ("delay_ms", delayMs);
        if (!interim.empty())
        {
            juce::Array<juce::var> codes;
            for (int code : interim)
                codes.add (code);
            object->setProperty ("interim", codes);
        }
        if (!withLength)
            object->setProperty ("length", false);
        if (stall.isNotEmpty())
            object->setProperty ("stall", stall);
        if (trickleBytes > 0)
        {
            object->setProperty ("trickle", trickleBytes);
            object->setProperty ("trickle_ms", trickleMs);
        }
        return juce::var (object);
    }
};

class LoopbackFirmwareServer
{
public:
    enum class Transport
    {
        http,           // plain HTTP on the loopback interface
        untrustedHttps, // a self-signed certificate no system trusts
        trustedHttps    // a certificate from the test CA (see trustedCaFolder)
    };

    explicit LoopbackFirmwareServer (Transport transport = Transport::http)
        : scheme (transport == Transport::http ? "http" : "https")
    {
        folder.getChildFile ("root").createDirectory();

        juce::StringArray command{ pythonPath(), scriptFile().getFullPathName(), folder.getFullPathName(), "--lifetime",
                                   "300" };
        if (transport == Transport::untrustedHttps)
            command.add ("--tls-self-signed");
        if (transport == Transport::trustedHttps)
            command.addArray ({ "--tls-ca", trustedCaFolder()->getFullPathName() });

        if (!process.start (command, 0))
            return;

        const auto portFile = folder.getChildFile ("port");
        for (int waited = 0; waited < 20000 && !portFile.existsAsFile(); waited += 20)
        {
            if (!process.isRunning())
                return;
            juce::Thread::sleep (20);
        }
        port = portFile.loadFileAsString().trim().getIntValue();
    }

    ~LoopbackFirmwareServer()
    {
        if (process.isRunning())
            process.kill();
        process.waitForProcessToFinish (5000);
        folder.deleteRecursively();
    }

    bool isRunning() const { return port > 0; }

    // "http://127.0.0.1:<port>/" (or https), ending in "/" as the firmware server's address does.
    juce::String baseUrl() const { return scheme + "://127.0.0.1:" + juce::String (port) + "/"; }

    // A file the server serves at "/" + path when the path has no answers.
    void putFile (const juce::String& path, const void* data, size_t size)
    {
        auto file = folder.getChildFile ("root").getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (data, size);
    }

    void putFile (const juce::String& path, const juce::String& text)
    {
        putFile (path, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // UTF-8 text as it stands in the source.
    void putFile (const juce::String& path, const char* utf8) { putFile (path, utf8, std::strlen (utf8)); }

    // The answers to the requests for "/" + path from now on, used in turn;
    // the last one repeats.
    void answer (const juce::String& path, const std::vector<ServerAnswer>& answers)
    {
        juce::Array<juce::var> list;
        for (auto& a : answers)
            list.add (a.toVar());
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("serial", ++serial);
        entry->setProperty ("answers", list);
        behaviour->setProperty ("/" + path, juce::var (entry));
        folder.getChildFile ("behaviour.json").replaceWithText (juce::JSON::toString (juce::var (behaviour.get())));
    }

    // "r1" to "r<count>" redirect each to the next, the last to "/" + path, each after delayMs: a request for r1
    // meets count redirects.
    void answerWithRedirectChain (int count, const juce::String& path, int delayMs = 0)
    {
        for (int i = 1; i <= count; ++i)
        {
            auto redirect = ServerAnswer::redirectTo (302, "/" + (i < count ? "r" + juce::String (i + 1) : path));
            redirect.delayMs = delayMs;
            answer ("r" + juce::String (i), { redirect });
        }
    }

    // The requests served so far, "GET /firmware.xml" each, in order.
    juce::StringArray requests() const
    {
        juce::StringArray lines;
        lines.addLines (folder.getChildFile ("requests.log").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    int countRequests (const juce::String& path) const
    {
        int count = 0;
        for (auto& line : requests())
            if (line == "GET /" + path)
                ++count;
        return count;
    }

    // How long each stalled answer for "/" + path held its connection before
    // the client left, in seconds, in order. Measured by the server, so a slow
    // handshake on a busy machine does not count.
    std::vector<double> secondsHeldBeforeTheClientLeft (const juce::String& path) const
    {
        juce::StringArray lines;
        lines.addLines (folder.getChildFile ("holds.log").loadFileAsString());
        std::vector<double> held;
        for (auto& line : lines)
            if (line.upToLastOccurrenceOf (" ", false, false) == "/" + path)
                held.push_back (line.fromLastOccurrenceOf (" ", false, false).getDoubleValue());
        return held;
    }

    // Connections accepted, whether or not a request followed on them.
    int connections() const
    {
        juce::StringArray lines;
        lines.addLines (folder.getChildFile ("connections.log").loadFileAsString());
        lines.removeEmptyStrings();
        return lines.size();
    }

    // Where the test CA lies (ca.crt, ca.key) when the system trusts it, as
    // .ci/run arranges; nothing otherwise.
    static std::optional<juce::File> trustedCaFolder()
    {
        const auto* named = std::getenv ("ROUTA_TEST_CA_DIR");
        if (named == nullptr || *named == 0)
            return std::nullopt;

        const juce::File caFolder (named);
        const auto certificate = caFolder.getChildFile ("ca.crt").loadFileAsString().trim();
        if (certificate.isEmpty() || !caFolder.getChildFile ("ca.key").existsAsFile())
            return std::nullopt;

        // update-ca-certificates copies each trusted certificate into the bundle as it stands.
        if (!juce::File ("/etc/ssl/certs/ca-certificates.crt").loadFileAsString().contains (certificate))
            return std::nullopt;

        return caFolder;
    }

    static constexpr const char* trustedCaSkipMessage =
        "trusted HTTPS needs the loopback test CA in the system's store: as root run "
        "'tests/support/test-ca install <folder>' and export ROUTA_TEST_CA_DIR=<folder> "
        "('tests/support/test-ca remove' takes it out again); .ci/run does both";

private:
    static juce::String pythonPath()
    {
        const juce::File system ("/usr/bin/python3");
        return system.existsAsFile() ? system.getFullPathName() : juce::String ("python3");
    }

    static juce::File scriptFile()
    {
        return juce::File (ROUTA_TEST_DATA_DIR)
            .getParentDirectory()
            .getSiblingFile ("support")
            .getChildFile ("firmware_server.py");
    }

    juce::String scheme;
    juce::File folder = uniqueTempChild ("routa-firmware-server");
    juce::ChildProcess process;
    juce::DynamicObject::Ptr behaviour = new juce::DynamicObject();
    int port = 0, serial = 0;
};

// Points the firmware catalogue at a test server for one scope.
class ScopedFirmwareServerUrl
{
public:
    explicit ScopedFirmwareServerUrl (const juce::String& baseUrl) { zelvik::setFirmwareServerUrlForTesting (baseUrl); }
    ~ScopedFirmwareServerUrl() { zelvik::setFirmwareServerUrlForTesting ({}); }

    ScopedFirmwareServerUrl (const ScopedFirmwareServerUrl&) = delete;
    ScopedFirmwareServerUrl& operator= (const ScopedFirmwareServerUrl&) = delete;
};

} // namespace testing_support
