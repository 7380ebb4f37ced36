// Driving the message loop and answering the modal boxes and dialogs that code
// under test shows, for the editor's tests and the upgrader's alike.
#pragma once

#include "tests/support/Waiting.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace testing_support
{

inline juce::Component* topModal() { return juce::ModalComponentManager::getInstance()->getModalComponent (0); }

inline void pump (int milliseconds = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// Pumps until the condition holds or the time is up; returns the condition.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = generousWaitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        pump (5);
    return condition();
}

// A mark posted now: it is handled once every message posted before it has been, such as a click posted by
// triggerClick or a key posted by the test, since the message queue keeps its order. A modal loop that a message
// opens handles the mark as well. A timer's tick is no such mark: when the message thread has held the last one for
// 300 ms, JUCE posts the next one again, and it may come before a message posted in between.
class PostedMark
{
public:
    PostedMark()
    {
        juce::MessageManager::callAsync ([handled = handled] { *handled = true; });
    }

    bool isHandled() const { return *handled; }

private:
    std::shared_ptr<bool> handled = std::make_shared<bool> (false);
};

// What a modal component showed when it came up.
struct Shown
{
    bool isBox = false; // an alert box; otherwise a dialog window
    juce::String title, message;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    juce::Component* content = nullptr; // a dialog's content
    juce::String selected;              // a dialog's combo box text, if it has one
    juce::StringArray items;            // and its items

    // "title: message" for a box, "[title]" for a dialog.
    juce::String summary() const { return isBox ? title + ": " + message : "[" + title + "]"; }
};

// The first combo box among the component's own children.
inline juce::ComboBox* findComboBox (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            return box;
    return nullptr;
}

inline juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* inner = findButton (*child, text))
            return inner;
    }
    return nullptr;
}

inline Shown describe (juce::Component& modal)
{
    Shown shown;
    if (auto* alert = dynamic_cast<juce::AlertWindow*> (&modal))
    {
        shown.isBox = true;
        shown.title = alert->getName();
        // JUCE keeps no getter for the message; the description is the title, ". " and the message.
        shown.message = alert->getDescription().substring (shown.title.length() + 2);
        shown.icon = alert->getAlertType();
    }
    else
    {
        // A dialog shows its content; any other component is looked at itself.
        auto* dialog = dynamic_cast<juce::DialogWindow*> (&modal);
        shown.title = modal.getName();
        shown.content = dialog != nullptr ? dialog->getContentComponent() : &modal;
        if (auto* combo = shown.content != nullptr ? findComboBox (*shown.content) : nullptr)
        {
            shown.selected = combo->getText();
            for (int i = 0; i < combo->getNumItems(); ++i)
                shown.items.add (combo->getItemText (i));
        }
    }
    return shown;
}

// Presses a box's button, or a dialog content's button, by its text, as a click would.
inline void press (juce::Component& modal, const juce::String& buttonText)
{
    if (auto* button = findButton (modal, buttonText))
        button->triggerClick();
    else
        ADD_FAILURE() << "no button " << buttonText;
}

// Answers every modal box and dialog that comes up while it lives, from a
// timer (which also runs inside the modal loops): each is recorded, then
// handed to the answer. The default answer presses a box's OK button and
// closes a dialog with 0. One that is still up long after its answer (an
// answer the code refused, or none) is closed with 0 and counted as stuck.
class ModalResponder final : private juce::Timer
{
public:
    using Answer = std::function<void (juce::Component& modal, const Shown& shown)>;

    explicit ModalResponder (Answer answerFunction = {}) : answer (std::move (answerFunction)) { startTimer (5); }
    ~ModalResponder() override { stopTimer(); }

    // Ticks before the answer. The answer also waits until what was posted before the modal component was first
    // seen has been handled, so that a click the code posted itself arrives first: under load JUCE may have queued
    // more than one tick ahead of it.
    int answerAfterTicks = 2;
    int giveUpAfterTicks = 60;

    std::vector<Shown> shown;
    int stuck = 0;

    juce::StringArray summaries() const
    {
        juce::StringArray all;
        for (auto& s : shown)
            all.add (s.summary());
        return all;
    }

    static void defaultAnswer (juce::Component& modal, const Shown& shown)
    {
        if (!shown.isBox)
            modal.exitModalState (0);
        else if (auto* button = findButton (modal, "OK"))
            button->triggerClick();
        else
            modal.exitModalState (0);
    }

    // Answers as a user gives them.
    static Answer click (const juce::String& buttonText)
    {
        return [buttonText] (juce::Component& modal, const Shown&) { press (modal, buttonText); };
    }

    static Answer escape()
    {
        return [] (juce::Component& modal, const Shown&)
        { modal.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); };
    }

    static Answer closeButton()
    {
        return [] (juce::Component& modal, const Shown&)
        {
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (&modal))
                dialog->closeButtonPressed();
            else
                ADD_FAILURE() << "no dialog window to close";
        };
    }

    // Leaves the modal component to close itself.
    static Answer nothing()
    {
        return [] (juce::Component&, const Shown&) {};
    }

private:
    void timerCallback() override
    {
        auto* modal = topModal();
        if (modal == nullptr)
            return;

        if (modal != current.getComponent())
        {
            current = modal;
            ticks = 0;
            answered = false;
            postedBefore = std::make_unique<PostedMark>();
            shown.push_back (describe (*modal));
        }

        ++ticks;
        if (!answered && ticks >= answerAfterTicks && postedBefore->isHandled())
        {
            answered = true;
            const auto seen = shown.back();
            if (answer)
                answer (*modal, seen);
            else
                defaultAnswer (*modal, seen);
        }
        else if (ticks >= answerAfterTicks + giveUpAfterTicks)
        {
            ++stuck;
            ticks = 0;
            modal->exitModalState (0);
        }
    }

    Answer answer;
    juce::Component::SafePointer<juce::Component> current;
    std::unique_ptr<PostedMark> postedBefore;
    int ticks = 0;
    bool answered = false;
};

} // namespace testing_support
