// The editor's MIDI output chooser, shown in the modal "Select your device"
// dialog. It lists the outputs that look like the device's ports and ends the
// dialog with 1 on "Connect"; the caller then reads getSelectedDevice().
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The output names the chooser offers: repeated and blank names dropped, then
// only those that pass DeviceSelectComponent::isEditorDeviceName, in port order.
juce::StringArray getEditorOutputNames();

class DeviceSelectComponent : public juce::Component, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    DeviceSelectComponent();

    const juce::String& getSelectedDevice() const { return selectedDevice; }

    // True for names holding "Padlink", or both "ZELVIK" and "Midi", letter case ignored.
    static bool isEditorDeviceName (const juce::String& name);

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

private:
    juce::String selectedDevice;
    juce::ComboBox deviceList;
    juce::TextButton cancelButton;
    juce::TextButton connectButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSelectComponent)
};
