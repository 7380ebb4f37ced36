/*
 * Pins the wizard's fixed texts: the step names and instructions in both the online and the
 * offline flow, the step and note labels, and the window titles built from the process-wide test
 * and repeat options. Each title test opens a ScopedOptions, so it starts and ends with every
 * option at its process-start value and the titles depend only on what the test switches.
 */
#include "firmware/WizardTexts.h"

#include "UpgraderTestSupport.h"
#include "common/Maker.h"

#include <gtest/gtest.h>

using namespace zelvik;

TEST (WizardTexts, StepNames)
{
    const char* online[] = { "Connect", "Erase", "Activate", "Select Version", "Upgrade" };
    const char* offline[] = { "Connect", "Erase", "Activate", "Load File", "Upgrade" };

    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ (stepName (k, true), online[k]);
        EXPECT_EQ (stepName (k, false), offline[k]);
    }

    // Indices below zero or past the fifth step give one fixed placeholder name rather than
    // failing.
    for (int k : { 5, -1, 100 })
        EXPECT_EQ (stepName (k, true), "Invalid Step");
}

TEST (WizardTexts, StepInstructions)
{
    for (bool online : { true, false })
    {
        EXPECT_EQ (stepInstruction (0, online),
                   "Please connect your Zelvik device and click \"Connect\" button to create the connection.");
        EXPECT_EQ (stepInstruction (1, online), "Click \"Erase\" button to enter into \"Firmware upgrade mode\".");
        EXPECT_EQ (stepInstruction (2, online), "Click \"Activate\" button to activate the \"Firmware upgrade mode\".");
        EXPECT_EQ (stepInstruction (4, online), "Click \"Upgrade\" to start the file upload process.");
        // Out of range, the instruction is empty rather than a placeholder as with the name.
        EXPECT_EQ (stepInstruction (5, online), "");
        EXPECT_EQ (stepInstruction (-1, online), "");
    }

    const auto searching = stepInstruction (3, true);
    EXPECT_EQ (searching, "Click \"Select Version\", the process will automatically \n"
                          "search for the most up to date firmware for your device \n"
                          "at our server.");
    // The first line break comes right after "automatically " (13 letters and a space, 14
    // characters), so that line ends with a space before the break.
    EXPECT_EQ (searching.indexOfChar ('\n'), searching.indexOf ("automatically ") + 14);

    // Step 3 is the only step whose instruction differs between the modes; offline, it embeds the
    // maker's web site address.
    EXPECT_EQ (stepInstruction (3, false), "Download the latest firmware on \"" + juce::String (maker::webSiteUrl) +
                                               "\", then click the \"Load File\" button to browse the firmware file.");
}

TEST (WizardTexts, FixedLabels)
{
    // Titles number the steps from 1 while the index counts from 0: index 0 is Step 1 and index 4
    // is Step 5.
    EXPECT_EQ (stepTitleText (0), "Step 1");
    EXPECT_EQ (stepTitleText (4), "Step 5");
    EXPECT_EQ (stepCaptionText (2), "Step 3:");
    EXPECT_STREQ (noteCaptionText, "Note:");
    EXPECT_STREQ (noteText, "If your connected Zelvik product model name does not appear on the pull-down menu, "
                            "select \"USB Audio Device\" as the MIDI In/Out device");
    EXPECT_STREQ (initialStatusText, "Upgrade Progress");
}

TEST (WizardTexts, BaseTitleFollowsTheModes)
{
    test::ScopedOptions options;

    EXPECT_EQ (windowTitle(), "Firmware Upgrade");
    testMode = true;
    // Test mode appends one dot to the base title.
    EXPECT_EQ (windowTitle(), "Firmware Upgrade.");

    // The repeat-mode counter wins over the test mode.
    repeatMode = true;
    EXPECT_EQ (windowTitle(), "Firmware Upgrade[0/20]");
    cycleCount = 3;
    testMode = false;
    EXPECT_EQ (windowTitle(), "Firmware Upgrade[3/20]");
}

TEST (WizardTexts, TitleForms)
{
    test::ScopedOptions options;

    EXPECT_EQ (titleWithStatus (""), "Firmware Upgrade");
    EXPECT_EQ (titleWithStatus ("(3)"), "Firmware Upgrade: (3)");
    EXPECT_EQ (productTitle (26), "Firmware Upgrade: Padlinks");
    // An id with no known product, such as 2000, names Unknown.
    EXPECT_EQ (productTitle (2000), "Firmware Upgrade: Unknown");

    EXPECT_EQ (onlineModeKeyTitle (true), "Firmware Upgrade");
    EXPECT_EQ (onlineModeKeyTitle (false), "Firmware Upgrade [M]");
    EXPECT_EQ (testModeKeyTitle(), "Firmware Upgrade");

    testMode = true;
    // In test mode, key M's title carries a second dot, and the [M] suffix appears only for false.
    EXPECT_EQ (onlineModeKeyTitle (false), "Firmware Upgrade.. [M]");
    EXPECT_EQ (onlineModeKeyTitle (true), "Firmware Upgrade..");
    EXPECT_EQ (testModeKeyTitle(), "Firmware Upgrade.");
    EXPECT_EQ (productTitle (49), "Firmware Upgrade.: Qorza");

    // Key T never shows the repeat counter; key M and the others do.
    repeatMode = true;
    cycleCount = 2;
    EXPECT_EQ (testModeKeyTitle(), "Firmware Upgrade.");
    testMode = false;
    EXPECT_EQ (testModeKeyTitle(), "Firmware Upgrade");
    // With test mode off and repeat mode on, the counter follows the base text directly, before
    // the [M] suffix or the status separator.
    EXPECT_EQ (onlineModeKeyTitle (false), "Firmware Upgrade[2/20] [M]");
    EXPECT_EQ (titleWithStatus ("(1)"), "Firmware Upgrade[2/20]: (1)");
}
