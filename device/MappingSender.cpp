// Sending the current mode's four blocks to the chosen MIDI output.
#include "device/KestromPlusImpl.h"

#include "midi/MidiPorts.h"

juce::Result KestromPlus::sendMapping() { return impl->sendMapping(); }

juce::Result KestromPlus::Impl::sendMapping()
{
    const auto mode = Mapping (currentMap).getMode();

    if (outputDeviceName.isEmpty())
        return juce::Result::fail ("No device selected");

    // One snapshot: the entry found is the entry opened, even if ports come and go meanwhile.
    const auto outputs = midi::backend().getOutputs();
    const auto index = midi::namesOf (outputs).indexOf (outputDeviceName);

    if (index < 0)
        return juce::Result::fail (outputDeviceName + ": device does not exist");

    auto port = midi::backend().openOutput (outputs.getReference (index));

    if (port == nullptr)
        return juce::Result::fail (outputDeviceName + ": could not open device");

    for (int layer = 0; layer < numLayers; ++layer)
        port->sendMessageNow (makeMappingBlockMessage (mode, layer));

    port.reset();
    return juce::Result::ok();
}
