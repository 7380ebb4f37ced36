// The editor's "Control Mode" list: one item per control mode, item id = mode value + 1.
#pragma once

#include "device/DeviceLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CtModeComboBox : public juce::ComboBox
{
public:
    // Selects the device model's current mode without notifying anyone.
    CtModeComboBox();

    // The selected item's mode; with nothing selected, the mode an unknown mode text gets ("cubase").
    ControlMode getMode() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CtModeComboBox)
};
