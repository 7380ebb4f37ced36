// The editor's value and selector lists: a ComboBox whose items each carry an
// int, kept in values in item order by whoever fills the box.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MappableButton;

class MapComboBox : public juce::ComboBox
{
public:
    MapComboBox();

    // For filling the box: clear it and append one value per item added.
    juce::Array<int>& getValues() noexcept { return values; }

    // The MIDI-message choices of the button's control under the current mode, with its value selected (none when
    // no entry carries it); enabled only where the control may be edited. Then the button redraws its text.
    void fillFor (MappableButton& button);

    // The selected item's value; 0 with nothing selected or no value for it.
    int getSelectedValue() const;

private:
    juce::Array<int> values;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MapComboBox)
};
