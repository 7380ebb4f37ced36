#include "app/DeviceSelectComponent.h"

#include "midi/MemoryMidiBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

struct PortsFixture
{
    explicit PortsFixture (const juce::StringArray& outputNames)
    {
        for (auto& name : outputNames)
            backend->addOutput (name);
    }

    std::shared_ptr<midi::MemoryMidiBackend> backend = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scoped{ backend };
};

juce::ComboBox& listOf (juce::Component& chooser)
{
    for (auto* child : chooser.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            return *box;
    throw std::logic_error ("chooser has no list");
}

juce::Button& buttonOf (juce::Component& chooser, const juce::String& text)
{
    for (auto* child : chooser.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return *button;
    throw std::logic_error ("chooser has no button " + text.toStdString());
}

juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    return items;
}

// Drives an open modal dialog from the message loop: one step per timer tick.
// A dialog still open after the last step is closed with -1, so a test that
// expected it to close fails instead of hanging.
class ModalScript final : private juce::Timer
{
public:
    using Step = std::function<void (juce::DialogWindow&)>;

    explicit ModalScript (std::vector<Step> stepsToRun) : steps (std::move (stepsToRun)) { startTimer (15); }
    ~ModalScript() override { stopTimer(); }

private:
    void timerCallback() override
    {
        auto* dialog =
            dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        if (dialog == nullptr)
            return;
        if (next < steps.size())
            steps[next++](*dialog);
        else if (++idleTicks > 10)
            dialog->exitModalState (-1);
    }

    std::vector<Step> steps;
    size_t next = 0;
    int idleTicks = 0;
};

// Shows the chooser the way the editor's "Connect" does: modal, not owned by
// the dialog, Escape closes it; returns the modal result.
int runChooser (DeviceSelectComponent& chooser, std::vector<ModalScript::Step> steps)
{
    ModalScript script (std::move (steps));

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Select your device";
    options.content.setNonOwned (&chooser);
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    return options.runModal();
}

ModalScript::Step click (DeviceSelectComponent& chooser, const juce::String& text)
{
    return [&chooser, text] (juce::DialogWindow&) { buttonOf (chooser, text).triggerClick(); };
}

} // namespace

TEST (EditorDeviceName, PadlinkOrZelvikWithMidiIgnoringCase)
{
    struct Case
    {
        const char* name;
        bool offered;
    };
    const Case cases[] = {
        { "Padlink A", true },
        { "PADLINK", true },
        { "my padlink", true },
        { "Padlinks Routa", true },
        { "ZELVIK MIDI 2", true },
        { "zelvik midi", true },
        { "MIDIOUT2 (Zelvik)", true },
        { "zelvik usb", false },
        { "ZELVIK", false },
        { "Zelvik firmware upgrade", false },
        { "Midi Through Port-0", false },
        { "Microsoft GS Wavetable Synth", false },
        { "Padlin", false },
        { "Pad link", false },
        { "", false },
    };
    for (auto& c : cases)
        EXPECT_EQ (DeviceSelectComponent::isEditorDeviceName (c.name), c.offered) << c.name;
}

TEST (DeviceSelectComponent, OffersMatchingOutputsOnceInPortOrderAndSelectsTheFirst)
{
    struct Case
    {
        const char* what;
        juce::StringArray ports;
        juce::StringArray offered;
    };
    const Case cases[] = {
        { "filtered, order kept",
          { "Microsoft GS Wavetable Synth", "Padlink A", "ZELVIK MIDI 2" },
          { "Padlink A", "ZELVIK MIDI 2" } },
        { "repeats dropped, case respected",
          { "Padlink A", "Midi Through", "Padlink A", "padlink a" },
          { "Padlink A", "padlink a" } },
        { "blank names dropped", { "", "   ", "\t", "my padlink", "" }, { "my padlink" } },
        { "nothing matches", { "zelvik usb", "Midi Through" }, {} },
        { "no ports at all", {}, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PortsFixture ports (c.ports);
        EXPECT_EQ (getEditorOutputNames(), c.offered);

        DeviceSelectComponent chooser;
        auto& list = listOf (chooser);
        EXPECT_EQ (itemsOf (list), c.offered);
        for (int i = 0; i < list.getNumItems(); ++i)
            EXPECT_EQ (list.getItemId (i), i + 1);

        const auto first = c.offered.isEmpty() ? juce::String() : c.offered[0];
        EXPECT_EQ (list.getText(), first);
        EXPECT_EQ (chooser.getSelectedDevice(), first);
    }
}

TEST (DeviceSelectComponent, ChoosingAnEntryUpdatesTheSelectedDevice)
{
    PortsFixture ports ({ "Padlink A", "ZELVIK MIDI 2" });
    DeviceSelectComponent chooser;

    listOf (chooser).setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (chooser.getSelectedDevice(), "ZELVIK MIDI 2");
}

TEST (DeviceSelectComponent, LayoutAtDefaultAndOtherSizes)
{
    PortsFixture ports ({ "Padlink A" });
    DeviceSelectComponent chooser;

    EXPECT_EQ (chooser.getName(), "DeviceSelectComponent");
    EXPECT_EQ (chooser.getBounds(), juce::Rectangle<int> (0, 0, 300, 200));

    // Children stack as added: Connect, Cancel, then the list.
    ASSERT_EQ (chooser.getNumChildComponents(), 3);
    EXPECT_EQ (chooser.getChildComponent (0), &buttonOf (chooser, "Connect"));
    EXPECT_EQ (chooser.getChildComponent (1), &buttonOf (chooser, "Cancel"));
    EXPECT_EQ (chooser.getChildComponent (2), &listOf (chooser));

    struct Case
    {
        int w, h;
        juce::Rectangle<int> list, connect, cancel;
    };
    const Case cases[] = {
        { 300, 200, { 8, 76, 284, 24 }, { 90, 160, 100, 30 }, { 190, 160, 100, 30 } },
        { 400, 301, { 8, 126, 384, 24 }, { 190, 261, 100, 30 }, { 290, 261, 100, 30 } },
    };
    for (auto& c : cases)
    {
        chooser.setSize (c.w, c.h);
        EXPECT_EQ (listOf (chooser).getBounds(), c.list) << c.w << "x" << c.h;
        EXPECT_EQ (buttonOf (chooser, "Connect").getBounds(), c.connect) << c.w << "x" << c.h;
        EXPECT_EQ (buttonOf (chooser, "Cancel").getBounds(), c.cancel) << c.w << "x" << c.h;
    }
}

TEST (DeviceSelectComponent, ConnectEndsTheDialogWithOneAndKeepsTheChoice)
{
    PortsFixture ports ({ "Padlink A", "ZELVIK MIDI 2" });
    auto chooser = std::make_unique<DeviceSelectComponent>();

    const int result =
        runChooser (*chooser, { [&] (juce::DialogWindow&)
                                { listOf (*chooser).setSelectedItemIndex (1, juce::sendNotificationSync); },
                                click (*chooser, "Connect") });

    EXPECT_EQ (result, 1);
    EXPECT_EQ (chooser->getSelectedDevice(), "ZELVIK MIDI 2");
    EXPECT_EQ (chooser->getParentComponent(), nullptr); // the dialog did not take it
}

TEST (DeviceSelectComponent, CancelCloseButtonAndEscapeEndTheDialogWithZero)
{
    PortsFixture ports ({ "Padlink A" });

    struct Case
    {
        const char* what;
        std::function<ModalScript::Step (DeviceSelectComponent&)> close;
    };
    const Case cases[] = {
        { "Cancel", [] (DeviceSelectComponent& chooser) { return click (chooser, "Cancel"); } },
        { "close button",
          [] (DeviceSelectComponent&) { return [] (juce::DialogWindow& dialog) { dialog.closeButtonPressed(); }; } },
        { "Escape",
          [] (DeviceSelectComponent&)
          {
              return [] (juce::DialogWindow& dialog)
              {
                  // Through the Component interface, as the framework delivers keys.
                  static_cast<juce::Component&> (dialog).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
              };
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto chooser = std::make_unique<DeviceSelectComponent>();
        EXPECT_EQ (runChooser (*chooser, { c.close (*chooser) }), 0);
        EXPECT_EQ (chooser->getSelectedDevice(), "Padlink A");
    }
}

TEST (DeviceSelectComponent, ConnectIsRefusedForANameOutsideTheFilter)
{
    struct Case
    {
        const char* what;
        juce::StringArray ports;
        const char* shownText; // nullptr: leave the list as built
    };
    const Case cases[] = {
        { "empty list", { "zelvik usb" }, nullptr },
        { "filtered name in the list's text", { "Padlink A" }, "zelvik usb" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PortsFixture ports (c.ports);
        auto chooser = std::make_unique<DeviceSelectComponent>();
        if (c.shownText != nullptr)
            listOf (*chooser).setText (c.shownText, juce::dontSendNotification);

        bool openAfterConnect = false;
        const int result =
            runChooser (*chooser, { click (*chooser, "Connect"),
                                    [&] (juce::DialogWindow& dialog) { openAfterConnect = dialog.isCurrentlyModal(); },
                                    click (*chooser, "Cancel") });

        EXPECT_TRUE (openAfterConnect);
        EXPECT_EQ (result, 0);
    }
}
