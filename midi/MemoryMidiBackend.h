// Ports that live in memory, for tests and the benchmark. A test (or a
// simulated device sitting behind a pair of ports) plugs ports in and out at
// any time, sees what the program sent, and delivers messages to the
// program's open inputs from a thread of the backend, optionally after a delay.
#pragma once

#include "midi/MidiPorts.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace midi
{

class MemoryMidiBackend;

// The device side of an output port: what the program sends arrives here.
class MemoryOutputEndpoint
{
public:
    using Receiver = std::function<void (const juce::MidiMessage&)>;

    juce::String getName() const { return name; }

    // Everything sent to this port while it was plugged in, in order.
    std::vector<juce::MidiMessage> getSent() const;
    void clearSent();

    // Called on the sender's thread for every message, after it is recorded.
    void setReceiver (Receiver receiver);

    // Opening fails while set.
    void setFailOpen (bool shouldFail) { failOpen = shouldFail; }

    int getOpenCount() const { return openCount; }
    int getCloseCount() const { return closeCount; }
    bool isOpen() const { return openCount > closeCount; }
    bool isPlugged() const { return plugged; }

private:
    friend class MemoryMidiBackend;
    friend class MemoryOutputPort;

    MemoryOutputEndpoint (juce::String portName, juce::String id)
        : name (std::move (portName)), identifier (std::move (id))
    {
    }
    void receive (const juce::MidiMessage& message);

    const juce::String name, identifier;
    mutable std::mutex lock;
    std::vector<juce::MidiMessage> sent;
    Receiver receiver;
    std::atomic<bool> failOpen{ false }, plugged{ true };
    std::atomic<int> openCount{ 0 }, closeCount{ 0 };
};

// The device side of an input port: what it delivers reaches the program's
// started inputs of this port, on the backend's delivery thread.
class MemoryInputEndpoint
{
public:
    juce::String getName() const { return name; }

    // Queues the message; it arrives after delayMs (0: as soon as possible).
    // Messages with equal due times arrive in the order they were queued.
    void deliver (const juce::MidiMessage& message, int delayMs = 0);

    void setFailOpen (bool shouldFail) { failOpen = shouldFail; }

    int getOpenCount() const { return openCount; }
    int getCloseCount() const { return closeCount; }
    bool isOpen() const { return openCount > closeCount; }
    bool isPlugged() const { return plugged; }

private:
    friend class MemoryMidiBackend;
    friend class MemoryInputPort;

    MemoryInputEndpoint (MemoryMidiBackend& b, juce::String portName, juce::String id)
        : backend (b), name (std::move (portName)), identifier (std::move (id))
    {
    }

    void dispatch (const juce::MidiMessage& message);

    MemoryMidiBackend& backend;
    const juce::String name, identifier;
    std::mutex listenersLock; // held while a callback runs
    std::vector<class MemoryInputPort*> listeners;
    std::atomic<bool> failOpen{ false }, plugged{ true };
    std::atomic<int> openCount{ 0 }, closeCount{ 0 };
};

class MemoryMidiBackend final : public Backend
{
public:
    MemoryMidiBackend();
    ~MemoryMidiBackend() override;

    // Ports appear at the end of their list, as a newly plugged device would.
    std::shared_ptr<MemoryOutputEndpoint> addOutput (const juce::String& name);
    std::shared_ptr<MemoryInputEndpoint> addInput (const juce::String& name);

    // Unplugs a port: it leaves its list, sends to it are lost and nothing
    // more arrives from it. Open handles stay valid.
    void remove (const std::shared_ptr<MemoryOutputEndpoint>& port);
    void remove (const std::shared_ptr<MemoryInputEndpoint>& port);

    // Waits until every queued delivery that is due by now has been handed over.
    void flushDeliveries();

    PortList getInputs() override;
    PortList getOutputs() override;
    std::unique_ptr<OutputPort> openOutput (const PortInfo& port) override;
    std::unique_ptr<InputPort> openInput (const PortInfo& port, InputCallback& callback) override;

private:
    friend class MemoryInputEndpoint;

    struct Delivery
    {
        std::chrono::steady_clock::time_point due;
        juce::uint64 sequence;
        std::shared_ptr<MemoryInputEndpoint> target;
        juce::MidiMessage message;
    };

    void queue (std::shared_ptr<MemoryInputEndpoint> target, const juce::MidiMessage& message, int delayMs);
    void run();
    juce::String nextIdentifier();

    std::mutex portsLock;
    std::vector<std::shared_ptr<MemoryOutputEndpoint>> outputs;
    std::vector<std::shared_ptr<MemoryInputEndpoint>> inputs;
    int identifierCounter = 0;

    std::mutex queueLock;
    std::condition_variable queueChanged, queueDrained;
    std::vector<Delivery> pending;
    juce::uint64 sequenceCounter = 0;
    bool dispatching = false;
    bool stopping = false;
    std::thread deliveryThread;
};

} // namespace midi
