#include "midi/JuceMidiBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <mutex>

namespace midi
{

namespace
{

PortList toPortList (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    PortList ports;
    for (auto& device : devices)
        ports.add ({ device.name, device.identifier });
    return ports;
}

class JuceOutput final : public OutputPort
{
public:
    JuceOutput (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}

    juce::String getName() const override { return output->getName(); }
    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }
    void sendBlockOfMessagesNow (const juce::MidiBuffer& buffer) override { output->sendBlockOfMessagesNow (buffer); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class JuceInput final : public InputPort, private juce::MidiInputCallback
{
public:
    JuceInput (const PortInfo& port, InputCallback& cb) : callback (cb)
    {
        input = juce::MidiInput::openDevice (port.identifier, this);
    }

    ~JuceInput() override
    {
        if (input != nullptr)
            stop();
        input.reset();
    }

    bool isOpen() const { return input != nullptr; }

    juce::String getName() const override { return input->getName(); }

    void start() override
    {
        {
            const std::lock_guard<std::mutex> guard (callbackLock);
            running = true;
        }
        input->start();
    }

    // JUCE's stop only clears a flag that its MIDI thread may have read just
    // before: taking our lock waits out a callback that is running now.
    void stop() override
    {
        input->stop();
        const std::lock_guard<std::mutex> guard (callbackLock);
        running = false;
    }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard (callbackLock);
        if (running)
            callback.handleIncomingMidiMessage (message);
    }

    InputCallback& callback;
    std::mutex callbackLock;
    bool running = false;
    std::unique_ptr<juce::MidiInput> input;
};

} // namespace

PortList JuceMidiBackend::getInputs() { return toPortList (juce::MidiInput::getAvailableDevices()); }
PortList JuceMidiBackend::getOutputs() { return toPortList (juce::MidiOutput::getAvailableDevices()); }

std::unique_ptr<OutputPort> JuceMidiBackend::openOutput (const PortInfo& port)
{
    if (auto output = juce::MidiOutput::openDevice (port.identifier))
        return std::make_unique<JuceOutput> (std::move (output));
    return nullptr;
}

std::unique_ptr<InputPort> JuceMidiBackend::openInput (const PortInfo& port, InputCallback& callback)
{
    auto input = std::make_unique<JuceInput> (port, callback);
    if (!input->isOpen())
        return nullptr;
    return input;
}

} // namespace midi
