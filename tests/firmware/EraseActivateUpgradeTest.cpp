// The Erase, Activate and Upgrade steps in simulated time: every wait of a
// step goes through the pacing, which here keeps a clock instead of waiting
// and lets the test plug ports at the moment the step would see them.
#include "firmware/FirmwareUpgradeComponent.h"

#include "FlashTestSupport.h"
#include "WizardTestSupport.h"
#include "firmware/DeviceSelectComponent.h"
#include "firmware/MidiInputHandler.h"
#include "midi/MemoryMidiBackend.h"
#include "tests/sim/SimulatedDevice.h"
#include "tests/support/OwnProcess.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace zelvik;

namespace
{
constexpr const char* chooserTitle = "[Choose Your Zelvik Device]";
constexpr const char* upgradePortName = "Zelvik firmware upgrade";

class Steps : public ::testing::Test
{
protected:
    Steps()
    {
        // Each message-loop wait adds its length to the simulated clock and delivers pending MIDI,
        // so the step sees what was sent. It then runs the test's onWait hook, where a test adds
        // ports, presses keys or records what it saw at that moment.
        pacing.onRunMessageLoop = [this] (int milliseconds)
        {
            clock += milliseconds;
            ports->flushDeliveries();
            if (onWait)
                onWait();
        };
        // Sleeps also advance the clock and flush deliveries but never call onWait, so a test's
        // hook reacts only to message-loop waits.
        pacing.onSleep = [this] (int milliseconds)
        {
            clock += milliseconds;
            ports->flushDeliveries();
        };
    }

    // Both hooks capture this, so they are cleared before the members, pacing among them, are
    // destroyed.
    ~Steps() override
    {
        pacing.onRunMessageLoop = nullptr;
        pacing.onSleep = nullptr;
    }

    // A device's ports as it shows them in normal mode, chosen in a Connect step.
    std::shared_ptr<midi::MemoryOutputEndpoint> connect (const juce::String& name)
    {
        // A matching output and input under one name; only the output is returned, because the
        // tests inspect what the step sent on it.
        auto output = ports->addOutput (name);
        ports->addInput (name);
        // Answers the chooser that the Connect step shows with OK; the responder's scope ends with
        // this function.
        test::ModalResponder responder (test::ModalResponder::click ("OK"));
        shown.wizard.onConnect();
        EXPECT_EQ (shown.wizard.getCurrentStep(), 0);
        // Clock and records are reset after Connect, so each test counts only the waits of the
        // step it runs itself.
        clock = 0;
        pacing.loopRuns.clear();
        pacing.sleeps.clear();
        return output;
    }

    // Sum of the message-loop waits in simulated milliseconds; sleeps are not counted.
    int loopTime() const { return std::accumulate (pacing.loopRuns.begin(), pacing.loopRuns.end(), 0); }

    // Held shared so tests can swap it: several tests make a new backend and call setBackend, and
    // the pacing hooks read ports on every call, so they always flush the current one.
    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    // Members are built in declaration order, so the backend exists and is installed before the
    // dialog below, and with it the wizard, is made.
    midi::ScopedBackend scopedBackend{ ports };
    test::ScopedOptions options;
    test::FakePacing pacing;
    test::WizardInDialog shown;
    // A reference into shown, valid for the fixture's lifetime.
    FirmwareUpgradeComponent& wizard = shown.wizard;

    int clock = 0; // simulated milliseconds
    // Optional test hook run after each message-loop wait; while empty, the waits only advance the
    // clock.
    std::function<void()> onWait;
};

// The enter-upgrade message for product 26, after its sync message.
const std::vector<test::Bytes> enterUpgrade26{ { 0x8F, 0x7F, 0x7F },
                                               { 0xF0, 0x1D, 0x03, 0x00, 0x55, 0x55, 0x7F, 0xF7 } };
} // namespace

TEST_F (Steps, EraseFindsAPortThatShowsUpAfterTheMessageAtTheNextCheck)
{
    auto normalPort = connect ("Padlinks");

    // The device restarts in upgrade mode 1.2 s after the message.
    int sentAt = -1;
    std::shared_ptr<midi::MemoryOutputEndpoint> upgradePort;
    // The first wait after which the message appears on the normal port marks when it was sent.
    // Once 1200 simulated ms have passed since then, the upgrade port is added.
    onWait = [&]
    {
        // The message was flushed during the wait that just ended, so it was sent when that wait
        // began: clock minus its length.
        if (sentAt < 0 && !normalPort->getSent().empty())
            sentAt = clock - pacing.loopRuns.back();
        // The null check adds the upgrade port only once, however many waits follow.
        if (sentAt >= 0 && clock - sentAt >= 1200 && upgradePort == nullptr)
            upgradePort = ports->addOutput (upgradePortName);
    };

    wizard.onErase();

    // 100 before opening, 100 before the message, then the third check,
    // 1.5 s after it, sees the port.
    EXPECT_EQ (sentAt, 200);
    // 17 waits of 100 ms make 1700 ms: 200 ms up to the message, then 1500 ms until the check that
    // finds the port, which appeared at 1200 ms.
    EXPECT_EQ (pacing.loopRuns, std::vector<int> (17, 100));
    // A sync message followed by the enter-upgrade SysEx, sent exactly once.
    EXPECT_EQ (test::bytesOf (normalPort->getSent()), enterUpgrade26) << "asked once";
    // The normal port was opened once for the message and is closed again when the step ends.
    EXPECT_EQ (normalPort->getOpenCount(), 1);
    EXPECT_FALSE (normalPort->isOpen());
    // Erase succeeded: step 1, with the first three step buttons enabled and the last two not.
    EXPECT_EQ (wizard.getCurrentStep(), 1);
    EXPECT_EQ (test::enabledButtons (wizard), std::vector<bool> ({ true, true, true, false, false }));
    // The busy flag is clear once the step has returned.
    EXPECT_FALSE (stepBusy);
}

TEST_F (Steps, EraseGivesUpAfterTwoAttemptsOfSixChecks)
{
    auto normalPort = connect ("Padlinks");
    // A responder that only records, so the test can show that no dialog came up.
    test::ModalResponder responder;

    wizard.onErase();

    // 63 waits of 100 ms, 6300 ms in all, before the step gives up with no upgrade port seen.
    EXPECT_EQ (loopTime(), 6300);
    EXPECT_EQ (pacing.loopRuns.size(), 63u);
    // The expected bytes are the enter-upgrade message twice in a row, once per attempt.
    auto twice = enterUpgrade26;
    twice.insert (twice.end(), enterUpgrade26.begin(), enterUpgrade26.end());
    EXPECT_EQ (test::bytesOf (normalPort->getSent()), twice);
    EXPECT_FALSE (normalPort->isOpen());
    // Back at step 0 with only the first two buttons enabled.
    EXPECT_EQ (wizard.getCurrentStep(), 0);
    EXPECT_EQ (test::enabledButtons (wizard), std::vector<bool> ({ true, true, false, false, false }));
    EXPECT_TRUE (responder.shown.empty()) << "no message for any outcome";
}

TEST_F (Steps, EscapeStopsEraseAfterTheCurrentCheck)
{
    auto normalPort = connect ("Padlinks");
    onWait = [&]
    {
        // The eighth wait falls inside the second check, after the message has been sent.
        if (pacing.loopRuns.size() == 8) // inside the second check
            wizard.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    };

    wizard.onErase();

    // Escape does not cut the check short: the step still spends 1200 ms in waits before it
    // returns.
    EXPECT_EQ (loopTime(), 1200);
    // A single message, so no second attempt starts after Escape.
    EXPECT_EQ (test::bytesOf (normalPort->getSent()), enterUpgrade26);
    EXPECT_EQ (wizard.getCurrentStep(), 0);
}

// A quit (a logout) stops the search as Escape does. In a copy of this program
// of its own, since a quit cannot be taken back.
TEST_F (Steps, AQuitStopsEraseAfterTheCurrentCheck)
{
    // The quit and all the expectations run inside the child process that runInOwnProcess starts.
    testing_support::runInOwnProcess (
        [&]
        {
            auto normalPort = connect ("Padlinks");
            onWait = [&]
            {
                // Same moment as in the Escape test, so the outcome must match it.
                if (pacing.loopRuns.size() == 8) // inside the second check
                    juce::JUCEApplicationBase::quit();
            };

            wizard.onErase();

            EXPECT_EQ (loopTime(), 1200);
            EXPECT_EQ (test::bytesOf (normalPort->getSent()), enterUpgrade26);
            EXPECT_EQ (wizard.getCurrentStep(), 0);
            EXPECT_FALSE (stepBusy);
        });
}

TEST_F (Steps, EraseWithADeviceOutputThatDoesNotOpenOnlyLooksOnce)
{
    // Run once without and once with an upgrade port already present.
    for (bool upgradePortThere : { false, true })
    {
        SCOPED_TRACE (upgradePortThere);
        // A fresh backend per round, so ports from the previous round are gone; the pacing hooks
        // read ports, so they flush this one.
        ports = std::make_shared<midi::MemoryMidiBackend>();
        midi::setBackend (ports);
        // The device's output refuses to open, so the enter-upgrade message cannot go out.
        connect ("Padlinks")->setFailOpen (true);
        if (upgradePortThere)
            ports->addOutput (upgradePortName);

        wizard.onErase();

        // A single 100 ms wait in both rounds: one look for the upgrade port, no retries. The step
        // advances only when the port was already there.
        EXPECT_EQ (pacing.loopRuns, std::vector<int> ({ 100 }));
        EXPECT_EQ (wizard.getCurrentStep(), upgradePortThere ? 1 : 0);
    }
}

// A maker's test port in the test mode counts as erased without an upgrade
// port, but the automatic mode does not go on from there.
TEST_F (Steps, EraseInTheTestModeAcceptsTheMakersTestPort)
{
    for (const juce::String name : { "ZELVIK USB Midi", "Other Synth" })
    {
        SCOPED_TRACE (name);
        ports = std::make_shared<midi::MemoryMidiBackend>();
        midi::setBackend (ports);
        // A dialog of its own, made after setBackend so its wizard works on this round's ports.
        test::WizardInDialog testDialog;
        testMode = true;
        autoMode = true;
        ports->addOutput (name);
        ports->addInput (name);

        // OK on the chooser, the default answer for any other dialog.
        test::ModalResponder responder (
            [] (juce::Component& modal, const test::Shown& seen)
            {
                if (seen.summary() == chooserTitle)
                    test::press (modal, "OK");
                else
                    test::ModalResponder::defaultAnswer (modal, seen);
            });
        testDialog.wizard.onConnect();
        testDialog.wizard.onErase();

        // Only the name starting with ZELVIK is taken as the maker's test port.
        const bool accepted = name.startsWith ("ZELVIK");
        EXPECT_EQ (testDialog.wizard.getCurrentStep(), accepted ? 1 : 0);
        juce::StringArray seen = responder.summaries();
        // Chooser entries are dropped so that only message boxes are compared.
        seen.removeString (chooserTitle);
        EXPECT_EQ (seen, accepted
                             ? juce::StringArray()
                             : juce::StringArray ("Firmware Upgrade: This device is not able to be upgraded by this "
                                                  "software."))
            << "Activate's chooser does not follow";
    }
}

TEST_F (Steps, ActivateOpensTheChosenUpgradePort)
{
    auto output = ports->addOutput (upgradePortName);
    auto input = ports->addInput (upgradePortName);
    test::ModalResponder responder (
        [] (juce::Component& modal, const test::Shown& seen)
        {
            // The chooser must come up with this entry preselected; its text differs from the port
            // name.
            EXPECT_EQ (seen.selected, "Zelvik firmware upgrade manager");
            test::press (modal, "OK");
        });

    wizard.onActivate();

    EXPECT_EQ (responder.summaries(), juce::StringArray (chooserTitle));
    // One 50 ms wait, then one 10 ms wait.
    EXPECT_EQ (pacing.loopRuns, std::vector<int> ({ 50, 10 }));
    ASSERT_NE (wizard.getMidiHandler(), nullptr);
    EXPECT_TRUE (wizard.getMidiHandler()->bothOpen());
    EXPECT_TRUE (output->isOpen() && input->isOpen());
    // Both upgrade ports open and the wizard at step 2.
    EXPECT_EQ (wizard.getCurrentStep(), 2);
    EXPECT_EQ (test::enabledButtons (wizard), std::vector<bool> ({ false, true, true, true, false }));
}

TEST_F (Steps, ActivateReportsAPortItCannotOpenOrAChoiceItRefuses)
{
    struct Case
    {
        const char* what;
        // withInput adds an input port; inputFails makes it refuse to open; portGoesAtOk removes
        // the output just after the choice is confirmed.
        bool withInput, inputFails, portGoesAtOk;
        juce::String box;
    };

    const Case cases[] = {
        { "no input", false, false, false,
          "Midi Device: Could not open the selected MIDI input device: Zelvik firmware upgrade" },
        { "an input that fails to open", true, true, false,
          "Midi Device: Could not open the selected MIDI input device: Zelvik firmware upgrade" },
        { "the port gone once chosen", true, false, true,
          "Step 3: Please select the unit \"Zelvik firmware upgrade\"" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ports = std::make_shared<midi::MemoryMidiBackend>();
        midi::setBackend (ports);
        auto output = ports->addOutput (upgradePortName);
        std::shared_ptr<midi::MemoryInputEndpoint> input;
        if (c.withInput)
        {
            input = ports->addInput (upgradePortName);
            input->setFailOpen (c.inputFails);
        }

        std::vector<juce::MessageBoxIconType> icons;
        test::ModalResponder responder (
            [&] (juce::Component& modal, const test::Shown& seen)
            {
                // Boxes record their icon and get the default answer; what remains is the chooser.
                if (seen.isBox)
                {
                    icons.push_back (seen.icon);
                    return test::ModalResponder::defaultAnswer (modal, seen);
                }
                if (!c.portGoesAtOk)
                    return test::press (modal, "OK");
                // The choice is confirmed directly and the port removed straight after, so it is
                // gone before Activate uses the chosen name. The reference cast throws
                // std::bad_cast if the content is not a DeviceSelectComponent.
                dynamic_cast<DeviceSelectComponent&> (*seen.content).okClicked();
                ports->remove (output);
            });

        wizard.onActivate();

        EXPECT_EQ (responder.summaries(), juce::StringArray (chooserTitle, c.box));
        // Exactly one box per case: a warning icon for a refused name, an info icon for an input
        // that could not be opened.
        EXPECT_EQ (icons,
                   std::vector<juce::MessageBoxIconType> ({ c.portGoesAtOk ? juce::MessageBoxIconType::WarningIcon
                                                                           : juce::MessageBoxIconType::InfoIcon }));
        // Activate failed: the wizard stays at step 1 with the same buttons as after Erase.
        EXPECT_EQ (wizard.getCurrentStep(), 1);
        EXPECT_EQ (test::enabledButtons (wizard), std::vector<bool> ({ true, true, true, false, false }));
        if (c.portGoesAtOk)
        {
            // Only this case has an input; it was never opened because the name was refused first.
            EXPECT_EQ (input->getOpenCount(), 0) << "nothing is opened";
        }
    }
}

// In the automatic mode a chosen port leads on to the fourth step, also when
// it did not open or its name was refused; the Upgrade step then fails for
// want of an open input.
TEST_F (Steps, InTheAutomaticModeActivateGoesOnAfterAFailedOpenOrARefusedName)
{
    struct Case
    {
        const char* what;
        bool portGoesAtOk;
        juce::String box;
    };

    const Case cases[] = {
        { "a port that does not open", false,
          "Midi Device: Could not open the selected MIDI input device: Zelvik firmware upgrade" },
        { "a name refused", true, "Step 3: Please select the unit \"Zelvik firmware upgrade\"" },
    };

    // A 600-byte image, later found again in the handler.
    const auto image = test::makeImage (600);
    const test::ImageFile file (image, "_padlink_v1.bin");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ports = std::make_shared<midi::MemoryMidiBackend>();
        midi::setBackend (ports);
        auto output = ports->addOutput (upgradePortName); // no input: the open fails
        test::WizardInDialog offline (26, false);
        // Off while Activate starts; switched on inside the chooser, as the responder's comment
        // explains.
        autoMode = false;

        std::vector<juce::String> events;
        // Stands in for asking the user: records when it is called and hands over the image file.
        offline.wizard.setFirmwareFileAsker (
            [&] (const juce::File&)
            {
                events.push_back ("the fourth step asks for a file");
                return file.get();
            });
        test::ModalResponder responder (
            [&] (juce::Component& modal, const test::Shown& seen)
            {
                events.push_back (seen.summary());
                if (seen.isBox)
                    return test::ModalResponder::defaultAnswer (modal, seen);
                // Switched on while the chooser is up, so that the row's answer is the one given.
                autoMode = true;
                if (!c.portGoesAtOk)
                    return test::press (modal, "OK");
                dynamic_cast<DeviceSelectComponent&> (*seen.content).okClicked();
                ports->remove (output);
            });

        offline.wizard.onActivate();

        // Order matters: chooser, Activate's box, the file request of the fourth step, then the
        // Upgrade error.
        EXPECT_EQ (events, std::vector<juce::String> ({ chooserTitle, c.box, "the fourth step asks for a file",
                                                        "Firmware Upgrade Error: No MIDI input device is open" }));
        EXPECT_EQ (responder.stuck, 0);
        ASSERT_NE (offline.wizard.getMidiHandler(), nullptr);
        // The image from the file asker was loaded even though the run failed.
        EXPECT_EQ (offline.wizard.getMidiHandler()->getFirmwareSize(), image.size());
        EXPECT_EQ (offline.wizard.getCurrentStep(), -1) << "the Upgrade step started over";
    }
}

TEST_F (Steps, ActivateCancelledStaysAtEraseEvenInTheAutomaticMode)
{
    // Automatic mode on, yet a cancelled chooser must still not move on.
    autoMode = true;
    // The chooser is cancelled; any box gets the default answer.
    test::ModalResponder responder (
        [] (juce::Component& modal, const test::Shown& seen)
        {
            if (seen.isBox)
                test::ModalResponder::defaultAnswer (modal, seen);
            else
                test::press (modal, "Cancel");
        });

    wizard.onActivate();

    // No upgrade port: the chooser warns and clicks nothing by itself.
    EXPECT_EQ (responder.summaries(), juce::StringArray (": Warning: Cannot find target unit!", chooserTitle));
    // Nine sleeps of 50 ms, 450 ms in all, spent looking for a target before the warning.
    EXPECT_EQ (pacing.sleeps, std::vector<int> (9, 50));
    EXPECT_EQ (wizard.getCurrentStep(), 1);
    EXPECT_EQ (test::enabledButtons (wizard), std::vector<bool> ({ true, true, true, false, false }));
    EXPECT_EQ (responder.stuck, 0);
}

TEST_F (Steps, UpgradeReportsItsOutcomeAndStartsOver)
{
    struct Case
    {
        const char* what;
        bool automatic, succeeds;
        std::vector<juce::String> boxes;
        // The wizard's step at each of the tail waits, matched one to one with tail.
        std::vector<int> stepsDuringTheTail; // during the waits after the run
        // Lengths of the waits other than upgradePollMs and zero, in order.
        std::vector<int> tail;
        // The expected cycleCount after the run.
        int cycles;
    };

    // Success waits 800, 600, 300 and 600 ms and is at step 4 by the 300 ms wait. Failure skips
    // one 600 ms wait and goes from step 3 straight to -1. Only manual success shows a success box
    // and only automatic success counts a cycle, while failure reports an error in both modes.
    const Case cases[] = {
        { "success",
          false,
          true,
          { "Firmware Upgrade Success: Your firmware has been upgraded!" },
          { 3, 3, 4, -1 },
          { 800, 600, 300, 600 },
          0 },
        { "automatic success", true, true, {}, { 3, 3, 4, -1 }, { 800, 600, 300, 600 }, 1 },
        { "failure",
          false,
          false,
          { "Firmware Upgrade Error: Could not connect to hardware" },
          { 3, 3, -1 },
          { 800, 300, 600 },
          0 },
        { "automatic failure",
          true,
          false,
          { "Firmware Upgrade Error: Could not connect to hardware" },
          { 3, 3, -1 },
          { 800, 300, 600 },
          0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ports = std::make_shared<midi::MemoryMidiBackend>();
        midi::setBackend (ports);
        test::WizardInDialog upgradeDialog;
        auto& upgrading = upgradeDialog.wizard;
        autoMode = c.automatic;

        sim::SimulatedDevice::Settings settings;
        settings.startInUpgradeMode = true;
        // A simulated device that answers on the backend's ports, already in upgrade mode.
        sim::SimulatedDevice device (ports, settings);
        if (!c.succeeds)
            device.setAckMissing (sim::SimulatedDevice::Stage::connect);

        const auto image = test::makeImage (1500);
        const test::ImageFile file (image);
        // Handler opened and image loaded directly, and the wizard put at step 3, so onUpgrade
        // runs without the earlier steps.
        auto& handler = upgrading.ensureMidiHandler();
        handler.open (upgradePortName);
        handler.loadFirmwareFile (file.get());
        upgrading.setStep (3);

        std::vector<int> tail, stepsDuringTheTail;
        onWait = [&]
        {
            // Poll waits and zero-length waits are left out, so only the fixed waits around the
            // run are recorded.
            if (pacing.loopRuns.back() != upgradePollMs && pacing.loopRuns.back() != 0)
            {
                tail.push_back (pacing.loopRuns.back());
                stepsDuringTheTail.push_back (upgrading.getCurrentStep());
            }
        };
        std::vector<juce::MessageBoxIconType> icons;
        test::ModalResponder responder (
            [&] (juce::Component& modal, const test::Shown& seen)
            {
                icons.push_back (seen.icon);
                test::ModalResponder::defaultAnswer (modal, seen);
            });

        upgrading.onUpgrade();
        // Cleared before the locals it captures by reference go out of scope at the end of the
        // iteration.
        onWait = nullptr;

        // Built from a pointer and a count; empty for automatic success.
        EXPECT_EQ (responder.summaries(), juce::StringArray (c.boxes.data(), (int)c.boxes.size()));
        if (!icons.empty())
        {
            // Only the first box's icon is checked: info for success, warning for failure.
            EXPECT_EQ (icons[0],
                       c.succeeds ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon);
        }
        EXPECT_EQ (tail, c.tail);
        EXPECT_EQ (stepsDuringTheTail, c.stepsDuringTheTail);
        EXPECT_EQ (cycleCount, c.cycles);

        // Back at the start, whatever the outcome; the handler keeps its image.
        EXPECT_EQ (upgrading.getCurrentStep(), -1);
        EXPECT_EQ (upgrading.getProgress(), 0.0);
        EXPECT_EQ (upgrading.getStatusText(), "Firmware Upgrade");
        EXPECT_EQ (upgradeDialog.title(), "Firmware Upgrade");
        EXPECT_FALSE (handler.isInputOpen() || handler.isOutputOpen());
        EXPECT_EQ (handler.getFirmwareSize(), 1500u);
        EXPECT_FALSE (stepBusy);
        // Only the first step button stays enabled.
        for (int k = 0; k < wizardStepCount; ++k)
            EXPECT_EQ (upgrading.getStepButton (k).isEnabled(), k == 0);

        if (c.succeeds)
        {
            const auto flashed = device.getFlash();
            ASSERT_GE (flashed.size(), image.size());
            // Flash may be longer than the image; only its first image.size() bytes are compared.
            EXPECT_TRUE (std::equal (image.begin(), image.end(), flashed.begin()));
        }
    }
}

// The repeat mode's next cycle comes from the message loop once the Upgrade
// step has returned, never from inside it.
TEST_F (Steps, RepeatModeStartsTheNextCycleFromTheMessageLoopUntilTheLimit)
{
    struct Case
    {
        const char* what;
        bool repeat, abort, succeeds;
        int cyclesBefore, cyclesAfter;
        bool restarts;
    };

    // At the limit the count drops to 0 and no new cycle starts: 19 becomes 0 after a success, 20
    // becomes 0 after a failure. A failure below the limit leaves the count as it is but still
    // restarts. After Escape or without repeat mode a success counts without a restart.
    const Case cases[] = {
        { "a success", true, false, true, 0, 1, true },
        { "a failure is not counted", true, false, false, 5, 5, true },
        { "the twentieth success", true, false, true, 19, 0, false },
        { "a failure at the limit", true, false, false, 20, 0, false },
        { "after Escape", true, true, true, 3, 4, false },
        { "without the repeat mode", false, false, true, 3, 4, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ports = std::make_shared<midi::MemoryMidiBackend>();
        midi::setBackend (ports);
        // The restart check counts 1000 ms waits over the whole record, so each case starts with
        // an empty one.
        pacing.loopRuns.clear();
        test::WizardInDialog upgradeDialog;
        auto& upgrading = upgradeDialog.wizard;
        autoMode = true;
        repeatMode = c.repeat;
        cycleCount = c.cyclesBefore;

        const test::ImageFile file (test::makeImage (512));
        auto device = std::make_unique<sim::SimulatedDevice> (ports,
                                                              []
                                                              {
                                                                  sim::SimulatedDevice::Settings settings;
                                                                  settings.startInUpgradeMode = true;
                                                                  return settings;
                                                              }());
        auto& handler = upgrading.ensureMidiHandler();
        // Failing cases leave the port closed, so the Upgrade step fails.
        if (c.succeeds)
            handler.open (upgradePortName);
        handler.loadFirmwareFile (file.get());

        bool upgradeReturned = false, connectWaitedInsideUpgrade = false;
        // A 1000 ms wait marks the connect wait of a new cycle; one seen before onUpgrade returns
        // would mean that cycle started inside it.
        onWait = [&]
        {
            if (pacing.loopRuns.back() == 1000 && !upgradeReturned)
                connectWaitedInsideUpgrade = true;
            // Escape is pressed at an 800 ms wait, only in the abort case.
            if (c.abort && pacing.loopRuns.back() == 800)
                upgrading.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        };
        test::ModalResponder responder;

        upgrading.onUpgrade();
        upgradeReturned = true;
        EXPECT_EQ (cycleCount, c.cyclesAfter);

        // The device is gone: a new cycle waits in vain and offers an empty chooser.
        device = nullptr;
        // The message loop runs for 50 ms, then until no modal is left or 2000 ms pass, so a
        // queued cycle gets to run and its chooser is dismissed.
        test::pump (50);
        test::pumpUntil ([&] { return test::topModal() == nullptr; }, 2000);

        EXPECT_FALSE (connectWaitedInsideUpgrade);
        // Any 1000 ms wait in the record shows that a new cycle started.
        const bool restarted = std::count (pacing.loopRuns.begin(), pacing.loopRuns.end(), 1000) > 0;
        EXPECT_EQ (restarted, c.restarts);
        // Cleared before the case's captured locals go out of scope.
        onWait = nullptr;
    }
}
