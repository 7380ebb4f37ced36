/*
 * Tests the firmware upgrade wizard component: what opening it does to the shared option flags,
 * its fixed layout, how the current step decides enabled buttons and progress, product selection,
 * the option keys and the dialog title they produce, and how close requests and port checks end
 * the dialog. Each test runs against an in-memory MIDI backend installed by the fixture. When a
 * test must sit in a modal loop, ScriptTimer drives it one tick at a time from the message thread,
 * and AlertCatcher uses one to dismiss alert boxes and record their text.
 */
#include "firmware/FirmwareUpgradeComponent.h"

#include "UpgraderTestSupport.h"
#include "WizardTestSupport.h"
#include "firmware/UpgradeDialogWindow.h"
#include "firmware/WizardTexts.h"
#include "midi/MemoryMidiBackend.h"
#include "tests/sim/SimulatedDevice.h"

#include <gtest/gtest.h>

using namespace zelvik;
using test::enabledButtons;

namespace
{
class Wizard : public ::testing::Test
{
protected:
    // Searches direct children only and returns the first label whose text matches exactly, or
    // nullptr; callers that dereference the result crash on a miss rather than failing the check.
    static juce::Label* findLabel (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
                return label;
        return nullptr;
    }

    // Must stay declared before scopedBackend, because members are initialised in declaration
    // order and scopedBackend is built from this pointer.
    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend{ ports };
    test::ScopedOptions options;
    test::FakePacing pacing;
};

// Runs a script on the message thread, one step per tick, while a test sits
// in a modal loop. Gives up (and says so) after a limit.
class ScriptTimer final : public juce::Timer
{
public:
    // The step function receives the tick count, starting at 0, and returning false stops the
    // timer for good.
    explicit ScriptTimer (std::function<bool (int step)> stepFunction) : step (std::move (stepFunction))
    {
        startTimer (10);
    }
    // Stopping here keeps a pending tick from calling a step function whose captures are already
    // gone.
    ~ScriptTimer() override { stopTimer(); }

    void timerCallback() override
    {
        if (!step (ticks++))
            stopTimer();
    }

    int ticks = 0;

private:
    std::function<bool (int)> step;
};

// Dismisses the next alert box, keeping its title and text.
struct AlertCatcher
{
    juce::StringArray seen;
    // Polls the topmost modal component each tick; tick < 500 at a 10 ms period gives about five
    // seconds before it stops looking.
    ScriptTimer timer{ [this] (int tick)
                       {
                           auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
                           if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal))
                           {
                               seen.add (alert->getDescription()); // "Title. message"
                               // Ending the alert's modal state with 0 releases the loop the code
                               // under test is blocked in.
                               alert->exitModalState (0);
                           }
                           return tick < 500;
                       } };
};
} // namespace

// Opening clears testMode, abortRequested and cycleCount, and sets acceptAnyProduct and
// resetTitleAfterWait, but leaves autoMode, repeatMode, stepBusy and loadFirmwareRunning as they
// were.
TEST_F (Wizard, OpensWithOnlyConnectEnabledAndResetsTheOptionsOfAnOpening)
{
    testMode = true;
    abortRequested = true;
    cycleCount = 7;
    acceptAnyProduct = false;
    resetTitleAfterWait = false;
    autoMode = repeatMode = stepBusy = loadFirmwareRunning = true;

    FirmwareUpgradeComponent wizard (26, true);

    EXPECT_FALSE (testMode);
    EXPECT_FALSE (abortRequested);
    EXPECT_EQ (cycleCount, 0);
    EXPECT_TRUE (acceptAnyProduct);
    EXPECT_TRUE (resetTitleAfterWait);
    EXPECT_TRUE (autoMode && repeatMode && stepBusy && loadFirmwareRunning); // kept from earlier openings

    // At step -1 only the first (Connect) button is enabled.
    EXPECT_EQ (enabledButtons (wizard), std::vector<bool> ({ true, false, false, false, false }));
    EXPECT_EQ (wizard.getCurrentStep(), -1);
    EXPECT_EQ (wizard.getProgress(), 0.0);
    EXPECT_EQ (wizard.getStatusText(), "Upgrade Progress");
    EXPECT_EQ (wizard.getWidth(), 514);
    EXPECT_EQ (wizard.getHeight(), 464);
    EXPECT_EQ (wizard.getProductId(), 26);
    EXPECT_EQ (wizard.getDeviceProduct(), ProductId (26));

    int labels = 0;
    for (auto* child : wizard.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            ++labels;
            EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xff000000)) << label->getText();
        }
    // 18 = the progress title + 5 "Step k" headers + 5 "Step k:" row labels + 5 instructions +
    // "Note:" + the note text.
    EXPECT_EQ (labels, 18);

    // Button texts and instructions depend on the online flag, so both modes are checked.
    for (bool online : { true, false })
    {
        FirmwareUpgradeComponent shown (26, online);
        for (int k = 0; k < wizardStepCount; ++k)
        {
            EXPECT_EQ (shown.getStepButton (k).getButtonText(), stepName (k, online));
            EXPECT_NE (findLabel (shown, stepInstruction (k, online)), nullptr) << k;
            EXPECT_NE (findLabel (shown, "Step " + juce::String (k + 1)), nullptr);
            EXPECT_NE (findLabel (shown, "Step " + juce::String (k + 1) + ":"), nullptr);
        }
        EXPECT_NE (findLabel (shown, "Note:"), nullptr);
        EXPECT_NE (findLabel (shown, "If your connected Zelvik product model name does not appear on the pull-down "
                                     "menu, select \"USB Audio Device\" as the MIDI In/Out device"),
                   nullptr);
    }
}

TEST_F (Wizard, LaysOutFiveColumnsAndSixRows)
{
    FirmwareUpgradeComponent wizard (26, false);

    EXPECT_EQ (findLabel (wizard, "Upgrade Progress")->getBounds(), juce::Rectangle<int> (0, 10, 514, 20));
    for (auto* child : wizard.getChildren())
    {
        if (dynamic_cast<juce::ProgressBar*> (child) != nullptr)
        {
            EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (40, 36, 434, 24));
        }
    }

    for (int k = 0; k < wizardStepCount; ++k)
    {
        // Columns are 90 wide with a 6-pixel gap; k = 4 gives x = 401, ending at 491 inside the
        // 514-wide component.
        const int x = 17 + 96 * k;
        EXPECT_EQ (findLabel (wizard, "Step " + juce::String (k + 1))->getBounds(),
                   juce::Rectangle<int> (x, 66, 90, 20));
        EXPECT_EQ (wizard.getStepButton (k).getBounds(), juce::Rectangle<int> (x, 92, 90, 20));
    }

    // Step 1's row, the note, then steps 2 to 5.
    const std::pair<juce::String, juce::String> rows[] = {
        { "Step 1:", stepInstruction (0, false) }, { "Note:", noteText },
        { "Step 2:", stepInstruction (1, false) }, { "Step 3:", stepInstruction (2, false) },
        { "Step 4:", stepInstruction (3, false) }, { "Step 5:", stepInstruction (4, false) },
    };
    // Rows are 56 apart: a 50-high instruction label plus a 6-pixel gap.
    const int rowTops[] = { 130, 186, 242, 298, 354, 410 };

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        EXPECT_EQ (findLabel (wizard, rows[i].first)->getBounds(), juce::Rectangle<int> (17, rowTops[i], 70, 20));
        // The text column starts at 93 = 17 + 70 + 6, one gap right of the row label.
        EXPECT_EQ (findLabel (wizard, rows[i].second)->getBounds(), juce::Rectangle<int> (93, rowTops[i], 407, 50));
    }
}

TEST_F (Wizard, StepStateDecidesButtonsAndProgress)
{
    FirmwareUpgradeComponent wizard (26, true);

    struct Case
    {
        int step;
        std::vector<bool> enabled;
        double progress;
    };

    // Progress is (step + 1) / 5, so step 2 gives 0.6, and the first min(step + 2, 5) buttons are
    // enabled: step 0 enables 2, step 3 and step 4 enable all 5.
    const Case cases[] = {
        { 2, { true, true, true, true, false }, 0.6 },     { 0, { true, true, false, false, false }, 0.2 },
        { 1, { true, true, true, false, false }, 0.4 },    { 3, { true, true, true, true, true }, 0.8 },
        { 4, { true, true, true, true, true }, 1.0 },      { -1, { true, false, false, false, false }, 0.0 },
        { -5, { true, false, false, false, false }, 0.0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        wizard.setStep (c.step);
        // Steps below -1 are stored as -1, as the -5 case shows.
        EXPECT_EQ (wizard.getCurrentStep(), std::max (c.step, -1));
        EXPECT_EQ (enabledButtons (wizard), c.enabled);
        EXPECT_DOUBLE_EQ (wizard.getProgress(), c.progress);
    }

    // Busy disables every button whatever the step allows.
    wizard.setStep (1);
    wizard.setBusy (true);
    EXPECT_TRUE (stepBusy);
    EXPECT_EQ (enabledButtons (wizard), std::vector<bool> (5, false));

    // Not busy: all five, also those the step does not allow, until the next setStep.
    wizard.setBusy (false);
    EXPECT_FALSE (stepBusy);
    EXPECT_EQ (enabledButtons (wizard), std::vector<bool> (5, true));
    wizard.setStep (1);
    EXPECT_EQ (enabledButtons (wizard), std::vector<bool> ({ true, true, true, false, false }));

    // Only an upgrade completed in the automatic mode counts as a cycle.
    wizard.setStep (4);
    EXPECT_EQ (cycleCount, 0);
    autoMode = true;
    wizard.setStep (4);
    wizard.setStep (3);
    EXPECT_EQ (cycleCount, 1);
}

TEST_F (Wizard, ProgressWithinAStage)
{
    FirmwareUpgradeComponent wizard (26, true);

    // Stage 4 of 5 with nothing done yet: 4 / 5 = 0.8; 515 of 515 adds the last fifth for 1.0;
    // stage 2 at 5/10 gives 0.4 + 0.5 × 0.2 = 0.5.
    wizard.setProgress (4, 0, 515);
    EXPECT_DOUBLE_EQ (wizard.getProgress(), 0.8);
    wizard.setProgress (4, 515, 515);
    EXPECT_DOUBLE_EQ (wizard.getProgress(), 1.0);
    wizard.setProgress (2, 5, 10);
    EXPECT_DOUBLE_EQ (wizard.getProgress(), 0.5);
    // Gives 0.8 + (1 / 4) × 0.2 = 0.85.
    wizard.setFinalStageProgress (1, 4);
    EXPECT_DOUBLE_EQ (wizard.getProgress(), 0.85);
}

TEST_F (Wizard, SelectingAProductCompletesTheFirstStep)
{
    FirmwareUpgradeComponent wizard (26, true);
    // Starting from step 3 shows that selecting a product resets the wizard to step 0 rather than
    // only advancing it.
    wizard.setStep (3);

    EXPECT_TRUE (wizard.selectProduct (94)); // no window: the title is not set, nothing else fails
    EXPECT_EQ (wizard.getProductId(), 94);
    EXPECT_EQ (wizard.getDeviceProduct(), ProductId (94));
    EXPECT_EQ (wizard.getCurrentStep(), 0);
    EXPECT_EQ (enabledButtons (wizard), std::vector<bool> ({ true, true, false, false, false }));

    // The marker matches the upper-case upgrade-mode port name but not a mixed-case partial one.
    EXPECT_TRUE (wizard.hasUpgradeMarker ("2- ZELVIK FIRMWARE UPGRADE"));
    EXPECT_FALSE (wizard.hasUpgradeMarker ("Zelvik firmware"));
}

TEST_F (Wizard, KeysSetTheOptionsAndTheDialogTitle)
{
    // The dialog takes the raw component as its content, and the reference below is only valid
    // while the dialog lives.
    UpgradeDialogWindow dialog ("Firmware Upgrade", new FirmwareUpgradeComponent (26, true), nullptr);
    auto& wizard = *dynamic_cast<FirmwareUpgradeComponent*> (dialog.getContentComponent());

    EXPECT_TRUE (dialog.isUsingNativeTitleBar());
    EXPECT_FALSE (dialog.isResizable());
    EXPECT_FALSE (dialog.escapeKeyPressed());
    EXPECT_EQ (dialog.getContentComponent()->getBounds().getWidth(), 514);

    const auto press = [&] (int key)
    {
        EXPECT_FALSE (wizard.keyPressed (juce::KeyPress (key))); // the keys stay unused
        return dialog.getName();
    };

    // Letters count in either case (X11 reports them as typed).
    press ('O');
    EXPECT_FALSE (acceptAnyProduct);
    press ('o');
    EXPECT_TRUE (acceptAnyProduct);
    press ('a');
    EXPECT_TRUE (autoMode);
    press ('A');
    EXPECT_FALSE (autoMode);
    // 'Q' and '1' are not option keys, so the title and every flag stay unchanged.
    press ('Q');
    press ('1');
    EXPECT_EQ (dialog.getName(), "Firmware Upgrade");
    EXPECT_TRUE (acceptAnyProduct && !autoMode && !testMode && !repeatMode && !abortRequested);

    // The title gains a dot while test mode is on.
    EXPECT_EQ (press ('T'), "Firmware Upgrade.");
    EXPECT_TRUE (testMode);
    EXPECT_EQ (press ('M'), "Firmware Upgrade.. [M]");
    EXPECT_FALSE (wizard.isOnlineMode());
    // Step button texts are fixed at construction, so switching modes does not relabel them.
    EXPECT_EQ (wizard.getStepButton (3).getButtonText(), "Select Version"); // fixed at construction
    EXPECT_EQ (press ('T'), "Firmware Upgrade");
    EXPECT_EQ (press ('M'), "Firmware Upgrade");
    EXPECT_TRUE (wizard.isOnlineMode());

    // 'S' turns repeatMode on and clears a pending abort; the title then shows the cycle counter,
    // which test mode hides.
    abortRequested = true;
    press ('S');
    EXPECT_TRUE (repeatMode);
    EXPECT_FALSE (abortRequested);
    EXPECT_EQ (press ('M'), "Firmware Upgrade[0/20] [M]");
    EXPECT_EQ (press ('T'), "Firmware Upgrade."); // no counter
    press (juce::KeyPress::escapeKey);
    EXPECT_TRUE (abortRequested);
    EXPECT_FALSE (repeatMode);
    {
        // Scoped so its timer stops before the next keys are pressed.
        AlertCatcher about; // F1's box waits for its OK
        press (juce::KeyPress::F1Key);
        EXPECT_EQ (about.seen.size(), 1);
    }

    testMode = false;
    // A non-empty status is appended after a colon; an empty one restores the plain name.
    wizard.setTitleStatus ("(3)");
    EXPECT_EQ (dialog.getName(), "Firmware Upgrade: (3)");
    wizard.setTitleStatus ({});
    EXPECT_EQ (dialog.getName(), "Firmware Upgrade");
    wizard.selectProduct (26);
    EXPECT_EQ (dialog.getName(), "Firmware Upgrade: Padlinks");
}

// In a modal run as the launch shows it: the close request goes to the rule,
// and the dialog's end sends a device still in upgrade mode back.
TEST_F (Wizard, CloseRequestIsIgnoredWhileBusyOrAutomaticAndOtherwiseClosesTheDialog)
{
    sim::SimulatedDevice::Settings settings;
    // Starting in upgrade mode is what lets the dialog's end be seen to send a reset.
    settings.startInUpgradeMode = true;
    sim::SimulatedDevice device (ports, settings);

    auto* wizard = new FirmwareUpgradeComponent (26, true);
    auto* dialog = new UpgradeDialogWindow ("Firmware Upgrade", wizard, nullptr);
    juce::Component::SafePointer<juce::Component> alive (wizard);
    std::vector<bool> openAfterRequest;

    // Ticks 0 and 1 are close requests that must be ignored (automatic mode, then busy); tick 2 is
    // accepted and returns false so the timer stops. Only ticks 0 and 1 record whether the dialog
    // is still open.
    ScriptTimer script (
        [&] (int step)
        {
            switch (step)
            {
                case 0:
                    autoMode = true;
                    dialog->closeButtonPressed();
                    break;
                case 1:
                    autoMode = false;
                    stepBusy = true;
                    dialog->userTriedToCloseWindow(); // the system asking the window to close
                    break;
                case 2:
                    stepBusy = false;
                    dialog->closeButtonPressed();
                    return false;
                default:
                    break;
            }
            openAfterRequest.push_back (dialog->isCurrentlyModal() && dialog->isVisible());
            return true;
        });

    dialog->enterModalState (true, nullptr, true);
    // The accepted close ends the modal loop with result 0.
    EXPECT_EQ (dialog->runModalLoop(), 0);

    EXPECT_EQ (openAfterRequest, std::vector<bool> ({ true, true }));
    EXPECT_EQ (alive, nullptr);
    // Exactly one reset returns the device to normal mode.
    EXPECT_EQ (device.getPacketCounts().reset, 1);
    EXPECT_TRUE (device.waitForMode (sim::SimulatedDevice::Mode::normal, 2000));
}

// A close accepted while a step handler waits in a nested message loop must
// not delete the wizard under it: the close follows when the handler returns.
TEST_F (Wizard, AnAcceptedCloseWaitsForTheStepHandlerUnderway)
{
    auto* wizard = new FirmwareUpgradeComponent (26, true);
    auto* dialog = new UpgradeDialogWindow ("Firmware Upgrade", wizard, nullptr);
    juce::Component::SafePointer<juce::Component> alive (wizard);
    dialog->enterModalState (true, nullptr, true);

    {
        // Nested scopes stand for a step handler waiting in a nested message loop; the close must
        // wait until the outer scope ends, not just the inner one.
        FirmwareUpgradeComponent::StepScope handler (*wizard);
        {
            FirmwareUpgradeComponent::StepScope nestedHandler (*wizard);
            dialog->closeButtonPressed();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        // ASSERT, because the lines after it dereference the wizard.
        ASSERT_NE (alive, nullptr);
        EXPECT_TRUE (dialog->isVisible());
        EXPECT_TRUE (wizard->isClosePending());
    }

    // The dialog is deleted by a message of its own; on a busy machine it may
    // take more than one short run of the loop to come round.
    for (int runs = 0; alive != nullptr && runs < 500; ++runs)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (alive, nullptr);
}

TEST_F (Wizard, CheckingPortsBeforeConnectWarnsAndClosesUnlessExactlyTheProductIsThere)
{
    struct Case
    {
        std::vector<const char*> outputs;
        const char* warning; // nullptr: no box, the dialog stays
    };

    // A port in firmware upgrade mode, or no port for the product, each give one warning and close
    // the dialog; only the product's port alone leaves it open.
    const Case cases[] = {
        { { "Padlinks", "Zelvik firmware upgrade" },
          "Firmware Upgrade. There should be no device of \"firmware upgrade\"!" },
        { { "Tonvane 3S" }, "Firmware Upgrade. There is no target device!" },
        { { "Padlinks" }, nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.outputs.back());
        // Each case gets a fresh backend so outputs from earlier cases don't carry over.
        auto backend = std::make_shared<midi::MemoryMidiBackend>();
        midi::setBackend (backend);
        for (auto* name : c.outputs)
            backend->addOutput (name);

        {
            UpgradeDialogWindow dialog ("Firmware Upgrade", new FirmwareUpgradeComponent (26, true), nullptr);
            dialog.setVisible (true);
            auto& wizard = *dynamic_cast<FirmwareUpgradeComponent*> (dialog.getContentComponent());
            wizard.setStep (2);

            AlertCatcher alerts;
            wizard.checkPortsBeforeConnect();

            // Every outcome, warning or not, returns the wizard to step -1.
            EXPECT_EQ (wizard.getCurrentStep(), -1);
            EXPECT_EQ (alerts.seen, c.warning != nullptr ? juce::StringArray (c.warning) : juce::StringArray());
            EXPECT_EQ (dialog.isVisible(), c.warning == nullptr);
        }
        // Restores the fixture's backend for the remaining cases and for teardown.
        midi::setBackend (ports);
    }
}
