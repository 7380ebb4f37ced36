// The simulated device, driven by byte streams built by hand from the wire
// format: it must accept exactly what a correct upgrader sends and catch what
// a wrong one sends, or the upgrader's own tests prove nothing.
#include "tests/sim/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{

using Bytes = std::vector<juce::uint8>;
using Device = sim::SimulatedDevice;
using Stage = Device::Stage;
using Clock = std::chrono::steady_clock;

// Velocity the device puts in its acknowledgements; upgradeModeSettings and the conversation test
// set ackVelocity to it, so ack() with its default velocity matches what the device sends.
constexpr juce::uint8 v = 0x10; // acknowledgement velocity of these tests

// A Note Off on channel 16 with note and velocity 0x7f. In upgrade mode it goes before each
// command and lets the device realign. In normal mode it must come directly before the enter
// message.
const Bytes syncBytes{ 0x8f, 0x7f, 0x7f };
const Bytes enterShort85{ 0xf0, 0x1d, 0x03, 0x00, 0x55, 0x55, 0x7f, 0xf7 };
// Same family code 85 as the 8-byte form, but one byte longer; the first test expects both forms
// to be accepted.
const Bytes enterLong85{ 0xf0, 0x1d, 0x03, 0x00, 0x55, 0x00, 0x7f, 0x7f, 0xf7 };

// Ten 0x55 bytes, then four fixed bytes, then the tail. That puts the tail's first byte at index
// 14 and its third at index 16. For the command packets below, that third byte is the sum of all
// earlier bytes modulo 256. The ten 0x55 come to 0x352, and the four fixed bytes bring that to
// 0x3bb, so connect gives 0x3bb + 0x7f = 0x43a, and 0x3a is its checksum.
Bytes packet (std::initializer_list<juce::uint8> tail)
{
    Bytes bytes (10, 0x55);
    bytes.insert (bytes.end(), { 0x1d, 0x03, 0x00, 0x49 });
    bytes.insert (bytes.end(), tail);
    return bytes;
}

const Bytes connectPacket = packet ({ 0x7f, 0x00, 0x3a });
// Same rule as connect: 0x3bb + 0x70 = 0x42b gives 0x2b; the 0x71 variant below gives 0x42c and so
// 0x2c.
const Bytes erasePacket = packet ({ 0x00, 0x70, 0x2b });
const Bytes erase71Packet = packet ({ 0x00, 0x71, 0x2c });
// 0x3bb + 0x02 = 0x3bd, so the checksum is 0xbd.
const Bytes resetPacket = packet ({ 0x02, 0x00, 0xbd });

// 512 bytes following i * 7 + seed, wrapped to a byte by the cast. Seed 3 gives 3, 10, 17 and so
// on, so blocks with different seeds differ and flash comparisons show which block landed where.
Bytes blockData (int seed)
{
    Bytes data (512);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (juce::uint8) (i * 7 + (size_t)seed);
    return data;
}

// Data header with the counter and 00, the 512 bytes, and the sum of all of
// that modulo 256.
Bytes dataBlock (int counter, const Bytes& data)
{
    // Byte 16 is the 0x00 here; the checksum comes after the 512 data bytes and covers header and
    // data, for 530 bytes in all.
    auto bytes = packet ({ 0x01, (juce::uint8)counter, 0x00 });
    bytes.insert (bytes.end(), data.begin(), data.end());
    // At most 529 bytes of 255 each are summed, so the int cannot overflow.
    int sum = 0;
    for (auto b : bytes)
        sum += b;
    bytes.push_back ((juce::uint8) (sum & 0xff));
    return bytes;
}

// Note On on channel 16 whose note is the command being answered; the next line shows 0x7f for
// connect, 0x00 for erase, 0x01 for a block and 0x02 for reset.
Bytes ack (juce::uint8 note, juce::uint8 velocity = v) { return { 0x9f, note, velocity }; }
const Bytes connectAck = ack (0x7f), eraseAck = ack (0x00), blockAck = ack (0x01), resetAck = ack (0x02);

juce::MidiMessage messageOf (const Bytes& bytes) { return juce::MidiMessage (bytes.data(), (int)bytes.size()); }
// Inverse of messageOf, so recorded answers compare directly with Bytes literals.
Bytes bytesOf (const juce::MidiMessage& m) { return { m.getRawData(), m.getRawData() + m.getRawDataSize() }; }

// Collects whatever arrives on a Link's input, from the backend's delivery thread, and lets the
// test thread wait for a count.
struct Recorder final : midi::InputCallback
{
    void handleIncomingMidiMessage (const juce::MidiMessage& m) override
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            received.push_back (bytesOf (m));
        }
        // Notified after the guard's scope ends, so a woken waiter can take the lock at once.
        arrived.notify_all();
    }

    // What has come once at least count messages are in, or after the timeout.
    std::vector<Bytes> waitFor (size_t count, int timeoutMs = 3000)
    {
        std::unique_lock<std::mutex> guard (lock);
        // The predicate is checked before any wait, so a timeout of 0 returns immediately. The
        // copy holds every message so far, which may be more than count, or fewer on timeout;
        // callers compare sizes or the last element.
        arrived.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
        return received;
    }

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Bytes> received;
};

// The program's side: the output and input of one port, opened by name.
struct Link
{
    // If several ports share the name, the last one found is opened. If none matches, the pointer
    // stays null and isOpen() reports false.
    Link (midi::MemoryMidiBackend& backend, const juce::String& name)
    {
        for (auto& port : backend.getOutputs())
            if (port.name == name)
                output = backend.openOutput (port);
        for (auto& port : backend.getInputs())
            if (port.name == name)
                input = backend.openInput (port, answers);
        // Delivery into answers begins only once the input is started.
        if (input != nullptr)
            input->start();
    }

    bool isOpen() const { return output != nullptr && input != nullptr; }
    // Assumes the output was opened; the tests assert isOpen() before sending.
    void send (const Bytes& message) { output->sendMessageNow (messageOf (message)); }

    // One Note On on channel 16 per byte: high nibble as note, low as velocity.
    void sendNibbles (const Bytes& bytes)
    {
        // For example, 0x55 becomes {0x9f, 5, 5} and 0xbc becomes {0x9f, 0x0b, 0x0c}, so a 17-byte
        // command costs 17 messages and a data block 530.
        for (auto b : bytes)
            output->sendMessageNow (juce::MidiMessage (0x9f, b >> 4, b & 0x0f));
    }

    // The framing each upgrade-mode command needs: one sync message, then the packet as nibbles.
    void sendCommand (const Bytes& command)
    {
        send (syncBytes);
        sendNibbles (command);
    }

    // Declared before the ports, so it exists when openInput receives it and is destroyed only
    // after both ports are.
    Recorder answers;
    std::unique_ptr<midi::OutputPort> output;
    std::unique_ptr<midi::InputPort> input;
};

bool listed (const midi::PortList& ports, const juce::String& name) { return midi::namesOf (ports).contains (name); }

// The device starts in upgrade mode, so tests of the upgrade conversation need no enter sequence
// and open "Zelvik firmware upgrade" at once.
Device::Settings upgradeModeSettings()
{
    Device::Settings settings;
    settings.ackVelocity = v;
    settings.startInUpgradeMode = true;
    return settings;
}

class SimulatedDeviceTest : public ::testing::Test
{
protected:
    std::shared_ptr<midi::MemoryMidiBackend> backend = std::make_shared<midi::MemoryMidiBackend>();
};

} // namespace

TEST_F (SimulatedDeviceTest, SwitchesToUpgradeModeOnlyOnSyncFollowedByItsOwnEnterMessage)
{
    struct Case
    {
        const char* name;
        int familyCode;
        std::vector<Bytes> messages;
        const char* rejection; // nullptr: accepted
    };
    // A non-null rejection is a substring expected in the reason for rejecting the last message of
    // the case.
    const Case cases[] = {
        { "8-byte form after sync", 85, { syncBytes, enterShort85 }, nullptr },
        { "9-byte form after sync", 85, { syncBytes, enterLong85 }, nullptr },
        { "family code 2048 as hi 10, lo 00",
          2048,
          { syncBytes, { 0xf0, 0x1d, 0x03, 0x10, 0x00, 0x00, 0x7f, 0x7f, 0xf7 } },
          nullptr },
        { "no sync", 85, { enterShort85 }, "no sync" },
        { "another message between sync and SysEx", 85, { syncBytes, { 0x90, 0x3c, 0x40 }, enterShort85 }, "no sync" },
        { "another family's code (94)",
          85,
          { syncBytes, { 0xf0, 0x1d, 0x03, 0x00, 0x5e, 0x00, 0x7f, 0x7f, 0xf7 } },
          "family code 94" },
        { "wrong tail", 85, { syncBytes, { 0xf0, 0x1d, 0x03, 0x00, 0x55, 0x55, 0x7e, 0xf7 } }, "not an enter-upgrade" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own backend, so ports a previous case's device left behind cannot be
        // listed or opened.
        auto memory = std::make_shared<midi::MemoryMidiBackend>();
        Device::Settings settings;
        settings.normalPortName = "Padlinks MIDI 1";
        settings.familyCode = c.familyCode;
        // Short enough to keep the test fast, and checked below as the minimum time before the
        // upgrade ports appear.
        settings.replugDelayMs = 30;
        Device device (memory, settings);
        ASSERT_TRUE (listed (memory->getOutputs(), "Padlinks MIDI 1"));
        ASSERT_TRUE (listed (memory->getInputs(), "Padlinks MIDI 1"));

        Link link (*memory, "Padlinks MIDI 1");
        ASSERT_TRUE (link.isOpen());
        // Taken before the first send, so the elapsed time below includes the whole replug delay.
        const auto start = Clock::now();
        for (const auto& m : c.messages)
            link.send (m);

        std::vector<Bytes> received;
        for (const auto& m : device.getNormalModeMessages())
            received.push_back (bytesOf (m));
        // Every message received in normal mode is recorded in order, rejected ones too, so this
        // equals what was sent.
        EXPECT_EQ (received, c.messages);

        if (c.rejection == nullptr)
        {
            // The normal ports go at once, the upgrade ports come after the delay.
            EXPECT_NE (device.getMode(), Device::Mode::normal);
            EXPECT_FALSE (listed (memory->getOutputs(), "Padlinks MIDI 1"));
            EXPECT_FALSE (listed (memory->getInputs(), "Padlinks MIDI 1"));
            // waitForMode gives the device up to 2000 ms and reports whether the mode was reached.
            ASSERT_TRUE (device.waitForMode (Device::Mode::upgrade, 2000));
            EXPECT_GE (Clock::now() - start, std::chrono::milliseconds (30));
            EXPECT_TRUE (listed (memory->getOutputs(), "Zelvik firmware upgrade"));
            EXPECT_TRUE (listed (memory->getInputs(), "Zelvik firmware upgrade"));
            EXPECT_TRUE (device.getRejectedMessages().empty());
            continue;
        }

        EXPECT_EQ (device.getMode(), Device::Mode::normal);
        const auto rejected = device.getRejectedMessages();
        ASSERT_EQ (rejected.size(), 1u);
        // The rejected message is the case's last one, the enter message; the sync before it is
        // not itself rejected.
        EXPECT_EQ (bytesOf (rejected[0].message), c.messages.back());
        EXPECT_TRUE (rejected[0].reason.contains (c.rejection)) << rejected[0].reason;
        EXPECT_FALSE (listed (memory->getOutputs(), "Zelvik firmware upgrade"));

        // Nothing stuck: the proper sequence still switches it.
        link.send (syncBytes);
        // Sent on the same link after a rejection, to show the rejection left no state behind that
        // would block a later switch.
        link.send (enterShort85);
        EXPECT_TRUE (device.waitForMode (Device::Mode::upgrade, 2000));
    }
}

TEST_F (SimulatedDeviceTest, WholeConversationWritesFlashAcknowledgesEachStepAndReturnsToNormalMode)
{
    Device::Settings settings;
    settings.normalPortName = "Padlinks";
    settings.ackVelocity = v;
    settings.ackLatencyMs = 5;
    settings.replugDelayMs = 10;
    Device device (backend, settings);
    {
        // This link lives only for the two sends, so its ports are closed again before the switch
        // is awaited.
        Link normal (*backend, "Padlinks");
        normal.send (syncBytes);
        normal.send (enterLong85);
    }
    ASSERT_TRUE (device.waitForMode (Device::Mode::upgrade, 2000));

    Link link (*backend, "Zelvik firmware upgrade");
    ASSERT_TRUE (link.isOpen());

    // Each answer is awaited before the next command is sent, so the order of answers is fixed.
    link.sendCommand (connectPacket);
    EXPECT_EQ (link.answers.waitFor (1), (std::vector<Bytes>{ connectAck }));
    link.sendCommand (erasePacket);
    EXPECT_EQ (link.answers.waitFor (2).back(), eraseAck);

    // An all-zero block 0: header sum 0x3bb + 0x01 gives the checksum 0xbc.
    Bytes zeroBlock = packet ({ 0x01, 0x00, 0x00 });
    // Built by hand rather than with dataBlock, so the checksum rule is checked independently of
    // that helper.
    zeroBlock.insert (zeroBlock.end(), 512, 0x00);
    zeroBlock.push_back (0xbc);
    link.sendNibbles (zeroBlock);
    EXPECT_EQ (link.answers.waitFor (3).back(), blockAck);
    link.sendNibbles (dataBlock (1, blockData (3)));
    EXPECT_EQ (link.answers.waitFor (4).back(), blockAck);

    // The reset's answer arrives although its port goes right after it.
    link.sendCommand (resetPacket);
    EXPECT_EQ (link.answers.waitFor (5).back(), resetAck);
    ASSERT_TRUE (device.waitForMode (Device::Mode::normal, 2000));
    EXPECT_FALSE (listed (backend->getOutputs(), "Zelvik firmware upgrade"));
    EXPECT_FALSE (listed (backend->getInputs(), "Zelvik firmware upgrade"));
    EXPECT_TRUE (listed (backend->getOutputs(), "Padlinks"));
    EXPECT_TRUE (listed (backend->getInputs(), "Padlinks"));

    Bytes expected (512, 0x00);
    const auto second = blockData (3);
    expected.insert (expected.end(), second.begin(), second.end());
    // The flash holds the blocks in counter order: block 0 of zeros, then the data of block 1.
    EXPECT_EQ (device.getFlash(), expected);
    EXPECT_EQ (device.getBlocksAccepted(), 2);
    EXPECT_EQ (device.getCountersSeen(), (std::vector<int>{ 0, 1 }));
    const auto counts = device.getPacketCounts();
    EXPECT_EQ (counts.connect, 1);
    EXPECT_EQ (counts.erase, 1);
    EXPECT_EQ (counts.block, 2);
    EXPECT_EQ (counts.reset, 1);
    EXPECT_EQ (counts.unknown, 0);
    // Only the three syncs sent in upgrade mode count; the one sent in normal mode is not
    // included.
    EXPECT_EQ (device.getSyncCount(), 3);
    // Three syncs, three commands of 17 nibble messages each and two blocks of 530, 1114 messages
    // in all.
    EXPECT_EQ (device.getUpgradeMessageCount(), 3 + 3 * 17 + 2 * 530);
    EXPECT_EQ (device.getErrorCount(), 0);
}

TEST_F (SimulatedDeviceTest, RejectsWhatFailsACheckWithoutAnswerAndStaysUsable)
{
    struct Case
    {
        const char* name;
        bool connectAndEraseFirst;
        std::vector<Bytes> commands; // each sent after a sync message
        Bytes stream;                // then sent as it is
        size_t answers;              // to the good packets among them
        const char* reason;
    };
    // In each case the last packet or stream is the bad one. The answers field counts the replies
    // the good packets before it get: a connect, or a connect and an erase. "unknown command 05"
    // carries a valid checksum (0x3bb + 0x05 = 0x3c0, hence 0xc0), so only the command itself is
    // wrong.
    const Case cases[] = {
        { "connect with checksum 3B", false, { packet ({ 0x7f, 0x00, 0x3b }) }, {}, 0, "connect: bad checksum" },
        { "erase argument 71 where 70 is expected", false, { connectPacket, erase71Packet }, {}, 1, "argument 0x71" },
        { "erase before connect", false, { erasePacket }, {}, 0, "erase before connect" },
        { "reset with checksum BE", true, { packet ({ 0x02, 0x00, 0xbe }) }, {}, 2, "reset: bad checksum" },
        { "unknown command 05", true, { packet ({ 0x05, 0x00, 0xc0 }) }, {}, 2, "unknown command 0x05" },
        { "block before erase", false, { connectPacket }, dataBlock (0, blockData (1)), 1, "before an erase" },
        { "first block with counter 1", true, {}, dataBlock (1, blockData (1)), 2, "counter 1, expected 0" },
        { "block with a wrong checksum",
          true,
          {},
          []
          {
              auto b = dataBlock (0, blockData (1));
              b.back() = (juce::uint8) (b.back() + 1);
              return b;
          }(),
          2,
          "bad checksum" },
        { "data header whose byte 16 is not 00", true, {}, packet ({ 0x01, 0x00, 0x01 }), 2, "not 0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto memory = std::make_shared<midi::MemoryMidiBackend>();
        Device device (memory, upgradeModeSettings());
        Link link (*memory, "Zelvik firmware upgrade");
        ASSERT_TRUE (link.isOpen());

        if (c.connectAndEraseFirst)
        {
            link.sendCommand (connectPacket);
            link.sendCommand (erasePacket);
        }
        for (const auto& command : c.commands)
            link.sendCommand (command);
        link.sendNibbles (c.stream);
        const auto answered = c.answers;

        // After the flush, the zero-timeout wait checks the exact count, so an answer to the bad
        // packet would make the size too large.
        memory->flushDeliveries();
        EXPECT_EQ (link.answers.waitFor (answered, 0).size(), answered);
        const auto errors = device.getErrors();
        ASSERT_EQ (errors.size(), 1u);
        EXPECT_TRUE (errors[0].contains (c.reason)) << errors[0];
        EXPECT_TRUE (device.getFlash().empty());
        EXPECT_EQ (device.getBlocksAccepted(), 0);

        // A correct conversation still goes through afterwards.
        link.sendCommand (connectPacket);
        link.sendCommand (erasePacket);
        link.sendNibbles (dataBlock (0, blockData (9)));
        // The earlier answers are skipped, so only the three answers of the recovery conversation
        // are compared.
        const auto answers = link.answers.waitFor (answered + 3);
        EXPECT_EQ (std::vector<Bytes> (answers.begin() + (long)answered, answers.end()),
                   (std::vector<Bytes>{ connectAck, eraseAck, blockAck }));
        EXPECT_EQ (device.getFlash(), blockData (9));
        // Still 1, so the correct conversation after the bad packet added no error.
        EXPECT_EQ (device.getErrorCount(), 1);
    }
}

TEST_F (SimulatedDeviceTest, ReAlignsOnTheSyncMessageAfterGarbageOrACutPacket)
{
    Device device (backend, upgradeModeSettings());
    Link link (*backend, "Zelvik firmware upgrade");
    ASSERT_TRUE (link.isOpen());

    // Garbage: one error for the whole run of it, then silence until a sync.
    link.send ({ 0x9f, 0x03, 0x04 });
    // Note 0x20 can never come from sendNibbles, whose notes are at most 0x0f.
    link.send ({ 0x9f, 0x20, 0x01 });
    // A Note On on channel 1, outside the channel the nibbles use.
    link.send ({ 0x90, 0x05, 0x05 });
    link.sendNibbles (connectPacket); // no sync before it: still dropped
    link.sendCommand (connectPacket);
    EXPECT_EQ (link.answers.waitFor (1), (std::vector<Bytes>{ connectAck }));
    // All the garbage above, and the unsynced connect, produce this single error together.
    EXPECT_EQ (device.getErrorCount(), 1);
    EXPECT_EQ (device.getPacketCounts().connect, 1);

    // A packet cut short by a sync message is dropped; the next one counts.
    link.send (syncBytes);
    // Only the preamble and two header bytes get through before sendCommand's sync cuts the packet
    // off.
    link.sendNibbles (Bytes (erasePacket.begin(), erasePacket.begin() + 12));
    link.sendCommand (erasePacket);
    EXPECT_EQ (link.answers.waitFor (2).back(), eraseAck);

    const auto errors = device.getErrors();
    ASSERT_EQ (errors.size(), 2u);
    EXPECT_TRUE (errors[0].contains ("preamble")) << errors[0];
    EXPECT_TRUE (errors[1].contains ("cut short")) << errors[1];
    EXPECT_EQ (device.getPacketCounts().erase, 1);
}

TEST_F (SimulatedDeviceTest, BlockCounterAfter255Is0)
{
    Device device (backend, upgradeModeSettings());
    Link link (*backend, "Zelvik firmware upgrade");
    ASSERT_TRUE (link.isOpen());

    link.sendCommand (connectPacket);
    link.sendCommand (erasePacket);
    Bytes image;
    // 257 blocks, so the 8-bit counter goes through 255 and wraps to 0 once.
    for (int i = 0; i < 257; ++i)
    {
        const auto data = blockData (i);
        image.insert (image.end(), data.begin(), data.end());
        link.sendNibbles (dataBlock (i % 256, data));
    }

    // One answer each for connect, erase and all 257 blocks, with none missing at the wrap.
    EXPECT_EQ (link.answers.waitFor (2 + 257).size(), 2u + 257u);
    EXPECT_EQ (device.getErrorCount(), 0);
    EXPECT_EQ (device.getFlash(), image);
    const auto counters = device.getCountersSeen();
    ASSERT_EQ (counters.size(), 257u);
    EXPECT_EQ (counters[255], 255);
    EXPECT_EQ (counters[256], 0);
}

TEST_F (SimulatedDeviceTest, FaultsShapeTheAnswers)
{
    // Like the normal answers but with velocity 0x7f instead of v.
    const Bytes doneAtErase = ack (0x00, 0x7f), doneAtReset = ack (0x02, 0x7f);
    struct Case
    {
        const char* name;
        std::function<void (Device&)> fault;
        // Exactly what reaches the link, in order; a case whose fault adds messages lists them in
        // place.
        std::vector<Bytes> answers; // to connect, erase, three blocks and reset
        int flashBlocks;
        bool vanishes = false;
    };
    const Case cases[] = {
        { "no connect answer",
          [] (Device& d) { d.setAckMissing (Stage::connect); },
          { eraseAck, blockAck, blockAck, blockAck, resetAck },
          3 },
        { "no answer to block 1",
          [] (Device& d) { d.setAckMissing (Stage::block, 1); },
          { connectAck, eraseAck, blockAck, blockAck, resetAck },
          3 },
        { "early done after the erase",
          [] (Device& d) { d.setDoneMessage (Stage::erase); },
          { connectAck, eraseAck, doneAtErase, blockAck, blockAck, blockAck, resetAck },
          3 },
        { "no reset answer",
          [] (Device& d) { d.setNoResetAck (false); },
          { connectAck, eraseAck, blockAck, blockAck, blockAck },
          3 },
        { "done instead of the reset answer",
          [] (Device& d) { d.setNoResetAck (true); },
          { connectAck, eraseAck, blockAck, blockAck, blockAck, doneAtReset },
          3 },
        { "stray messages around the answers",
          [] (Device& d) { d.setStrayMessages (true); },
          { { 0x9e, 0x7f, v }, connectAck, { 0x90, 0x7f, 0x7f }, { 0x8f, 0x7f, 0x7f },
            { 0x9e, 0x00, v }, eraseAck,   { 0x90, 0x00, 0x7f }, { 0x8f, 0x00, 0x7f },
            { 0x9e, 0x01, v }, blockAck,   { 0x90, 0x01, 0x7f }, { 0x8f, 0x01, 0x7f },
            { 0x9e, 0x01, v }, blockAck,   { 0x90, 0x01, 0x7f }, { 0x8f, 0x01, 0x7f },
            { 0x9e, 0x01, v }, blockAck,   { 0x90, 0x01, 0x7f }, { 0x8f, 0x01, 0x7f },
            { 0x9e, 0x02, v }, resetAck,   { 0x90, 0x02, 0x7f }, { 0x8f, 0x02, 0x7f } },
          3 },
        { "vanishes after block 1",
          [] (Device& d) { d.setVanishAfterBlock (1); },
          { connectAck, eraseAck, blockAck, blockAck },
          2,
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto memory = std::make_shared<midi::MemoryMidiBackend>();
        Device device (memory, upgradeModeSettings());
        // Applied before the link is opened, so it is in force from the first command on.
        c.fault (device);
        Link link (*memory, "Zelvik firmware upgrade");
        ASSERT_TRUE (link.isOpen());

        link.sendCommand (connectPacket);
        link.sendCommand (erasePacket);
        Bytes image;
        for (int i = 0; i < 3; ++i)
        {
            const auto data = blockData (i + 20);
            image.insert (image.end(), data.begin(), data.end());
            link.sendNibbles (dataBlock (i, data));
        }
        link.sendCommand (resetPacket);

        // First wait until the expected number of answers is in. Then, after the flush, the
        // zero-timeout wait returns everything, so an extra late answer would fail the comparison.
        EXPECT_EQ (link.answers.waitFor (c.answers.size()).size(), c.answers.size());
        memory->flushDeliveries();
        EXPECT_EQ (link.answers.waitFor (0, 0), c.answers);
        // Truncated to the blocks the device is expected to have written; in the vanish case only
        // the first two.
        image.resize ((size_t)c.flashBlocks * 512);
        EXPECT_EQ (device.getFlash(), image);
        EXPECT_EQ (device.getErrorCount(), 0);

        // Whether answered or not, a reset sends it back to normal mode; a
        // device that vanished shows no port at all.
        const bool vanished = c.vanishes;
        EXPECT_TRUE (device.waitForMode (vanished ? Device::Mode::vanished : Device::Mode::normal, 2000));
        // Polls for up to 200 × 5 ms, about a second, until the upgrade input is no longer listed,
        // before the port checks below.
        for (int tries = 0; tries < 200 && listed (memory->getInputs(), "Zelvik firmware upgrade"); ++tries)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        EXPECT_FALSE (listed (memory->getOutputs(), "Zelvik firmware upgrade"));
        EXPECT_FALSE (listed (memory->getInputs(), "Zelvik firmware upgrade"));
        EXPECT_EQ (listed (memory->getOutputs(), "Padlinks"), !vanished);
        if (vanished)
        {
            // The device is gone before the reset packet, so the reset is never counted.
            EXPECT_EQ (device.getPacketCounts().reset, 0);
        }
    }
}

TEST_F (SimulatedDeviceTest, LateAnswerComesAfterItsExtraDelay)
{
    auto settings = upgradeModeSettings();
    settings.ackLatencyMs = 2;
    Device device (backend, settings);
    // Adds 60 ms to a block's answer; only the block with counter 1 is timed below.
    device.setAckDelay (Stage::block, 60, 1);
    Link link (*backend, "Zelvik firmware upgrade");
    ASSERT_TRUE (link.isOpen());

    link.sendCommand (connectPacket);
    EXPECT_EQ (link.answers.waitFor (1).size(), 1u);
    link.sendCommand (erasePacket);
    EXPECT_EQ (link.answers.waitFor (2).size(), 2u);
    link.sendNibbles (dataBlock (0, blockData (0)));
    EXPECT_EQ (link.answers.waitFor (3).size(), 3u);

    const auto start = Clock::now();
    link.sendNibbles (dataBlock (1, blockData (1)));
    EXPECT_EQ (link.answers.waitFor (4).back(), blockAck);
    // 60 ms of extra delay plus the 2 ms of ackLatencyMs, measured from just before the block was
    // sent.
    EXPECT_GE (Clock::now() - start, std::chrono::milliseconds (62));
}

TEST_F (SimulatedDeviceTest, CanBeDestroyedWhileSwitchingAnsweringOrBeingSentTo)
{
    // Far beyond the test's life, so the switch is surely still pending
    // however slowly the test runs; destruction drops what is pending.
    constexpr int pendingMs = 60000;
    {
        Device::Settings settings;
        settings.replugDelayMs = pendingMs;
        Device device (backend, settings);
        Link link (*backend, "Padlinks");
        link.send (syncBytes);
        link.send (enterShort85);
        // Checked right after the sends: the device has accepted the enter message, and the replug
        // is still pending when it is destroyed.
        EXPECT_EQ (device.getMode(), Device::Mode::enteringUpgrade);
    }
    {
        auto memory = std::make_shared<midi::MemoryMidiBackend>();
        auto settings = upgradeModeSettings();
        settings.ackLatencyMs = pendingMs;
        Device device (memory, settings);
        Link link (*memory, "Zelvik firmware upgrade");
        link.sendCommand (resetPacket); // its answer and unplugging are still pending
        // The reset's answer and the return to normal mode are both held back by the long latency.
        EXPECT_EQ (device.getMode(), Device::Mode::leavingUpgrade);
    }
    {
        // Held by a unique_ptr so it can be destroyed with reset() while the other thread is still
        // sending.
        auto device = std::make_unique<Device> (backend, upgradeModeSettings());
        Link link (*backend, "Zelvik firmware upgrade");
        ASSERT_TRUE (link.isOpen());
        std::atomic<bool> stop{ false };
        std::thread sender (
            [&]
            {
                while (!stop)
                {
                    link.sendCommand (connectPacket);
                    link.sendCommand (erasePacket);
                }
            });
        // Ten answers show the device is answering before it is destroyed.
        EXPECT_GE (link.answers.waitFor (10).size(), 10u);
        device.reset();
        // Set only after destruction, so sends keep arriving while the device goes away.
        stop = true;
        sender.join();
    }

    // With every device destroyed, none of the ports they published on the shared backend remain.
    EXPECT_TRUE (backend->getOutputs().isEmpty());
    EXPECT_TRUE (backend->getInputs().isEmpty());
}
