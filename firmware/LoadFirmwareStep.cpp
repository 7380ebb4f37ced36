// The wizard's fourth step, "Select Version" online or "Load File" offline:
// a firmware image from the maker's catalogue or from a local file into the
// MIDI input handler, for the Upgrade step to write.
#include "common/ModalChooser.h"
#include "common/ModalFileDialog.h"
#include "firmware/FirmwareCatalogue.h"
#include "firmware/FirmwareSelectComponent.h"
#include "firmware/FirmwareUpgradeComponent.h"
#include "firmware/MidiInputHandler.h"
#include "firmware/Pacing.h"
#include "firmware/ProductCatalogue.h"
#include "firmware/UpgraderOptions.h"

namespace zelvik
{

namespace
{
constexpr const char* firmwareVersionTitle = "Firmware Version";
constexpr const char* chooseFileTitle = "Choose The Firmware File";
constexpr const char* firmwareFilePattern = "*.bin";

constexpr const char* downloadFailedTitle = "Firmware Download";
constexpr const char* downloadFailedText = "Could not download firmware file";
constexpr const char* loadFileTitle = "Load File";
constexpr const char* notMatchingText = "Not the matching firmware!";

// How often the step looks at a download under way; the message loop runs meanwhile.
constexpr int downloadPollMs = 32;

juce::File askWithNativeChooser (const juce::File& startingFile)
{
    return modalfiledialog::askNatively (modalfiledialog::Purpose::open, chooseFileTitle, startingFile,
                                         firmwareFilePattern);
}

void warn (const char* title, const char* text)
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title, text);
}
} // namespace

void FirmwareUpgradeComponent::onLoadFirmware()
{
    // A click handled in one of the step's own nested loops; the automatic
    // mode may come back in.
    if (loadFirmwareRunning && !autoMode)
        return;

    setStep (2);
    stepButtons[0].setEnabled (false);
    stepButtons[1].setEnabled (false);

    ensureMidiHandler();

    const ScopedFlagToggle running (&loadFirmwareRunning);
    const StepScope scope (*this);

    bool loaded = false;
    bool askForFile = !onlineMode;

    if (onlineMode)
    {
        switch (loadFirmwareFromCatalogue())
        {
            case CatalogueOutcome::cancelled:
                return;
            case CatalogueOutcome::noEntries:
                askForFile = true;
                break;
            case CatalogueOutcome::loaded:
                loaded = true;
                break;
            case CatalogueOutcome::failed:
                break;
        }
    }

    if (askForFile)
        loaded = loadFirmwareFromFile();

    if (loaded && !abortRequested && autoMode)
        onUpgrade();
}

FirmwareUpgradeComponent::CatalogueOutcome FirmwareUpgradeComponent::loadFirmwareFromCatalogue()
{
    // Every failure of the fetch leaves the new tree without entries; its text
    // is not shown, the file chooser follows.
    firmwares = juce::ValueTree ("firmwares");
    fetchFirmwareDetails (deviceProduct.getId(), firmwares);

    if (firmwares.getNumChildren() == 0)
        return CatalogueOutcome::noEntries;

    const auto chooser = std::make_unique<FirmwareSelectComponent> (firmwares);

    if (modalchooser::run (*chooser, firmwareVersionTitle, this) != 1)
        return CatalogueOutcome::cancelled;

    firmwareFile = newDownloadFileName();
    const auto url = chooser->getSelectedFirmwareUrl();

    setBusy (true);

    bool downloaded = false, givenUp = false;
    {
        // One attempt. A reply larger than firmwareReadLimit fails like any
        // broken download; one of exactly that size, a byte more than an image
        // may hold, is loaded and left to the upgrade run's own size check.
        // A quit gives it up: the program is about to end, and no loop would
        // dispatch anything while it went on.
        FirmwareDownload download (url, firmwareFile, firmwareReadLimit);
        while (!download.isFinished() && !quitRequested())
            pacing().runMessageLoop (downloadPollMs);

        givenUp = quitRequested();
        downloaded = !givenUp && !download.hadError();

        setBusy (false);
        setStep (2);

        if (downloaded)
        {
            midiHandler->loadFirmwareFile (firmwareFile);
            setStep (3);
            stepButtons[0].setEnabled (false);
            stepButtons[1].setEnabled (false);
        }
    } // the downloaded file goes here; the image is in the handler's memory

    if (!downloaded)
    {
        // A download given up did not fail, and after a quit nobody would see the box.
        if (!givenUp)
            warn (downloadFailedTitle, downloadFailedText);
        return CatalogueOutcome::failed;
    }

    return CatalogueOutcome::loaded;
}

bool FirmwareUpgradeComponent::loadFirmwareFromFile()
{
    // Modal for the wizard's window: no key or click reaches the wizard while the chooser is open.
    const auto chosen = modalfiledialog::run (
        *this, chooseFileTitle,
        [this] { return firmwareFileAsker ? firmwareFileAsker (firmwareFile) : askWithNativeChooser (firmwareFile); });
    if (chosen == juce::File())
        return false;

    firmwareFile = chosen;

    const auto name = firmwareFile.getFileNameWithoutExtension().toLowerCase().trim();
    if (!firmwareFileMatchesProduct (name, midiHandler->getProductId()))
    {
        warn (loadFileTitle, notMatchingText);
        return false;
    }

    midiHandler->loadFirmwareFile (firmwareFile);
    setStep (3);
    stepButtons[0].setEnabled (false);
    stepButtons[1].setEnabled (false);
    return true;
}

} // namespace zelvik
