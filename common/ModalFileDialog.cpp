#include "common/ModalFileDialog.h"

#include "common/DialogOwner.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace modalfiledialog
{

namespace
{

// How often the dialog's window is looked for until it has been found, and for how long: a dialog whose window this
// search cannot see is not looked for while it stays open.
constexpr int attachPollMs = 50;
constexpr int attachSearches = 5000 / attachPollMs;

// JUCE runs a native dialog as a child process and keeps dispatching events until it ends. This invisible child of
// the owner is modal for that time, so JUCE holds every other component's input back: clicks are refused, and keys
// come here, where they end.
class InputBlocker final : public juce::Component, private juce::Timer
{
public:
    InputBlocker (juce::Component& owner, const juce::String& title)
    {
        setInterceptsMouseClicks (false, false);
        // Visible before it turns modal: entering the modal state then changes no visibility.
        owner.addAndMakeVisible (this);
        block();

        if (auto* peer = owner.getPeer())
        {
            attacher.emplace ((juce::uint64) (juce::pointer_sized_uint)peer->getNativeHandle(), title, attachSearches);
            startTimer (attachPollMs);
        }
    }

    ~InputBlocker() override
    {
        running = false;
        stopTimer();
        exitModalState (0);
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
    }

    bool keyPressed (const juce::KeyPress&) override { return true; }
    bool keyStateChanged (bool) override { return true; }

    // JUCE would bring the owner's window to the front and beep.
    void inputAttemptWhenModal() override {}

private:
    void block()
    {
        // JUCE ends the modal state when the owner's window is hidden or minimised; the dialog is still open then.
        enterModalState (false, juce::ModalCallbackFunction::create (
                                    [safe = SafePointer<InputBlocker> (this)] (int)
                                    {
                                        if (safe != nullptr && safe->running)
                                            safe->block();
                                    }));
    }

    void timerCallback() override
    {
        if (attacher->attach() != dialogowner::Attacher::State::searching)
            stopTimer();
    }

    bool running = true;
    std::optional<dialogowner::Attacher> attacher;
};

// Under Wayland the toolkits of zenity (GTK) and kdialog (Qt) open a Wayland window, which the window manager cannot
// keep above the program's X window and the search for the dialog's window cannot see. While the dialog starts, the
// child is told to open on the X display the program's windows are on; other programs it starts later (a browser)
// keep the session's own choice.
class DialogOnXDisplay
{
public:
    DialogOnXDisplay()
    {
        if (!isSet ("WAYLAND_DISPLAY") || !isSet ("DISPLAY"))
            return;

        for (const auto& [name, value] : xBackends)
        {
            const auto* old = std::getenv (name);
            saved.push_back ({ name, old != nullptr, old != nullptr ? old : "" });
            ::setenv (name, value, 1);
        }
    }

    ~DialogOnXDisplay()
    {
        for (const auto& variable : saved)
        {
            if (variable.wasSet)
                ::setenv (variable.name, variable.value.c_str(), 1);
            else
                ::unsetenv (variable.name);
        }
    }

    DialogOnXDisplay (const DialogOnXDisplay&) = delete;
    DialogOnXDisplay& operator= (const DialogOnXDisplay&) = delete;

private:
    static constexpr std::pair<const char*, const char*> xBackends[] = { { "GDK_BACKEND", "x11" },
                                                                         { "QT_QPA_PLATFORM", "xcb" } };

    static bool isSet (const char* name)
    {
        const auto* value = std::getenv (name);
        return value != nullptr && *value != 0;
    }

    struct Saved
    {
        const char* name;
        bool wasSet;
        std::string value;
    };
    std::vector<Saved> saved;
};

} // namespace

juce::File askNatively (Purpose purpose, const juce::String& title, const juce::File& startingFile,
                        const juce::String& pattern)
{
    // Once a quit has been asked for, JUCE's wait for the dialog has no loop left to end it: it would wait for the
    // user to close a dialog that outlives the quit.
    if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return {};

    juce::FileChooser chooser (title, startingFile, pattern, true, false, nullptr);
    const DialogOnXDisplay onX;
    const auto chosen =
        purpose == Purpose::save ? chooser.browseForFileToSave (false) : chooser.browseForFileToOpen (nullptr);
    return chosen ? chooser.getResult() : juce::File();
}

juce::File run (juce::Component& owner, const juce::String& title, const std::function<juce::File()>& ask)
{
    const InputBlocker blocker (owner, title);
    return ask();
}

} // namespace modalfiledialog
