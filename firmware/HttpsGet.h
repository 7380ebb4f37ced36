// A GET that follows redirects itself, and only to https addresses: libcurl,
// left to follow them, would take one to plain HTTP as well, and the firmware
// list or image would then cross the network unauthenticated.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace zelvik
{

// The address a redirect's Location names, read against the address that
// answered with it; empty when it names no https address.
juce::String httpsRedirectTarget (const juce::String& from, const juce::String& location);

class HttpsGet
{
public:
    // Connects to url, following at most maxRedirects redirects; each hop may
    // take timeoutMs to connect. True when a final answer came, whatever its
    // status: then stream() reads it. False when a hop failed to connect, a
    // redirect named another scheme or no address, there were more redirects,
    // or cancel() was called.
    bool connect (const juce::URL& url, int timeoutMs, int maxRedirects);

    // Ends the request under way from any thread; a later connect fails.
    void cancel();

    juce::WebInputStream* stream() const { return current.get(); }

private:
    bool open (const juce::URL& url, int timeoutMs);

    juce::CriticalSection lock;
    std::unique_ptr<juce::WebInputStream> current;
    bool cancelled = false;
};

} // namespace zelvik
