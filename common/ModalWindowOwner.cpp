#include "common/ModalWindowOwner.h"

#include "common/DialogOwner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

namespace modalwindowowner
{

namespace
{

// JUCE tells nobody when a component turns modal or a window appears, so the modal components are looked at on a
// timer: often enough that a window is marked long before a user could click elsewhere. The look reads only the
// program's own state; the X display is asked only about a window not marked yet.
constexpr int checkIntervalMs = 50;

juce::uint64 windowOf (juce::Component& window)
{
    return (juce::uint64) (juce::pointer_sized_uint)window.getPeer()->getNativeHandle();
}

// A shown window of its own that the window manager handles: not a menu, tooltip or other temporary window.
bool isManagedWindow (juce::Component& component)
{
    if (!component.isOnDesktop() || !component.isShowing())
        return false;
    auto* peer = component.getPeer();
    return peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) == 0;
}

// The window that the modal window at this place in the modal stack (0: the front one) blocks, or none.
juce::Component* blockedWindow (juce::ModalComponentManager& modals, int index)
{
    auto* modal = modals.getModalComponent (index);

    for (int below = index + 1; below < modals.getNumModalComponents(); ++below)
        if (auto* window = modals.getModalComponent (below)->getTopLevelComponent();
            window != modal && isManagedWindow (*window))
            return window;

    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); isManagedWindow (*window) && !window->isCurrentlyModal (false))
            return window;

    return nullptr;
}

class Watch final : public juce::DeletedAtShutdown, private juce::Timer
{
public:
    Watch()
    {
        if (marker.isConnected())
            startTimer (checkIntervalMs);
    }

    ~Watch() override
    {
        stopTimer();
        running = nullptr;
    }

    static Watch* running;

private:
    void timerCallback() override
    {
        auto& modals = *juce::ModalComponentManager::getInstance();
        std::vector<juce::uint64> stillMarked;

        for (int i = 0; i < modals.getNumModalComponents(); ++i)
        {
            // A modal component inside another window (the file dialogs' input blocker) shows no window of its own.
            auto* modal = modals.getModalComponent (i);
            if (modal == nullptr || !isManagedWindow (*modal))
                continue;

            const auto window = windowOf (*modal);
            if (std::find (marked.begin(), marked.end(), window) != marked.end())
            {
                stillMarked.push_back (window);
                continue;
            }

            if (auto* owner = blockedWindow (modals, i))
                if (marker.markOnceShown (window, windowOf (*owner)))
                    stillMarked.push_back (window);
        }

        // X reuses the numbers of windows that are gone.
        marked = std::move (stillMarked);
    }

    dialogowner::Marker marker;
    std::vector<juce::uint64> marked;
};

Watch* Watch::running = nullptr;

} // namespace

void install()
{
    if (Watch::running == nullptr)
        Watch::running = new Watch();
}

} // namespace modalwindowowner
