// A file dialog that stays open as a slow user's does while the test types and clicks on the program's windows, for
// the tests of the editor's and the upgrader's file dialogs; and keys and clicks delivered as the window system
// delivers them, so that the program's modal state applies to them.
#pragma once

#include "tests/support/ModalResponder.h"

#include <functional>
#include <vector>

namespace testing_support
{

// A key as the window system hands it to the window: to its focused component (or the window) and up.
inline void keyThroughWindow (juce::Component& window, const juce::KeyPress& key)
{
    if (auto* peer = window.getPeer())
        peer->handleKeyPress (key);
    else
        ADD_FAILURE() << "no window";
}

// A left click as the window system hands it to the window: pressed and released over the component's middle.
inline void clickThroughWindow (juce::Component& target)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "no window";
        return;
    }

    using Source = juce::MouseInputSource;
    const auto position = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre().toFloat());
    const auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (Source::InputSourceType::mouse, position, juce::ModifierKeys::leftButtonModifier,
                            Source::defaultPressure, Source::defaultOrientation, time);
    peer->handleMouseEvent (Source::InputSourceType::mouse, position, juce::ModifierKeys(), Source::defaultPressure,
                            Source::defaultOrientation, time + 1);
}

// The keys that reached the component it listens to, and so would travel on to its parents.
struct KeyProbe final : juce::KeyListener
{
    juce::StringArray keys;

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        keys.add (key.getTextDescription());
        return false;
    }
};

// Stands in for a native file dialog, which returns only when the user closes it: while it is open it takes each
// action in turn, with a turn of the message loop after each, and then the user cancels. Whatever modal box or
// dialog comes up meanwhile, other than the one in charge when it opened, is recorded and closed. A second dialog
// asked for while it is open is counted and cancelled at once.
class WaitingFileDialog final : private juce::Timer
{
public:
    explicit WaitingFileDialog (std::vector<std::function<void()>> actionsToTake) : actions (std::move (actionsToTake))
    {
    }
    ~WaitingFileDialog() override { stopTimer(); }

    juce::File ask()
    {
        ++asks;
        if (open)
            return {};

        open = true;
        inCharge = topModal();
        startTimer (5);
        for (auto& action : actions)
        {
            action();
            pump (20);
        }
        stopTimer();
        open = false;
        return {};
    }

    int asks = 0;
    juce::StringArray opened;

private:
    void timerCallback() override
    {
        if (auto* modal = topModal(); modal != nullptr && modal != inCharge.getComponent())
        {
            opened.add (describe (*modal).summary());
            modal->exitModalState (0);
        }
    }

    std::vector<std::function<void()>> actions;
    juce::Component::SafePointer<juce::Component> inCharge;
    bool open = false;
};

} // namespace testing_support
