#include "firmware/UpgraderLaunch.h"

#include "firmware/CStrings.h"
#include "firmware/FirmwareUpgradeComponent.h"
#include "firmware/UpgradeDialogWindow.h"
#include "firmware/UpgraderOptions.h"
#include "firmware/WizardTexts.h"

#include <cstdlib>
#include <memory>

namespace zelvik
{

namespace
{
// The words that open the about box's notice line, before the years.
constexpr const char* aboutNoticeOpening = "\n\nCopyright (c) ";
constexpr const char* makerName = "Zelvik Audio";

// A juce::String of a joined text, releasing the joined buffer when it is a new one.
juce::String takeJoined (char* joined, const char* first)
{
    const auto text = juce::String::fromUTF8 (joined);
    if (joined != first)
        std::free (joined);
    return text;
}
} // namespace

bool confirmUpgraderStart()
{
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::InfoIcon, upgraderStartTitle,
                                               upgraderStartWarning, {}, {}, nullptr, nullptr);
}

int runFirmwareUpgrader (int productId, juce::Component* parent, bool showWarning, bool onlineMode)
{
    osVersionIndex = currentOsVersionIndex();

    if (showWarning && !confirmUpgraderStart())
        return 0;

    auto* wizard = new FirmwareUpgradeComponent (productId, onlineMode);
    auto dialog = std::make_unique<UpgradeDialogWindow> (firmwareUpgradeTitle, wizard, parent);

    // The keys belong to the wizard: a window that gains the focus hands it
    // on to the wizard instead of keeping it, so Escape, A, S, T, O and F1
    // work as soon as the dialog shows.
    dialog->setWantsKeyboardFocus (false);
    dialog->enterModalState (true, nullptr, false);
    wizard->grabKeyboardFocus();

    // The close rule ends the run only once no step handler is underway, so
    // the dialog can go at once.
    return dialog->runModalLoop();
}

void FirmwareUpgradeComponent::showAboutBox()
{
    const auto years = getUpgraderYears(), title = getUpgraderTitle(), version = getUpgraderVersion();

    const auto message =
        takeJoined (concatCStrings (aboutNoticeOpening, years.toRawUTF8(), ", ", makerName), aboutNoticeOpening);

    const char* titleStart = "\n\n";
    const auto heading =
        takeJoined (concatCStrings (titleStart, title.toRawUTF8(), "\n\nV", version.toRawUTF8(), "  Build "),
                    titleStart) +
        upgraderBuildNumber;

    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::NoIcon, heading, message);
}

void UpgraderDocumentWindow::closeButtonPressed() { juce::DocumentWindow::closeButtonPressed(); }

} // namespace zelvik
