/*
 * Drives the editor's content component through simulated clicks, list choices, key presses and
 * modal dialogs, and checks each command against the device byte image `mappingImage` and the
 * KestromPlus mapping tree. The small helpers turn zero-based modes, layers and control ids into
 * the one-based item ids the lists use. ModalScript steps and responders answer the dialogs a
 * command opens. Table-driven tests reset the editor state and rebuild the editor for every row,
 * so each row starts from the same baseline. The EditorFileTest fixture replaces the file dialog
 * with a recorder that returns a preset file, so save and load run against real files in a
 * temporary folder.
 */
#include "EditorTestSupport.h"

#include "app/DeviceSelectComponent.h"
#include "midi/MemoryMidiBackend.h"
#include "tests/support/FileOwners.h"
#include "tests/support/FolderEntries.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitingFileDialog.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace editor;

namespace
{

using EditorCommandsTest = EditorTest;

// List item ids are one-based while modes are zero-based, so mode 0 is item id 1. `choose` takes
// the item id, and the first test asserts that every list's ids equal index plus one.
void useMode (ContentComponent& e, int mode) { choose (list (e, modeList), mode + 1); }
// Same offset for layers: layer index 2 is item id 3, which the action names call Layer3.
void useLayer (ContentComponent& e, int layerIndex) { choose (list (e, layerList), layerIndex + 1); }
// Selection goes through a real click on the control's button. The first test shows that this
// click also deselects the other controls and gives the clicked one focus.
void select (ContentComponent& e, int id) { click (control (e, id)); }

// Reads from the live singleton mapping, so it sees whatever the editor has written up to the
// moment of the call.
juce::ValueTree controlOf (int id) { return KestromPlus::getInstance()->getMapping().getControl (id); }

// One expected byte in `mappingImage`, addressed [set][layer][byte] exactly as the action loop
// indexes it.
struct ByteChange
{
    int set, layer, byte, value;
};

// One expected property on a control node of the mapping tree, looked up by control id.
struct PropertyChange
{
    int id;
    juce::Identifier property;
    int value;
};

// The "Select your device" chooser as the editor's "Connect" shows it.
DeviceSelectComponent& chooserIn (juce::Component& modal)
{
    // The pointer cast yields null for any modal that is not a DialogWindow. That case, like a
    // dialog with another title, throws instead of being taken for the chooser.
    auto* dialog = dynamic_cast<juce::DialogWindow*> (&modal);
    if (dialog == nullptr || dialog->getName() != "Select your device")
        throw std::logic_error ("no device chooser open");
    // The reference cast throws std::bad_cast if the dialog's content is not a
    // DeviceSelectComponent.
    return dynamic_cast<DeviceSelectComponent&> (*dialog->getContentComponent());
}

ModalScript::Step clickInChooser (const juce::String& text)
{
    // `text` is captured by value because the step runs later, once the chooser is the top modal.
    return [text] (juce::Component& modal) { buttonIn (chooserIn (modal), text).triggerClick(); };
}

} // namespace

// Checks that a click selects and focuses only the clicked control, and fills the type, channel
// and message lists with their fixed items.
TEST_F (EditorCommandsTest, ClickingAControlSelectsOnlyItGivesItFocusAndFillsTheLists)
{
    auto& e = editor();

    // Control 1 is clicked first, so the check below also proves that the second click clears the
    // first control's toggle.
    select (e, 1);
    select (e, 7);

    EXPECT_EQ (e.getSelectedButton(), &control (e, 7));
    for (int id = 1; id <= numControls; ++id)
        EXPECT_EQ (control (e, id).getToggleState(), id == 7) << id;
    EXPECT_TRUE (holdsFocus (control (e, 7)));

    // Control 7's type list offers exactly three kinds: Note, CC and Program.
    EXPECT_EQ (itemsOf (list (e, typeList)), juce::StringArray ({ "1) Note", "2) CC", "3) Program" }));

    juce::StringArray channels;
    for (int c = 1; c <= 16; ++c)
        channels.add (juce::String (c));
    EXPECT_EQ (itemsOf (list (e, channelList)), channels);

    auto& midi = list (e, messageList);
    // There are 128 message entries, and entry n is labelled "n) ...", so list index and message
    // number coincide.
    ASSERT_EQ (midi.getNumItems(), 128);
    EXPECT_EQ (midi.getItemText (0), "0) Bank MSB*(GS)");
    EXPECT_EQ (midi.getItemText (127), "127) Poly Mode On");
    // Every id must be index + 1 in all three lists, which `useMode`, `useLayer` and `choose` rely
    // on.
    for (auto c : { typeList, channelList, messageList })
        for (int i = 0; i < list (e, c).getNumItems(); ++i)
            ASSERT_EQ (list (e, c).getItemId (i), i + 1);
}

// Each row sets a mode and a layer, selects a control, and checks the text and enabled state of
// the three value lists.
TEST_F (EditorCommandsTest, ValueListsFollowModeLayerAndKindAndProToolsAndTheMcpFirstLayerDisableThem)
{
    struct Case
    {
        int mode, layerIndex, id;
        const char* type;
        bool typeEnabled;
        const char* channelText;
        bool channelEnabled;
        const char* message;
        bool messageEnabled;
    };
    // In proTools every list is empty and disabled. On cubase layer 0 the values show but stay
    // disabled. On cubase layer 1, live layers 1 and 3 and userDefine layer 0, channel and message
    // are enabled, while the type list is enabled only for the buttons 1, 25 and 27. Control 16's
    // pitch bend has no type item, so its type text is empty.
    const Case cases[] = {
        { ControlMode::proTools, 0, 1, "", false, "", false, "", false },
        { ControlMode::proTools, 2, 7, "", false, "", false, "", false },
        { ControlMode::cubase, 0, 1, "1) Note", false, "1", false, "91) Rewind", false },
        { ControlMode::live, 0, 17, "", false, "2", false, "13) --", false },
        { ControlMode::cubase, 1, 1, "1) Note", true, "1", true, "106) Touch.3", true },
        { ControlMode::cubase, 1, 7, "2) CC", false, "1", true, "28) --", true },
        { ControlMode::live, 1, 16, "", false, "1", true, "31) --", true }, // pitch bend has no item
        { ControlMode::live, 3, 27, "1) Note", true, "2", true, "35) Mon4", true },
        { ControlMode::userDefine, 0, 7, "2) CC", false, "1", true, "16) Gp Control #1", true },
        { ControlMode::userDefine, 0, 17, "2) CC", false, "2", true, "13) --", true },
        { ControlMode::userDefine, 0, 25, "1) Note", true, "1", true, "16)  E(0)", true },
    };

    auto& e = editor();
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " / layer " + juce::String (c.layerIndex) + " / id " +
                      juce::String (c.id));
        // Mode, then layer, then selection. The rows run on one editor without a reset, so each
        // row sets all three anew.
        useMode (e, c.mode);
        useLayer (e, c.layerIndex);
        select (e, c.id);

        EXPECT_EQ (list (e, typeList).getText(), c.type);
        EXPECT_EQ (list (e, typeList).isEnabled(), c.typeEnabled);
        EXPECT_EQ (list (e, channelList).getText(), c.channelText);
        EXPECT_EQ (list (e, channelList).isEnabled(), c.channelEnabled);
        // The expected text is converted from UTF-8 so that it compares equal to the list's
        // juce::String.
        EXPECT_EQ (list (e, messageList).getText(), juce::String::fromUTF8 (c.message));
        EXPECT_EQ (list (e, messageList).isEnabled(), c.messageEnabled);
        // In proTools the lists must also hold no selected item, not merely show empty text.
        if (c.mode == ControlMode::proTools)
        {
            for (auto l : { typeList, channelList, messageList })
                EXPECT_EQ (list (e, l).getSelectedItemIndex(), -1);
        }
    }
}

// For each action, the test builds the expected image and tree from the baseline plus the named
// changes, runs the action, and compares the whole image and the whole tree. Any stray write
// therefore fails the test.
TEST_F (EditorCommandsTest, EachActionChangesExactlyTheBytesAndPropertiesItNames)
{
    // Builds one ByteChange per layer for settings that are repeated in every layer block of a
    // set, such as device status and control mode.
    const auto allLayers = [] (int set, int byte, int value)
    {
        std::vector<ByteChange> changes;
        for (int l = 0; l < numLayers; ++l)
            changes.push_back ({ set, l, byte, value });
        return changes;
    };

    // `setUp` and `check` may be empty and are then skipped. `act` is always called.
    struct Action
    {
        const char* what;
        std::function<void (ContentComponent&)> setUp, act;
        std::vector<ByteChange> bytes;
        std::vector<PropertyChange> properties; // of the mapping current before the action
        std::function<void (ContentComponent&)> check;
    };
    // Worked example for the first row: in userDefine, choosing channel item 5 for knob 7 sets its
    // chan property to 5. It also writes byte blockChannelBytes + 6 (control 7's zero-based index)
    // of set 0, layer 0, as 4, the channel minus one. Item 101 in the message list likewise
    // becomes value 100.
    const Action actions[] = {
        { "channel of a selected knob, User Define",
          [] (ContentComponent& e)
          {
              useMode (e, 0);
              select (e, 7);
          },
          [] (ContentComponent& e) { choose (list (e, channelList), 5); },
          { { 0, 0, blockChannelBytes + 6, 4 } },
          { { 7, MappingIds::chan, 5 } },
          [] (ContentComponent& e) { EXPECT_EQ (controlLabel (e, 7).getText(), "CC16"); } },
        { "MIDI message of a selected button, User Define",
          [] (ContentComponent& e)
          {
              useMode (e, 0);
              select (e, 25);
          },
          [] (ContentComponent& e) { choose (list (e, messageList), 101); },
          { { 0, 0, blockNumberBytes + 24, 100 } },
          { { 25, MappingIds::value, 100 } },
          [] (ContentComponent& e) { EXPECT_EQ (controlLabel (e, 25).getText(), " E(7)"); } },
        { "channel of a selected fader on Layer3, Cubase",
          [] (ContentComponent& e)
          {
              // Layer index 2 in cubase: channel 16 is stored as 15 in set 1, layer 2, at control
              // 20's offset, blockChannelBytes + 19.
              useLayer (e, 2);
              select (e, 20);
          },
          [] (ContentComponent& e) { choose (list (e, channelList), 16); },
          { { 1, 2, blockChannelBytes + 19, 15 } },
          { { 20, MappingIds::chan, 16 } },
          [] (ContentComponent& e) { EXPECT_EQ (controlLabel (e, 20).getText(), "PB.16"); } },
        { "channel with no control selected",
          [] (ContentComponent& e)
          {
              useLayer (e, 1);
              select (e, 7);
              // After deselecting, the lists may still show control 7's values, but choosing from
              // them must write neither bytes nor properties.
              e.deselectAllButtons();
          },
          [] (ContentComponent& e) { choose (list (e, channelList), 5); },
          {},
          {},
          {} },
        { "MIDI message with no control selected",
          [] (ContentComponent& e)
          {
              useLayer (e, 1);
              select (e, 7);
              e.deselectAllButtons();
          },
          [] (ContentComponent& e) { choose (list (e, messageList), 5); },
          {},
          {},
          {} },
        { "buttons' message type Program, User Define",
          [] (ContentComponent& e)
          {
              // The type is one byte per layer block, shared by the buttons, with no control
              // property. So labels of buttons 1 and 42 both change, while knob 7's label stays
              // the same.
              useMode (e, 0);
              select (e, 1);
          },
          [] (ContentComponent& e) { choose (list (e, typeList), 3); },
          { { 0, 0, blockButtonTypeByte, 12 } },
          {},
          [] (ContentComponent& e)
          {
              EXPECT_EQ (controlLabel (e, 1).getText(), "PC.91");
              EXPECT_EQ (controlLabel (e, 42).getText(), "PC.49");
              EXPECT_EQ (controlLabel (e, 7).getText(), "CC16") << "knobs have no type of their own";
              EXPECT_EQ (list (e, typeList).getText(), "3) Program");
          } },
        { "buttons' message type CC on Layer2, Cubase",
          [] (ContentComponent& e)
          {
              useLayer (e, 1);
              select (e, 1);
          },
          [] (ContentComponent& e) { choose (list (e, typeList), 2); },
          { { 1, 1, blockButtonTypeByte, 11 } },
          {},
          [] (ContentComponent& e) { EXPECT_EQ (controlLabel (e, 1).getText(), "CC106"); } },
        { "message type in Pro Tools",
          [] (ContentComponent& e)
          {
              // Mode index 3 is proTools, as the "Pro Tools" row's check confirms. Here the type
              // choice writes nothing and labels stay "N/A".
              useMode (e, 3);
              select (e, 1);
          },
          [] (ContentComponent& e) { choose (list (e, typeList), 3); },
          {},
          {},
          [] (ContentComponent& e) { EXPECT_EQ (controlLabel (e, 1).getText(), "N/A"); } },
        { "Slave in Cubase",
          {},
          [] (ContentComponent& e) { choose (list (e, statusList), 2); },
          allLayers (1, blockDeviceStatusByte, 1),
          {},
          [] (ContentComponent&) { EXPECT_EQ (deviceStatus, 1); } },
        { "Slave reaches User Define at its refresh",
          [] (ContentComponent& e) { choose (list (e, statusList), 2); },
          [] (ContentComponent& e) { useMode (e, 0); },
          allLayers (0, blockDeviceStatusByte, 1),
          {},
          [] (ContentComponent& e) { EXPECT_EQ (list (e, statusList).getText(), "Slave"); } },
        { "Layer4",
          {},
          [] (ContentComponent& e) { useLayer (e, 3); },
          {},
          {},
          [] (ContentComponent& e)
          {
              // A layer change writes no bytes; it only moves `currentLayer` and the labels, for
              // example knob 7 shows "CC28" on layer index 3.
              EXPECT_EQ (currentLayer, 3);
              EXPECT_EQ (controlLabel (e, 7).getText(), "CC28");
          } },
        { "Pro Tools",
          {},
          [] (ContentComponent& e) { useMode (e, 3); },
          allLayers (1, blockControlModeByte, 3),
          {},
          [] (ContentComponent& e)
          {
              EXPECT_EQ (KestromPlus::getInstance()->getMode(), ControlMode (ControlMode::proTools));
              EXPECT_EQ (controlLabel (e, 1).getText(), "N/A");
          } },
        { "Live after Pro Tools",
          [] (ContentComponent& e) { useMode (e, 3); },
          [] (ContentComponent& e) { useMode (e, 2); },
          allLayers (1, blockControlModeByte, 2),
          {},
          [] (ContentComponent& e) { EXPECT_EQ (controlLabel (e, 16).getText(), "PB.1"); } },
        { "User Define",
          {},
          [] (ContentComponent& e) { useMode (e, 0); },
          {},
          {},
          [] (ContentComponent& e)
          {
              EXPECT_EQ (KestromPlus::getInstance()->getMode(), ControlMode (ControlMode::userDefine));
              EXPECT_EQ (controlLabel (e, 17).getText(), "CC13") << "faders are controllers here";
          } },
        { "a layer change keeps the selection and refills the lists",
          [] (ContentComponent& e) { select (e, 7); },
          [] (ContentComponent& e) { useLayer (e, 1); },
          {},
          {},
          [] (ContentComponent& e)
          {
              // The layer change keeps control 7 selected and refills the lists for the new layer,
              // enabling the channel list that layer 0 kept disabled.
              EXPECT_EQ (e.getSelectedButton(), &control (e, 7));
              EXPECT_TRUE (list (e, channelList).isEnabled());
              EXPECT_EQ (list (e, messageList).getText(), "28) --");
          } },
    };

    for (auto& a : actions)
    {
        SCOPED_TRACE (a.what);
        // A fresh editor state and editor per action. Because the snapshots below are taken after
        // setUp, whatever setUp writes counts as baseline.
        resetEditorState();
        makeEditor (false);
        auto& e = editor();
        if (a.setUp)
            a.setUp (e);

        // ValueTree copies share one underlying object, so `mapping` sees the action's changes,
        // while `createCopy` makes an independent deep copy to patch.
        auto mapping = KestromPlus::getInstance()->getMapping().getTree();
        auto expectedMapping = mapping.createCopy();
        for (auto& p : a.properties)
            Mapping (expectedMapping).getControl (p.id).setProperty (p.property, p.value, nullptr);

        auto expectedImage = mappingImage;
        for (auto& b : a.bytes)
            expectedImage[(size_t)b.set][(size_t)b.layer][(size_t)b.byte] = (std::uint8_t)b.value;

        a.act (e);

        EXPECT_EQ (mappingImage, expectedImage);
        // isEquivalentTo compares properties and children recursively. Both trees are dumped as
        // XML on failure.
        EXPECT_TRUE (mapping.isEquivalentTo (expectedMapping)) << mapping.toXmlString() << "\nexpected\n"
                                                               << expectedMapping.toXmlString();
        if (a.check)
            a.check (e);
    }
}

// The reset key must restore the current layer's block to factory defaults while keeping device
// status and mode, and must still report the key as unhandled.
TEST_F (EditorCommandsTest, ResetKeyRestoresTheLayerKeepsDeviceStatusAndModeAndPassesTheKeyOn)
{
    // Plain 'r', shifted 'R' and Ctrl+R are all expected to reset.
    const juce::KeyPress keys[] = {
        juce::KeyPress ('r'),
        juce::KeyPress ('R', juce::ModifierKeys::shiftModifier, 'R'),
        juce::KeyPress ('r', juce::ModifierKeys::ctrlModifier, 0),
    };

    for (auto& key : keys)
    {
        SCOPED_TRACE (key.getTextDescription());
        resetEditorState();
        makeEditor (false);
        auto& e = editor();

        // Edits on layer index 1 of the cubase set: status Slave, then control 1's channel,
        // message and, through the type list, the buttons' type.
        useLayer (e, 1);
        choose (list (e, statusList), 2);
        select (e, 1);
        choose (list (e, channelList), 9);
        choose (list (e, messageList), 51);
        choose (list (e, typeList), 3);
        mappingImage[1][1][blockNumberBytes + 30] = 77; // changed behind the editor's back
        // This snapshot includes the byte altered just above. Only block [1][1] is left out of the
        // comparison below, so the reset must overwrite that byte too.
        const auto otherBlocks = mappingImage;

        EXPECT_FALSE (e.keyPressed (key)) << "the key travels on to the window";

        // Expected block: the factory default of set 1 with the status byte set to 1 (Slave) and
        // the mode byte set to cubase, so the reset keeps those two.
        auto expected = factoryDefaultBlocks[1];
        expected[blockDeviceStatusByte] = 1;
        expected[blockControlModeByte] = ControlMode::cubase;
        EXPECT_EQ (mappingImage[1][1], expected);
        for (size_t set = 0; set < 2; ++set)
            for (size_t l = 0; l < 4; ++l)
                if (!(set == 1 && l == 1))
                {
                    EXPECT_EQ (mappingImage[set][l], otherBlocks[set][l]);
                }

        // Control 1's properties return to their defaults, channel 1 and value 0x6a (106), which
        // the message list then shows as "106) Touch.3".
        EXPECT_EQ ((int)controlOf (1).getProperty (MappingIds::chan), 1);
        EXPECT_EQ ((int)controlOf (1).getProperty (MappingIds::value), 0x6a);
        EXPECT_EQ (list (e, messageList).getText(), "106) Touch.3") << "the lists follow";
        EXPECT_EQ (list (e, typeList).getText(), "1) Note");
        EXPECT_EQ (controlLabel (e, 1).getText(), "A#(7)");
    }
}

// F and the "Firmware Upgrade" button: FirmwareUpgraderLaunchTest.cpp.
TEST_F (EditorCommandsTest, F1OpensTheAboutBox)
{
    // F1 is expected to open the about box with or without Ctrl.
    auto& e = editor();

    for (auto key : { juce::KeyPress (juce::KeyPress::F1Key),
                      juce::KeyPress (juce::KeyPress::F1Key, juce::ModifierKeys::ctrlModifier, 0) })
    {
        // keyPressed returns false even though it opens the box, so the key continues to the
        // window.
        EXPECT_FALSE (e.keyPressed (key));
        auto* about = dynamic_cast<juce::DialogWindow*> (topModal());
        ASSERT_NE (about, nullptr);
        EXPECT_EQ (about->getName(), "About Padlinks Routa");
        // Closing the box and pumping until no modal remains lets the next key start from a clean
        // state.
        about->exitModalState (0);
        EXPECT_TRUE (pumpUntil ([] { return topModal() == nullptr; }));
    }
}

// The Connect chooser picks the output, and each send must open that port, send four blocks of the
// current mode's set in layer order, and close it again.
TEST_F (EditorCommandsTest, SendDataSendsTheFourBlocksOfTheCurrentSetToTheChosenPort)
{
    // MemoryMidiBackend records what each output is sent. ScopedBackend installs it for this
    // test's scope.
    auto backend = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scoped (backend);
    backend->addOutput ("Midi Through");
    auto other = backend->addOutput ("Padlink A");
    auto port = backend->addOutput ("ZELVIK MIDI 2");
    auto& e = editor();

    // Choose the second offered port, then cancel a second chooser: the choice stays.
    {
        // The selection is made with a synchronous notification so the chooser has taken it in
        // before "Connect" is clicked. Index 1 must be `port`, since only `port` receives anything
        // below.
        ModalScript script ({ [] (juce::Component& modal)
                              { listIn (chooserIn (modal)).setSelectedItemIndex (1, juce::sendNotificationSync); },
                              clickInChooser ("Connect") });
        click (command (e, connectButton));
        // Two steps run means the chooser appeared exactly once for this click.
        EXPECT_EQ (script.getStepsRun(), 2);
    }
    {
        // Cancelling a second chooser must leave the earlier choice in force, as the sends below
        // show.
        ModalScript script ({ clickInChooser ("Cancel") });
        click (command (e, connectButton));
        EXPECT_EQ (script.getStepsRun(), 1);
    }
    EXPECT_EQ (topModal(), nullptr);

    // cubase and userDefine cover both block sets.
    for (int mode : { ControlMode::cubase, ControlMode::userDefine })
    {
        SCOPED_TRACE (mode);
        useMode (e, mode);
        // Cleared so that only this send's messages are counted.
        port->clearSent();
        const auto image = mappingImage;

        click (command (e, sendButton));
        const auto box = takeBox();
        EXPECT_EQ (box.title, "Send Mapping");
        EXPECT_EQ (box.message, "Done!");
        // The success box also uses WarningIcon.
        EXPECT_EQ (box.icon, juce::MessageBoxIconType::WarningIcon);

        const auto sent = port->getSent();
        ASSERT_EQ (sent.size(), 4u);
        for (size_t l = 0; l < sent.size(); ++l)
        {
            // `mappingSetOf` selects the set for the mode, and sent message l must match that
            // set's block for layer l byte for byte.
            const auto& block = image[(size_t)mappingSetOf (ControlMode (mode))][l];
            ASSERT_EQ (sent[l].getRawDataSize(), mappingBlockSize);
            EXPECT_EQ (std::memcmp (sent[l].getRawData(), block.data(), block.size()), 0) << "layer " << l;
        }
        // The port is closed after each send, and sending leaves the image untouched.
        EXPECT_FALSE (port->isOpen());
        EXPECT_EQ (mappingImage, image);
    }
    // Two opens for two sends: choosing the port in the chooser does not open it.
    EXPECT_EQ (port->getOpenCount(), 2);
    EXPECT_TRUE (other->getSent().empty());
}

// No port chosen through Connect: the send reports it in the box and sends nothing, even though an
// output exists.
TEST_F (EditorCommandsTest, SendDataWithoutAChosenPortSaysSoInTheSendMappingBox)
{
    auto backend = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scoped (backend);
    auto port = backend->addOutput ("Padlink A");
    const auto image = mappingImage;

    click (command (editor(), sendButton));
    const auto box = takeBox();
    EXPECT_TRUE (box.shown);
    EXPECT_EQ (box.title, "Send Mapping");
    EXPECT_EQ (box.message, "No device selected");
    EXPECT_EQ (box.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (port->getSent().empty());
    EXPECT_EQ (mappingImage, image);
}

// Replaces the editor's file dialog with a lambda that records the kind of each request and
// answers with `nextFile`.
class EditorFileTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // A unique child of the temp folder per test, removed recursively in TearDown.
        folder = testing_support::uniqueTempChild ("routa-editor-files");
        ASSERT_TRUE (folder.createDirectory());
        // The lambda returns whatever `nextFile` holds at the moment of asking, so `runCommand`
        // sets it just before the click.
        editor().setFileAsker (
            [this] (ContentComponent::FileRequest request)
            {
                requests.push_back (request);
                return nextFile;
            });
    }

    void TearDown() override
    {
        // The folder is deleted before the base TearDown, because it is independent of the editor.
        folder.deleteRecursively();
        EditorTest::TearDown();
    }

    // Asks as the user would, answering the dialog with `file` (an empty File cancels).
    Box runCommand (Child which, const juce::File& file)
    {
        nextFile = file;
        click (command (editor(), which));
        // takeBox reports `shown` false when the command raised no box.
        return takeBox();
    }

    // An empty `nextFile` plays the user cancelling the dialog.
    juce::File folder, nextFile;
    std::vector<ContentComponent::FileRequest> requests;
};

// Saving in userDefine and loading while in cubase must restore the mode and rewrite only the
// current layer's block of the userDefine set.
TEST_F (EditorFileTest, SaveThenLoadBringsBackTheModeAndTheControlsOfTheCurrentLayer)
{
    auto& e = editor();
    const auto file = folder.getChildFile ("mine.routa");

    // Knob 7 on layer index 2 gets channel 12 and message 41, which are stored as bytes 11 and 40.
    useMode (e, ControlMode::userDefine);
    useLayer (e, 2);
    select (e, 7);
    choose (list (e, channelList), 12);
    choose (list (e, messageList), 41);

    auto box = runCommand (saveButton, file);
    EXPECT_FALSE (box.shown) << "success shows nothing";
    ASSERT_TRUE (file.existsAsFile());
    // The saved text records the mode as the attribute mode="user-define".
    EXPECT_TRUE (file.loadFileAsString().contains ("mode=\"user-define\""));

    // Elsewhere: Cubase current, and the User Define block of that layer overwritten.
    useMode (e, ControlMode::cubase);
    // Zeroing the two bytes and switching to cubase means the load has to rewrite both the bytes
    // and the mode.
    mappingImage[0][2][blockChannelBytes + 6] = 0;
    mappingImage[0][2][blockNumberBytes + 6] = 0;
    const auto before = mappingImage;

    box = runCommand (loadButton, file);
    EXPECT_FALSE (box.shown);

    EXPECT_EQ (KestromPlus::getInstance()->getMode(), ControlMode (ControlMode::userDefine));
    EXPECT_EQ (list (e, modeList).getText(), "User Define");
    // 11 is channel 12 minus one; message item 41 is value 40.
    EXPECT_EQ (mappingImage[0][2][blockChannelBytes + 6], 11);
    EXPECT_EQ (mappingImage[0][2][blockNumberBytes + 6], 40);
    EXPECT_EQ (controlLabel (e, 7).getText(), "CC40");
    // The selection survives the load, and the lists show the loaded channel.
    EXPECT_EQ (e.getSelectedButton(), &control (e, 7));
    EXPECT_EQ (list (e, channelList).getText(), "12");

    // Nothing else moved: the other layers and the set's mode and status bytes.
    auto expected = before;
    // Builds the expected block from the tree after the load: every control of layer 2 in set 0
    // gets its channel minus one and its value, and nothing else in the image moves.
    for (int index = 0; index < numControls; ++index)
    {
        const auto node = controlOf (index + 1);
        expected[0][2][(size_t)(blockChannelBytes + index)] =
            (std::uint8_t) ((int)node.getProperty (MappingIds::chan) - 1);
        expected[0][2][(size_t)(blockNumberBytes + index)] = (std::uint8_t) (int)node.getProperty (MappingIds::value);
    }
    EXPECT_EQ (mappingImage, expected);

    // The asker is called once per command, with the matching request kind.
    EXPECT_EQ (requests, (std::vector<ContentComponent::FileRequest>{ ContentComponent::FileRequest::save,
                                                                      ContentComponent::FileRequest::load }));
}

// An unreadable load and an unwritable save each raise their own box and leave image, mode and
// tree as they were.
TEST_F (EditorFileTest, FailuresAreShownInABoxAndChangeNothing)
{
    auto& e = editor();
    const auto notXml = folder.getChildFile ("notes.routa");
    // Plain text that is not XML.
    ASSERT_TRUE (notXml.replaceWithText ("just some notes"));
    const auto image = mappingImage;
    const auto mapping = KestromPlus::getInstance()->getMapping().getTree().createCopy();

    auto box = runCommand (loadButton, notXml);
    EXPECT_TRUE (box.shown);
    EXPECT_EQ (box.title, "Load File");
    EXPECT_EQ (box.message, "Could not load mapping data");
    EXPECT_EQ (mappingImage, image);
    EXPECT_EQ (KestromPlus::getInstance()->getMode(), ControlMode (ControlMode::cubase));
    EXPECT_EQ (list (e, modeList).getText(), "Cubase/Logic (MCP)");

    // The parent folder does not exist, so the write fails, and nothing is created at that path.
    const auto unwritable = folder.getChildFile ("no such folder").getChildFile ("mine.routa");
    box = runCommand (saveButton, unwritable);
    EXPECT_TRUE (box.shown);
    EXPECT_EQ (box.title, "Save File");
    EXPECT_EQ (box.message, "Failed to write mapping file");
    EXPECT_FALSE (unwritable.exists());

    // The tree is compared after both failures, so neither command may have touched it.
    EXPECT_TRUE (KestromPlus::getInstance()->getMapping().getTree().isEquivalentTo (mapping));
}

// With an empty File answer the asker is still called, but neither command raises a box, writes
// bytes or creates a file.
TEST_F (EditorFileTest, CancelledDialogsChangeNothing)
{
    const auto image = mappingImage;

    for (auto which : { loadButton, saveButton })
    {
        const auto box = runCommand (which, juce::File());
        EXPECT_FALSE (box.shown);
    }

    EXPECT_EQ (requests.size(), 2u);
    EXPECT_EQ (mappingImage, image);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// withMappingExtension adds ".routa" to a name with no extension, a trailing dot, or only a
// leading dot. It keeps any other extension as typed, whatever its case.
TEST (EditorMappingExtension, ANameWithoutAnExtensionGetsRoutaAndAnyOtherIsKeptAsTyped)
{
    // Only names are computed here; the folder need not exist.
    const auto folder = juce::File ("/home/user/maps");
    const struct
    {
        const char* typed;
        const char* saved;
    } cases[] = {
        { "mymap", "mymap.routa" },     { "mymap.", "mymap.routa" }, // the dot typed, the extension not
        { ".hidden", ".hidden.routa" }, { "mymap.routa", "mymap.routa" }, { "MyMap.ROUTA", "MyMap.ROUTA" },
        { "mymap.txt", "mymap.txt" },   { "live set.v2", "live set.v2" }, { "my.map.xml", "my.map.xml" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ContentComponent::withMappingExtension (folder.getChildFile (c.typed)),
                   folder.getChildFile (c.saved))
            << c.typed;
}

// The overwrite question as the editor asks it: its text, then the user's answer.
ModalScript::Step answerOverwrite (const juce::String& answer, juce::String& question)
{
    // `question` is captured by reference, so the caller's string must outlive the script. The
    // cast to AlertWindow& throws std::bad_cast for any other modal.
    return [answer, &question] (juce::Component& modal)
    {
        auto& alert = dynamic_cast<juce::AlertWindow&> (modal);
        question = alert.getDescription();
        buttonIn (alert, answer).triggerClick();
    };
}

// The extension is added before the existence check, so an existing file under the bare typed name
// prompts no question and is left untouched.
TEST_F (EditorFileTest, SaveGivesTheRoutaExtensionBeforeAskingAboutOverwriting)
{
    // A file of the user's without an extension, under the very name typed: the question is not about it.
    const auto typed = folder.getChildFile ("mymap");
    ASSERT_TRUE (typed.replaceWithText ("the user's own notes"));
    const auto saved = folder.getChildFile ("mymap.routa");

    {
        juce::String question;
        ModalScript script ({ answerOverwrite ("Cancel", question) });
        EXPECT_FALSE (runCommand (saveButton, typed).shown);
        // The question is printed only to diagnose a failure; with nothing to overwrite it stays
        // empty.
        EXPECT_EQ (script.getStepsRun(), 0) << "nothing to overwrite, nothing asked: " << question;
    }
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_TRUE (saved.loadFileAsString().contains ("mode=\"cubase\""));
    EXPECT_EQ (typed.loadFileAsString(), "the user's own notes");

    // Saved again under the same name: the question names the file with its extension.
    useMode (editor(), ControlMode::live);
    // Cancel keeps the cubase content in the file; Overwrite replaces it with the live mode's.
    for (const auto& [answer, mode] : { std::pair{ "Cancel", "cubase" }, std::pair{ "Overwrite", "live" } })
    {
        juce::String question;
        ModalScript script ({ answerOverwrite (answer, question) });
        EXPECT_FALSE (runCommand (saveButton, typed).shown) << answer;
        EXPECT_EQ (script.getStepsRun(), 1) << answer;
        EXPECT_TRUE (question.startsWith ("File already exists")) << question;
        // The question names the full path with ".routa", followed by a newline.
        EXPECT_TRUE (question.contains (saved.getFullPathName() + "\n")) << question;
        EXPECT_TRUE (saved.loadFileAsString().contains (juce::String ("mode=\"") + mode + "\"")) << answer;
    }

    EXPECT_EQ (typed.loadFileAsString(), "the user's own notes");
    // Only "mymap" and "mymap.routa" exist: no stray or temporary files remain.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
}

// A typed ".xml" name is saved and loaded under exactly that name, with no ".routa" added.
TEST_F (EditorFileTest, SaveKeepsANameWithAnotherExtensionAsTyped)
{
    const auto typed = folder.getChildFile ("mymap.xml");

    EXPECT_FALSE (runCommand (saveButton, typed).shown);

    ASSERT_TRUE (typed.existsAsFile());
    EXPECT_TRUE (typed.loadFileAsString().contains ("<map mode=\"cubase\""));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);

    // Loaded back from that name as well.
    useMode (editor(), ControlMode::live);
    EXPECT_FALSE (runCommand (loadButton, typed).shown);
    // The mode comes from the file's contents, not from its name.
    EXPECT_EQ (KestromPlus::getInstance()->getMode(), ControlMode (ControlMode::cubase));
}

namespace
{

// What a folder holds, a saved Cubase mapping's text as "the mapping".
std::vector<std::string> entriesOf (const juce::File& folder)
{
    // Text containing the cubase map tag is listed as "the mapping", so rows can state their
    // expected listing compactly.
    return testing_support::entriesOf (
        folder, [] (const juce::String& text)
        { return text.contains ("<map mode=\"cubase\"") ? std::string ("the mapping") : text.toStdString(); });
}

} // namespace

// Each row prepares what already lies at the saved name, saves over it, and checks whether the
// overwrite question appeared, whether the failure box appeared, the folder's listing afterwards
// and, where asked, the kept mode bits and ownership.
TEST_F (EditorFileTest, SaveReplacesOnlyARegularFileAndWritesThroughALinkToOne)
{
    // Everything is made in the row's own folder; the user types "x" (or the row's name), which is saved with
    // ".routa" added. Where the row says so, the saved file keeps the mode, owner and group the old one had.
    struct Row
    {
        // `asked` expects one overwrite question, `refused` expects the "Failed to write mapping
        // file" box, and `after` is the expected listing from entriesOf.
        const char* what;
        std::function<void (const juce::File& in)> make;
        bool asked, refused;
        std::vector<std::string> after;
        bool keepsModeAndOwner = false;
        std::string typed = "x";
    };
    // The link target is stored as written, so a relative target resolves against the row's
    // folder.
    const auto symlinkTo = [] (const char* target)
    {
        return [target] (const juce::File& in)
        { ASSERT_EQ (::symlink (target, in.getChildFile ("x.routa").getFullPathName().toRawUTF8()), 0); };
    };
    const auto file = [] (const char* name, const char* text)
    { return [name, text] (const juce::File& in) { ASSERT_TRUE (in.getChildFile (name).replaceWithText (text)); }; };
    const auto folderNamed = [] (const char* name)
    { return [name] (const juce::File& in) { ASSERT_TRUE (in.getChildFile (name).createDirectory()); }; };
    // Runs two set-up steps in order, so compound rows can be built by nesting calls.
    const auto both = [] (std::function<void (const juce::File&)> first, std::function<void (const juce::File&)> then)
    {
        return [first, then] (const juce::File& in)
        {
            first (in);
            then (in);
        };
    };
    const auto withMode = [] (const char* name, mode_t mode)
    {
        return [name, mode] (const juce::File& in)
        { ASSERT_EQ (::chmod (in.getChildFile (name).getFullPathName().toRawUTF8(), mode), 0); };
    };
    // A set-up this machine does not allow, said by a row's make: the row is left out, with the reason.
    std::string cannotSetUp;
    // When giveAway finds no other owner or group to hand the file to, the reason is recorded and
    // the row is skipped rather than failed.
    const auto givenAway = [&cannotSetUp] (const char* name)
    {
        return [name, &cannotSetUp] (const juce::File& in)
        {
            if (testing_support::giveAway (in.getChildFile (name).getFullPathName().toRawUTF8()) ==
                testing_support::GivenTo::nobody)
                cannotSetUp = "no other owner, nor another group of ours, can be given here";
        };
    };
    // The row's folder made one that everybody may write and that is sticky, as /tmp is, of the user or of another,
    // and its link x.routa the user's or the other's.
    const auto sharedFolder = [&cannotSetUp] (bool folderOurs, bool linkOurs)
    {
        // Changing an owner to someone else needs the right to give files away. Without it, the
        // row records the reason and stops before changing anything.
        return [folderOurs, linkOurs, &cannotSetUp] (const juce::File& in)
        {
            if ((!folderOurs || !linkOurs) && !testing_support::mayGiveFilesAway())
            {
                cannotSetUp = testing_support::cannotGiveFilesAway;
                return;
            }
            // `someUser` stands in as the other owner.
            const auto ownerOf = [] (bool ours) { return ours ? ::geteuid() : testing_support::someUser; };
            // lchown changes the owner of the link itself, not of the file it points to.
            ASSERT_EQ (
                ::lchown (in.getChildFile ("x.routa").getFullPathName().toRawUTF8(), ownerOf (linkOurs), (gid_t)-1), 0);
            ASSERT_EQ (::chown (in.getFullPathName().toRawUTF8(), ownerOf (folderOurs), (gid_t)-1), 0);
            // 01777 makes the folder writable by everyone and sets the sticky bit.
            ASSERT_EQ (::chmod (in.getFullPathName().toRawUTF8(), 01777), 0);
        };
    };
    // Shared by the three shared-folder rows: a link x.routa to a private file mine.txt that holds
    // "old".
    const auto linkToAPrivateFile =
        both (both (file ("mine.txt", "old"), withMode ("mine.txt", 0600)), symlinkTo ("mine.txt"));
    // Not through JUCE, whose own temporary name does not fit beside a name this long.
    const auto longFile = [] (const std::string& name)
    {
        // Writes the file with a plain ofstream, as the comment above explains.
        return [name] (const juce::File& in) {
            std::ofstream (in.getChildFile (juce::String::fromUTF8 (name.c_str())).getFullPathName().toStdString())
                << "old";
        };
    };
    // NAME_MAX of the test folder, so the saved name, ".routa" included, is exactly the longest
    // name allowed.
    const auto longest = (size_t)::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    // For example, with a limit of 255 the typed name is 249 'n's.
    const auto longTyped = std::string (longest - std::strlen (".routa"), 'n');
    const auto longSaved = longTyped + ".routa";

    // Folders, dangling links, links to folders and FIFOs are refused without a question. Regular
    // files, and links that resolve to one, are asked about and then written through the link. A
    // read-only file is asked about but still refused. A hard-linked name gets a new file while
    // the other link keeps "old".
    const Row rows[] = {
        { "an empty folder", folderNamed ("x.routa"), false, true, { "x.routa/" } },
        { "a folder with a file in it",
          both (folderNamed ("x.routa"), file ("x.routa/keep.txt", "kept")),
          false,
          true,
          { "x.routa/", "x.routa/keep.txt = kept" } },
        { "a link to nothing", symlinkTo ("missing.routa"), false, true, { "x.routa -> missing.routa" } },
        { "a link to a folder",
          both (folderNamed ("maps"), symlinkTo ("maps")),
          false,
          true,
          { "maps/", "x.routa -> maps" } },
        { "a FIFO",
          [] (const juce::File& in)
          { ASSERT_EQ (::mkfifo (in.getChildFile ("x.routa").getFullPathName().toRawUTF8(), 0600), 0); },
          false,
          true,
          { "x.routa (fifo)" } },
        { "a link to a regular file",
          both (file ("mine.txt", "older and longer content"), symlinkTo ("mine.txt")),
          true,
          false,
          { "mine.txt = the mapping", "x.routa -> mine.txt" } },
        { "a link to a link to a regular file in another folder",
          both (both (folderNamed ("maps"), file ("maps/mine.txt", "old")),
                [] (const juce::File& in)
                {
                    ASSERT_EQ (::symlink ("maps/mine.txt", in.getChildFile ("first").getFullPathName().toRawUTF8()), 0);
                    ASSERT_EQ (::symlink ("first", in.getChildFile ("x.routa").getFullPathName().toRawUTF8()), 0);
                }),
          true,
          false,
          { "first -> maps/mine.txt", "maps/", "maps/mine.txt = the mapping", "x.routa -> first" } },
        { "a regular file", file ("x.routa", "old"), true, false, { "x.routa = the mapping" } },
        { "nothing", [] (const juce::File&) {}, false, false, { "x.routa = the mapping" } },
        { "a private file",
          both (file ("x.routa", "old"), withMode ("x.routa", 0600)),
          true,
          false,
          { "x.routa = the mapping" },
          true },
        { "a file its group may write",
          both (file ("x.routa", "old"), withMode ("x.routa", 0664)),
          true,
          false,
          { "x.routa = the mapping" },
          true },
        { "a file of another owner and group (or of another group of ours)",
          both (both (file ("x.routa", "old"), givenAway ("x.routa")), withMode ("x.routa", 0640)),
          true,
          false,
          { "x.routa = the mapping" },
          true },
        { "a link to a private file",
          both (both (file ("mine.txt", "old"), withMode ("mine.txt", 0600)), symlinkTo ("mine.txt")),
          true,
          false,
          { "mine.txt = the mapping", "x.routa -> mine.txt" },
          true },
        // Nobody may write it, so neither may root.
        { "a read-only file",
          both (file ("x.routa", "old"), withMode ("x.routa", 0444)),
          true,
          true,
          { "x.routa = old" },
          true },
        // The name gets a new file: the other name keeps the old one.
        { "a file with another hard link",
          both (both (file ("x.routa", "old"), withMode ("x.routa", 0640)),
                [] (const juce::File& in)
                {
                    ASSERT_EQ (::link (in.getChildFile ("x.routa").getFullPathName().toRawUTF8(),
                                       in.getChildFile ("other.routa").getFullPathName().toRawUTF8()),
                               0);
                }),
          true,
          false,
          { "other.routa = old", "x.routa = the mapping" },
          true },
        { "a new name as long as the folder takes",
          [] (const juce::File&) {},
          false,
          false,
          { longSaved + " = the mapping" },
          false,
          longTyped },
        { "an existing name as long as the folder takes",
          both (longFile (longSaved), withMode (longSaved.c_str(), 0600)),
          true,
          false,
          { longSaved + " = the mapping" },
          true,
          longTyped },
        // In a shared folder a link is followed only when it is the user's or the folder owner's: another user could
        // plant one under the name of the user's mapping.
        { "our own link in a shared folder",
          both (linkToAPrivateFile, sharedFolder (true, true)),
          true,
          false,
          { "mine.txt = the mapping", "x.routa -> mine.txt" },
          true },
        { "another user's link in a shared folder of ours",
          both (linkToAPrivateFile, sharedFolder (true, false)),
          false,
          true,
          { "mine.txt = old", "x.routa -> mine.txt" } },
        { "the shared folder owner's link",
          both (linkToAPrivateFile, sharedFolder (false, false)),
          true,
          false,
          { "mine.txt = the mapping", "x.routa -> mine.txt" },
          true },
    };
    // Reasons for skipped rows are gathered and reported after every other row has run.
    std::string leftOut;

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.what);
        // Each row works in its own subfolder named after its index, so rows cannot see each
        // other's files.
        const auto in = folder.getChildFile (juce::String ((int)i));
        ASSERT_TRUE (in.createDirectory());
        // Cleared before `make` so a reason from an earlier row does not skip this one.
        cannotSetUp.clear();
        row.make (in);
        if (!cannotSetUp.empty())
        {
            leftOut += std::string ("; ") + row.what + ": " + cannotSetUp;
            continue;
        }

        // The overwrite question is answered; the box of a refusal is left to runCommand.
        juce::StringArray questions;
        // Only the overwrite question is answered here, always with "Overwrite". Any other modal,
        // such as the refusal box, is left for runCommand's takeBox.
        testing_support::ModalResponder responder (
            [&questions] (juce::Component& modal, const testing_support::Shown& shown)
            {
                if (shown.title != "File already exists")
                    return;
                questions.add (shown.message);
                testing_support::press (modal, "Overwrite");
            });
        const auto saved = in.getChildFile (juce::String::fromUTF8 ((row.typed + ".routa").c_str()));
        // Zero-initialised. `existed` is used only for rows that expect the old mode and owner to
        // be kept.
        struct stat before
        {
        };
        const auto existed = ::stat (saved.getFullPathName().toRawUTF8(), &before) == 0;

        // The typed name is passed without ".routa"; the editor has to add it.
        const auto box = runCommand (saveButton, in.getChildFile (juce::String::fromUTF8 (row.typed.c_str())));

        EXPECT_EQ (questions.size(), row.asked ? 1 : 0) << questions.joinIntoString ("\n");
        // The question must name the saved path, extension included.
        if (row.asked && !questions.isEmpty())
        {
            EXPECT_TRUE (questions[0].contains (saved.getFullPathName() + "\n")) << questions[0];
        }
        EXPECT_EQ (box.shown, row.refused);
        if (row.refused)
        {
            EXPECT_EQ (box.title, "Save File");
            EXPECT_EQ (box.message, "Failed to write mapping file");
        }
        // The listing shows whether the command wrote through a link, replaced a file, or left the
        // old content.
        EXPECT_EQ (entriesOf (in), row.after);
        if (row.keepsModeAndOwner)
        {
            struct stat after
            {
            };
            // A row that expects the mode and owner to be kept must have had a file there before
            // the save.
            ASSERT_TRUE (existed);
            ASSERT_EQ (::stat (saved.getFullPathName().toRawUTF8(), &after), 0);
            // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the
            // file-type bits. stat follows links, so link rows compare the target file.
            EXPECT_EQ (after.st_mode & 07777, before.st_mode & 07777);
            EXPECT_EQ (after.st_uid, before.st_uid);
            EXPECT_EQ (after.st_gid, before.st_gid);
        }
    }
    // Skipping only after the loop means every row that could be set up was still checked.
    if (!leftOut.empty())
        GTEST_SKIP() << "left out" << leftOut;
}

// While a save or load dialog is open, keys, clicks and hiding and showing the window must not
// reach the editor or open anything; once the dialog closes, input works again.
TEST_F (EditorFileTest, NoKeyOrClickReachesTheEditorWhileAFileDialogIsOpen)
{
    using testing_support::clickThroughWindow;
    using testing_support::keyThroughWindow;

    auto& e = editor();
    select (e, 1);
    // This gives the R key something to undo, so a reset that slipped through would change the
    // image.
    choose (list (e, channelList), 12); // what R would undo
    const auto image = mappingImage;

    // KeyProbe records every key that reaches the editor's key listeners.
    testing_support::KeyProbe probe;
    e.addKeyListener (&probe);

    for (auto which : { saveButton, loadButton })
    {
        SCOPED_TRACE (command (e, which).getButtonText());

        // Hidden and shown again first, as a window is when it is minimised and restored.
        std::vector<std::function<void()>> actions{ [&e] { e.setVisible (false); }, [&e] { e.setVisible (true); } };
        for (auto key : { juce::KeyPress ('f'), juce::KeyPress ('r'), juce::KeyPress (juce::KeyPress::escapeKey),
                          juce::KeyPress (juce::KeyPress::F1Key) })
            actions.push_back ([&e, key] { keyThroughWindow (e, key); });
        for (auto c : { saveButton, loadButton, sendButton, upgradeButton, connectButton })
            actions.push_back ([&e, c] { clickThroughWindow (command (e, c)); });

        testing_support::WaitingFileDialog dialog (actions);
        // The asker now blocks in the waiting dialog instead of returning a preset file.
        e.setFileAsker ([&dialog] (ContentComponent::FileRequest) { return dialog.ask(); });
        click (command (e, which));

        // A click on save or load during the dialog must not ask for a second file.
        EXPECT_EQ (dialog.asks, 1) << "no second dialog";
        EXPECT_TRUE (dialog.opened.isEmpty())
            << "no box, chooser, warning or about box: " << dialog.opened.joinIntoString (", ");
        EXPECT_TRUE (probe.keys.isEmpty())
            << "no key reached the editor, or went on to its window: " << probe.keys.joinIntoString (", ");
        EXPECT_TRUE (mappingImage == image) << "R reset the layer";
        // The editor's child count must stay at its baseline, so nothing was added to the editor
        // while the dialog was open.
        EXPECT_EQ (e.getNumChildComponents(), (int)numChildren);
    }

    // Closed, the dialog leaves the editor taking keys and clicks again.
    e.setFileAsker ([] (ContentComponent::FileRequest) { return juce::File(); });
    // After the dialog, 'r' reaches the probe once and resets the layer, undoing the channel
    // change.
    keyThroughWindow (e, juce::KeyPress ('r'));
    EXPECT_EQ (probe.keys.size(), 1);
    EXPECT_TRUE (mappingImage != image) << "R reset the layer";
    // The send click now raises its box; with no port chosen in this test, it is the "Send
    // Mapping" box.
    testing_support::clickThroughWindow (command (e, sendButton));
    EXPECT_EQ (takeBox().title, "Send Mapping");

    // The probe is a local, so it is removed before it goes out of scope.
    e.removeKeyListener (&probe);
}
