// One control mode's mapping as a shared value tree ("map" > "controls" > 42 "control"), without layers.
#pragma once

#include "device/DeviceLayout.h"

#include <juce_data_structures/juce_data_structures.h>

// Node types and property names of the mapping trees.
namespace MappingIds
{
inline const juce::Identifier modes{ "modes" };
inline const juce::Identifier map{ "map" };
inline const juce::Identifier mode{ "mode" };
inline const juce::Identifier name{ "name" };
inline const juce::Identifier controls{ "controls" };
inline const juce::Identifier control{ "control" };
inline const juce::Identifier id{ "id" };
inline const juce::Identifier kind{ "kind" };
inline const juce::Identifier chan{ "chan" };
inline const juce::Identifier value{ "value" };
inline const juce::Identifier type{ "type" }; // read, never written
} // namespace MappingIds

// Negative, zero or positive as a's "id" is below, equal to or above b's.
int compareControlIds (const juce::ValueTree& a, const juce::ValueTree& b);

// A handle to a shared node: copies and Mappings built from a tree edit the same mapping. JUCE 7's ValueTree cannot
// be derived from, so the handle is held as the one member and handed out with getTree().
class Mapping
{
public:
    // User Define, reset to the factory values of the current layer.
    Mapping();

    // The given mode, reset to the factory values of the current layer.
    explicit Mapping (ControlMode controlMode);

    // Shares the node as it is, without checks.
    explicit Mapping (const juce::ValueTree& tree);

    // The shared node itself; an invalid tree stays invalid and ignores writes.
    juce::ValueTree getTree() const { return tree; }
    operator juce::ValueTree() const { return tree; }
    bool isValid() const noexcept { return tree.isValid(); }

    // From the "mode" text; a missing or unknown mode is "cubase".
    ControlMode getMode() const;

    // Sets mode and name to User Define and replaces the controls with the 42 defaults (channel 1, value 0).
    void createDefaultControls();

    // Copies the factory block of currentLayer into this mode's block of the image, keeping the device status and
    // control mode bytes, then takes every control's channel and value from it.
    void resetToDefaults();

    int getNumControls() const noexcept { return numControls; }

    // Invalid tree when there is none.
    juce::ValueTree getControlByIndex (int index) const;

    // The first control whose "id" equals `id` as a value, so an id held as text matches; invalid when none does.
    juce::ValueTree getControl (int controlId) const;

    // Sorts the controls by their "type" property into the five lists (appending to what they hold), each sorted
    // by id.
    void getControlsByKind (juce::Array<juce::ValueTree>& buttons, juce::Array<juce::ValueTree>& knobs,
                            juce::Array<juce::ValueTree>& jogWheels, juce::Array<juce::ValueTree>& faders,
                            juce::Array<juce::ValueTree>& masterFaders) const;

    // Appends every control, then sorts the list by id.
    void getControlsSortedById (juce::Array<juce::ValueTree>& list) const;

private:
    juce::ValueTree tree;
};
