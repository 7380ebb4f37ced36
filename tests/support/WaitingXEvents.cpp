/*
 * Pumps the message loop until the condition holds or time is up, each turn sending the window a
 * client message from a second X connection so JUCE takes in events it has already read; without a
 * window or display it only pumps.
 */
#include "tests/support/WaitingXEvents.h"

#include <X11/Xlib.h>

namespace testing_support
{

bool pumpWithXEventsUntil (juce::Component& window, const std::function<bool()>& condition, int timeoutMs)
{
    auto* peer = window.getPeer();
    auto* display = peer != nullptr ? XOpenDisplay (nullptr) : nullptr;

    // A client message of a type JUCE does not know: it reads the event and does nothing with it.
    const auto target = peer != nullptr ? (Window)(juce::pointer_sized_uint)peer->getNativeHandle() : Window{};
    const auto nudge = display != nullptr ? XInternAtom (display, "ROUTA_TEST_NUDGE", False) : Atom{};

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
    {
        if (display != nullptr)
        {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = target;
            event.xclient.message_type = nudge;
            event.xclient.format = 32;
            XSendEvent (display, target, False, NoEventMask, &event);
            // XSync returns once the server has taken the event, so it is on its way before the
            // loop runs.
            XSync (display, False);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    if (display != nullptr)
        XCloseDisplay (display);
    return condition();
}

} // namespace testing_support
