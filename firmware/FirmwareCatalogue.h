// The maker's firmware catalogue over HTTPS: whether the server answers, the
// catalogue entries of one product, where an image lies, and the download of
// an image into a file of this user's alone. Every request goes through
// HttpsGet (libcurl with the system's certificate store).
#pragma once

#include "firmware/HttpsGet.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

namespace zelvik
{

// What fetchFirmwareDetails reports.
inline constexpr const char* unknownProductCatalogueText = "Cannot fetch firmware details for Unknown product";
inline constexpr const char* serverUnavailableText = "The firmware server is currently unavailable.";
inline constexpr const char* serverConnectionErrorText = "Error connecting to server";
inline constexpr const char* unreadableServerResponseText = "Could not read server response";
inline constexpr const char* noMatchingFirmwareText = "No firmware matches in the server, please try again manually!";

// Reachability: three plain requests, each allowed 2 s to connect (its name
// lookup included), 2 s of silence and 5 s in all, with a 50 ms run of the
// message loop after each one that fails. Each is judged by its status as
// soon as the final answer's headers are in.
inline constexpr int reachabilityAttempts = 3;
inline constexpr int reachabilityTimeoutMs = 2000;
inline constexpr int reachabilityDeadlineMs = 5000;
inline constexpr int reachabilityPauseMs = 50;
inline constexpr int maxRedirects = 5;

// The catalogue read blocks the message thread, so it is bounded: it gives up
// on a server that sends under 100 bytes a second for this long (silence after
// connecting included), ...
inline constexpr int catalogueReadTimeoutMs = 5000;
// ... the whole read, redirects included, ends this long after its start, and
// a longer reply is refused.
inline constexpr int catalogueReadDeadlineMs = 10000;
inline constexpr size_t catalogueSizeLimit = 1024 * 1024;

// A download fails when it moves under 100 bytes a second for this long.
inline constexpr int downloadStallTimeoutMs = 10000;

// The server's base address, ending in "/": the maker's unless a test has set another.
juce::String firmwareServerUrl();

// For tests only: a loopback server in place of the maker's; empty restores it.
void setFirmwareServerUrlForTesting (const juce::String& baseUrl);

// For tests only: told of each request that the reachability check and the
// catalogue read make, just before it goes out, with the bounds it goes out
// with. Empty: nobody is told.
using CatalogueRequestObserver = std::function<void (const juce::URL& url, const HttpsGet::Bounds& bounds)>;
void setCatalogueRequestObserverForTesting (CatalogueRequestObserver observer);

// The catalogue that lists a product's firmware: "firmware-special.xml" for
// 94 and 130, "firmware.xml" for every other id.
juce::URL catalogueUrl (int productId);

// The base address followed by an entry's "fw" text exactly as it stands.
juce::URL firmwareImageUrl (const juce::String& firmwarePath);

// True when a plain GET of the url answers with a 2xx status within three attempts.
bool checkServerReachable (const juce::URL& url);

// Fetches the product's catalogue and keeps its entries in firmwares. On
// failure the result carries one of the texts above and firmwares is
// untouched, except for noMatchingFirmwareText, where it holds the reply's
// tree without entries.
juce::Result fetchFirmwareDetails (int productId, juce::ValueTree& firmwares);

// The part of the fetch after the network: a catalogue reply's bytes into
// the product's entries, with the same results.
juce::Result readFirmwareCatalogue (const void* data, size_t size, int productId, juce::ValueTree& firmwares);

// One firmware download on a thread of its own, polled from the message
// thread. The target file is created here and must not exist: it is made
// readable and writable by this user alone and never opened through an
// existing file or link. Only a 2xx answer of at most sizeLimit bytes counts;
// a larger one, a stall or a broken transfer is an error. The file is removed
// with this object.
class FirmwareDownload final : private juce::Thread
{
public:
    FirmwareDownload (const juce::URL& url, const juce::File& target, juce::int64 sizeLimit);
    ~FirmwareDownload() override;

    bool isFinished() const { return finished; }
    bool hadError() const { return error; }
    const juce::File& getTarget() const { return target; }

private:
    void run() override;
    bool transfer();
    bool writeAll (const char* data, size_t size);

    const juce::URL url;
    const juce::File target;
    const juce::int64 sizeLimit;
    int fileDescriptor = -1;
    std::unique_ptr<HttpsGet> request;
    std::atomic<bool> finished{ false }, error{ false };

    JUCE_DECLARE_NON_COPYABLE (FirmwareDownload)
};

// A name for a download in the temporary folder that nothing holds now.
juce::File newDownloadFileName();

} // namespace zelvik
