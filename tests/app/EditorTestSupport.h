// The editor on the desktop as the main window shows it, its children reached by their place in its stacking order,
// and the message-loop driving that a user's clicks and the editor's boxes need.
#pragma once

#include "EditorState.h"

#include "app/ContentComponent.h"
#include "tests/support/ModalResponder.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace editor
{

// The editor's children, in the order it adds them.
enum Child
{
    controlsChild,
    layerList,
    statusCaption,
    statusList,
    modeCaption,
    modeList,
    typeCaption,
    typeList,
    channelCaption,
    channelList,
    messageCaption,
    messageList,
    saveButton,
    loadButton,
    sendButton,
    upgradeButton,
    connectButton,
    numChildren
};

inline juce::Component& child (ContentComponent& e, Child c) { return *e.getChildComponent ((int)c); }
inline juce::ComboBox& list (ContentComponent& e, Child c) { return dynamic_cast<juce::ComboBox&> (child (e, c)); }
inline juce::Button& command (ContentComponent& e, Child c) { return dynamic_cast<juce::Button&> (child (e, c)); }

// The control section holds button 1, label 1, button 2, label 2, ...
inline MappableButton& control (ContentComponent& e, int id)
{
    return dynamic_cast<MappableButton&> (*child (e, controlsChild).getChildComponent (2 * (id - 1)));
}

inline juce::Label& controlLabel (ContentComponent& e, int id)
{
    return dynamic_cast<juce::Label&> (*child (e, controlsChild).getChildComponent (2 * (id - 1) + 1));
}

inline juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    return items;
}

// A dialog's own children, found as a user finds them: the button by its text, the one list.
inline juce::Button& buttonIn (juce::Component& parent, const juce::String& text)
{
    for (auto* c : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (c); button != nullptr && button->getButtonText() == text)
            return *button;
    throw std::logic_error ("no button " + text.toStdString());
}

inline juce::ComboBox& listIn (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (c))
            return *box;
    throw std::logic_error ("no list");
}

// Two colours within rounding of each other.
inline ::testing::AssertionResult nearColour (juce::Colour actual, juce::Colour expected)
{
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int)a - (int)b) <= 2; };
    if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen()) &&
        near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not near "
                                         << expected.toDisplayString (true);
}

// Whether the component has the keyboard focus, or had it when another program's window took the X focus away (the
// tests share one X server).
inline bool holdsFocus (juce::Component& component)
{
    if (component.hasKeyboardFocus (false))
        return true;
    auto* peer = component.getPeer();
    return peer != nullptr && !peer->isFocused() && peer->getLastFocusedSubcomponent() == &component;
}

using testing_support::pump;
using testing_support::pumpUntil;
using testing_support::topModal;

// JUCE posts a click as a message; one turn of the loop delivers it, and whatever the click opens modally runs inside.
inline void click (juce::Button& button)
{
    button.triggerClick();
    pump (5);
}

// A user's pick in a list: the editor hears of it at once.
inline void choose (juce::ComboBox& box, int itemId) { box.setSelectedId (itemId, juce::sendNotificationSync); }

// The box a command shows without waiting: its title, message and symbol; it is closed again here.
struct Box
{
    juce::String title, message;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    bool shown = false;
};

inline Box takeBox()
{
    // JUCE builds the box before the call that shows it returns.
    Box box;
    if (auto* alert = dynamic_cast<juce::AlertWindow*> (topModal()))
    {
        box.shown = true;
        box.title = alert->getName();
        // JUCE keeps no getter for the message; its accessible description is the title, ". " and the message.
        box.message = alert->getDescription().fromFirstOccurrenceOf (box.title + ". ", false, false);
        box.icon = alert->getAlertType();
        alert->exitModalState (0);
        pumpUntil ([] { return topModal() == nullptr; }, 500);
    }
    return box;
}

// Drives a modal loop from a timer: one step per tick on the top modal component. Whatever is still modal after the
// last step is closed, so a test that expected it to close fails instead of hanging.
//
// A step's click is a posted message, and ticks do not keep their distance: after the message thread was held up (a
// death test waits for its child) one can follow the last within a few milliseconds, ahead of the click the last step
// posted. So each step waits until whatever the step before posted has been handled.
class ModalScript final : private juce::Timer
{
public:
    using Step = std::function<void (juce::Component&)>;

    explicit ModalScript (std::vector<Step> stepsToRun) : steps (std::move (stepsToRun)) { startTimer (15); }
    ~ModalScript() override { stopTimer(); }

    int getStepsRun() const { return (int)next; }

private:
    void timerCallback() override
    {
        auto* modal = topModal();
        if (modal == nullptr || (previousStepPosted != nullptr && !previousStepPosted->isHandled()))
            return;
        if (next < steps.size())
        {
            steps[next++](*modal);
            previousStepPosted = std::make_unique<testing_support::PostedMark>();
        }
        else if (++idleTicks > 10)
            modal->exitModalState (-1);
    }

    std::vector<Step> steps;
    size_t next = 0;
    int idleTicks = 0;
    std::unique_ptr<testing_support::PostedMark> previousStepPosted;
};

} // namespace editor

// A fresh editor on the desktop, as the main window holds it, over freshly reset mapping state.
class EditorTest : public EditorStateTest
{
protected:
    void SetUp() override
    {
        EditorStateTest::SetUp();
        makeEditor();
    }

    void TearDown() override
    {
        editorPtr.reset();
        EditorStateTest::TearDown();
    }

    // Off the desktop where nothing needs the keyboard focus or a window: it is built much faster.
    void makeEditor (bool onDesktop = true)
    {
        editorPtr.reset();
        editorPtr = std::make_unique<ContentComponent>();
        if (onDesktop)
        {
            editorPtr->addToDesktop (0);
            editorPtr->setVisible (true);
        }
    }

    ContentComponent& editor() { return *editorPtr; }

    std::unique_ptr<ContentComponent> editorPtr;
};
