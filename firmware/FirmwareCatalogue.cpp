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

// A plain GET with the given time-out, connected; a test's observer hears of
// it first. Nothing when no final answer came.
std::unique_ptr<HttpsGet> openPlainGet (const juce::URL& url, int timeoutMs, int readDeadlineMs)
{
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (timeoutMs)
                             .withNumRedirectsToFollow (maxRedirects);

    if (const auto& observer = requestObserver())
        observer (url, options, readDeadlineMs);

    auto get = std::make_unique<HttpsGet>();
    if (!get->connect (url, options.getConnectionTimeoutMs(), options.getNumRedirectsToFollow()))
        return nullptr;
    return get;
}

// The whole body of the catalogue, or nothing when the server did not answer
// in time, broke off, or sent more than a catalogue can be.
std::optional<juce::MemoryBlock> readCatalogueReply (const juce::URL& url)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + catalogueReadDeadlineMs;

    const auto get = openPlainGet (url, catalogueReadTimeoutMs, catalogueReadDeadlineMs);
    if (get == nullptr)
        return std::nullopt;
    auto* stream = get->stream();

    juce::MemoryBlock body;
    // Small reads, so a reply that trickles in cannot overrun the deadline by much.
    char chunk[256];
    while (!stream->isExhausted())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return std::nullopt;

        const int count = stream->read (chunk, (int)sizeof (chunk));
        if (count <= 0)
            break;
        if (body.getSize() + (size_t)count > catalogueSizeLimit)
            return std::nullopt;
        body.append (chunk, (size_t)count);
    }

    if (stream->isError())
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
    for (int attempt = 0; attempt < reachabilityAttempts; ++attempt)
    {
        bool reached = false;
        {
            if (const auto get = openPlainGet (url, reachabilityTimeoutMs, 0))
                reached = isSuccessStatus (get->stream()->getStatusCode());
        }

        if (reached)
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
    if (!request->connect (url, downloadStallTimeoutMs, maxRedirects))
        return false;
    auto* stream = request->stream();

    // An error page is no firmware.
    if (!isSuccessStatus (stream->getStatusCode()))
        return false;

    const auto announced = stream->getTotalLength();
    if (announced > sizeLimit)
        return false;

    juce::HeapBlock<char> buffer (0x8000);
    juce::int64 written = 0;

    while (!stream->isExhausted())
    {
        if (threadShouldExit())
            return false;

        const int count = stream->read (buffer.get(), 0x8000);
        if (count < 0 || stream->isError())
            return false;
        if (count == 0)
            break;

        if (written + count > sizeLimit)
            return false;

        for (int done = 0; done < count;)
        {
            const auto result = ::write (fileDescriptor, buffer.get() + done, (size_t)(count - done));
            if (result < 0 && errno == EINTR)
                continue;
            if (result <= 0)
                return false;
            done += (int)result;
        }
        written += count;
    }

    if (stream->isError() || threadShouldExit())
        return false;

    return announced < 0 || written == announced;
}

} // namespace zelvik
