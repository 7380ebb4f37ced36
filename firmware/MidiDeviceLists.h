// The upgrader's view of the MIDI port lists: which ports it offers, which
// belong to a device in upgrade mode, how those are shown to the user, and
// queries that count or find ports by part of their name. Every call reads
// the port lists afresh.
#pragma once

#include "firmware/ProductCatalogue.h"

#include <juce_core/juce_core.h>

namespace zelvik
{

// A device in upgrade mode shows a port whose name contains this.
inline constexpr const char* upgradePortMarker = "Zelvik firmware upgrade";

// How every upgrade-mode port is shown to the user.
inline constexpr const char* upgradePortDisplayName = "Zelvik firmware upgrade manager";

// In the test mode outside the automatic mode, a port matching this also
// counts as an upgrade-mode port.
inline constexpr const char* testUpgradePortPattern = "ZELVIK*Midi*";

// The operating system's own ports, never offered: the wavetable synthesizer
// on Windows, and the "Midi Through" port that ALSA always lists on Linux
// (which would otherwise end the Connect step's wait at once).
bool isSystemPortName (const juce::String& name);

// True for a port of a device in upgrade mode (marker in any letter case).
bool isUpgradePortName (juce::String name);

// ordinaryPort false: isUpgradePortName. Otherwise: no system port and, unless
// allowUpgradePort, no upgrade-mode port.
bool passesPortFilter (const juce::String& name, bool ordinaryPort, bool allowUpgradePort);

// upgradePortDisplayName for an upgrade-mode port, otherwise the name itself.
juce::String portDisplayName (const juce::String& name);

// The ports the upgrader may offer, in the framework's order: no repeats, no
// blank names, no system ports.
juce::StringArray listPorts (bool outputs);

// portDisplayName of each entry of listPorts, position by position.
juce::StringArray listPortDisplayNames (bool outputs);

// The output port behind a display name: names without the marker come back
// unchanged; the upgrade display name gives the first upgrade-mode output, or
// an empty text when there is none.
juce::String portNameForDisplayName (const juce::String& displayName);

// As listPorts, optionally without upgrade-mode ports.
juce::StringArray listDevicePorts (bool outputs, bool excludeUpgradePorts);

// Unfiltered ports whose names contain text, letter case significant.
int countPortsContaining (juce::StringRef text, bool outputs);

// Position in listPorts of the first entry containing text (letter case
// significant); -1 when none does.
int indexOfPortContaining (juce::StringRef text, bool outputs);

// The first of names that belongs to the product; empty when none does.
juce::String firstPortOfProduct (ProductId product, const juce::StringArray& names);

// Over the output ports: (ports containing the marker, exact letter case) x
// weight + (ports of the product). Callers pass 16 and split the result.
int portCensus (int productId, int weight);

} // namespace zelvik
