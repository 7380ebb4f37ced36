// Steps 2, 3 and 5 of the wizard: switch the chosen device into upgrade mode
// and wait for its upgrade-mode port (Erase), open that port (Activate), and
// write the firmware and start over (Upgrade).
#include "common/ModalChooser.h"
#include "firmware/DeviceSelectComponent.h"
#include "firmware/FirmwareUpgradeComponent.h"
#include "firmware/MidiDeviceLists.h"
#include "firmware/MidiInputHandler.h"
#include "firmware/Pacing.h"
#include "firmware/UpgradeWireFormat.h"
#include "firmware/UpgraderOptions.h"
#include "firmware/WizardTexts.h"

#include <memory>

namespace zelvik
{

namespace
{
// Erase: a device takes a while to restart in upgrade mode; it is asked twice
// at most, and looked for six times per asking, every half second, unless
// Escape or a quit ends the search first.
constexpr int beforeOpeningMs = 100;
constexpr int eraseAttempts = 2;
constexpr int beforeAskingMs = 100;
constexpr int checksPerAttempt = 6;
constexpr int waitsPerCheck = 5;
constexpr int checkWaitMs = 100;

// Activate.
constexpr int beforeChooserMs = 50;
constexpr int afterOpeningMs = 10;

// Upgrade: let the device settle, and the user see the outcome, before the
// wizard starts over.
constexpr int afterRunMs = 800;
constexpr int beforeRecordingSuccessMs = 600;
constexpr int beforeResetMs = 300;
constexpr int afterResetMs = 600;

constexpr const char* midiDeviceTitle = "Midi Device";
constexpr const char* couldNotOpenText = "Could not open the selected MIDI input device: ";
constexpr const char* step3Title = "Step 3";
constexpr const char* upgradeSuccessTitle = "Firmware Upgrade Success";
constexpr const char* upgradeSuccessText = "Your firmware has been upgraded!";
constexpr const char* upgradeErrorTitle = "Firmware Upgrade Error";

juce::String selectUpgradePortText() { return juce::String ("Please select the unit \"") + upgradePortMarker + "\""; }

bool upgradePortShown() { return countPortsContaining (upgradePortMarker, true) >= 1; }
} // namespace

void FirmwareUpgradeComponent::onErase()
{
    setStep (0);

    const auto outputs = midi::backend().getOutputs();
    setBusy (true);
    bool found = false;

    pacing().runMessageLoop (beforeOpeningMs);

    const int index = midi::namesOf (outputs).indexOf (portNameForDisplayName (deviceName));
    std::unique_ptr<midi::OutputPort> output;
    if (index >= 0)
        output = midi::backend().openOutput (outputs[index]);

    if (output != nullptr)
    {
        bool stop = false;
        for (int attempt = 0; attempt < eraseAttempts && !stop; ++attempt)
        {
            pacing().runMessageLoop (beforeAskingMs);
            sendEnterUpgradeSequence (*output, productId);

            for (int check = 0; check < checksPerAttempt && !stop; ++check)
            {
                for (int w = 0; w < waitsPerCheck; ++w)
                    pacing().runMessageLoop (checkWaitMs);

                found = upgradePortShown();
                stop = found || abortRequested || quitRequested();
            }
        }

        output = nullptr;
    }
    else
    {
        found = upgradePortShown();
    }

    setBusy (false);

    if (found)
    {
        setStep (1);
        if (autoMode)
            onActivate();
    }
    else if (testMode && deviceName.matchesWildcard (testUpgradePortPattern, true))
    {
        // A test device that shows no upgrade port: the step counts, the chain stops.
        setStep (1);
    }
    else
    {
        setStep (0);
    }
}

void FirmwareUpgradeComponent::onActivate()
{
    setStep (1);
    stepButtons[0].setEnabled (false);
    stepButtons[1].setEnabled (false);
    setBusy (true);

    pacing().runMessageLoop (beforeChooserMs);
    auto& handler = ensureMidiHandler();

    auto chooser = std::make_unique<DeviceSelectComponent> (productId, upgradePortMarker);

    const bool chosen = modalchooser::run (*chooser, deviceChooserTitle, this) == 1;

    setBusy (false);
    setStep (1);

    if (chosen)
    {
        upgradePortName = portNameForDisplayName (chooser->getSelectedDevice());

        if (isUpgradePortName (upgradePortName))
        {
            handler.open (upgradePortName);
            pacing().runMessageLoop (afterOpeningMs);

            if (handler.bothOpen())
            {
                setStep (2);
                stepButtons[0].setEnabled (false);
            }
            else
            {
                juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon, midiDeviceTitle,
                                                   couldNotOpenText + upgradePortName);
                setStep (1);
                stepButtons[0].setEnabled (true);
            }
        }
        else
        {
            juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, step3Title,
                                               selectUpgradePortText());
            setStep (1);
            stepButtons[0].setEnabled (true);
        }
    }
    else
    {
        setStep (1);
        stepButtons[0].setEnabled (true);
    }

    chooser = nullptr;

    if (autoMode && chosen)
        onLoadFirmware();
}

void FirmwareUpgradeComponent::onUpgrade()
{
    setStep (3);
    stepButtons[0].setEnabled (false);
    stepButtons[1].setEnabled (false);

    auto& handler = ensureMidiHandler();
    setBusy (true);

    const auto result = handler.runUpgrade();
    handler.close();

    pacing().runMessageLoop (afterRunMs);
    setBusy (false);
    setStatusText (firmwareUpgradeTitle);

    if (result.wasOk())
    {
        if (!autoMode)
            juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon, upgradeSuccessTitle,
                                               upgradeSuccessText);
        pacing().runMessageLoop (beforeRecordingSuccessMs);
        setStep (4);
    }
    else
    {
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, upgradeErrorTitle,
                                           result.getErrorMessage());
    }

    setTitleStatus ({});

    pacing().runMessageLoop (beforeResetMs);
    setStep (-1);
    pacing().runMessageLoop (afterResetMs);

    deviceName = {};
    upgradePortName = {};
    setStatusText (firmwareUpgradeTitle);

    if (!autoMode || abortRequested || !repeatMode)
        return;

    if (cycleCount >= repeatCycleLimit)
    {
        cycleCount = 0;
        return;
    }

    startNextCycle();
}

void FirmwareUpgradeComponent::startNextCycle()
{
    // From the message loop, on a fresh stack: a cycle started from inside
    // this one would nest every later cycle (failed ones are not counted)
    // until the stack runs out.
    juce::MessageManager::callAsync (
        [safeThis = juce::Component::SafePointer<FirmwareUpgradeComponent> (this)]
        {
            if (safeThis == nullptr || !autoMode || !repeatMode || abortRequested)
                return;

            StepScope scope (*safeThis);
            safeThis->onConnect();
        });
}

} // namespace zelvik
