// Helpers for the tests of the wizard's steps and launch: the shared answerer
// for the modal boxes and dialogs the steps show, and the wizard inside its dialog.
#pragma once

#include "UpgraderTestSupport.h"
#include "firmware/FirmwareUpgradeComponent.h"
#include "firmware/UpgradeDialogWindow.h"
#include "tests/support/ModalResponder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zelvik::test
{

using testing_support::describe;
using testing_support::findButton;
using testing_support::findComboBox;
using testing_support::ModalResponder;
using testing_support::press;
using testing_support::pump;
using testing_support::pumpUntil;
using testing_support::Shown;
using testing_support::topModal;

// Runs steps on the message thread from a timer, which also fires inside
// modal loops: each step runs every tick until it returns true, then the next
// one starts once what the step posted (a click, a key) has been handled: a
// tick may come before it when the message thread was held up. Gives up after
// a limit, so a test that waits for something that never comes fails instead
// of hanging: whatever is still modal is closed.
class Script final : private juce::Timer
{
public:
    using Step = std::function<bool()>;

    explicit Script (std::vector<Step> stepsToRun, int limitTicks = 1000)
        : steps (std::move (stepsToRun)), limit (limitTicks)
    {
        startTimer (10);
    }
    ~Script() override { stopTimer(); }

    bool finished() const { return next == steps.size(); }
    size_t stepsDone() const { return next; }

private:
    void timerCallback() override
    {
        if (++ticks > limit)
        {
            if (auto* modal = topModal())
                modal->exitModalState (0);
            return;
        }
        if (next < steps.size() && previousStepPosted->isHandled() && steps[next]())
        {
            ++next;
            previousStepPosted = std::make_unique<testing_support::PostedMark>();
        }
    }

    std::vector<Step> steps;
    std::unique_ptr<testing_support::PostedMark> previousStepPosted = std::make_unique<testing_support::PostedMark>();
    size_t next = 0;
    int ticks = 0;
    const int limit;
};

// A key as the window's peer hands it on: to the component with the keyboard
// focus and up through its parents. Posted, so a key that opens a modal box
// does not block the caller.
inline void postKey (juce::Component& window, const juce::KeyPress& key)
{
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<juce::Component> (&window), key]
        {
            if (safe != nullptr)
                if (auto* peer = safe->getPeer())
                    peer->handleKeyPress (key);
        });
}

// What a window manager does when a chooser or box that took the keyboard
// focus closes: it gives the window below it the focus again, and JUCE hands
// it on to the component that had it. Xvfb has no window manager, so the
// tests do it. True once the component holds the focus.
inline bool focusReturnsTo (juce::Component& component)
{
    if (juce::Component::getCurrentlyFocusedComponent() == &component)
        return true;
    if (auto* window = component.getTopLevelComponent())
        window->toFront (true);
    return juce::Component::getCurrentlyFocusedComponent() == &component;
}

// Whether each of the wizard's step buttons is enabled, in step order.
inline std::vector<bool> enabledButtons (FirmwareUpgradeComponent& wizard)
{
    std::vector<bool> enabled;
    for (int k = 0; k < wizardStepCount; ++k)
        enabled.push_back (wizard.getStepButton (k).isEnabled());
    return enabled;
}

// The wizard inside its own dialog window, shown but not modal, so the steps
// can set its title and centre their choosers on it.
struct WizardInDialog
{
    explicit WizardInDialog (int productId = 26, bool online = true)
        : dialog ("Firmware Upgrade", new FirmwareUpgradeComponent (productId, online), nullptr),
          wizard (*dynamic_cast<FirmwareUpgradeComponent*> (dialog.getContentComponent()))
    {
        dialog.setVisible (true);
    }

    juce::String title() const { return dialog.getName(); }

    UpgradeDialogWindow dialog;
    FirmwareUpgradeComponent& wizard;
};

} // namespace zelvik::test
