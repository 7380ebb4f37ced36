// The upgrader's device chooser: what it preselects, when it warns and
// pauses, which "OK" it accepts, and its automatic "OK".
#include "firmware/DeviceSelectComponent.h"

#include "WizardTestSupport.h"
#include "common/ModalChooser.h"
#include "midi/MemoryMidiBackend.h"

#include <gtest/gtest.h>

using namespace zelvik;

namespace
{
// The summary the responder records for the warning box the chooser shows when it cannot settle on
// a port.
constexpr const char* warningBox = ": Warning: Cannot find target unit!";

class UpgraderDeviceSelect : public ::testing::Test
{
protected:
    // Installs a fresh backend each time, so ports from earlier cases don't linger, then plugs the
    // outputs in list order.
    void plugOutputs (const std::vector<juce::String>& names)
    {
        ports = std::make_shared<midi::MemoryMidiBackend>();
        midi::setBackend (ports);
        for (auto& name : names)
            ports->addOutput (name);
    }

    // Builds a chooser, answering the warning box it may show; warnings keeps what it showed.
    std::unique_ptr<DeviceSelectComponent> makeChooser (const juce::String& preferred)
    {
        // The responder must exist before the chooser, because the chooser's constructor may show
        // the warning box. Its summaries are copied out before it goes out of scope.
        test::ModalResponder dismissWarning;
        auto chooser = std::make_unique<DeviceSelectComponent> (26, preferred);
        warnings = dismissWarning.summaries();
        return chooser;
    }

    juce::StringArray warnings;

    // Shows the chooser in its dialog as the steps do; the responder answers.
    int runInDialog (DeviceSelectComponent& chooser)
    {
        // Returns 1 for an accepted OK, and 0 for Cancel, the close button, or a refused OK that
        // the responder gave up on.
        return modalchooser::run (chooser, deviceChooserTitle, nullptr);
    }

    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend{ ports };
    test::ScopedOptions options;
    test::FakePacing pacing;
};
} // namespace

TEST_F (UpgraderDeviceSelect, PreselectsTheLikelyPortOrWarnsAfterItsPauses)
{
    struct Case
    {
        const char* what;
        std::vector<juce::String> outputs;
        juce::String preferred;
        juce::String selected;
        bool warns;
        int pauses; // of 50 ms
    };

    // For product 26 with no preferred name, the first Padlinks port is preselected unless an
    // upgrade-mode port is present; otherwise the first port is chosen. A preferred name must
    // match exactly one port in the same letter case, and it is then offered as the manager entry.
    // Zero matches, two matches or another letter case lead to nine 50 ms pauses and the warning.
    const Case cases[] = {
        { "the product's port", { "Other Synth", "Padlinks", "Padlinks 2" }, {}, "Padlinks", false, 0 },
        { "an upgrade-mode port present",
          { "Other Synth", "Padlinks", "Zelvik firmware upgrade" },
          {},
          "Other Synth",
          false,
          0 },
        { "no port of the product", { "Other Synth", "Qelvo Pro X" }, {}, "Other Synth", false, 0 },
        { "the product's port not offered", { "Other Synth", "Padlinks Microsoft" }, {}, "Other Synth", true, 9 },
        { "nothing at all", {}, {}, "", false, 0 },
        { "the preferred port once",
          { "Padlinks", "Zelvik firmware upgrade" },
          "Zelvik firmware upgrade",
          "Zelvik firmware upgrade manager",
          false,
          0 },
        { "the preferred port twice",
          { "Padlinks", "Zelvik firmware upgrade", "Zelvik firmware upgrade 2" },
          "Zelvik firmware upgrade",
          "Padlinks",
          true,
          9 },
        { "the preferred port never", { "Padlinks" }, "Zelvik firmware upgrade", "Padlinks", true, 9 },
        { "the preferred port in other letters",
          { "Padlinks", "ZELVIK FIRMWARE UPGRADE" },
          "Zelvik firmware upgrade",
          "Padlinks",
          true,
          9 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        plugOutputs (c.outputs);
        pacing.sleeps.clear();
        test::ModalResponder responder;

        // Preselection, the pauses and any warning all happen inside the constructor.
        DeviceSelectComponent chooser (26, c.preferred);

        EXPECT_EQ (chooser.getSelectedDevice(), c.selected);
        EXPECT_EQ (responder.summaries(), c.warns ? juce::StringArray (warningBox) : juce::StringArray());
        EXPECT_EQ (pacing.sleeps, std::vector<int> ((size_t)c.pauses, 50));
        // -1 because no user pick has been made yet.
        EXPECT_EQ (chooser.getSelectedIndex(), -1);
    }
}

TEST_F (UpgraderDeviceSelect, FindsAPortPluggedInDuringItsPauses)
{
    ports->addOutput ("Padlinks");
    // The upgrade port is plugged in during the first pause.
    pacing.onSleep = [&] (int)
    {
        if (pacing.sleeps.size() == 1)
            ports->addOutput ("Zelvik firmware upgrade");
    };
    test::ModalResponder responder;

    DeviceSelectComponent chooser (26, "Zelvik firmware upgrade");

    // The pauses stop once the port appears, at 3 rather than 9, and no warning shows.
    EXPECT_EQ (pacing.sleeps, std::vector<int> (3, 50));
    EXPECT_TRUE (responder.shown.empty());
    // The list is read again after the pauses: the new port is offered and chosen.
    EXPECT_EQ (test::describe (chooser).items, juce::StringArray ("Padlinks", "Zelvik firmware upgrade manager"));
    EXPECT_EQ (chooser.getSelectedDevice(), "Zelvik firmware upgrade manager");
}

TEST_F (UpgraderDeviceSelect, AcceptsOkOnlyForAPortThatSuitsItsPurpose)
{
    struct Case
    {
        const char* what;
        juce::String preferred;
        bool test;
        juce::String entry;
        bool accepted;
    };

    // With no preferred name, a device port is accepted, but the upgrade entry only in test mode.
    // With the upgrade port preferred, its entry is accepted, the maker's test port only in test
    // mode, and a device port never.
    const Case cases[] = {
        { "a device port", {}, false, "Padlinks", true },
        { "the upgrade entry", {}, false, "Zelvik firmware upgrade manager", false },
        { "the upgrade entry in the test mode", {}, true, "Zelvik firmware upgrade manager", true },
        { "the upgrade port", "Zelvik firmware upgrade", false, "Zelvik firmware upgrade manager", true },
        { "a device port for the upgrade port", "Zelvik firmware upgrade", false, "Padlinks", false },
        { "a device port for the upgrade port in the test mode", "Zelvik firmware upgrade", true, "Padlinks", false },
        { "a maker's test port for the upgrade port", "Zelvik firmware upgrade", false, "ZELVIK USB Midi", false },
        { "a maker's test port for the upgrade port in the test mode", "Zelvik firmware upgrade", true,
          "ZELVIK USB Midi", true },
    };

    plugOutputs ({ "Padlinks", "Zelvik firmware upgrade", "ZELVIK USB Midi" });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto chooserPtr = makeChooser (c.preferred);
        auto& chooser = *chooserPtr;
        // Set after the chooser is built, so it bears only on the OK check.
        testMode = c.test;

        // A user's pick; only a change of selection is remembered as one.
        auto& combo = *test::findComboBox (chooser);
        const bool changes = combo.getText() != c.entry;
        // Selecting through the combo with a synchronous notification stands in for a user's
        // click.
        combo.setSelectedItemIndex (test::describe (chooser).items.indexOf (c.entry), juce::sendNotificationSync);
        EXPECT_EQ (chooser.getSelectedDevice(), c.entry);
        EXPECT_EQ (chooser.getSelectedIndex(), changes ? combo.getSelectedItemIndex() : -1);

        test::ModalResponder responder (test::ModalResponder::click ("OK"));
        // If the dialog has not closed after 20 ticks, the responder gives up, ends the dialog
        // with 0 and counts itself stuck.
        responder.giveUpAfterTicks = 20;
        EXPECT_EQ (runInDialog (chooser), c.accepted ? 1 : 0);
        EXPECT_EQ (responder.stuck, c.accepted ? 0 : 1) << "a refused OK leaves the chooser open, silently";
    }
}

TEST_F (UpgraderDeviceSelect, AnEmptyListAcceptsOkWithAnEmptyNameOnlyWithoutAPreferredName)
{
    // The loop variable is a juce::String so that both the empty and the preferred name reach
    // makeChooser as strings.
    for (const juce::String preferred : { "", "Zelvik firmware upgrade" })
    {
        auto chooserPtr = makeChooser (preferred);
        auto& chooser = *chooserPtr;
        test::ModalResponder responder (test::ModalResponder::click ("OK"));
        responder.giveUpAfterTicks = 20;

        EXPECT_EQ (runInDialog (chooser), preferred.isEmpty() ? 1 : 0);
        EXPECT_EQ (chooser.getSelectedDevice(), "");
        // With no ports nothing is selected, so the product id stays unknown in both rounds.
        EXPECT_EQ (chooser.getSelectedProductId(), ProductId (unknownProductId));
    }
}

TEST_F (UpgraderDeviceSelect, TheAutomaticModeClicksOkByItselfOnlyWhenItFoundThePort)
{
    autoMode = true;
    ports->addOutput ("Other Synth");
    ports->addOutput ("Padlinks");

    {
        DeviceSelectComponent chooser (26, {});
        test::ModalResponder waitsForTheClick; // closes with 0 if the click never came
        EXPECT_EQ (runInDialog (chooser), 1);
        // The preselected Padlinks port carries product 26.
        EXPECT_EQ (chooser.getSelectedProductId(), ProductId (26));
        EXPECT_EQ (waitsForTheClick.stuck, 0);
    }
    {
        auto chooser = makeChooser ("Zelvik firmware upgrade");
        // The preferred port is absent, so the warning shows and the automatic click is held back.
        EXPECT_EQ (warnings, juce::StringArray (warningBox));

        test::ModalResponder waits;
        EXPECT_EQ (runInDialog (*chooser), 0) << "no click after the warning";
    }
}

TEST_F (UpgraderDeviceSelect, CancelAndTheCloseButtonEndTheDialogWithZero)
{
    ports->addOutput ("Padlinks");

    for (bool useCancel : { true, false })
    {
        DeviceSelectComponent chooser (26, {});
        test::ModalResponder responder (useCancel ? test::ModalResponder::click ("Cancel")
                                                  : test::ModalResponder::closeButton());
        EXPECT_EQ (runInDialog (chooser), 0);
        // stuck is 0 because the dialog closed itself without the responder having to give up.
        EXPECT_EQ (responder.stuck, 0);
    }
}

TEST_F (UpgraderDeviceSelect, LaysOutItsListAndButtons)
{
    ports->addOutput ("Padlinks");
    DeviceSelectComponent chooser (26, {});

    EXPECT_EQ (chooser.getName(), "DeviceSelectComponent");
    // The content is 300 by 200, and the list spans 284, which is 300 minus 8 on each side. The
    // buttons are 100 by 30 on one row at y 160, with OK directly left of Cancel and Cancel ending
    // at 290.
    EXPECT_EQ (chooser.getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    EXPECT_EQ (test::findComboBox (chooser)->getBounds(), juce::Rectangle<int> (8, 76, 284, 24));
    EXPECT_EQ (test::findButton (chooser, "Cancel")->getBounds(), juce::Rectangle<int> (190, 160, 100, 30));
    EXPECT_EQ (test::findButton (chooser, "OK")->getBounds(), juce::Rectangle<int> (90, 160, 100, 30));
}
