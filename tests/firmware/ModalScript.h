// Answers the modal dialogs and boxes that code under test shows, from a timer
// (timers also fire inside modal loops), and records what each one showed.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zelvik::test
{

class ModalScript final : private juce::Timer
{
public:
    using Action = std::function<void (juce::Component& modal)>;

    // What one modal component showed when it came up.
    struct Seen
    {
        bool isBox = false;
        juce::String title, message;     // a box's title and text, or a dialog's title
        juce::StringArray items;         // a dialog's list, if it has one
        juce::MessageBoxIconType icon{}; // a box's symbol
    };

    // The n-th modal component that comes up gets the n-th action; those
    // beyond the list are closed with 0. One that is still up long after its
    // action is closed with 0 and counted as stuck, so a test fails instead of hanging.
    explicit ModalScript (std::vector<Action> actionsInTurn = {}) : actions (std::move (actionsInTurn))
    {
        startTimer (10);
    }

    ~ModalScript() override { stopTimer(); }

    std::vector<Seen> seen;
    int stuck = 0;

    // "title: message" for a box, "[title]" for a dialog.
    juce::StringArray summaries() const
    {
        juce::StringArray all;
        for (auto& s : seen)
            all.add (s.isBox ? s.title + ": " + s.message : "[" + s.title + "]");
        return all;
    }

    static juce::Component* topModal() { return juce::ModalComponentManager::getInstance()->getModalComponent (0); }

    static juce::Button* findButton (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child);
                button != nullptr && button->getButtonText() == text)
                return button;
            if (auto* inner = findButton (*child, text))
                return inner;
        }
        return nullptr;
    }

    static juce::ComboBox* findComboBox (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                return box;
            if (auto* inner = findComboBox (*child))
                return inner;
        }
        return nullptr;
    }

    // Actions.
    static Action click (const juce::String& buttonText)
    {
        return [buttonText] (juce::Component& modal)
        {
            if (auto* button = findButton (modal, buttonText))
                button->triggerClick();
        };
    }

    static Action escape()
    {
        return [] (juce::Component& modal) { modal.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); };
    }

    static Action close()
    {
        return [] (juce::Component& modal)
        {
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (&modal))
                dialog->closeButtonPressed();
        };
    }

    static Action nothing()
    {
        return [] (juce::Component&) {};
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
            seen.push_back (describe (*modal));
        }

        // A tick's grace first: a click the code posted itself arrives before ours.
        if (++ticks == 2)
        {
            const size_t index = seen.size() - 1;
            if (index < actions.size())
                actions[index](*modal);
            else
                modal->exitModalState (0);
        }
        else if (ticks > 100)
        {
            ++stuck;
            ticks = 0;
            modal->exitModalState (0);
        }
    }

    static Seen describe (juce::Component& modal)
    {
        Seen s;
        s.title = modal.getName();
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (&modal))
        {
            s.isBox = true;
            s.icon = alert->getAlertType();
            // JUCE keeps no getter for the message; the description is the title, ". " and the message.
            s.message = alert->getDescription().substring (s.title.length() + 2);
        }
        else if (auto* box = findComboBox (modal))
        {
            for (int i = 0; i < box->getNumItems(); ++i)
                s.items.add (box->getItemText (i));
        }
        return s;
    }

    std::vector<Action> actions;
    juce::Component::SafePointer<juce::Component> current;
    int ticks = 0;
};

} // namespace zelvik::test
