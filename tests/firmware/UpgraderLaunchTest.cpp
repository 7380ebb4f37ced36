// The launch: the start warning, the modal dialog with the wizard, its keys
// and close rule, the about box; and the small utilities beside the launch.
#include "firmware/UpgraderLaunch.h"

#include "WizardTestSupport.h"
#include "firmware/WizardTexts.h"
#include "midi/MemoryMidiBackend.h"

#include <gtest/gtest.h>

using namespace zelvik;

namespace
{
class UpgraderLaunch : public ::testing::Test
{
protected:
    // The parent the dialog is centred on, as the editor would be.
    UpgraderLaunch()
    {
        // The parent is on the desktop and visible, so the dialog has screen bounds to centre on;
        // its centre is at (594, 324).
        parent.setBounds (100, 80, 989, 488);
        parent.addToDesktop (0);
        parent.setVisible (true);
    }

    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend{ ports };
    test::ScopedOptions options;
    test::FakePacing pacing;
    juce::Component parent;
};

// Compared word for word, and by its length of 277.
const juce::String startWarning = "\n* IMPORTANT WARNING! *\n\nFAILURE TO FOLLOW THESE INSTRUCTIONS COULD DAMAGE YOUR "
                                  "DEVICE!!\n\n- Connect ONLY the device you want to update\n- Make sure the power "
                                  "supply is connected (if any)\n- Connect device directly to computer (no hub)\n- Do "
                                  "not touch device during firmware update";

// Returns null when the top modal component is anything else, such as the warning box.
UpgradeDialogWindow* upgradeDialog() { return dynamic_cast<UpgradeDialogWindow*> (test::topModal()); }

FirmwareUpgradeComponent* wizardOf (juce::DialogWindow* dialog)
{
    return dialog != nullptr ? dynamic_cast<FirmwareUpgradeComponent*> (dialog->getContentComponent()) : nullptr;
}
} // namespace

TEST_F (UpgraderLaunch, DecliningTheWarningOpensNoDialog)
{
    for (const juce::String how : { "Cancel", "Escape" })
    {
        SCOPED_TRACE (how);
        // Reset each round, so the check afterwards proves the launch wrote it again.
        osVersionIndex = 0;
        juce::StringArray buttons;
        // Collects the warning box's button texts, then declines it with Cancel or with Escape.
        test::ModalResponder responder (
            [&] (juce::Component& modal, const test::Shown&)
            {
                for (auto* child : modal.getChildren())
                    if (auto* button = dynamic_cast<juce::Button*> (child))
                        buttons.add (button->getButtonText());
                if (how == "Cancel")
                    test::press (modal, "Cancel");
                else
                    modal.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            });

        // The third argument true asks for the warning first.
        EXPECT_EQ (runFirmwareUpgrader (26, &parent, true, true), 0);

        ASSERT_EQ (responder.shown.size(), 1u) << "no dialog after the warning";
        const auto& box = responder.shown[0];
        EXPECT_TRUE (box.isBox);
        EXPECT_EQ (box.title, "Firmware Upgrader about to start");
        EXPECT_EQ (box.message, startWarning);
        EXPECT_EQ (box.message.length(), 277);
        EXPECT_EQ (box.icon, juce::MessageBoxIconType::InfoIcon);
        EXPECT_EQ (buttons, juce::StringArray ("OK", "Cancel"));
        EXPECT_EQ (osVersionIndex, pacedOsVersionIndex)
            << "recorded before the warning; this platform keeps the output paced";
    }
}

// The whole life of a dialog: opened after the warning, centred on the
// editor, keys at once, Escape and the close rule.
TEST_F (UpgraderLaunch, AcceptedWarningRunsTheWizardModallyUntilItsCloseRuleCloses)
{
    UpgradeDialogWindow* dialog = nullptr;
    juce::Component::SafePointer<juce::Component> wizard;
    std::vector<bool> openAfterCloseRequest;

    // A step returns false while the state it waits for has not arrived. The first two steps wait
    // for the warning box and then for the dialog with its wizard.
    test::Script script ({
        [&]
        {
            auto* box = dynamic_cast<juce::AlertWindow*> (test::topModal());
            if (box == nullptr || box->getName() != "Firmware Upgrader about to start")
                return false;
            test::press (*box, "OK");
            return true;
        },
        [&]
        {
            dialog = upgradeDialog();
            wizard = wizardOf (dialog);
            return wizard != nullptr;
        },
        [&] { return juce::Component::getCurrentlyFocusedComponent() == wizard.getComponent(); },
        [&]
        {
            EXPECT_EQ (dialog->getName(), "Firmware Upgrade");
            EXPECT_TRUE (dialog->isUsingNativeTitleBar());
            EXPECT_FALSE (dialog->isResizable());
            EXPECT_EQ (dialog->getBackgroundColour(), juce::Colour (0xffd3d3d3));
            // A tolerance of 2 pixels, summed over both axes, allows for rounding when centring.
            const auto offset = dialog->getScreenBounds().getCentre() - parent.getScreenBounds().getCentre();
            EXPECT_LE (std::abs (offset.x) + std::abs (offset.y), 2) << "centred on the editor";
            EXPECT_EQ (wizard->getWidth(), 514);

            // As the next step checks, 'a' turns on automatic mode and Escape asks for an abort.
            // Posting them as soon as the dialog shows proves no key is lost.
            test::postKey (*dialog, juce::KeyPress ('a'));
            test::postKey (*dialog, juce::KeyPress (juce::KeyPress::escapeKey));
            return true;
        },
        [&]
        {
            EXPECT_TRUE (autoMode) << "the keys reach the wizard as soon as its dialog shows";
            EXPECT_TRUE (abortRequested);
            openAfterCloseRequest.push_back (dialog->isVisible()); // Escape does not close it
            dialog->closeButtonPressed();                          // automatic mode: refused
            return true;
        },
        [&]
        {
            openAfterCloseRequest.push_back (dialog->isVisible());
            autoMode = false;
            stepBusy = true;
            dialog->userTriedToCloseWindow(); // the system asks; a step is busy: refused
            return true;
        },
        [&]
        {
            openAfterCloseRequest.push_back (dialog->isVisible());
            stepBusy = false;
            // Only now, with automatic mode off and no step busy, does the close go through,
            // ending the launch with 0.
            dialog->closeButtonPressed();
            return true;
        },
    });

    EXPECT_EQ (runFirmwareUpgrader (26, &parent, true, true), 0);

    EXPECT_TRUE (script.finished()) << script.stepsDone();
    EXPECT_EQ (openAfterCloseRequest, std::vector<bool> (3, true));
    EXPECT_EQ (wizard, nullptr) << "deleted before the launch returns";
}

TEST_F (UpgraderLaunch, WithoutTheWarningTheDialogOpensAtOnceInTheModeAskedFor)
{
    juce::StringArray seen;
    // Records each modal and closes it. Seeing the dialog first proves that no warning came before
    // it.
    test::ModalResponder responder (
        [&] (juce::Component& modal, const test::Shown& shown)
        {
            seen.add (shown.summary());
            if (auto* wizard = wizardOf (dynamic_cast<juce::DialogWindow*> (&modal)))
                seen.add (wizard->getStepButton (3).getButtonText());
            dynamic_cast<juce::DialogWindow&> (modal).closeButtonPressed();
        });

    // Both flags are false and there is no parent: no warning is shown, and step button 3 reads
    // Load File.
    EXPECT_EQ (runFirmwareUpgrader (26, nullptr, false, false), 0);
    EXPECT_EQ (seen, juce::StringArray ("[Firmware Upgrade]", "Load File"));
}

// F1's box runs a modal loop inside the wizard's key handler: a close
// request meanwhile is carried out once the box has gone.
TEST_F (UpgraderLaunch, F1ShowsTheAboutBoxAndACloseMeanwhileWaitsForIt)
{
    UpgradeDialogWindow* dialog = nullptr;
    juce::Component::SafePointer<juce::Component> wizard;
    juce::AlertWindow* about = nullptr;
    bool aliveWhileBoxShows = false, openWhileBoxShows = false;

    test::Script script ({
        [&]
        {
            // With the third argument false there is no warning, so the first step waits directly
            // for the dialog and its focused wizard.
            dialog = upgradeDialog();
            wizard = wizardOf (dialog);
            return wizard != nullptr && juce::Component::getCurrentlyFocusedComponent() == wizard.getComponent();
        },
        [&]
        {
            test::postKey (*dialog, juce::KeyPress (juce::KeyPress::F1Key));
            return true;
        },
        [&]
        {
            about = dynamic_cast<juce::AlertWindow*> (test::topModal());
            return about != nullptr;
        },
        [&]
        {
            const auto shown = test::describe (*about);
            EXPECT_EQ (shown.title, "\n\nZelvik Firmware Upgrader\n\nV1.43  Build 97");
            EXPECT_EQ (shown.message, "\n\nCopyright (c) 2018-2021, Zelvik Audio");
            EXPECT_EQ (shown.icon, juce::MessageBoxIconType::NoIcon);
            EXPECT_NE (test::findButton (*about, "OK"), nullptr);

            // The close is requested while the about box's nested modal loop is still running.
            dialog->closeButtonPressed();
            return true;
        },
        [&]
        {
            aliveWhileBoxShows = wizard != nullptr;
            // isCurrentlyModal(false) shows the dialog still holds its modal state, not merely
            // that it is visible.
            openWhileBoxShows = dialog->isVisible() && dialog->isCurrentlyModal (false);
            test::press (*about, "OK");
            return true;
        },
    });

    EXPECT_EQ (runFirmwareUpgrader (26, &parent, false, true), 0);

    EXPECT_TRUE (script.finished()) << script.stepsDone();
    EXPECT_TRUE (aliveWhileBoxShows);
    EXPECT_TRUE (openWhileBoxShows);
    // Once OK dismisses the box, the held close runs and the wizard is deleted before the launch
    // returns.
    EXPECT_EQ (wizard, nullptr);
}

TEST_F (UpgraderLaunch, TheDialogsEndSendsADeviceStillInUpgradeModeBack)
{
    auto upgradePort = ports->addOutput ("Zelvik firmware upgrade");
    // Closes the dialog as soon as it shows.
    test::ModalResponder responder (test::ModalResponder::closeButton());

    runFirmwareUpgrader (26, nullptr, false, true);

    EXPECT_EQ (upgradePort->getSent().size(), 18u) << "the sync message and the reset packet";
    // The port is closed again after the reset.
    EXPECT_FALSE (upgradePort->isOpen());
}

TEST (UpgraderDocumentWindow, ItsCloseButtonLeavesTheWindowAsItIs)
{
    UpgraderDocumentWindow window ("Upgrader", juce::Colours::grey, juce::DocumentWindow::closeButton);
    window.setVisible (true);
    window.closeButtonPressed();
    // closeButtonPressed does not hide the window.
    EXPECT_TRUE (window.isVisible());
}

TEST (PrintfFormat, ChosenByTheValuesType)
{
    const char* narrow = "a";
    char mutableNarrow[] = "b";
    // Null pointers work here, since only the type picks the format.
    const unsigned char* unsignedNarrow = nullptr;
    const wchar_t* wide = L"c";
    wchar_t* mutableWide = nullptr;
    const short shortValue = 1;
    const unsigned long longValue = 2;
    const void* pointer = nullptr;

    // Narrow strings and juce::String map to %S, and wide strings to %s. Both char types map to
    // %c; short, int and unsigned map to %d; float and double map to %lf. Everything else here,
    // including unsigned long, pointers and bool, maps to 0x%X.
    EXPECT_STREQ (printfFormatFor (narrow), "%S");
    EXPECT_STREQ (printfFormatFor (mutableNarrow), "%S");
    EXPECT_STREQ (printfFormatFor (unsignedNarrow), "%S");
    EXPECT_STREQ (printfFormatFor ("literal"), "%S");
    EXPECT_STREQ (printfFormatFor (juce::String ("text")), "%S");
    EXPECT_STREQ (printfFormatFor (wide), "%s");
    EXPECT_STREQ (printfFormatFor (mutableWide), "%s");
    EXPECT_STREQ (printfFormatFor ('x'), "%c");
    EXPECT_STREQ (printfFormatFor ((unsigned char)200), "%c");
    EXPECT_STREQ (printfFormatFor (shortValue), "%d");
    EXPECT_STREQ (printfFormatFor ((unsigned short)3), "%d");
    EXPECT_STREQ (printfFormatFor (42), "%d");
    EXPECT_STREQ (printfFormatFor (42u), "%d");
    EXPECT_STREQ (printfFormatFor (1.5f), "%lf");
    EXPECT_STREQ (printfFormatFor (2.5), "%lf");
    EXPECT_STREQ (printfFormatFor (longValue), "0x%X");
    EXPECT_STREQ (printfFormatFor (pointer), "0x%X");
    EXPECT_STREQ (printfFormatFor (true), "0x%X");
}
