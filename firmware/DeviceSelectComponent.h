// The upgrader's device chooser, shown in the modal "Choose Your Zelvik
// Device" dialog: the MIDI outputs that may belong to a device, with the
// likely one preselected. It accepts "OK" only for a port that suits its
// purpose: a device's own port (no preferred name) or the port of a device in
// upgrade mode (a preferred name given). The caller owns and deletes it.
#pragma once

#include "firmware/ProductCatalogue.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zelvik
{

// The title of the dialog that shows the chooser.
inline constexpr const char* deviceChooserTitle = "Choose Your Zelvik Device";

// The box when the port asked for cannot be found.
inline constexpr const char* targetNotFoundText = "Warning: Cannot find target unit!";

class DeviceSelectComponent : public juce::Component, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    // Lists the ports and preselects the product's first port (no preferred
    // name) or the one port containing preferredName. It may pause, show the
    // warning box, and in the automatic mode post a click on "OK".
    DeviceSelectComponent (int productId, juce::String preferredName);
    ~DeviceSelectComponent() override;

    // The display name of the chosen port.
    const juce::String& getSelectedDevice() const { return selectedDevice; }
    ProductId getSelectedProductId() const;
    // The chosen entry's position in the display list at the user's last
    // change of selection; -1 until then.
    int getSelectedIndex() const { return selectedIndex; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    // Ends the dialog with 1 when the shown port suits the chooser's purpose;
    // otherwise nothing happens.
    void okClicked();

private:
    juce::String preferredName;
    int productId;
    juce::String selectedDevice;
    int selectedIndex = -1;
    juce::ComboBox deviceCombo;
    juce::TextButton cancelButton{ "Cancel" };
    juce::TextButton okButton{ "OK" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSelectComponent)
};

} // namespace zelvik
