// The content of the upgrader's modal "Firmware Version" dialog: one item per
// catalogue entry of the product, OK and Cancel. The dialog ends with 1 on OK;
// the caller then reads the chosen image's address. In the automatic mode it
// accepts the first entry by itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zelvik
{

class FirmwareSelectComponent : public juce::Component, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    // firmwares: the entries as fetchFirmwareDetails keeps them, shared, not copied.
    explicit FirmwareSelectComponent (const juce::ValueTree& firmwares);
    ~FirmwareSelectComponent() override;

    // The server's base address followed by the selected entry's "fw" text;
    // an empty URL when no entry is selected.
    juce::URL getSelectedFirmwareUrl() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

private:
    juce::ComboBox firmwareBox{ juce::String() };
    juce::TextButton cancelButton{ "Cancel" };
    juce::TextButton okButton{ "OK" };
    juce::ValueTree firmwareList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareSelectComponent)
};

} // namespace zelvik
