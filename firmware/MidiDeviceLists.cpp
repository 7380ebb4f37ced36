/*
 * Builds the upgrader's port lists from the MIDI backend's current names: cleanedNames drops
 * repeats and blanks, keepPassing applies passesPortFilter, and upgrade-mode ports all share one
 * display name, which portNameForDisplayName maps back by listing the outputs again. Which ports
 * count as upgrade ports depends on testMode and autoMode as well as on the marker.
 */
#include "firmware/MidiDeviceLists.h"

#include "firmware/UpgraderOptions.h"
#include "midi/MidiPorts.h"

namespace zelvik
{

namespace
{
juce::StringArray currentNames (bool outputs) { return outputs ? midi::outputNames() : midi::inputNames(); }

// Steps shared by the lists: framework order, first of equal names, no blanks.
juce::StringArray cleanedNames (bool outputs)
{
    auto names = currentNames (outputs);
    // false compares with letter case, so "Port" and "port" both stay; of exact repeats the first
    // is kept.
    names.removeDuplicates (false);
    // true also removes names made only of whitespace.
    names.removeEmptyStrings (true);
    return names;
}

juce::StringArray keepPassing (const juce::StringArray& names, bool allowUpgradePort)
{
    juce::StringArray kept;
    for (auto& name : names)
        if (passesPortFilter (name, true, allowUpgradePort))
            kept.add (name);
    return kept;
}

bool hasMarker (const juce::String& name) { return name.containsIgnoreCase (upgradePortMarker); }
} // namespace

bool isSystemPortName (const juce::String& name)
{
    return name.containsIgnoreCase ("Microsoft") || name.containsIgnoreCase ("Midi Through");
}

bool isUpgradePortName (juce::String name)
{
    if (hasMarker (name))
        return true;

    // The name is lowercased and trimmed, and the match ignores case too, so " zelvik usb midi "
    // matches the pattern.
    if (testMode && !autoMode)
        return name.toLowerCase().trim().matchesWildcard (testUpgradePortPattern, true);

    return false;
}

bool passesPortFilter (const juce::String& name, bool ordinaryPort, bool allowUpgradePort)
{
    // An upgrade-port query skips the system-port test entirely.
    if (!ordinaryPort)
        return isUpgradePortName (name);

    if (isSystemPortName (name))
        return false;

    return allowUpgradePort || !hasMarker (name);
}

juce::String portDisplayName (const juce::String& name) { return hasMarker (name) ? upgradePortDisplayName : name; }

juce::StringArray listPorts (bool outputs) { return keepPassing (cleanedNames (outputs), true); }

juce::StringArray listPortDisplayNames (bool outputs)
{
    juce::StringArray displayNames;
    for (auto& name : listPorts (outputs))
        displayNames.add (portDisplayName (name));
    return displayNames;
}

juce::String portNameForDisplayName (const juce::String& displayName)
{
    if (!hasMarker (displayName))
        return displayName;

    // Display names and port names from one listing, so positions agree.
    const auto ports = listPorts (true);
    // Every upgrade-mode port has the same display name, so with several of them the first in list
    // order is returned.
    for (int i = 0; i < ports.size(); ++i)
        if (portDisplayName (ports[i]) == displayName)
            return ports[i];

    return {};
}

juce::StringArray listDevicePorts (bool outputs, bool excludeUpgradePorts)
{
    return keepPassing (cleanedNames (outputs), !excludeUpgradePorts);
}

int countPortsContaining (juce::StringRef text, bool outputs)
{
    int count = 0;
    // Unlike listPorts, repeats and system ports count here.
    for (auto& name : currentNames (outputs))
        if (name.contains (text))
            ++count;
    return count;
}

int indexOfPortContaining (juce::StringRef text, bool outputs)
{
    const auto ports = listPorts (outputs);
    for (int i = 0; i < ports.size(); ++i)
        if (ports[i].contains (text))
            return i;
    return -1;
}

juce::String firstPortOfProduct (ProductId product, const juce::StringArray& names)
{
    for (auto& name : names)
        if (productIdFromDeviceName (name) == product)
            return name;
    return {};
}

int portCensus (int productId, int weight)
{
    int upgradePorts = 0, productPorts = 0;
    for (auto& name : midi::outputNames())
    {
        // Letter case matters here, unlike hasMarker.
        if (name.contains (upgradePortMarker))
            ++upgradePorts;
        if (productIdFromDeviceName (name) == ProductId (productId))
            ++productPorts;
    }
    // With 2 upgrade ports, 3 product ports and weight 16 this gives 2*16+3 = 35; the split holds
    // only while productPorts stays below weight.
    return upgradePorts * weight + productPorts;
}

} // namespace zelvik
