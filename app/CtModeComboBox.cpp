/*
 * Fills the control-mode list from ControlMode display names and turns the chosen row back into a
 * ControlMode through a fixed row table.
 */
#include "app/CtModeComboBox.h"

#include "device/KestromPlus.h"

#include <array>

namespace
{

// Row position to mode value; getMode reads this table, not the item id.
constexpr std::array<int, ControlMode::numModes> modeOfItemIndex{ ControlMode::userDefine, ControlMode::cubase,
                                                                  ControlMode::live, ControlMode::proTools };

} // namespace

CtModeComboBox::CtModeComboBox() : juce::ComboBox (juce::String())
{
    for (int mode = 0; mode < ControlMode::numModes; ++mode)
    {
        const auto name = ControlMode (mode).getDisplayName();
        if (name.isNotEmpty())
            addItem (name, mode + 1);
    }

    setSelectedItemIndex (KestromPlus::getInstance()->getMode().getValue(), juce::dontSendNotification);
}

ControlMode CtModeComboBox::getMode() const
{
    const auto index = getSelectedItemIndex();
    // Catches -1 (nothing selected) and any row past the table, which fall back to whatever
    // ControlMode::fromString gives for no text.
    if (!juce::isPositiveAndBelow (index, (int)modeOfItemIndex.size()))
        return ControlMode::fromString ({});

    return ControlMode (modeOfItemIndex[(size_t)index]);
}
