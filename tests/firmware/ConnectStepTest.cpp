// The Connect step: its wait for a device in simulated time, the chooser, and
// the decision on the chosen port, as a table of port scenarios.
#include "firmware/FirmwareUpgradeComponent.h"

#include "WizardTestSupport.h"
#include "midi/MemoryMidiBackend.h"
#include "tests/support/OwnProcess.h"

#include <gtest/gtest.h>

using namespace zelvik;

namespace
{
// The summaries the responder records: the chooser by its bracketed title, and each box as its
// title and message joined by ": ".
constexpr const char* chooserTitle = "[Choose Your Zelvik Device]";
constexpr const char* onlyOneBox = "Firmware Upgrade: Connect ONLY the device you want to update.";
constexpr const char* notUpgradableBox = "Firmware Upgrade: This device is not able to be upgraded by this software.";
constexpr const char* wrongProductBox = "Firmware Upgrade: The current Routa cannot upgrade for this device.";
constexpr const char* askLeaveBox = "Firmware Upgrade: It looks like some of your units are already in firmware "
                                    "upgrade mode. \n Do you want to let them leave firmware upgrade mode?";
constexpr const char* stillInUpgradeBox = "Firmware Upgrade: It looks like your device is still in firmware upgrade "
                                          "mode. \nPlease turn off and turn on the device and try again.";

// Each test starts with an empty in-memory backend installed as the program's ports, fake pacing
// that records every message-loop wait in loopRuns, and the test options held by ScopedOptions.
class ConnectStep : public ::testing::Test
{
protected:
    // A device's port pair, as it shows when plugged in.
    void plug (const juce::String& name)
    {
        // The output endpoint is kept so a test can take the port away later or read what was sent
        // to it; the input is added but not kept.
        outputs.push_back (ports->addOutput (name));
        ports->addInput (name);
    }

    // Counts the message-loop waits of one length; the Connect wait makes one of 1000 ms per try.
    int waits (int milliseconds) const
    {
        return (int)std::count (pacing.loopRuns.begin(), pacing.loopRuns.end(), milliseconds);
    }

    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    // Declared after ports, so ports already holds the backend when this is initialised from it.
    midi::ScopedBackend scopedBackend{ ports };
    std::vector<std::shared_ptr<midi::MemoryOutputEndpoint>> outputs;
    test::ScopedOptions options;
    test::FakePacing pacing;
};
} // namespace

// Each row plugs ports, sets the options, answers the chooser and the
// question, and looks at the outcome.
TEST_F (ConnectStep, DecidesOnTheChosenPortByTheTable)
{
    struct Case
    {
        const char* what;
        std::vector<juce::String> plugged;
        bool test = false, acceptAny = true, automatic = false;
        juce::String pick;                // an entry to choose; empty: the preselection; "Cancel": cancel
        bool upgradePortGoneAtOk = false; // the upgrade-mode port goes while the chooser is open
        juce::String answer = "No";       // to the question
        bool upgradePortLeaves = false;   // the leave broadcast works

        // The wizard's current step afterwards: 0 when the Connect step took the device, -1 when
        // it ended without one.
        int step;
        // Checked against both getProductId and getDeviceProduct.
        int productId;
        std::vector<juce::String> boxes;
        juce::String title;
        // How many reset packets reach the upgrade-mode ports; each one is 18 messages.
        int resetPacketsSent = 0;
    };

    // Fields are filled in order. For example, "another model, only its own product" plugs a
    // product-94 device into a wizard opened for 26 with acceptAny false, so the wrong-product box
    // shows and the step stays -1.
    const Case cases[] = {
        { "product 26, any product accepted",
          { "Padlinks" },
          false,
          true,
          false,
          {},
          false,
          "No",
          false,
          0,
          26,
          {},
          "Firmware Upgrade: Padlinks" },
        { "product 26, only its own product",
          { "Padlinks" },
          false,
          false,
          false,
          {},
          false,
          "No",
          false,
          0,
          26,
          {},
          "Firmware Upgrade: Padlinks" },
        { "another model, any product accepted",
          { "Qelvo Pro X" },
          false,
          true,
          false,
          {},
          false,
          "No",
          false,
          0,
          94,
          {},
          "Firmware Upgrade: QelvoPro X" },
        { "another model, only its own product",
          { "Qelvo Pro X" },
          false,
          false,
          false,
          {},
          false,
          "No",
          false,
          -1,
          94,
          { wrongProductBox },
          "Firmware Upgrade" },
        { "two alike, any product",
          { "Padlinks", "Padlinks 2" },
          false,
          true,
          false,
          "Padlinks",
          false,
          "No",
          false,
          -1,
          26,
          { onlyOneBox },
          "Firmware Upgrade" },
        { "two alike, own product",
          { "Padlinks", "Padlinks 2" },
          false,
          false,
          false,
          "Padlinks",
          false,
          "No",
          false,
          -1,
          26,
          { onlyOneBox },
          "Firmware Upgrade" },
        { "known device while one is in upgrade mode, No",
          { "Padlinks", "Zelvik firmware upgrade" },
          false,
          true,
          false,
          {},
          false,
          "No",
          false,
          -1,
          26,
          { askLeaveBox },
          "Firmware Upgrade" },
        { "known device while one is in upgrade mode, Yes, it leaves",
          { "Padlinks", "Zelvik firmware upgrade" },
          false,
          true,
          false,
          {},
          false,
          "Yes",
          true,
          -1,
          26,
          { askLeaveBox },
          "Firmware Upgrade",
          1 },
        { "known device while one is in upgrade mode, Yes, it stays",
          { "Padlinks", "Zelvik firmware upgrade" },
          false,
          true,
          false,
          {},
          false,
          "Yes",
          false,
          -1,
          26,
          { askLeaveBox, stillInUpgradeBox },
          "Firmware Upgrade",
          1 },
        { "known device while one is in upgrade mode, automatic",
          { "Padlinks", "Zelvik firmware upgrade" },
          false,
          true,
          true,
          {},
          false,
          "No",
          true,
          -1,
          26,
          {},
          "Firmware Upgrade",
          1 },
        // The question comes before the product check.
        { "another model, only its own product, while one is in upgrade mode",
          { "Qelvo Pro X", "Zelvik firmware upgrade" },
          false,
          false,
          false,
          {},
          false,
          "No",
          false,
          -1,
          94,
          { askLeaveBox },
          "Firmware Upgrade" },
        { "another model, only its own product, while one is in upgrade mode, automatic",
          { "Qelvo Pro X", "Zelvik firmware upgrade" },
          false,
          false,
          true,
          {},
          false,
          "No",
          true,
          -1,
          94,
          {},
          "Firmware Upgrade",
          1 },
        { "upgrade entry whose port went before OK",
          { "Padlinks", "Zelvik firmware upgrade" },
          false,
          true,
          false,
          "Zelvik firmware upgrade manager",
          true,
          "No",
          false,
          -1,
          2000,
          { askLeaveBox },
          "Firmware Upgrade" },
        { "upgrade entry in the test mode",
          { "Zelvik firmware upgrade" },
          true,
          true,
          false,
          {},
          false,
          "No",
          false,
          0,
          26,
          {},
          "Firmware Upgrade.: Padlinks" },
        // The test mode holds the automatic chain: no Erase follows.
        { "upgrade entry in the test and automatic modes",
          { "Zelvik firmware upgrade" },
          true,
          true,
          true,
          {},
          false,
          "No",
          false,
          0,
          26,
          {},
          "Firmware Upgrade.: Padlinks" },
        { "two upgrade entries in the test mode",
          { "Zelvik firmware upgrade", "Zelvik firmware upgrade 2" },
          true,
          true,
          false,
          {},
          false,
          "No",
          false,
          -1,
          2000,
          { onlyOneBox },
          "Firmware Upgrade." },
        { "a maker's port of no model",
          { "ZELVIK USB Midi" },
          false,
          true,
          false,
          {},
          false,
          "No",
          false,
          -1,
          2000,
          { notUpgradableBox },
          "Firmware Upgrade" },
        { "a maker's port of no model in the test mode",
          { "ZELVIK USB Midi" },
          true,
          true,
          false,
          {},
          false,
          "No",
          false,
          0,
          26,
          {},
          "Firmware Upgrade.: Padlinks" },
        { "a maker's port of no model in the test and automatic modes",
          { "ZELVIK USB Midi" },
          true,
          true,
          true,
          {},
          false,
          "No",
          false,
          0,
          26,
          {},
          "Firmware Upgrade.: Padlinks" },
        { "another maker's device",
          { "Some Synth" },
          false,
          true,
          false,
          {},
          false,
          "No",
          false,
          -1,
          2000,
          { notUpgradableBox },
          "Firmware Upgrade" },
        { "chooser cancelled",
          { "Padlinks" },
          false,
          true,
          false,
          "Cancel",
          false,
          "No",
          false,
          -1,
          26,
          {},
          "Firmware Upgrade" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh backend for each row, so ports plugged or removed by one row are gone before the
        // next.
        ports = std::make_shared<midi::MemoryMidiBackend>();
        midi::setBackend (ports);
        // outputs then holds only this row's endpoints, which the send counts below are summed
        // over.
        outputs.clear();
        for (auto& name : c.plugged)
            plug (name);

        // Offline, and without a file to give: should a later step follow by
        // mistake, it neither goes to the network nor opens the system's file chooser.
        test::WizardInDialog shown (26, false);
        auto& wizard = shown.wizard;
        wizard.setFirmwareFileAsker ([] (const juce::File&) { return juce::File(); });
        // These modes are globals read during the Connect step, so each row sets them after the
        // wizard is built and before onConnect.
        testMode = c.test;
        acceptAnyProduct = c.acceptAny;
        autoMode = c.automatic;

        // Taking away every output whose name contains "firmware upgrade" stands for the device
        // leaving upgrade mode.
        const auto removeUpgradePorts = [&]
        {
            for (auto& output : outputs)
                if (output->getName().contains ("firmware upgrade"))
                    ports->remove (output);
        };
        // With upgradePortLeaves the ports go at the 50 ms sleep, so the wizard finds them gone;
        // when they stay, the "still in upgrade mode" box follows the question, as the two "Yes"
        // rows expect.
        pacing.onSleep = [&] (int milliseconds)
        {
            if (milliseconds == 50 && c.upgradePortLeaves)
                removeUpgradePorts();
        };

        test::ModalResponder responder (
            [&] (juce::Component& modal, const test::Shown& seen)
            {
                if (seen.summary() == chooserTitle)
                {
                    if (c.pick == "Cancel")
                        return test::press (modal, "Cancel");
                    // The item is chosen by its index among the chooser's entries, with a
                    // synchronous notification so the wizard sees the choice before OK is pressed.
                    if (c.pick.isNotEmpty())
                        test::findComboBox (*seen.content)
                            ->setSelectedItemIndex (seen.items.indexOf (c.pick), juce::sendNotificationSync);
                    // The upgrade port goes after the choice is made but before OK, so the wizard
                    // decides on a port that is no longer there.
                    if (c.upgradePortGoneAtOk)
                        removeUpgradePorts();
                    return test::press (modal, "OK");
                }
                // Only the leave question gets the row's answer; every other modal gets the
                // responder's default answer.
                if (seen.isBox && seen.summary() == askLeaveBox)
                    return test::press (modal, c.answer);
                test::ModalResponder::defaultAnswer (modal, seen);
            });

        wizard.onConnect();

        // In the automatic mode the chooser's "OK" comes by itself, perhaps before it is seen.
        auto boxes = responder.summaries();
        // In the automatic mode the chooser may be answered before the responder sees it, so it is
        // only required first in the manual mode, then dropped from the list either way.
        if (!c.automatic)
        {
            EXPECT_EQ (boxes[0], chooserTitle);
        }
        boxes.removeString (chooserTitle);
        EXPECT_EQ (boxes, juce::StringArray (c.boxes.data(), (int)c.boxes.size()));
        EXPECT_EQ (responder.stuck, 0);
        EXPECT_EQ (wizard.getCurrentStep(), c.step);
        EXPECT_EQ (wizard.getProductId(), c.productId);
        EXPECT_EQ (wizard.getDeviceProduct(), ProductId (c.productId));
        EXPECT_EQ (shown.title(), c.title);
        // Every row plugs a port, so the Connect step never waits a 1000 ms try.
        EXPECT_EQ (waits (1000), 0) << "a device is there: no wait";
        EXPECT_FALSE (stepBusy);

        // Connect sends the reset packets and nothing else: never the enter-upgrade sequence.
        size_t toUpgradePorts = 0, toDevices = 0;
        // Messages are summed by whether the port's name contains "firmware upgrade"; devices in
        // the normal mode must get none.
        for (auto& output : outputs)
            (output->getName().contains ("firmware upgrade") ? toUpgradePorts : toDevices) += output->getSent().size();
        EXPECT_EQ (toUpgradePorts, 18u * (size_t)c.resetPacketsSent); // the sync message and 17 nibbles each
        EXPECT_EQ (toDevices, 0u);

        // The handler captures this row's case by reference, so it is cleared before the row ends.
        pacing.onSleep = nullptr;
    }
}

TEST_F (ConnectStep, WaitsFifteenSecondsForAnInputPortCountingInTheTitleThenOffersTheChooser)
{
    for (bool automatic : { false, true })
    {
        SCOPED_TRACE (automatic ? "automatic" : "manual");
        // pacing belongs to the fixture and outlives each pass, so its record is cleared for each
        // mode.
        pacing.loopRuns.clear();

        test::WizardInDialog shown;
        autoMode = automatic;

        juce::StringArray titlesWhileWaiting;
        // Records the title at each wait; the first wait shows the bare title, then "(1)" up to
        // "(14)" in the manual mode, 15 titles in all.
        pacing.onRunMessageLoop = [&] (int) { titlesWhileWaiting.add (shown.title()); };
        juce::String titleAfterWait;
        bool busyAfterWait = true;
        test::ModalResponder responder (
            [&] (juce::Component& modal, const test::Shown& seen)
            {
                // Only the first modal records, which is the first moment after the wait is over.
                if (titleAfterWait.isEmpty())
                {
                    titleAfterWait = shown.title();
                    busyAfterWait = stepBusy;
                }
                if (seen.summary() == chooserTitle)
                    return test::press (modal, automatic ? "OK" : "Cancel");
                test::ModalResponder::defaultAnswer (modal, seen);
            });

        shown.wizard.onConnect();

        // The automatic mode waits 20 tries of 1000 ms, the manual mode 15.
        const int tries = automatic ? 20 : 15;
        EXPECT_EQ (pacing.loopRuns, std::vector<int> ((size_t)tries, 1000));

        juce::StringArray expected ("Firmware Upgrade");
        for (int k = 1; k < tries; ++k)
            expected.add ("Firmware Upgrade: (" + juce::String (k) + ")");
        EXPECT_EQ (titlesWhileWaiting, expected);
        EXPECT_EQ (titleAfterWait, "Firmware Upgrade") << "the count goes once the wait is over";
        EXPECT_FALSE (busyAfterWait);

        // Nothing there: an empty list. In the automatic mode its "OK" comes by
        // itself and the empty name is refused.
        auto seen = responder.summaries();
        if (!automatic)
        {
            ASSERT_EQ (seen, juce::StringArray (chooserTitle));
            EXPECT_TRUE (responder.shown[0].items.isEmpty());
        }
        seen.removeString (chooserTitle);
        // In the automatic mode OK comes by itself on the empty list and its empty name gets the
        // not-upgradable box; the manual Cancel shows nothing more.
        EXPECT_EQ (seen, automatic ? juce::StringArray (notUpgradableBox) : juce::StringArray());
        EXPECT_EQ (shown.wizard.getCurrentStep(), -1);
        // After the failed wait, Connect can be pressed again and the next step stays disabled.
        EXPECT_EQ (shown.wizard.getStepButton (0).isEnabled(), true);
        EXPECT_EQ (shown.wizard.getStepButton (1).isEnabled(), false);
        pacing.onRunMessageLoop = nullptr;
    }
}

TEST_F (ConnectStep, EscapeEndsTheWaitAtTheNextTryAndTheChooserStillOpens)
{
    test::WizardInDialog shown;
    repeatMode = true;
    pacing.onRunMessageLoop = [&] (int)
    {
        // Escape comes during the third wait; it is seen when that try ends, so no fourth wait
        // follows.
        if (pacing.loopRuns.size() == 3)
            shown.wizard.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    };
    test::ModalResponder responder;

    shown.wizard.onConnect();

    EXPECT_EQ (pacing.loopRuns, std::vector<int> (3, 1000));
    EXPECT_EQ (responder.summaries(), juce::StringArray (chooserTitle));
    EXPECT_TRUE (abortRequested);
    // Escape also clears the repeat mode that was set before the step.
    EXPECT_FALSE (repeatMode);
    EXPECT_TRUE (shown.dialog.isVisible()) << "Escape does not close the dialog";

    // The next Connect step starts afresh.
    pacing.onRunMessageLoop = nullptr;
    // With a device plugged, the second Connect step does not wait; abortRequested is cleared when
    // that step starts.
    plug ("Padlinks");
    shown.wizard.onConnect();
    EXPECT_FALSE (abortRequested);
}

// A quit (a logout) ends the wait as Escape does; the chooser that follows
// cannot be answered any more and ends at once. In a copy of this program of
// its own, since a quit cannot be taken back.
TEST_F (ConnectStep, AQuitEndsTheWaitAtTheNextTry)
{
    // The quit runs in a process of its own, since the test's own process could not carry on after
    // it.
    testing_support::runInOwnProcess (
        [&]
        {
            test::WizardInDialog shown;
            pacing.onRunMessageLoop = [&] (int)
            {
                // The quit comes during the third wait; as with Escape, the wait ends after it.
                if (pacing.loopRuns.size() == 3)
                    juce::JUCEApplicationBase::quit();
            };

            shown.wizard.onConnect();

            EXPECT_EQ (pacing.loopRuns, std::vector<int> (3, 1000));
            EXPECT_EQ (shown.wizard.getCurrentStep(), -1);
            EXPECT_FALSE (stepBusy);
        });
}

TEST_F (ConnectStep, AnUpgradeModeInputPortEndsTheWaitOnlyInTheTestMode)
{
    // Input ports only: the Connect wait looks for an input port, and the other maker's synth
    // never ends it.
    ports->addInput ("Zelvik firmware upgrade");
    ports->addInput ("Microsoft GS Wavetable Synth");

    for (bool test : { false, true })
    {
        SCOPED_TRACE (test ? "test mode" : "normal");
        pacing.loopRuns.clear();
        test::WizardInDialog shown;
        testMode = test;
        test::ModalResponder responder;

        shown.wizard.onConnect();

        // In the normal mode the upgrade-mode input does not count, so all 15 tries pass; in the
        // test mode it ends the wait at once.
        EXPECT_EQ (waits (1000), test ? 0 : 15);
    }
}

TEST_F (ConnectStep, EveryConnectStepRestoresTheOnlineModeAndForgetsTheDevice)
{
    plug ("Padlinks");
    test::WizardInDialog shown (26, false);
    // The wizard starts offline here; the M key turns the online mode on, as the assertion checks
    // before Connect.
    shown.wizard.keyPressed (juce::KeyPress ('M'));
    ASSERT_TRUE (shown.wizard.isOnlineMode());

    test::ModalResponder responder (test::ModalResponder::click ("Cancel"));
    shown.wizard.onConnect();

    // Even when the chooser is cancelled, the Connect step has turned the online mode back off and
    // left no device chosen.
    EXPECT_FALSE (shown.wizard.isOnlineMode());
    EXPECT_EQ (shown.wizard.getCurrentStep(), -1);
}
