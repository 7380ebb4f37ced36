// The windows that block the editor or the upgrader stay above the window they block: while each is shown, its X
// window is transient for that window, as the window manager reads it.
#include "EditorTestSupport.h"

#include "midi/MemoryMidiBackend.h"
#include "tests/support/TempFolder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's event names are macros, and two of them are JUCE's key class's name.
#undef KeyPress
#undef KeyRelease

using namespace editor;

namespace
{

juce::uint64 windowOf (juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (juce::uint64) (juce::pointer_sized_uint)peer->getNativeHandle() : 0;
}

// The owner a window names, read from the X server through a connection of the test's own.
class OwnerReader
{
public:
    OwnerReader() : display (XOpenDisplay (nullptr)) {}
    ~OwnerReader()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    OwnerReader (const OwnerReader&) = delete;
    OwnerReader& operator= (const OwnerReader&) = delete;

    bool isConnected() const { return display != nullptr; }

    juce::uint64 transientFor (juce::uint64 window) const
    {
        Window owner = 0;
        return window != 0 && XGetTransientForHint (display, (Window)window, &owner) != 0 ? owner : 0;
    }

private:
    Display* display;
};

// What a modal window is: an alert box, a dialog window, or neither (a list's menu).
enum class Kind
{
    box,
    dialog,
    other
};

Kind kindOf (juce::Component& window)
{
    if (dynamic_cast<juce::AlertWindow*> (&window) != nullptr)
        return Kind::box;
    return dynamic_cast<juce::DialogWindow*> (&window) != nullptr ? Kind::dialog : Kind::other;
}

// One modal window the code under test shows: its exact title and kind, the window it blocks (none: 0) and what the
// user then does.
struct Step
{
    juce::String title;
    Kind kind;
    std::function<juce::uint64()> blocks;
    std::function<void (juce::Component&)> act;
};

struct Seen
{
    juce::String title;
    juce::uint64 owner = 0, blocked = 0;
};

// Goes through the steps from a timer, which also runs inside modal loops: when the front modal window is the next
// step's (its very title and kind), it waits until the window names an owner (for a window that blocks none, a
// while), records it and acts. A step's action is often a posted click, and until it has come the window it acted on
// may still be in front, where it is neither the next step's nor unexpected.
class OwnerProbe final : private juce::Timer
{
public:
    explicit OwnerProbe (std::vector<Step> stepsToTake) : steps (std::move (stepsToTake)) { startTimer (5); }
    ~OwnerProbe() override { stopTimer(); }

    bool isDone() const { return next == steps.size(); }

    std::vector<Seen> seen;
    juce::StringArray unexpected;

    // Generous: the program marks a window within 50 ms.
    static constexpr juce::uint32 ownerWaitMs = 10000;

private:
    // Six looks of the program's watch.
    static constexpr juce::uint32 noOwnerWaitMs = 300;

    bool isNextStepsWindow (juce::Component& modal) const
    {
        return !isDone() && modal.getName() == steps[next].title && kindOf (modal) == steps[next].kind;
    }

    void timerCallback() override
    {
        auto* modal = topModal();
        if (modal == nullptr)
            return;

        if (!isNextStepsWindow (*modal))
        {
            if (modal == actedOn.getComponent() && !actionArrived->isHandled())
                return;

            // A window no step expects is closed once it has stood long enough to tell.
            if (modal != waiting.getComponent())
            {
                waiting = modal;
                since = juce::Time::getMillisecondCounter();
            }
            else if (juce::Time::getMillisecondCounter() - since > ownerWaitMs)
            {
                unexpected.add (modal->getName());
                modal->exitModalState (0);
            }
            return;
        }

        if (modal != waiting.getComponent())
        {
            waiting = modal;
            since = juce::Time::getMillisecondCounter();
        }

        const auto& step = steps[next];
        const auto blocked = step.blocks ? step.blocks() : 0;
        const auto owner = reader.transientFor (windowOf (*modal));
        if (owner == 0 && juce::Time::getMillisecondCounter() - since < (blocked != 0 ? ownerWaitMs : noOwnerWaitMs))
            return;

        seen.push_back ({ modal->getName(), owner, blocked });
        ++next;
        waiting = nullptr;
        actedOn = modal;
        if (step.act)
            step.act (*modal);
        actionArrived = std::make_unique<testing_support::PostedMark>();
    }

    OwnerReader reader;
    std::vector<Step> steps;
    size_t next = 0;
    juce::Component::SafePointer<juce::Component> waiting, actedOn;
    std::unique_ptr<testing_support::PostedMark> actionArrived = std::make_unique<testing_support::PostedMark>();
    juce::uint32 since = 0;
};

// Long enough for every step of a row to wait its longest for an owner.
constexpr int rowWaitMs = 6 * (int)OwnerProbe::ownerWaitMs;

class ModalWindowOwnerTest : public EditorTest
{
protected:
    // Expects the probe to have seen each step's window name the window it blocks, and nothing else to come up.
    void expectOwners (const OwnerProbe& probe, const std::vector<Step>& steps)
    {
        ASSERT_EQ (probe.seen.size(), steps.size());
        for (size_t i = 0; i < steps.size(); ++i)
        {
            SCOPED_TRACE (probe.seen[i].title);
            EXPECT_NE (probe.seen[i].blocked, 0u) << "the window it blocks has no X window";
            EXPECT_EQ (probe.seen[i].owner, probe.seen[i].blocked);
        }
        EXPECT_TRUE (probe.unexpected.isEmpty()) << probe.unexpected.joinIntoString (", ");
    }

    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend{ ports };
};

void pressButton (juce::Component& modal, const juce::String& text) { testing_support::press (modal, text); }

void closeModal (juce::Component& modal) { modal.exitModalState (0); }

} // namespace

// Each way the editor blocks itself with a window of its own: the boxes and dialogs it shows, whether they wait for
// the user or not.
TEST_F (ModalWindowOwnerTest, TheEditorsDialogsAndBoxesAreMarkedAsDialogsOfTheEditor)
{
    ASSERT_TRUE (OwnerReader().isConnected()) << "the tests run on an X server";
    auto& e = editor();
    const auto editorWindow = [&e] { return windowOf (e); };

    const auto existing = testing_support::uniqueTempChild ("routa-owner").withFileExtension ("routa");
    ASSERT_TRUE (existing.replaceWithText ("kept"));
    e.setFileAsker ([existing] (ContentComponent::FileRequest) { return existing; });

    const struct
    {
        const char* what;
        std::function<void()> open;
        std::vector<Step> steps;
    } rows[] = {
        { "the about box",
          [&e] { e.keyPressed (juce::KeyPress (juce::KeyPress::F1Key)); },
          { { "About Padlinks Routa", Kind::dialog, editorWindow, closeModal } } },
        { "the outcome of Send Data",
          [&e] { click (command (e, sendButton)); },
          { { "Send Mapping", Kind::box, editorWindow, [] (juce::Component& box) { pressButton (box, "OK"); } } } },
        { "the device chooser",
          [&e] { click (command (e, connectButton)); },
          { { "Select your device", Kind::dialog, editorWindow, closeModal } } },
        { "the question before a file is overwritten",
          [&e] { click (command (e, saveButton)); },
          { { "File already exists", Kind::box, editorWindow,
              [] (juce::Component& box) { pressButton (box, "Cancel"); } } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        OwnerProbe probe (row.steps);
        row.open();
        EXPECT_TRUE (pumpUntil ([&probe] { return probe.isDone() && topModal() == nullptr; }, rowWaitMs));
        expectOwners (probe, row.steps);
        EXPECT_EQ (OwnerReader().transientFor (windowOf (e)), 0u) << "the editor names no owner";
    }

    EXPECT_EQ (existing.loadFileAsString(), "kept");
    existing.deleteFile();
}

// The upgrader's warning and wizard block the editor; a box the wizard shows blocks the wizard, which still names the
// editor once the box is gone.
TEST_F (ModalWindowOwnerTest, TheUpgradersWindowsAreMarkedAsDialogsOfTheWindowTheyBlock)
{
    ASSERT_TRUE (OwnerReader().isConnected()) << "the tests run on an X server";
    auto& e = editor();
    const auto editorWindow = [&e] { return windowOf (e); };
    juce::uint64 wizardWindow = 0;

    const std::vector<Step> steps = {
        { "Firmware Upgrader about to start", Kind::box, editorWindow,
          [] (juce::Component& box) { pressButton (box, "OK"); } },
        { "Firmware Upgrade", Kind::dialog, editorWindow,
          [&wizardWindow] (juce::Component& dialog)
          {
              wizardWindow = windowOf (dialog);
              // F1 shows the upgrader's about box, in a modal loop of its own.
              auto* wizard = dynamic_cast<juce::DialogWindow&> (dialog).getContentComponent();
              juce::MessageManager::callAsync (
                  [safe = juce::Component::SafePointer<juce::Component> (wizard)]
                  {
                      if (safe != nullptr)
                          safe->keyPressed (juce::KeyPress (juce::KeyPress::F1Key));
                  });
          } },
        { "\n\nZelvik Firmware Upgrader\n\nV1.43  Build 97", Kind::box, [&wizardWindow] { return wizardWindow; },
          [] (juce::Component& box) { pressButton (box, "OK"); } },
        { "Firmware Upgrade", Kind::dialog, editorWindow,
          [] (juce::Component& dialog) { dynamic_cast<juce::DialogWindow&> (dialog).closeButtonPressed(); } },
    };

    OwnerProbe probe (steps);
    EXPECT_FALSE (e.keyPressed (juce::KeyPress ('f')));
    EXPECT_TRUE (pumpUntil ([&probe] { return probe.isDone() && topModal() == nullptr; }, rowWaitMs));
    expectOwners (probe, steps);
}

// Windows that block nothing name no owner: a box with no other window of the program shown, and a list's menu,
// which the window manager does not handle.
TEST_F (ModalWindowOwnerTest, AWindowThatBlocksNoOtherWindowNamesNoOwner)
{
    ASSERT_TRUE (OwnerReader().isConnected()) << "the tests run on an X server";

    const struct
    {
        const char* what;
        bool editorShown;
        std::function<void (ContentComponent&)> open;
        const char* title;
        Kind kind;
    } rows[] = {
        { "a box with the editor off the desktop", false, [] (ContentComponent& e) { click (command (e, sendButton)); },
          "Send Mapping", Kind::box },
        // JUCE names a menu's window "menu".
        { "a list's menu", true, [] (ContentComponent& e) { list (e, modeList).showPopup(); }, "menu", Kind::other },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        makeEditor (row.editorShown);
        OwnerProbe probe ({ { row.title, row.kind, nullptr, closeModal } });
        row.open (editor());
        EXPECT_TRUE (pumpUntil ([&probe] { return probe.isDone() && topModal() == nullptr; }, rowWaitMs));
        ASSERT_EQ (probe.seen.size(), 1u);
        EXPECT_EQ (probe.seen[0].owner, 0u);
        EXPECT_TRUE (probe.unexpected.isEmpty()) << probe.unexpected.joinIntoString (", ");
    }
}
