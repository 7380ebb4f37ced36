/*
 * Builds the device chooser. It collects the MIDI output names that match the device and shows
 * them in a list, keeping the shown text in selectedDevice. Connect ends the enclosing modal
 * dialog with 1 only while the shown name still passes isEditorDeviceName, and Cancel closes it.
 */
#include "app/DeviceSelectComponent.h"

#include "midi/MidiPorts.h"

juce::StringArray getEditorOutputNames()
{
    auto names = midi::outputNames();
    // Compared with case, so names that differ only in letter case both stay.
    names.removeDuplicates (false);
    // Names of only blanks go too.
    names.removeEmptyStrings (true);

    juce::StringArray offered;
    for (auto& name : names)
        if (DeviceSelectComponent::isEditorDeviceName (name))
            offered.add (name);
    return offered;
}

bool DeviceSelectComponent::isEditorDeviceName (const juce::String& name)
{
    return name.containsIgnoreCase ("Padlink") ||
           (name.containsIgnoreCase ("ZELVIK") && name.containsIgnoreCase ("Midi"));
}

DeviceSelectComponent::DeviceSelectComponent() : juce::Component ("DeviceSelectComponent")
{
    addAndMakeVisible (connectButton);
    connectButton.setButtonText ("Connect");
    addAndMakeVisible (cancelButton);
    cancelButton.setButtonText ("Cancel");
    addAndMakeVisible (deviceList);

    deviceList.addItemList (getEditorOutputNames(), 1);
    // With no matching output there is no item, and selectedDevice takes the list's text with
    // nothing selected.
    deviceList.setSelectedItemIndex (0, juce::dontSendNotification);
    selectedDevice = deviceList.getText();

    connectButton.addListener (this);
    cancelButton.addListener (this);
    deviceList.addListener (this);

    setSize (300, 200);
}

void DeviceSelectComponent::paint (juce::Graphics&)
{
    // The dialog's own background shows through.
}

void DeviceSelectComponent::resized()
{
    deviceList.setBounds (8, getHeight() / 2 - 24, getWidth() - 16, 24);

    // The bottom 30-pixel strip moved 10 up and left; Cancel takes its right 100 pixels, and
    // Connect takes the 100 beside it.
    auto strip = getLocalBounds().removeFromBottom (30).translated (-10, -10);
    cancelButton.setBounds (strip.removeFromRight (100));
    connectButton.setBounds (strip.removeFromRight (100));
}

void DeviceSelectComponent::buttonClicked (juce::Button* button)
{
    // Outside a DialogWindow the buttons do nothing.
    auto* dialog = findParentComponentOfClass<juce::DialogWindow>();
    if (dialog == nullptr)
        return;

    if (button == &cancelButton)
        dialog->closeButtonPressed();
    else if (button == &connectButton && isEditorDeviceName (deviceList.getText()))
        dialog->exitModalState (1);
}

void DeviceSelectComponent::comboBoxChanged (juce::ComboBox* comboBox) { selectedDevice = comboBox->getText(); }
