// The real ports, through JUCE's device lists (names and identifiers).
#pragma once

#include "midi/MidiPorts.h"

namespace midi
{

class JuceMidiBackend final : public Backend
{
public:
    PortList getInputs() override;
    PortList getOutputs() override;
    std::unique_ptr<OutputPort> openOutput (const PortInfo& port) override;
    std::unique_ptr<InputPort> openInput (const PortInfo& port, InputCallback& callback) override;
};

} // namespace midi
