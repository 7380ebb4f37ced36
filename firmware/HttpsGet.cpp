#include "firmware/HttpsGet.h"

#include <curl/curl.h>

#include <memory>

namespace zelvik
{

namespace
{
// libcurl reads a redirect's body and drops it, to keep the connection for the
// next hop (unless the server closes it). A server's redirect page is small:
// a larger body ends the request rather than being read to its end.
constexpr curl_off_t redirectBodyLimit = 64 * 1024;

// The speed below which a transfer counts as stalled, as JUCE asked of libcurl.
constexpr long stallBytesPerSecond = 100;

bool curlInitialised()
{
    // Once, before the first handle: curl_easy_init would do it implicitly,
    // which is not thread-safe on every libcurl build. Never undone: a lookup
    // thread left behind (see CURLOPT_QUICK_EXIT below) may still be running.
    static const bool initialised = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

struct Transfer
{
    CURL* handle;
    const HttpsGet::Receiver& receiver;
    juce::int64 sizeLimit;
    const std::atomic<bool>& cancelled;
    juce::int64 received = 0;
    bool stoppedAtFinalAnswer = false; // without a receiver, once the status was all there was to know

    // The status of the answer being read: a redirect's while libcurl follows one.
    int status() const
    {
        long code = 0;
        curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &code);
        return (int)code;
    }
};

// The final answer's body only: libcurl never hands over a redirect's.
size_t receive (char* data, size_t, size_t size, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    if (size == 0)
        return 0;
    if (!transfer.receiver)
    {
        transfer.stoppedAtFinalAnswer = true;
        return 0;
    }

    transfer.received += (juce::int64)size;
    if (transfer.sizeLimit >= 0 && transfer.received > transfer.sizeLimit)
        return 0;
    return transfer.receiver (transfer.status(), data, size) ? size : 0;
}

// Without a receiver: every header line of every answer, the blank one that
// ends them included. An answer is judged once its headers are in, unless it
// is interim (1xx) or a redirect libcurl may follow (3xx); a 3xx it does not
// follow is judged at its first body byte, or its end, instead.
size_t receiveHeader (char* data, size_t, size_t size, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    const bool blankLine = (size == 2 && data[0] == '\r' && data[1] == '\n') || (size == 1 && data[0] == '\n');
    const int kind = transfer.status() / 100;
    if (blankLine && kind != 1 && kind != 3)
    {
        transfer.stoppedAtFinalAnswer = true;
        return 0;
    }
    return size;
}

// Called at least once a second, also while nothing arrives; received counts
// the body of the answer being read, a redirect's included.
int checkProgress (void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    const auto& transfer = *static_cast<const Transfer*> (user);
    const bool redirectBodyTooLong = transfer.status() / 100 == 3 && received > redirectBodyLimit;
    return transfer.cancelled || redirectBodyTooLong ? 1 : 0;
}
} // namespace

int HttpsGet::get (const juce::URL& url, const Bounds& bounds, const Receiver& receiver)
{
    if (!curlInitialised() || cancelled)
        return 0;

    const std::unique_ptr<CURL, decltype (&curl_easy_cleanup)> handle (curl_easy_init(), curl_easy_cleanup);
    if (handle == nullptr)
        return 0;
    auto* const h = handle.get();

    Transfer transfer{ h, receiver, bounds.sizeLimit, cancelled };
    const auto address = url.toString (true);
    const auto userAgent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;

    bool configured = true;
    const auto set = [&configured, h] (CURLoption option, auto value)
    { configured = configured && curl_easy_setopt (h, option, value) == CURLE_OK; };

    // Certificate and host-name checks stay as libcurl has them by default: on,
    // against the system's store.
    set (CURLOPT_URL, address.toRawUTF8());
    set (CURLOPT_NOSIGNAL, 1L);
    // The first address is ours to give (tests use plain HTTP on the loopback
    // interface); a redirect leads only to https.
    set (CURLOPT_PROTOCOLS_STR, "http,https");
    set (CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set (CURLOPT_FOLLOWLOCATION, 1L);
    set (CURLOPT_MAXREDIRS, (long)bounds.maxRedirects);
    set (CURLOPT_CONNECTTIMEOUT_MS, (long)bounds.connectTimeoutMs);
    set (CURLOPT_LOW_SPEED_LIMIT, stallBytesPerSecond);
    set (CURLOPT_LOW_SPEED_TIME, (long)(bounds.stallMs + 999) / 1000);
    set (CURLOPT_TIMEOUT_MS, (long)bounds.totalMs);
    // A body announced as larger than the bound fails before it is read.
    set (CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)juce::jmax<juce::int64> (bounds.sizeLimit, 0));
    // The agent the requests named when they went through JUCE.
    set (CURLOPT_USERAGENT, userAgent.toRawUTF8());
    set (CURLOPT_WRITEFUNCTION, receive);
    set (CURLOPT_WRITEDATA, &transfer);
    set (CURLOPT_XFERINFOFUNCTION, checkProgress);
    set (CURLOPT_XFERINFODATA, &transfer);
    set (CURLOPT_NOPROGRESS, 0L);
    if (!receiver)
    {
        set (CURLOPT_HEADERFUNCTION, receiveHeader);
        set (CURLOPT_HEADERDATA, &transfer);
        // A proxy's answer to CONNECT is no answer of the server's.
        set (CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    // Names are looked up on a thread of libcurl's own, which nothing can
    // interrupt. Without this, a transfer that ends during a lookup (a
    // time-out, a cancel) waits for that thread as long as the system's
    // resolver keeps trying (10 s for each name server that never answers).
    // With it the thread is left to finish by itself: it works on copies of
    // its own, frees them when the lookup ends and calls nothing of ours.
    set (CURLOPT_QUICK_EXIT, 1L);
    if (!configured)
        return 0;

    const auto result = curl_easy_perform (h);
    const bool answered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.stoppedAtFinalAnswer);
    return answered && !cancelled ? transfer.status() : 0;
}

} // namespace zelvik
