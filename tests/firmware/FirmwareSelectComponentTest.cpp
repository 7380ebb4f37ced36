// The "Firmware Version" chooser: its items, its layout, how its dialog ends,
// and the address of the chosen image.
#include "firmware/FirmwareSelectComponent.h"

#include "UpgraderTestSupport.h"
#include "common/ModalChooser.h"
#include "firmware/FirmwareCatalogue.h"
#include "tests/support/ModalResponder.h"

#include <gtest/gtest.h>

using namespace zelvik;
using testing_support::findButton;
using testing_support::ModalResponder;

namespace
{
// Builds a "firmwares" tree with one "firmware" child per map, setting each pair as a text
// property; an empty map gives an entry with no attributes at all.
juce::ValueTree entries (std::initializer_list<std::map<juce::String, juce::String>> list)
{
    juce::ValueTree tree ("firmwares");
    for (auto& attributes : list)
    {
        juce::ValueTree entry ("firmware");
        for (auto& [name, value] : attributes)
            entry.setProperty (juce::Identifier (name), value, nullptr);
        tree.appendChild (entry, nullptr);
    }
    return tree;
}

// A lambda rather than a tree, so each call makes a fresh pair of pid 26 entries and a test that
// edits one leaves the next test's entries as they were; the second path has folders, to show how
// paths join the base address.
const auto twoVersions = []
{
    return entries (
        { { { "pid", "26" }, { "name", "Padlinks" }, { "version", "1.2" }, { "fw", "padlink_v12.bin" } },
          { { "pid", "26" }, { "name", "Padlinks" }, { "version", "1.3" }, { "fw", "beta/v1.3/padlink_v13.bin" } } });
};

class Chooser : public ::testing::Test
{
protected:
    // Shows the chooser as the step does and returns the dialog's result.
    static int runDialog (FirmwareSelectComponent& chooser)
    {
        // The tests read this result as 1 when the dialog ended through OK and 0 otherwise.
        return modalchooser::run (chooser, "Firmware Version", nullptr);
    }

    static juce::ComboBox& listOf (FirmwareSelectComponent& chooser)
    {
        return *testing_support::findComboBox (chooser);
    }

    test::ScopedOptions options;
};
} // namespace

TEST_F (Chooser, ListsNameAndVersionOfEachEntryAndSelectsTheFirst)
{
    auto firmwares = twoVersions();
    // The child from entries() still belongs to its own tree, so a parentless copy is appended.
    // One entry has only a name and one only a version, to show how missing attributes read.
    firmwares.appendChild (entries ({ { { "name", "Tonvane" } } }).getChild (0).createCopy(), nullptr);
    firmwares.appendChild (entries ({ { { "version", "2.0" } } }).getChild (0).createCopy(), nullptr);

    FirmwareSelectComponent chooser (firmwares);
    auto& list = listOf (chooser);

    // Each item reads name, " V", version, with an empty part where an attribute is missing
    // ("Tonvane V", " V2.0"). Ids start at 1 because a combo box keeps id 0 for no selection.
    const std::pair<const char*, int> expected[] = {
        { "Padlinks V1.2", 1 }, { "Padlinks V1.3", 2 }, { "Tonvane V", 3 }, { " V2.0", 4 }
    };
    ASSERT_EQ (list.getNumItems(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (list.getItemText (i), expected[i].first);
        EXPECT_EQ (list.getItemId (i), expected[i].second);
    }
    EXPECT_EQ (list.getSelectedItemIndex(), 0);
    EXPECT_EQ (list.getText(), "Padlinks V1.2");

    EXPECT_EQ (chooser.getName(), "DeviceSelectComponent");
    EXPECT_EQ (chooser.getBounds().getWidth(), 300);
    EXPECT_EQ (chooser.getBounds().getHeight(), 200);
    // The list sits 8 px in from each side of the 300 px width (8 + 284 + 8). The buttons sit side
    // by side at the right, OK at 90 to 190 and Cancel at 190 to 290, leaving a 10 px margin.
    EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (8, 76, 284, 24));
    EXPECT_EQ (findButton (chooser, "Cancel")->getBounds(), juce::Rectangle<int> (190, 160, 100, 30));
    EXPECT_EQ (findButton (chooser, "OK")->getBounds(), juce::Rectangle<int> (90, 160, 100, 30));

    // The chooser shares the caller's entries.
    firmwares.getChild (0).setProperty ("fw", "changed.bin", nullptr);
    // The change made after construction shows up here, so the address is taken from the selected
    // entry when it is asked for, not when the chooser is built.
    EXPECT_EQ (chooser.getSelectedFirmwareUrl().toString (true), firmwareServerUrl() + "changed.bin");
}

TEST_F (Chooser, OnlyOkEndsTheDialogWithOne)
{
    const std::pair<const char*, ModalResponder::Answer> cases[] = {
        { "OK", ModalResponder::click ("OK") },
        { "Cancel", ModalResponder::click ("Cancel") },
        { "Escape", ModalResponder::escape() },
        { "close button", ModalResponder::closeButton() },
    };

    for (auto& [what, action] : cases)
    {
        SCOPED_TRACE (what);
        FirmwareSelectComponent chooser (twoVersions());
        ModalResponder responder (action);

        // Cancel, Escape and the close button all end the dialog with 0; only OK gives 1.
        EXPECT_EQ (runDialog (chooser), juce::String (what) == "OK" ? 1 : 0);
        EXPECT_EQ (responder.summaries(), juce::StringArray ("[Firmware Version]"));
        EXPECT_EQ (responder.stuck, 0);
    }
}

TEST_F (Chooser, OkRefusesAnEntryNamedMicrosoft)
{
    // The refusal ignores case and finds the word anywhere in the name.
    for (auto* name : { "Microsoft", "MICROSOFT GS", "a microsoft thing" })
    {
        SCOPED_TRACE (name);
        auto firmwares = twoVersions();
        firmwares.getChild (0).setProperty ("name", name, nullptr);
        FirmwareSelectComponent chooser (firmwares);

        bool stillOpenAfterOk = false;
        ModalResponder responder (
            [&] (juce::Component& dialog, const testing_support::Shown&)
            {
                findButton (dialog, "OK")->triggerClick();
                // Running the loop for 100 ms gives an accepted OK time to close the dialog before
                // it is checked; Cancel then ends it, so runDialog returns 0.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
                stillOpenAfterOk = dialog.isCurrentlyModal();
                findButton (dialog, "Cancel")->triggerClick();
            });

        EXPECT_EQ (runDialog (chooser), 0);
        EXPECT_TRUE (stillOpenAfterOk);
        EXPECT_EQ (responder.stuck, 0);
    }

    // Another entry of the same list can still be taken.
    auto firmwares = twoVersions();
    firmwares.getChild (0).setProperty ("name", "Microsoft", nullptr);
    FirmwareSelectComponent chooser (firmwares);
    ModalResponder responder (
        [] (juce::Component& dialog, const testing_support::Shown& shown)
        {
            // The refusal concerns the selected entry only: choosing the second item,
            // synchronously so the chooser sees it before OK, lets the dialog end with 1 and that
            // entry's path.
            testing_support::findComboBox (*shown.content)->setSelectedItemIndex (1, juce::sendNotificationSync);
            findButton (dialog, "OK")->triggerClick();
        });
    EXPECT_EQ (runDialog (chooser), 1);
    EXPECT_EQ (chooser.getSelectedFirmwareUrl().toString (true), firmwareServerUrl() + "beta/v1.3/padlink_v13.bin");
}

TEST_F (Chooser, TheAutomaticModeTakesTheFirstEntryByItself)
{
    // With autoMode set, a responder that does nothing still sees the dialog end with 1 and the
    // first item taken.
    autoMode = true;
    FirmwareSelectComponent chooser (twoVersions());
    ModalResponder responder (ModalResponder::nothing());

    EXPECT_EQ (runDialog (chooser), 1);
    EXPECT_EQ (responder.stuck, 0);
    EXPECT_EQ (listOf (chooser).getSelectedItemIndex(), 0);
    EXPECT_EQ (chooser.getSelectedFirmwareUrl().toString (true), firmwareServerUrl() + "padlink_v12.bin");
}

TEST_F (Chooser, TheChosenImageLiesBelowTheServersAddress)
{
    FirmwareSelectComponent chooser (twoVersions());
    auto& list = listOf (chooser);

    // No change notification is sent, so the address follows the list's current selection by
    // itself.
    list.setSelectedItemIndex (1, juce::dontSendNotification);
    // The entry's path as it stands, with no separator added.
    EXPECT_EQ (chooser.getSelectedFirmwareUrl().toString (true), firmwareServerUrl() + "beta/v1.3/padlink_v13.bin");

    // Id 0 clears the selection and the address becomes empty, as it does for a catalogue with no
    // entries.
    list.setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (chooser.getSelectedFirmwareUrl().toString (true), "");
    EXPECT_TRUE (chooser.getSelectedFirmwareUrl().isEmpty());

    FirmwareSelectComponent empty (juce::ValueTree ("firmwares"));
    EXPECT_EQ (listOf (empty).getNumItems(), 0);
    EXPECT_TRUE (empty.getSelectedFirmwareUrl().isEmpty());
}
