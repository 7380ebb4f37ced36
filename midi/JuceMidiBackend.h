// The real ports, through JUCE's device lists (names and identifiers).
#pragma once

#include "midi/MidiPorts.h"

namespace midi
{

// Said once on standard error where the machine has no MIDI system (ALSA's sequencer cannot be opened); the port
// lists are then empty.
inline constexpr const char* noMidiSystemMessage = "no MIDI system found: no MIDI ports";

class JuceMidiBackend final : public Backend
{
public:
    PortList getInputs() override;
    PortList getOutputs() override;
    std::unique_ptr<OutputPort> openOutput (const PortInfo& port) override;
    std::unique_ptr<InputPort> openInput (const PortInfo& port, InputCallback& callback) override;
};

} // namespace midi
