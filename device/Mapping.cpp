/*
 * Keeps one control mode's mapping in a shared JUCE value tree. Two constructors build the 42
 * default controls, then reset each control's channel and value from the factory data for the
 * tree's mode; the third wraps an existing tree unchanged. Lookups read the "controls" child by
 * position or by id. The list helpers collect controls and sort them with compareControlIds.
 */
#include "device/Mapping.h"

#include "device/MappingImage.h"

#include <limits>

namespace
{

struct ControlIdComparator
{
    // juce::Array::sort takes a comparator that provides this static compareElements.
    static int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) { return compareControlIds (a, b); }
};

void sortById (juce::Array<juce::ValueTree>& list)
{
    ControlIdComparator comparator;
    list.sort (comparator);
}

} // namespace

int compareControlIds (const juce::ValueTree& a, const juce::ValueTree& b)
{
    // Ids from a file can be any int: subtract wide so the difference cannot overflow.
    const auto difference =
        (juce::int64) (int)a.getProperty (MappingIds::id) - (juce::int64) (int)b.getProperty (MappingIds::id);
    // Clamping keeps the sign right at the extremes: ids INT_MAX and -1 differ by 2^31, which
    // clamps to INT_MAX and still says a is above b.
    return (int)juce::jlimit ((juce::int64)std::numeric_limits<int>::min(),
                              (juce::int64)std::numeric_limits<int>::max(), difference);
}

Mapping::Mapping() : tree (MappingIds::map)
{
    createDefaultControls();
    resetToDefaults();
}

Mapping::Mapping (ControlMode controlMode) : tree (MappingIds::map)
{
    createDefaultControls();
    // Must come after createDefaultControls, which sets mode and name to User Define, and before
    // resetToDefaults, which reads the mode back to choose the factory values.
    tree.setProperty (MappingIds::mode, controlMode.getIdString(), nullptr);
    tree.setProperty (MappingIds::name, controlMode.getDisplayName(), nullptr);
    resetToDefaults();
}

Mapping::Mapping (const juce::ValueTree& sharedTree) : tree (sharedTree) {}

ControlMode Mapping::getMode() const
{
    return ControlMode::fromString (tree.getProperty (MappingIds::mode).toString());
}

void Mapping::createDefaultControls()
{
    // An invalid tree takes no writes anyway; skipping them keeps JUCE's debug checks quiet.
    if (!tree.isValid())
        return;

    const ControlMode userDefine (ControlMode::userDefine);
    tree.setProperty (MappingIds::mode, userDefine.getIdString(), nullptr);
    tree.setProperty (MappingIds::name, userDefine.getDisplayName(), nullptr);

    auto controlsTree = tree.getOrCreateChildWithName (MappingIds::controls, nullptr);
    // Clearing before the loop means a repeated call still leaves exactly 42 controls, with ids 1
    // to 42 at positions 0 to 41.
    controlsTree.removeAllChildren (nullptr);

    for (int controlId = 1; controlId <= numControls; ++controlId)
    {
        juce::ValueTree control (MappingIds::control);
        control.setProperty (MappingIds::id, controlId, nullptr);
        control.setProperty (MappingIds::kind, ControlKind (controlKindOfId (controlId)).getIdString(), nullptr);
        control.setProperty (MappingIds::chan, 1, nullptr);
        control.setProperty (MappingIds::value, 0, nullptr);
        controlsTree.addChild (control, controlId - 1, nullptr);
    }
}

void Mapping::resetToDefaults()
{
    const auto controlMode = getMode();
    // Runs before the loop, which then sets each present control's channel and value from the
    // defaults for its id.
    restoreFactoryBlock (controlMode);

    for (int j = 0; j < getNumControls(); ++j)
    {
        auto control = getControlByIndex (j);
        if (!control.isValid()) // a loaded mapping may hold fewer controls
            continue;

        // A control with no "id" is looked up as id 0.
        const int controlId = control.getProperty (MappingIds::id, 0);
        const auto defaultValue = getDefaultControlValue (controlMode, controlId);
        const auto channel = getControlChannel (controlMode, controlId);
        control.setProperty (MappingIds::chan, channel, nullptr);
        control.setProperty (MappingIds::value, defaultValue, nullptr);
    }
}

juce::ValueTree Mapping::getControlByIndex (int index) const
{
    // getChildWithName gives an invalid tree when there is no "controls" child, and getChild on
    // that tree, or past its end, gives an invalid tree too.
    return tree.getChildWithName (MappingIds::controls).getChild (index);
}

juce::ValueTree Mapping::getControl (int controlId) const
{
    // Compares the control's property as a value with the id, so "5" matches 5 and a control without "id" none.
    return tree.getChildWithName (MappingIds::controls).getChildWithProperty (MappingIds::id, controlId);
}

void Mapping::getControlsByKind (juce::Array<juce::ValueTree>& buttons, juce::Array<juce::ValueTree>& knobs,
                                 juce::Array<juce::ValueTree>& jogWheels, juce::Array<juce::ValueTree>& faders,
                                 juce::Array<juce::ValueTree>& masterFaders) const
{
    juce::Array<juce::ValueTree>* lists[] = { &buttons, &knobs, &jogWheels, &faders, &masterFaders };

    for (const auto& control : tree.getChildWithName (MappingIds::controls))
    {
        // Each control goes into the list its kind value selects, in parameter order: buttons,
        // knobs, jog wheels, faders, master faders. The sort below also covers whatever the lists
        // already held.
        const auto controlKind = ControlKind::fromString (control.getProperty (MappingIds::type).toString());
        lists[controlKind.getValue()]->add (control);
    }

    for (auto* list : lists)
        sortById (*list);
}

void Mapping::getControlsSortedById (juce::Array<juce::ValueTree>& list) const
{
    for (const auto& control : tree.getChildWithName (MappingIds::controls))
        list.add (control);

    // Items already in the list are sorted together with the appended controls.
    sortById (list);
}
