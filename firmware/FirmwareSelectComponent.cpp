/*
 * Fills a combo box with one item per catalogue entry, labelled by its name and version, and ends
 * the enclosing dialog with 1 when OK is clicked; the caller then asks for the selected entry's
 * image address. Item ids start at 1, but the selected index starts at 0, so it is also the
 * entry's child index in the shared tree. Cancel goes through the dialog's own close-button path
 * instead.
 */
#include "firmware/FirmwareSelectComponent.h"

#include "firmware/FirmwareCatalogue.h"
#include "firmware/UpgraderOptions.h"

namespace zelvik
{

namespace
{
// The name the upgrader never accepts, as with MIDI ports.
constexpr const char* refusedName = "Microsoft";

constexpr int buttonWidth = 100, buttonHeight = 30, boxHeight = 24, margin = 8;
} // namespace

FirmwareSelectComponent::FirmwareSelectComponent (const juce::ValueTree& firmwares)
    : juce::Component ("DeviceSelectComponent"), firmwareList (firmwares)
{
    addAndMakeVisible (okButton);
    okButton.setButtonText ("OK");
    addAndMakeVisible (cancelButton);
    cancelButton.setButtonText ("Cancel");
    addAndMakeVisible (firmwareBox);

    for (int i = 0; i < firmwareList.getNumChildren(); ++i)
    {
        const auto entry = firmwareList.getChild (i);
        // An entry with name "X" and version "2.1" shows as "X V2.1"; the item id is i + 1 because
        // a combo box keeps id 0 for "no item".
        firmwareBox.addItem (entry.getProperty ("name").toString() + " V" + entry.getProperty ("version").toString(),
                             i + 1);
    }

    // With no entries nothing is selected and the index stays -1, so getSelectedFirmwareUrl
    // returns an empty URL.
    firmwareBox.setSelectedItemIndex (0, juce::sendNotificationAsync);

    okButton.addListener (this);
    cancelButton.addListener (this);
    firmwareBox.addListener (this);

    setSize (300, 200);

    // The click arrives through the message loop, once the dialog runs modally.
    if (autoMode)
        okButton.triggerClick();
}

FirmwareSelectComponent::~FirmwareSelectComponent() = default;

juce::URL FirmwareSelectComponent::getSelectedFirmwareUrl() const
{
    const int index = firmwareBox.getSelectedItemIndex();
    if (index < 0 || index >= firmwareList.getNumChildren())
        return {};

    return firmwareImageUrl (firmwareList.getChild (index).getProperty ("fw").toString());
}

void FirmwareSelectComponent::paint (juce::Graphics&) {}

void FirmwareSelectComponent::resized()
{
    const int w = getWidth(), h = getHeight();

    firmwareBox.setBounds (margin, h / 2 - boxHeight, w - 2 * margin, boxHeight);

    // At 300 by 200 the strip is (-10, 160, 300, 30): Cancel spans x 190 to 290 and OK spans 90 to
    // 190, both 10 pixels in from the bottom right.
    auto strip = getLocalBounds().removeFromBottom (buttonHeight).translated (-10, -10);
    cancelButton.setBounds (strip.removeFromRight (buttonWidth));
    okButton.setBounds (strip.removeFromRight (buttonWidth));
}

void FirmwareSelectComponent::buttonClicked (juce::Button* button)
{
    if (button == &cancelButton)
    {
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->closeButtonPressed();
    }
    else if (button == &okButton)
    {
        // While the shown item's text contains the refused name, in any letter case, OK does
        // nothing and the dialog stays open.
        if (firmwareBox.getText().containsIgnoreCase (refusedName))
            return;

        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->exitModalState (1);
    }
}

void FirmwareSelectComponent::comboBoxChanged (juce::ComboBox*) {}

} // namespace zelvik
