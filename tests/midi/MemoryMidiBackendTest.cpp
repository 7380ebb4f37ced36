/*
 * Tests an in-memory MIDI backend. Endpoints are plugged in with addOutput and addInput, listed
 * through getOutputs and getInputs (or through midi::outputNames once ScopedBackend installs the
 * backend), and opened into ports. Tests then observe an endpoint through its open and close
 * counts, its log of sent messages and its receiver. Input messages arrive on a delivery thread
 * and only while the port is started, so tests call flushDeliveries or poll before looking at what
 * arrived.
 */
#include "midi/MemoryMidiBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// Collects each message and the id of the thread that delivered it. A mutex guards both vectors,
// because the calls come from the backend's delivery thread.
struct Recorder final : midi::InputCallback
{
    void handleIncomingMidiMessage (const juce::MidiMessage& message) override
    {
        std::lock_guard<std::mutex> guard (lock);
        received.push_back (message);
        threads.push_back (std::this_thread::get_id());
    }

    // Returns a copy taken under the lock, so the test reads a whole vector while deliveries go
    // on.
    std::vector<juce::MidiMessage> snapshot()
    {
        std::lock_guard<std::mutex> guard (lock);
        return received;
    }

    std::mutex lock;
    std::vector<juce::MidiMessage> received;
    std::vector<std::thread::id> threads;
};

// The message's raw bytes, so that messages can be compared as byte vectors.
std::vector<juce::uint8> bytesOf (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

} // namespace

TEST (MemoryMidiBackend, ListsPortsInPlugOrderAndForgetsUnpluggedOnes)
{
    // ScopedBackend makes this backend the one the free functions midi::outputNames and
    // midi::inputNames list.
    auto backend = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scoped (backend);

    auto a = backend->addOutput ("Alpha");
    backend->addOutput ("Beta");
    backend->addOutput ("Alpha");
    backend->addInput ("Gamma");

    EXPECT_EQ (midi::outputNames(), juce::StringArray ({ "Alpha", "Beta", "Alpha" }));
    EXPECT_EQ (midi::inputNames(), juce::StringArray ({ "Gamma" }));

    // Names may repeat. Removing the endpoint drops only that one: the first "Alpha" goes and the
    // later "Alpha" stays.
    backend->remove (a);
    EXPECT_EQ (midi::outputNames(), juce::StringArray ({ "Beta", "Alpha" }));
}

TEST (MemoryMidiBackend, OutputRecordsWhatWasSentAndCountsOpensAndCloses)
{
    midi::MemoryMidiBackend backend;
    auto endpoint = backend.addOutput ("Out");
    std::vector<juce::MidiMessage> forwarded;
    // Each message the port sends reaches this receiver. The final count of 3 shows that a block
    // send passes on each of its events.
    endpoint->setReceiver ([&] (const juce::MidiMessage& m) { forwarded.push_back (m); });

    {
        // The port is destroyed at the end of this block, which closes it and raises the close
        // count to 1.
        auto port = backend.openOutput (backend.getOutputs()[0]);
        ASSERT_NE (port, nullptr);
        EXPECT_TRUE (endpoint->isOpen());
        port->sendMessageNow (juce::MidiMessage (0x90, 60, 100));

        juce::MidiBuffer buffer;
        buffer.addEvent (juce::MidiMessage (0x9f, 1, 2), 0);
        buffer.addEvent (juce::MidiMessage (0x9f, 3, 4), 0);
        port->sendBlockOfMessagesNow (buffer);
    }

    EXPECT_FALSE (endpoint->isOpen());
    EXPECT_EQ (endpoint->getOpenCount(), 1);
    EXPECT_EQ (endpoint->getCloseCount(), 1);

    auto sent = endpoint->getSent();
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (bytesOf (sent[0]), (std::vector<juce::uint8>{ 0x90, 60, 100 }));
    EXPECT_EQ (bytesOf (sent[2]), (std::vector<juce::uint8>{ 0x9f, 3, 4 }));
    EXPECT_EQ (forwarded.size(), 3u);
}

TEST (MemoryMidiBackend, OpeningFailsForAFailingOrVanishedPort)
{
    midi::MemoryMidiBackend backend;
    auto out = backend.addOutput ("Out");
    auto in = backend.addInput ("In");
    auto outInfo = backend.getOutputs()[0];
    auto inInfo = backend.getInputs()[0];
    Recorder recorder;

    // With failOpen set, opening returns nullptr even though the endpoint exists.
    out->setFailOpen (true);
    in->setFailOpen (true);
    EXPECT_EQ (backend.openOutput (outInfo), nullptr);
    EXPECT_EQ (backend.openInput (inInfo, recorder), nullptr);

    out->setFailOpen (false);
    in->setFailOpen (false);
    // Once the endpoints are removed, the saved port infos match nothing, so opening fails even
    // with failOpen cleared.
    backend.remove (out);
    backend.remove (in);
    EXPECT_EQ (backend.openOutput (outInfo), nullptr);
    EXPECT_EQ (backend.openInput (inInfo, recorder), nullptr);
}

TEST (MemoryMidiBackend, SendingToAnUnpluggedPortIsLost)
{
    midi::MemoryMidiBackend backend;
    auto endpoint = backend.addOutput ("Out");
    auto port = backend.openOutput (backend.getOutputs()[0]);
    // The open port outlives its endpoint; what it sends afterwards is dropped, not recorded.
    backend.remove (endpoint);
    port->sendMessageNow (juce::MidiMessage (0x90, 1, 1));
    EXPECT_TRUE (endpoint->getSent().empty());
}

TEST (MemoryMidiBackend, InputDeliversOnAnotherThreadOnlyWhileStarted)
{
    midi::MemoryMidiBackend backend;
    auto endpoint = backend.addInput ("In");
    Recorder recorder;
    auto port = backend.openInput (backend.getInputs()[0], recorder);
    ASSERT_NE (port, nullptr);

    // Sent before start(): the later count of 2 shows this message is thrown away rather than held
    // until the port starts.
    endpoint->deliver (juce::MidiMessage (0x9f, 0, 1));
    backend.flushDeliveries();
    EXPECT_TRUE (recorder.snapshot().empty()) << "not started yet";

    port->start();
    endpoint->deliver (juce::MidiMessage (0x9f, 1, 1));
    endpoint->deliver (juce::MidiMessage (0x9f, 2, 1));
    backend.flushDeliveries();

    auto received = recorder.snapshot();
    ASSERT_EQ (received.size(), 2u);
    EXPECT_EQ (received[0].getNoteNumber(), 1);
    EXPECT_EQ (received[1].getNoteNumber(), 2);
    // The callback ran on the delivery thread, not on the test thread.
    EXPECT_NE (recorder.threads[0], std::this_thread::get_id());

    port->stop();
    endpoint->deliver (juce::MidiMessage (0x9f, 3, 1));
    backend.flushDeliveries();
    EXPECT_EQ (recorder.snapshot().size(), 2u);
}

TEST (MemoryMidiBackend, DelayedDeliveriesArriveInDueOrder)
{
    midi::MemoryMidiBackend backend;
    auto endpoint = backend.addInput ("In");
    Recorder recorder;
    auto port = backend.openInput (backend.getInputs()[0], recorder);
    port->start();

    // The delivery thread waits for the first message while the queue grows
    // (and reallocates) under it. Note 2 overtakes note 1 unless this thread
    // stalls for most of note 1's delay; notes 3 on are due after it anyway.
    endpoint->deliver (juce::MidiMessage (0x9f, 1, 1), 150);
    // Note 1 is due 150 ms after it was queued and note 2 at once, while notes 3 to 65 are each
    // due 160 ms after being queued. So the expected order is 2, 1, 3, 4, … 65.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    for (int note = 2; note < 66; ++note)
        endpoint->deliver (juce::MidiMessage (0x9f, note, 1), note == 2 ? 0 : 160);

    // Waits up to 400 × 5 ms = 2 s for all 65 notes to arrive.
    for (int i = 0; i < 400 && recorder.snapshot().size() < 65; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    auto received = recorder.snapshot();
    ASSERT_EQ (received.size(), 65u);
    EXPECT_EQ (received[0].getNoteNumber(), 2);
    EXPECT_EQ (received[1].getNoteNumber(), 1);
    for (size_t i = 2; i < received.size(); ++i)
        EXPECT_EQ (received[i].getNoteNumber(), (int)i + 1) << "equal due times keep their order";
}

TEST (MemoryMidiBackend, NoCallbackRunsAfterTheInputIsClosed)
{
    midi::MemoryMidiBackend backend;
    auto endpoint = backend.addInput ("In");

    // Raises inside for the 30 ms the callback runs, and counts finished calls. The fields are
    // atomic because the test thread reads them while the delivery thread writes them.
    struct Slow final : midi::InputCallback
    {
        void handleIncomingMidiMessage (const juce::MidiMessage&) override
        {
            inside = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
            inside = false;
            ++calls;
        }
        std::atomic<bool> inside{ false };
        std::atomic<int> calls{ 0 };
    } slow;

    auto port = backend.openInput (backend.getInputs()[0], slow);
    port->start();
    endpoint->deliver (juce::MidiMessage (0x9f, 1, 1));

    // Spins until the callback has begun, so the reset below happens while the callback is still
    // running.
    while (!slow.inside)
        std::this_thread::yield();

    port.reset(); // waits for the running callback
    EXPECT_FALSE (slow.inside);
    const int callsAtClose = slow.calls;

    // The port is already closed, so this delivery must not reach the callback.
    endpoint->deliver (juce::MidiMessage (0x9f, 1, 1));
    backend.flushDeliveries();
    EXPECT_EQ (slow.calls, callsAtClose);
}
