// Step 1 of the wizard: wait for a device, let the user choose its port,
// identify the model by the port name and decide whether the wizard may go on
// with it.
#include "common/ModalChooser.h"
#include "firmware/DeviceSelectComponent.h"
#include "firmware/FirmwareUpgradeComponent.h"
#include "firmware/MidiDeviceLists.h"
#include "firmware/Pacing.h"
#include "firmware/UpgradeWireFormat.h"
#include "firmware/UpgraderOptions.h"
#include "firmware/WizardTexts.h"

#include <memory>

namespace zelvik
{

namespace
{
// The wait: tries of one second in series of five; one series more in the
// automatic mode, which has no user to plug the device in on cue.
constexpr int triesPerSeries = 5;
constexpr int waitSeries = 3, automaticWaitSeries = 4;
constexpr int tryMs = 1000;

constexpr const char* onlyOneText = "Connect ONLY the device you want to update.";
constexpr const char* notUpgradableText = "This device is not able to be upgraded by this software.";
constexpr const char* wrongProductText = "The current Routa cannot upgrade for this device.";
constexpr const char* askLeaveText = "It looks like some of your units are already in firmware upgrade mode. \n Do "
                                     "you want to let them leave firmware upgrade mode?";
constexpr const char* stillInUpgradeText = "It looks like your device is still in firmware upgrade mode. \nPlease turn "
                                           "off and turn on the device and try again.";

void showConnectBox (const char* text)
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon, firmwareUpgradeTitle, text);
}

// Offers to send devices still in upgrade mode back to their normal firmware;
// the automatic mode takes the offer without asking.
void offerToLeaveUpgradeMode()
{
    if (!autoMode && !juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::InfoIcon, firmwareUpgradeTitle,
                                                          askLeaveText, "Yes", "No", nullptr, nullptr))
        return;

    if (!broadcastLeaveUpgradeMode())
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, firmwareUpgradeTitle,
                                           stillInUpgradeText);
}
} // namespace

void FirmwareUpgradeComponent::onConnect()
{
    onlineMode = initialOnlineMode;
    deviceName = {};
    abortRequested = false;

    setStep (-1);
    setBusy (true);

    // Any input port of a device ends the wait; outside the test mode a port
    // in upgrade mode does not count. Escape and a quit end it as well.
    const int series = autoMode ? automaticWaitSeries : waitSeries;
    bool waiting = true;
    for (int s = 0; s < series && waiting; ++s)
    {
        for (int t = 0; t < triesPerSeries; ++t)
        {
            if (!listDevicePorts (false, !testMode).isEmpty() || abortRequested || quitRequested())
            {
                waiting = false;
                break;
            }

            pacing().runMessageLoop (tryMs);
            setTitleStatus (juce::String::formatted ("(%d)", triesPerSeries * s + t + 1));
        }
    }

    if (resetTitleAfterWait)
        setTitleStatus ({});

    setBusy (false);
    setStep (-1);

    // However the wait ended, the user chooses the device's output port.
    auto chooser = std::make_unique<DeviceSelectComponent> (productId, juce::String());

    if (modalchooser::run (*chooser, deviceChooserTitle, this) != 1)
    {
        setTitleStatus ({});
        setStep (-1);
        return;
    }

    deviceName = chooser->getSelectedDevice();
    deviceProduct = chooser->getSelectedProductId();
    productId = deviceProduct.getId();

    const bool marker = hasUpgradeMarker (deviceName);

    if (deviceProduct.isUnknown())
    {
        if (marker)
        {
            if (!testMode)
                offerToLeaveUpgradeMode();
            else if (countPortsContaining (upgradePortMarker, true) > 1)
                showConnectBox (onlyOneText);
            else
                selectProduct (acceptAnyProduct ? requestedProductId : initialProductId);
        }
        else if (testMode && deviceName.matchesWildcard (testUpgradePortPattern, true))
        {
            selectProduct (initialProductId);
        }
        else
        {
            showConnectBox (notUpgradableText);
        }
        return;
    }

    if (countPortsContaining (upgradePortMarker, true) > 0)
        offerToLeaveUpgradeMode();
    else if (!acceptAnyProduct && deviceProduct != ProductId (initialProductId))
        showConnectBox (wrongProductText);
    else if (countPortsContaining (deviceName, true) > 1)
        showConnectBox (onlyOneText);
    else
        selectProduct (acceptAnyProduct ? deviceProduct.getId() : initialProductId);
}

} // namespace zelvik
