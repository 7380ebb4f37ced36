/*
 * Tests the device chooser that the editor's Connect opens. It covers the name filter, the list
 * built from the outputs of an in-memory MIDI backend, the layout, and how each way of closing the
 * modal sets the result. PortsFixture installs its backend for its own lifetime, so the ports
 * exist before any chooser is built. runChooser pairs a ModalScript of steps with
 * modalchooser::run, and each step acts on the running modal.
 */
#include "EditorTestSupport.h"

#include "app/DeviceSelectComponent.h"
#include "common/ModalChooser.h"
#include "midi/MemoryMidiBackend.h"

using namespace editor;

namespace
{

struct PortsFixture
{
    // The members are built first: backend, then scoped from that pointer. The body then adds the
    // outputs, and the backend stays installed until the fixture is destroyed.
    explicit PortsFixture (const juce::StringArray& outputNames)
    {
        for (auto& name : outputNames)
            backend->addOutput (name);
    }

    std::shared_ptr<midi::MemoryMidiBackend> backend = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scoped{ backend };
};

// Shows the chooser the way the editor's "Connect" does: modal, not owned by
// the dialog, Escape closes it; returns the modal result.
int runChooser (DeviceSelectComponent& chooser, std::vector<ModalScript::Step> steps)
{
    // The script must live for the whole run call, so it is a local of this function.
    ModalScript script (std::move (steps));
    return modalchooser::run (chooser, "Select your device", nullptr);
}

ModalScript::Step clickIn (DeviceSelectComponent& chooser, const juce::String& text)
{
    // Captures the chooser by reference, so the chooser must outlive the step. The button is
    // looked up by its text only when the step runs.
    return [&chooser, text] (juce::Component&) { buttonIn (chooser, text).triggerClick(); };
}

} // namespace

// Accepts any name containing "padlink", or containing "zelvik" together with "midi", in any case.
// "Pad link", "Padlin", the empty name and zelvik names without midi are refused.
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
    // Repeats are dropped only on an exact match, so "padlink a" stays beside "Padlink A". Names
    // made only of spaces or tabs are dropped.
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
        // getEditorOutputNames gives the same list the chooser shows.
        EXPECT_EQ (getEditorOutputNames(), c.offered);

        DeviceSelectComponent chooser;
        auto& list = listIn (chooser);
        EXPECT_EQ (itemsOf (list), c.offered);
        for (int i = 0; i < list.getNumItems(); ++i)
            EXPECT_EQ (list.getItemId (i), i + 1);

        // With nothing offered, both the list's text and the selected device are empty.
        const auto first = c.offered.isEmpty() ? juce::String() : c.offered[0];
        EXPECT_EQ (list.getText(), first);
        EXPECT_EQ (chooser.getSelectedDevice(), first);
    }
}

TEST (DeviceSelectComponent, ChoosingAnEntryUpdatesTheSelectedDevice)
{
    PortsFixture ports ({ "Padlink A", "ZELVIK MIDI 2" });
    DeviceSelectComponent chooser;

    // A synchronous notification lets the chooser update its choice before the check.
    listIn (chooser).setSelectedItemIndex (1, juce::sendNotificationSync);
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
    EXPECT_EQ (chooser.getChildComponent (0), &buttonIn (chooser, "Connect"));
    EXPECT_EQ (chooser.getChildComponent (1), &buttonIn (chooser, "Cancel"));
    EXPECT_EQ (chooser.getChildComponent (2), &listIn (chooser));

    struct Case
    {
        int w, h;
        juce::Rectangle<int> list, connect, cancel;
    };
    // The list is at x 8 and w − 16 wide, at y (h − 48) / 2: 76 for 200, and 126 for 301 after
    // rounding down. The buttons are at y h − 40, with Cancel at x w − 110 and Connect 100 to its
    // left.
    const Case cases[] = {
        { 300, 200, { 8, 76, 284, 24 }, { 90, 160, 100, 30 }, { 190, 160, 100, 30 } },
        { 400, 301, { 8, 126, 384, 24 }, { 190, 261, 100, 30 }, { 290, 261, 100, 30 } },
    };
    for (auto& c : cases)
    {
        chooser.setSize (c.w, c.h);
        EXPECT_EQ (listIn (chooser).getBounds(), c.list) << c.w << "x" << c.h;
        EXPECT_EQ (buttonIn (chooser, "Connect").getBounds(), c.connect) << c.w << "x" << c.h;
        EXPECT_EQ (buttonIn (chooser, "Cancel").getBounds(), c.cancel) << c.w << "x" << c.h;
    }
}

TEST (DeviceSelectComponent, ConnectEndsTheDialogWithOneAndKeepsTheChoice)
{
    PortsFixture ports ({ "Padlink A", "ZELVIK MIDI 2" });
    auto chooser = std::make_unique<DeviceSelectComponent>();

    // The first step selects the second entry and the second clicks Connect.
    const int result = runChooser (
        *chooser, { [&] (juce::Component&) { listIn (*chooser).setSelectedItemIndex (1, juce::sendNotificationSync); },
                    clickIn (*chooser, "Connect") });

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
    // Three ways to close: the Cancel button, the window's close button, and Escape.
    const Case cases[] = {
        { "Cancel", [] (DeviceSelectComponent& chooser) { return clickIn (chooser, "Cancel"); } },
        { "close button", [] (DeviceSelectComponent&)
          { return [] (juce::Component& modal) { dynamic_cast<juce::DialogWindow&> (modal).closeButtonPressed(); }; } },
        { "Escape",
          [] (DeviceSelectComponent&)
          {
              // Through the Component interface, as the framework delivers keys.
              return [] (juce::Component& modal) { modal.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); };
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto chooser = std::make_unique<DeviceSelectComponent>();
        EXPECT_EQ (runChooser (*chooser, { c.close (*chooser) }), 0);
        // Closing without Connect leaves the choice where it was built, on the first entry.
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
    // One case offers nothing; the other shows, as the list's text, a name the filter refuses.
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
            listIn (*chooser).setText (c.shownText, juce::dontSendNotification);

        // After the refused Connect the dialog must still be modal, and Cancel then ends it with
        // 0.
        bool openAfterConnect = false;
        const int result =
            runChooser (*chooser, { clickIn (*chooser, "Connect"),
                                    [&] (juce::Component& modal) { openAfterConnect = modal.isCurrentlyModal(); },
                                    clickIn (*chooser, "Cancel") });

        EXPECT_TRUE (openAfterConnect);
        EXPECT_EQ (result, 0);
    }
}
