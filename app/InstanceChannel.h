// How a second start of the application reaches the running one. On Linux JUCE sees that an instance runs but cannot
// tell it anything, so the running instance listens on a local socket in a folder that only its own user can enter,
// and a second start connects there, hands over its command line and ends. No network port is involved.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class InstanceChannel
{
public:
    using Handler = std::function<void (const juce::String& commandLine)>;

    // Listens for later starts of the application; the handler runs on the message thread, once per start. The
    // folder is made private to this user when it does not exist; one that others may enter, or that is not this
    // user's own, is refused, and then nothing listens.
    InstanceChannel (const juce::String& applicationName, Handler handler, const juce::File& folder);
    ~InstanceChannel();

    bool isListening() const noexcept { return listener >= 0; }
    juce::File getSocketFile() const { return socketFile; }

    // For a second start: hands the command line to the instance listening in the folder, waiting up to timeoutMs
    // for it to listen (it may still be starting up). False when nothing took it.
    static bool notifyRunningInstance (const juce::String& applicationName, const juce::String& commandLine,
                                       const juce::File& folder, int timeoutMs);

    // This user's session runtime folder when there is a private one, else a private folder of the application's
    // own in the temporary folder.
    static juce::File defaultFolder (const juce::String& applicationName);

    // Tests only: defaultFolder returns this folder while it is set; an empty File brings back the real one.
    static void setDefaultFolderForTesting (const juce::File& folder);

private:
    void acceptConnection();

    Handler handler;
    juce::File socketFile;
    int listener = -1;

    JUCE_DECLARE_NON_COPYABLE (InstanceChannel)
};
