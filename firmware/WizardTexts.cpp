/*
 * Builds the dialog's texts: step names feed the instruction rows, and every title form but
 * testModeKeyTitle starts from windowTitle, which reads repeatMode, testMode and cycleCount from
 * the shared options, so titles must be rebuilt after those change.
 */
#include "firmware/WizardTexts.h"

#include "common/Maker.h"
#include "firmware/ProductCatalogue.h"
#include "firmware/UpgraderOptions.h"

namespace zelvik
{

namespace
{
juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

juce::String upgradeModeName() { return quoted ("Firmware upgrade mode"); }
} // namespace

juce::String stepName (int step, bool online)
{
    switch (step)
    {
        case 0:
            return "Connect";
        case 1:
            return "Erase";
        case 2:
            return "Activate";
        case 3:
            return online ? "Select Version" : "Load File";
        case 4:
            return "Upgrade";
        default:
            return "Invalid Step";
    }
}

juce::String stepInstruction (int step, bool online)
{
    // The name is quoted once here; case 3 quotes its own fixed labels instead, so its wording
    // does not follow this name.
    const auto name = quoted (stepName (step, online));

    switch (step)
    {
        case 0:
            return "Please connect your Zelvik device and click " + name + " button to create the connection.";
        case 1:
            return "Click " + name + " button to enter into " + upgradeModeName() + ".";
        case 2:
            return "Click " + name + " button to activate the " + upgradeModeName() + ".";
        case 3:
            if (online)
                return "Click " + quoted ("Select Version") + ", the process will automatically \n" +
                       "search for the most up to date firmware for your device \nat our server.";
            return "Download the latest firmware on " + quoted (maker::webSiteUrl) + ", then click the " +
                   quoted ("Load File") + " button to browse the firmware file.";
        case 4:
            return "Click " + name + " to start the file upload process.";
        default:
            return {};
    }
}

// Steps count from 0 and the labels from 1: step 4 gives "Step 5".
juce::String stepTitleText (int step) { return "Step " + juce::String (step + 1); }

juce::String stepCaptionText (int step) { return stepTitleText (step) + ":"; }

juce::String windowTitle()
{
    // With repeatMode on, a cycleCount of 3 gives "Firmware Upgrade[3/20]", with no space before
    // the bracket, and testMode's full stop is not added.
    if (repeatMode)
        return firmwareUpgradeTitle + juce::String::formatted ("[%d/%d]", cycleCount, repeatCycleLimit);

    if (testMode)
        return juce::String (firmwareUpgradeTitle) + ".";

    return firmwareUpgradeTitle;
}

juce::String titleWithStatus (const juce::String& status)
{
    // An empty status gives the bare title rather than one ending in ": ".
    return status.isEmpty() ? windowTitle() : windowTitle() + ": " + status;
}

juce::String productTitle (int productId) { return windowTitle() + ": " + productName (productId); }

juce::String onlineModeKeyTitle (bool onlineMode)
{
    // Starting from windowTitle keeps the repeat-mode counter in this title.
    auto title = windowTitle();
    if (testMode)
        title << ".";
    if (!onlineMode)
        title << " [M]";
    return title;
}

// Unlike the other title forms, this one builds from the plain title, so no repeat-mode counter
// shows.
juce::String testModeKeyTitle() { return juce::String (firmwareUpgradeTitle) + (testMode ? "." : ""); }

} // namespace zelvik
