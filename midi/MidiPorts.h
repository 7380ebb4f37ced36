// The one narrow door to MIDI: list port names, open an output, open an input
// with a callback. Everything above it (device model, upgrader, editor) goes
// through here, so the in-memory backend can stand in for hardware in tests.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace midi
{

// One entry of a port list, in the framework's order. The identifier opens
// exactly this entry even if the list changes between listing and opening.
struct PortInfo
{
    juce::String name;
    juce::String identifier;
};

using PortList = juce::Array<PortInfo>;

juce::StringArray namesOf (const PortList& ports);

// Receives what arrives on an open input. Called on a MIDI thread, never on
// the message thread: keep it short and touch no Component from it.
class InputCallback
{
public:
    virtual ~InputCallback() = default;
    virtual void handleIncomingMidiMessage (const juce::MidiMessage& message) = 0;
};

// An open output; destroying it closes the port.
class OutputPort
{
public:
    virtual ~OutputPort() = default;
    virtual juce::String getName() const = 0;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    virtual void sendBlockOfMessagesNow (const juce::MidiBuffer& buffer) = 0;
};

// An open input. Messages reach the callback between start() and stop().
// Destroying it stops and closes it; no callback runs once the destructor
// (or stop) has returned.
class InputPort
{
public:
    virtual ~InputPort() = default;
    virtual juce::String getName() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class Backend
{
public:
    virtual ~Backend() = default;

    virtual PortList getInputs() = 0;
    virtual PortList getOutputs() = 0;

    // nullptr when the port is gone or cannot be opened.
    virtual std::unique_ptr<OutputPort> openOutput (const PortInfo& port) = 0;
    virtual std::unique_ptr<InputPort> openInput (const PortInfo& port, InputCallback& callback) = 0;
};

// The process's backend: the JUCE one unless a test has put another in place.
Backend& backend();

// Replaces the backend; nullptr brings back the JUCE backend. Only while no
// port of the old backend is open.
void setBackend (std::shared_ptr<Backend> replacement);

// Current port names, in the framework's order.
juce::StringArray inputNames();
juce::StringArray outputNames();

// Puts a backend in place for one scope (tests).
class ScopedBackend
{
public:
    explicit ScopedBackend (std::shared_ptr<Backend> replacement);
    ~ScopedBackend();

    ScopedBackend (const ScopedBackend&) = delete;
    ScopedBackend& operator= (const ScopedBackend&) = delete;
};

} // namespace midi
