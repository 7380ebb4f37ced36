#include "firmware/DeviceSelectComponent.h"

#include "firmware/MidiDeviceLists.h"
#include "firmware/Pacing.h"
#include "firmware/UpgraderOptions.h"

namespace zelvik
{

namespace
{
// The port lists can lag behind a device being plugged in: the search looks
// again a few times, pausing between looks.
constexpr int searchTries = 3;
constexpr int pausesPerTry = 3;
constexpr int pauseMs = 50;

constexpr int censusWeight = 16;

// Where the preselection points in names (the display list, read afresh at
// each try so that a port that shows up during the pauses is offered too and
// positions agree with the port queries); -1 for nowhere.
int preselectedIndex (int productId, const juce::String& preferredName, juce::StringArray& names)
{
    // Without a preferred name the first entry serves unless the product's
    // port is there but missing from the entries.
    int index = preferredName.isEmpty() ? 0 : -1;

    for (int attempt = 0; attempt < searchTries; ++attempt)
    {
        names = listPortDisplayNames (true);

        if (preferredName.isEmpty())
        {
            const int census = portCensus (productId, censusWeight);
            if (census / censusWeight < 1 && census % censusWeight >= 1)
                index = names.indexOf (firstPortOfProduct (productId, names));
        }
        else if (countPortsContaining (preferredName, true) == 1)
        {
            index = indexOfPortContaining (preferredName, true);
        }

        if (index != -1)
            return index;

        for (int pause = 0; pause < pausesPerTry; ++pause)
            pacing().sleep (pauseMs);
    }

    return -1;
}
} // namespace

DeviceSelectComponent::DeviceSelectComponent (int product, juce::String preferred)
    : juce::Component ("DeviceSelectComponent"), preferredName (std::move (preferred)), productId (product)
{
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (deviceCombo);

    juce::StringArray names;
    const int index = preselectedIndex (productId, preferredName, names);
    deviceCombo.addItemList (names, 1);

    if (index == -1)
    {
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::NoIcon, {}, targetNotFoundText);
        deviceCombo.setSelectedItemIndex (0, juce::dontSendNotification);
    }
    else
    {
        deviceCombo.setSelectedItemIndex (index, juce::dontSendNotification);
    }

    selectedDevice = deviceCombo.getText();

    okButton.addListener (this);
    deviceCombo.addListener (this);
    cancelButton.addListener (this);

    setSize (300, 200);

    // Posted: the click arrives once the dialog's modal loop runs.
    if (index != -1 && autoMode)
        okButton.triggerClick();
}

DeviceSelectComponent::~DeviceSelectComponent() = default;

ProductId DeviceSelectComponent::getSelectedProductId() const { return productIdFromDeviceName (selectedDevice); }

void DeviceSelectComponent::paint (juce::Graphics&)
{
    // The dialog's own background shows through.
}

void DeviceSelectComponent::resized()
{
    deviceCombo.setBounds (8, getHeight() / 2 - 24, getWidth() - 16, 24);

    auto strip = getLocalBounds().removeFromBottom (30).translated (-10, -10);
    cancelButton.setBounds (strip.removeFromRight (100));
    okButton.setBounds (strip.removeFromRight (100));
}

void DeviceSelectComponent::buttonClicked (juce::Button* button)
{
    if (button == &cancelButton)
    {
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->closeButtonPressed();
    }
    else if (button == &okButton)
    {
        okClicked();
    }
}

void DeviceSelectComponent::okClicked()
{
    const auto port = portNameForDisplayName (deviceCombo.getText());

    bool accepted = false;
    if (preferredName.isNotEmpty())
        accepted = passesPortFilter (port, false, true);
    else
        accepted = passesPortFilter (port, true, testMode);

    if (!accepted)
        return;

    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (1);
}

void DeviceSelectComponent::comboBoxChanged (juce::ComboBox* box)
{
    selectedIndex = listPortDisplayNames (true).indexOf (box->getText());
    selectedDevice = box->getText();
}

} // namespace zelvik
