#include "midi/MemoryMidiBackend.h"

#include <algorithm>

namespace midi
{

//==============================================================================
std::vector<juce::MidiMessage> MemoryOutputEndpoint::getSent() const
{
    std::lock_guard<std::mutex> guard (lock);
    // Returned as a copy under the lock, so the caller can read it while another thread appends.
    return sent;
}

void MemoryOutputEndpoint::clearSent()
{
    std::lock_guard<std::mutex> guard (lock);
    sent.clear();
}

void MemoryOutputEndpoint::setReceiver (Receiver r)
{
    std::lock_guard<std::mutex> guard (lock);
    receiver = std::move (r);
}

void MemoryOutputEndpoint::receive (const juce::MidiMessage& message)
{
    // remove() clears plugged, and from then on nothing is recorded or forwarded.
    if (!plugged)
        return; // a port that has gone loses what is sent to it

    // The receiver is copied under the lock and called outside it, so a receiver that calls
    // getSent or setReceiver does not block on the lock already held.
    Receiver r;
    {
        std::lock_guard<std::mutex> guard (lock);
        sent.push_back (message);
        r = receiver;
    }

    if (r)
        r (message);
}

//==============================================================================
class MemoryOutputPort final : public OutputPort
{
public:
    explicit MemoryOutputPort (std::shared_ptr<MemoryOutputEndpoint> e) : endpoint (std::move (e))
    {
        // openCount minus closeCount is the number of ports open on this endpoint.
        ++endpoint->openCount;
    }
    ~MemoryOutputPort() override { ++endpoint->closeCount; }

    juce::String getName() const override { return endpoint->name; }
    void sendMessageNow (const juce::MidiMessage& message) override { endpoint->receive (message); }

    void sendBlockOfMessagesNow (const juce::MidiBuffer& buffer) override
    {
        // Each message goes through receive in the buffer's order, all at once.
        for (const auto metadata : buffer)
            endpoint->receive (metadata.getMessage());
    }

private:
    std::shared_ptr<MemoryOutputEndpoint> endpoint;
};

class MemoryInputPort final : public InputPort
{
public:
    MemoryInputPort (std::shared_ptr<MemoryInputEndpoint> e, InputCallback& cb)
        : endpoint (std::move (e)), callback (cb)
    {
        ++endpoint->openCount;
    }

    ~MemoryInputPort() override
    {
        // Stopping first removes this port from the listeners and waits out a running callback, so
        // the callback reference is not used after the port is gone.
        stop();
        ++endpoint->closeCount;
    }

    juce::String getName() const override { return endpoint->name; }

    void start() override
    {
        std::lock_guard<std::mutex> guard (endpoint->listenersLock);
        auto& listeners = endpoint->listeners;
        // Starting twice adds the port once, so each message reaches it once.
        if (std::find (listeners.begin(), listeners.end(), this) == listeners.end())
            listeners.push_back (this);
    }

    // Taking the endpoint's lock waits for a callback that is running now.
    void stop() override
    {
        std::lock_guard<std::mutex> guard (endpoint->listenersLock);
        auto& listeners = endpoint->listeners;
        listeners.erase (std::remove (listeners.begin(), listeners.end(), this), listeners.end());
    }

    void handle (const juce::MidiMessage& message) { callback.handleIncomingMidiMessage (message); }

private:
    std::shared_ptr<MemoryInputEndpoint> endpoint;
    InputCallback& callback;
};

//==============================================================================
void MemoryInputEndpoint::deliver (const juce::MidiMessage& message, int delayMs)
{
    // The queue needs the shared_ptr that owns this endpoint, so the endpoint lives until
    // dispatch. An endpoint already removed is not found, and the message is dropped.
    std::shared_ptr<MemoryInputEndpoint> self;
    {
        std::lock_guard<std::mutex> guard (backend.portsLock);
        for (auto& input : backend.inputs)
            if (input.get() == this)
                self = input;
    }

    if (self != nullptr)
        backend.queue (std::move (self), message, delayMs);
}

void MemoryInputEndpoint::dispatch (const juce::MidiMessage& message)
{
    // Checked under the lock that remove() waits on, so nothing is handed
    // over once remove() has returned.
    std::lock_guard<std::mutex> guard (listenersLock);
    if (!plugged)
        return;

    // Listeners are called under listenersLock, so a callback that calls start or stop on its own
    // port would block on that lock.
    for (auto* listener : listeners)
        listener->handle (message);
}

//==============================================================================
MemoryMidiBackend::MemoryMidiBackend()
{
    // The thread runs until the destructor sets stopping.
    deliveryThread = std::thread ([this] { run(); });
}

MemoryMidiBackend::~MemoryMidiBackend()
{
    {
        std::lock_guard<std::mutex> guard (queueLock);
        // Set under queueLock, so run cannot miss it between its check and its wait. Deliveries
        // still pending are dropped.
        stopping = true;
    }
    queueChanged.notify_all();
    deliveryThread.join();
}

// The counter is shared by inputs and outputs: the first endpoint is "memory-port-1", the next
// "memory-port-2", and so on.
juce::String MemoryMidiBackend::nextIdentifier() { return "memory-port-" + juce::String (++identifierCounter); }

std::shared_ptr<MemoryOutputEndpoint> MemoryMidiBackend::addOutput (const juce::String& name)
{
    std::lock_guard<std::mutex> guard (portsLock);
    std::shared_ptr<MemoryOutputEndpoint> port (new MemoryOutputEndpoint (name, nextIdentifier()));
    outputs.push_back (port);
    return port;
}

std::shared_ptr<MemoryInputEndpoint> MemoryMidiBackend::addInput (const juce::String& name)
{
    std::lock_guard<std::mutex> guard (portsLock);
    std::shared_ptr<MemoryInputEndpoint> port (new MemoryInputEndpoint (*this, name, nextIdentifier()));
    inputs.push_back (port);
    return port;
}

void MemoryMidiBackend::remove (const std::shared_ptr<MemoryOutputEndpoint>& port)
{
    std::lock_guard<std::mutex> guard (portsLock);
    // An open port still holds the endpoint, but its receive now drops messages, and openOutput no
    // longer finds it.
    port->plugged = false;
    outputs.erase (std::remove (outputs.begin(), outputs.end(), port), outputs.end());
}

void MemoryMidiBackend::remove (const std::shared_ptr<MemoryInputEndpoint>& port)
{
    {
        std::lock_guard<std::mutex> guard (portsLock);
        port->plugged = false;
        inputs.erase (std::remove (inputs.begin(), inputs.end(), port), inputs.end());
    }
    // Wait out a callback of this port that may be running now.
    std::lock_guard<std::mutex> guard (port->listenersLock);
}

PortList MemoryMidiBackend::getInputs()
{
    std::lock_guard<std::mutex> guard (portsLock);
    PortList list;
    for (auto& port : inputs)
        list.add ({ port->name, port->identifier });
    return list;
}

PortList MemoryMidiBackend::getOutputs()
{
    std::lock_guard<std::mutex> guard (portsLock);
    PortList list;
    for (auto& port : outputs)
        list.add ({ port->name, port->identifier });
    return list;
}

std::unique_ptr<OutputPort> MemoryMidiBackend::openOutput (const PortInfo& info)
{
    std::lock_guard<std::mutex> guard (portsLock);
    for (auto& port : outputs)
        if (port->identifier == info.identifier && !port->failOpen)
            return std::make_unique<MemoryOutputPort> (port);
    return nullptr;
}

std::unique_ptr<InputPort> MemoryMidiBackend::openInput (const PortInfo& info, InputCallback& callback)
{
    std::lock_guard<std::mutex> guard (portsLock);
    for (auto& port : inputs)
        if (port->identifier == info.identifier && !port->failOpen)
            return std::make_unique<MemoryInputPort> (port, callback);
    return nullptr;
}

void MemoryMidiBackend::queue (std::shared_ptr<MemoryInputEndpoint> target, const juce::MidiMessage& message,
                               int delayMs)
{
    {
        std::lock_guard<std::mutex> guard (queueLock);
        // A negative delay counts as zero, so a delay of -5 is due now. The sequence number orders
        // deliveries that share a due time.
        pending.push_back ({ std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, delayMs)),
                             ++sequenceCounter, std::move (target), message });
    }
    queueChanged.notify_all();
}

void MemoryMidiBackend::flushDeliveries()
{
    // Taken before the wait: only deliveries due by this instant are waited for, not those that
    // fall due later.
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard (queueLock);
    // Wakes run so it looks at the queue again.
    queueChanged.notify_all();
    queueDrained.wait (guard,
                       [&]
                       {
                           // A delivery taken out of pending may still be dispatching. Without
                           // this check, flushDeliveries could return before its callback has
                           // finished.
                           if (dispatching)
                               return false;
                           return std::none_of (pending.begin(), pending.end(),
                                                [&] (const Delivery& d) { return d.due <= now; });
                       });
}

void MemoryMidiBackend::run()
{
    std::unique_lock<std::mutex> guard (queueLock);

    for (;;)
    {
        if (stopping)
            return;

        if (pending.empty())
        {
            // run is about to wait, and nothing due is left, so a waiting flushDeliveries can
            // check its condition.
            queueDrained.notify_all();
            queueChanged.wait (guard);
            continue;
        }

        // The earliest due time wins, and a tie goes to the lower sequence number. Two messages
        // due together with sequences 3 and 4 are dispatched as 3, then 4.
        auto next = std::min_element (pending.begin(), pending.end(),
                                      [] (const Delivery& a, const Delivery& b)
                                      { return a.due != b.due ? a.due < b.due : a.sequence < b.sequence; });

        // Copied: queueing while we wait may move the vector's elements.
        const auto due = next->due;
        if (due > std::chrono::steady_clock::now())
        {
            // The earliest delivery is not due yet, so nothing else is due either.
            queueDrained.notify_all();
            queueChanged.wait_until (guard, due);
            continue;
        }

        auto delivery = std::move (*next);
        pending.erase (next);
        dispatching = true;
        // Unlocked while dispatching, so a callback can deliver more messages: queue takes
        // queueLock.
        guard.unlock();
        delivery.target->dispatch (delivery.message);
        guard.lock();
        dispatching = false;
    }
}

} // namespace midi
