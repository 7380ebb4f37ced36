#include "common/ModalFileDialog.h"

#include "common/DialogOwner.h"

#include <optional>

namespace modalfiledialog
{

namespace
{

// How often the dialog's window is looked for until it has been found.
constexpr int attachPollMs = 50;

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
            attacher.emplace ((juce::uint64) (juce::pointer_sized_uint)peer->getNativeHandle(), title);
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
        if (attacher->attach())
            stopTimer();
    }

    bool running = true;
    std::optional<dialogowner::Attacher> attacher;
};

} // namespace

juce::File askNatively (Purpose purpose, const juce::String& title, const juce::File& startingFile,
                        const juce::String& pattern)
{
    juce::FileChooser chooser (title, startingFile, pattern, true, false, nullptr);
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
