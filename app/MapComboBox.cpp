/*
 * Fills the box with the choices for a button's control kind under the device's current mode, and
 * keeps each item's value in values at the item's index so that the selected value can be read
 * back from it.
 */
#include "app/MapComboBox.h"

#include "app/MappableButton.h"
#include "device/KestromPlus.h"
#include "device/LabelTables.h"

MapComboBox::MapComboBox() : juce::ComboBox (juce::String()) {}

void MapComboBox::fillFor (MappableButton& button)
{
    const auto mode = KestromPlus::getInstance()->getMode();
    const auto kind = button.getKind();
    const auto id = button.getId();

    clear (juce::dontSendNotification);
    values.clear();

    for (int i = 0; i < getNumValueChoices (mode, kind); ++i)
    {
        // Item ids start at 1 because a ComboBox id of 0 means no item, so item i has id i + 1.
        addItem (juce::String (i) + ") " + juce::String::fromUTF8 (getButtonChoiceLabel (mode, kind, i)), i + 1);
        values.add (getValueChoice (mode, kind, i));
    }

    setEnabled (isControlEditable (mode, id));
    setSelectedItemIndex (indexOfValueChoice (mode, kind, button.getValue()), juce::dontSendNotification);
    button.update();
}

int MapComboBox::getSelectedValue() const
{
    const auto index = getSelectedItemIndex();
    return juce::isPositiveAndBelow (index, values.size()) ? values.getUnchecked (index) : 0;
}
