#include "firmware/HttpsGet.h"

namespace zelvik
{

namespace
{
bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "scheme:" at the start, as an absolute reference begins.
bool hasScheme (const juce::String& reference)
{
    const auto colon = reference.indexOfChar (':');
    if (colon <= 0 || !juce::CharacterFunctions::isLetter (reference[0]))
        return false;
    return reference.substring (0, colon).containsOnly (
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
}

// A path's "." and ".." segments resolved, as a browser or libcurl would.
juce::String removeDotSegments (const juce::String& path)
{
    juce::StringArray segments;
    segments.addTokens (path, "/", {});

    juce::StringArray kept;
    for (int i = 1; i < segments.size(); ++i)
    {
        const auto& segment = segments[i];
        const bool last = i == segments.size() - 1;
        if (segment == "." || segment == "..")
        {
            if (segment == ".." && !kept.isEmpty())
                kept.remove (kept.size() - 1);
            if (last)
                kept.add ({});
        }
        else
        {
            kept.add (segment);
        }
    }
    return "/" + kept.joinIntoString ("/");
}

// Splits "path?query" so that dots are resolved in the path alone.
juce::String resolvedPathAndQuery (const juce::String& pathAndQuery)
{
    const auto query = pathAndQuery.indexOfChar ('?');
    if (query < 0)
        return removeDotSegments (pathAndQuery);
    return removeDotSegments (pathAndQuery.substring (0, query)) + pathAndQuery.substring (query);
}
} // namespace

juce::String httpsRedirectTarget (const juce::String& from, const juce::String& location)
{
    const auto reference = location.upToFirstOccurrenceOf ("#", false, false).trim();
    const auto base = from.upToFirstOccurrenceOf ("#", false, false);
    const auto schemeEnd = base.indexOf ("://");
    if (reference.isEmpty() || schemeEnd <= 0)
        return {};

    juce::String target;
    if (hasScheme (reference))
    {
        target = reference;
    }
    else if (reference.startsWith ("//"))
    {
        target = base.substring (0, schemeEnd + 1) + reference;
    }
    else
    {
        const auto pathStart = base.indexOfAnyOf ("/?", schemeEnd + 3);
        const auto origin = pathStart < 0 ? base : base.substring (0, pathStart);
        const auto basePathAndQuery = pathStart < 0 ? juce::String() : base.substring (pathStart);
        auto basePath = basePathAndQuery.upToFirstOccurrenceOf ("?", false, false);
        if (basePath.isEmpty())
            basePath = "/";

        if (reference.startsWith ("/"))
            target = origin + resolvedPathAndQuery (reference);
        else if (reference.startsWith ("?"))
            target = origin + basePath + reference;
        else
            target = origin + resolvedPathAndQuery (basePath.upToLastOccurrenceOf ("/", true, false) + reference);
    }

    if (!target.startsWithIgnoreCase ("https://") || target.length() <= 8)
        return {};
    return "https://" + target.substring (8);
}

bool HttpsGet::connect (const juce::URL& url, int timeoutMs, int maxRedirects)
{
    auto address = url;
    for (int redirects = 0;; ++redirects)
    {
        if (!open (address, timeoutMs))
            return false;

        if (!current->connect (nullptr) || current->isError())
            return false;

        // A redirect without an address is the final answer, as libcurl takes it.
        const auto location = current->getResponseHeaders()["Location"];
        if (!isRedirect (current->getStatusCode()) || location.isEmpty())
            return true;

        if (redirects == maxRedirects)
            return false;

        const auto next = httpsRedirectTarget (address.toString (true), location);
        if (next.isEmpty())
            return false;
        address = juce::URL::createWithoutParsing (next);
    }
}

bool HttpsGet::open (const juce::URL& url, int timeoutMs)
{
    auto next = std::make_unique<juce::WebInputStream> (url, false);
    next->withConnectionTimeout (timeoutMs);
    next->withNumRedirectsToFollow (0);

    const juce::ScopedLock sl (lock);
    if (cancelled)
        return false;
    current = std::move (next);
    return true;
}

void HttpsGet::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;
    if (current != nullptr)
        current->cancel();
}

} // namespace zelvik
