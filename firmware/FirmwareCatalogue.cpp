#include "firmware/FirmwareCatalogue.h"

#include "common/Maker.h"
#include "common/OutsideXml.h"
#include "firmware/HttpsGet.h"
#include "firmware/Pacing.h"
#include "firmware/ProductCatalogue.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvik
{

namespace
{
juce::String& serverUrlForTesting()
{
    static juce::String url;
    return url;
}

bool isSuccessStatus (int status) { return status >= 200 && status <= 299; }

CatalogueRequestObserver& requestObserver()
{
    static CatalogueRequestObserver observer;
    return observer;
}

// A GET of the check or the catalogue read; a test's observer hears of it first.
int getForCatalogue (const juce::URL& url, const HttpsGet::Bounds& bounds, const HttpsGet::Receiver& receiver = {})
{
    if (const auto& observer = requestObserver())
        observer (url, bounds);

    return HttpsGet().get (url, bounds, receiver);
}

// The whole body of the catalogue, or nothing when the server did not answer
// in time, broke off, or sent more than a catalogue can be.
std::optional<juce::MemoryBlock> readCatalogueReply (const juce::URL& url)
{
    const HttpsGet::Bounds bounds{ catalogueReadTimeoutMs, catalogueReadTimeoutMs, catalogueReadDeadlineMs,
                                   maxRedirects, (juce::int64)catalogueSizeLimit };

    juce::MemoryBlock body;
    const auto status = getForCatalogue (url, bounds,
                                         [&body] (int, const char* data, size_t size)
                                         {
                                             body.append (data, size);
                                             return true;
                                         });
    if (status == 0)
        return std::nullopt;
    return body;
}

// A value tree knows no text nodes: text between a reply's elements is no entry.
void removeTextElements (juce::XmlElement& element)
{
    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->isTextElement())
            element.removeChildElement (child, true);
        else
            removeTextElements (*child);
        child = next;
    }
}
} // namespace

juce::String firmwareServerUrl()
{
    const auto& forTesting = serverUrlForTesting();
    return forTesting.isNotEmpty() ? forTesting : juce::String (maker::firmwareServerBaseUrl);
}

void setFirmwareServerUrlForTesting (const juce::String& baseUrl) { serverUrlForTesting() = baseUrl; }

void setCatalogueRequestObserverForTesting (CatalogueRequestObserver observer)
{
    requestObserver() = std::move (observer);
}

juce::URL catalogueUrl (int productId)
{
    const bool special = productId == 94 || productId == 130;
    return juce::URL (firmwareServerUrl() + (special ? "firmware-special.xml" : "firmware.xml"));
}

juce::URL firmwareImageUrl (const juce::String& firmwarePath)
{
    // Kept as it stands: nothing escaped, no separator added.
    return juce::URL::createWithoutParsing (firmwareServerUrl() + firmwarePath);
}

bool checkServerReachable (const juce::URL& url)
{
    // The status is all it needs: the body is not read. The bound in all holds
    // an attempt whatever a server sends, a redirect page trickled slowly too.
    const HttpsGet::Bounds bounds{ reachabilityTimeoutMs, reachabilityTimeoutMs, reachabilityDeadlineMs, maxRedirects };

    for (int attempt = 0; attempt < reachabilityAttempts; ++attempt)
    {
        if (isSuccessStatus (getForCatalogue (url, bounds)))
            return true;

        pacing().runMessageLoop (reachabilityPauseMs);
    }

    return false;
}

juce::Result fetchFirmwareDetails (int productId, juce::ValueTree& firmwares)
{
    if (productId < 0 || productId == unknownProductId)
        return juce::Result::fail (unknownProductCatalogueText);

    const auto url = catalogueUrl (productId);

    if (!checkServerReachable (url))
        return juce::Result::fail (serverUnavailableText);

    const auto reply = readCatalogueReply (url);
    if (!reply.has_value())
        return juce::Result::fail (serverConnectionErrorText);

    return readFirmwareCatalogue (reply->getData(), reply->getSize(), productId, firmwares);
}

juce::Result readFirmwareCatalogue (const void* data, size_t size, int productId, juce::ValueTree& firmwares)
{
    const auto xml = outsidexml::parse (data, size, catalogueSizeLimit);
    if (xml == nullptr)
        return juce::Result::fail (serverConnectionErrorText);

    removeTextElements (*xml);
    auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.isValid())
        return juce::Result::fail (unreadableServerResponseText);

    firmwares = tree;

    // "pid" reads as the framework reads a number from text: leading blanks
    // skipped, digits up to the first other character, 0 when there are none.
    juce::Array<juce::ValueTree> others;
    for (const auto& entry : firmwares)
        if ((int)entry.getProperty ("pid") != productId)
            others.add (entry);

    for (const auto& entry : others)
        firmwares.removeChild (entry, nullptr);

    if (firmwares.getNumChildren() == 0)
        return juce::Result::fail (noMatchingFirmwareText);

    return juce::Result::ok();
}

//==============================================================================
juce::File newDownloadFileName()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("routa-firmware-" + juce::Uuid().toString());
}

FirmwareDownload::FirmwareDownload (const juce::URL& imageUrl, const juce::File& targetFile, juce::int64 limit)
    : juce::Thread ("Firmware download"), url (imageUrl), target (targetFile), sizeLimit (limit)
{
    // O_EXCL: a file or link that already has the name is neither followed nor reused.
    fileDescriptor = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             S_IRUSR | S_IWUSR);
    if (fileDescriptor < 0)
    {
        error = true;
        finished = true;
        return;
    }

    request = std::make_unique<HttpsGet>();

    if (!startThread())
    {
        ::close (fileDescriptor);
        fileDescriptor = -1;
        error = true;
        finished = true;
    }
}

FirmwareDownload::~FirmwareDownload()
{
    if (request != nullptr)
    {
        signalThreadShouldExit();
        request->cancel();
        waitForThreadToExit (-1);
    }

    if (fileDescriptor >= 0)
    {
        ::close (fileDescriptor);
        fileDescriptor = -1;
    }

    // Only a file this object created is removed.
    if (request != nullptr)
        target.deleteFile();
}

void FirmwareDownload::run()
{
    const bool ok = transfer();

    ::close (fileDescriptor);
    fileDescriptor = -1;

    error = !ok;
    finished = true;
}

bool FirmwareDownload::transfer()
{
    const HttpsGet::Bounds bounds{ downloadStallTimeoutMs, downloadStallTimeoutMs, 0, maxRedirects, sizeLimit };

    // An error page is no firmware: only a 2xx answer's bytes reach the file.
    const auto status = request->get (url, bounds,
                                      [this] (int answerStatus, const char* data, size_t size)
                                      { return isSuccessStatus (answerStatus) && writeAll (data, size); });

    return isSuccessStatus (status) && !threadShouldExit();
}

bool FirmwareDownload::writeAll (const char* data, size_t size)
{
    while (size > 0)
    {
        const auto result = ::write (fileDescriptor, data, size);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        data += result;
        size -= (size_t)result;
    }
    return true;
}

} // namespace zelvik
