// A GET made with libcurl directly, which follows redirects itself and reads
// their headers as the server sent them: at most maxRedirects of them, each
// only to an https address, with the certificate and host name checked on
// every hop against the system's store.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace zelvik
{

class HttpsGet
{
public:
    struct Bounds
    {
        int connectTimeoutMs = 0; // each connection, its TLS handshake included
        int stallMs = 0;          // under 100 bytes a second for this long ends the request
        int totalMs = 0;          // the whole request, every redirect included; 0: no bound
        int maxRedirects = 0;
        juce::int64 sizeLimit = -1; // the final answer's body; -1: no bound
    };

    // Takes the final answer's body piece by piece, with that answer's status;
    // false fails the request.
    using Receiver = std::function<bool (int status, const char* data, size_t size)>;

    // Gets url, which may be http or https; a redirect only leads to https.
    // Returns the final answer's status once its body has come whole, or,
    // without a receiver, once that answer's status line and headers are in
    // (the status is all that is wanted then; the body is not read). 0 when
    // the request failed: no connection, a certificate or host name refused,
    // a time-out or stall, a redirect to another scheme or one too many, a
    // body over its bound, the receiver's refusal, a cancel. A name lookup
    // counts against connectTimeoutMs, however long the name server takes.
    int get (const juce::URL& url, const Bounds& bounds, const Receiver& receiver = {});

    // Ends the request under way from any thread, within a second; a later get fails.
    void cancel() { cancelled = true; }

private:
    std::atomic<bool> cancelled{ false };
};

} // namespace zelvik
