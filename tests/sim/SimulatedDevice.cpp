/*
 * Simulates a device behind an in-memory MIDI backend. Each SimulatedDevice owns a Core that a
 * process-wide registry also holds, and the Route receivers on its output endpoints find the Core
 * by id for every message sent. In normal mode, a valid enter-upgrade SysEx unplugs the normal
 * ports, and a Worker thread plugs the upgrade ports after a delay. In upgrade mode, nibble
 * messages are assembled into command packets and 530-byte data blocks, which are checked,
 * recorded and answered through the input endpoint with the configured faults. All mutable state
 * sits behind Core::lock, and the public accessors take it too.
 */
#include "tests/sim/SimulatedDevice.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

namespace sim
{
namespace
{

// The wire format, written down here on its own so that the device checks the
// upgrader instead of sharing its mistakes.
constexpr juce::uint8 syncStatus = 0x8f, syncData = 0x7f;
constexpr juce::uint8 nibbleStatus = 0x9f; // Note On, channel 16: nibbles and answers alike
constexpr juce::uint8 doneVelocity = 0x7f;
constexpr juce::uint8 preambleByte = 0x55;
constexpr int preambleLength = 10;
constexpr std::array<juce::uint8, 4> packetHeader{ 0x1d, 0x03, 0x00, 0x49 };
// Command byte, argument and checksum follow the 10-byte preamble and the 4-byte header: 10 + 4 =
// 14, then 15 and 16.
constexpr int commandOffset = 14, argumentOffset = 15, checksumOffset = 16;
constexpr int commandPacketLength = 17;
constexpr int blockDataLength = 512;
// A data block is the 17-byte command part, 512 data bytes and one checksum byte, 530 bytes in
// all.
constexpr int blockLength = commandPacketLength + blockDataLength + 1;

constexpr juce::uint8 connectCommand = 0x7f, eraseCommand = 0x00, dataCommand = 0x01, resetCommand = 0x02;

constexpr juce::uint8 sysExStart = 0xf0, sysExEnd = 0xf7, makerByte0 = 0x1d, makerByte1 = 0x03;

// Caps the stored reasons only; errorCount keeps counting past it.
constexpr size_t maxErrorsKept = 1000;

using Clock = std::chrono::steady_clock;

// A sync message is exactly three bytes, 8F 7F 7F; anything longer or shorter is not one.
bool isSync (const juce::uint8* raw, int size)
{
    return size == 3 && raw[0] == syncStatus && raw[1] == syncData && raw[2] == syncData;
}

// Masks to the low byte and pads to two digits: 5 gives "0x05" and -1 gives "0xff".
juce::String hexByte (int value) { return "0x" + juce::String::toHexString (value & 0xff).paddedLeft ('0', 2); }

// Sum of the bytes modulo 256; for example 0x80 + 0x90 = 0x110 gives 0x10.
int sumOf (const juce::uint8* bytes, int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    return sum & 0xff;
}

// Timed actions on a thread of the device's own: replugging after a delay, and
// unplugging once the last answer has been handed over.
class Worker
{
public:
    Worker() : thread ([this] { run(); }) {}
    ~Worker() { stop(); }

    // A negative delay counts as 0. Calls made after stop() are dropped. The sequence number keeps
    // actions with the same due time in scheduling order.
    void schedule (int delayMs, std::function<void()> action)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            if (stopping)
                return;
            actions.push_back (
                { Clock::now() + std::chrono::milliseconds (std::max (0, delayMs)), ++sequence, std::move (action) });
        }
        // Wakes run() so it re-picks the earliest action, which may now be this new one.
        changed.notify_all();
    }

    // Drops what is pending and waits for an action that runs now. Never
    // called from the worker's own thread.
    void stop()
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }
        changed.notify_all();
        // The joinable check lets stop() run twice, from shutdown() and again from the destructor,
        // without a second join.
        if (thread.joinable())
            thread.join();

        std::lock_guard<std::mutex> guard (lock);
        // Cleared only after the join, so no pending action can start once stop() has returned.
        actions.clear();
    }

private:
    struct Action
    {
        Clock::time_point due;
        juce::uint64 order;
        std::function<void()> run;
    };

    void run()
    {
        // Actions run with the lock released, because an action may call schedule(), which takes
        // the same mutex.
        std::unique_lock<std::mutex> guard (lock);
        while (!stopping)
        {
            if (actions.empty())
            {
                changed.wait (guard);
                continue;
            }

            // A linear search for the earliest due time, with ties broken by scheduling order.
            auto next = std::min_element (actions.begin(), actions.end(),
                                          [] (const Action& a, const Action& b)
                                          { return a.due != b.due ? a.due < b.due : a.order < b.order; });
            // A copy: schedule() may move the actions while this waits.
            if (const auto due = next->due; due > Clock::now())
            {
                // After waking, the loop starts over, since an earlier action, a stop or a
                // spurious wakeup may have come in.
                changed.wait_until (guard, due);
                continue;
            }

            // Moved out and erased before unlocking, since schedule() may reallocate the vector
            // while the action runs.
            auto action = std::move (next->run);
            actions.erase (next);
            guard.unlock();
            action();
            guard.lock();
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Action> actions;
    juce::uint64 sequence = 0;
    bool stopping = false;
    std::thread thread; // last: starts once the members above exist
};

} // namespace

//==============================================================================
struct SimulatedDevice::Core
{
    // Tells a Route which port pair it was installed on: the normal pair or the upgrade pair.
    enum class Role : juce::uint8
    {
        normal,
        upgrade
    };

    // The receiver installed on an output endpoint. The backend copies it for
    // every message, so it stays trivially copyable and small enough for
    // std::function to keep it without allocating. It finds the device by id
    // (never by a pointer that may dangle) and holds it alive for the call,
    // so a device may be destroyed while another thread sends to it.
    struct Route
    {
        juce::uint64 id;
        Role role;

        void operator() (const juce::MidiMessage& message) const
        {
            if (auto device = find (id))
                device->receive (role, message);
        }
    };
    static_assert (std::is_trivially_copyable<Route>::value && sizeof (Route) <= 16);

    // Holds every live Core. lastId only grows, from 1, so an id is never reused, and a Route left
    // over from a forgotten device finds nothing.
    struct Registry
    {
        std::mutex lock;
        std::vector<std::shared_ptr<Core>> devices;
        juce::uint64 lastId = 0;
    };

    static Registry& registry()
    {
        static Registry instance;
        return instance;
    }

    // The id is taken and the device registered under one lock, so two devices created at once
    // still get distinct ids.
    static std::shared_ptr<Core> create (std::shared_ptr<midi::MemoryMidiBackend> backend, Settings settings)
    {
        auto& r = registry();
        std::lock_guard<std::mutex> guard (r.lock);
        auto device = std::make_shared<Core> (std::move (backend), std::move (settings), ++r.lastId);
        r.devices.push_back (device);
        return device;
    }

    static std::shared_ptr<Core> find (juce::uint64 id)
    {
        auto& r = registry();
        std::lock_guard<std::mutex> guard (r.lock);
        for (auto& device : r.devices)
            if (device->id == id)
                return device;
        return nullptr;
    }

    // Removes by address. A Route call already in progress keeps its own shared_ptr until it
    // returns.
    static void forget (const Core& device)
    {
        auto& r = registry();
        std::lock_guard<std::mutex> guard (r.lock);
        r.devices.erase (std::remove_if (r.devices.begin(), r.devices.end(),
                                         [&] (const std::shared_ptr<Core>& d) { return d.get() == &device; }),
                         r.devices.end());
    }

    Core (std::shared_ptr<midi::MemoryMidiBackend> b, Settings s, juce::uint64 identity)
        : backend (std::move (b)), settings (std::move (s)), id (identity)
    {
        if (backend == nullptr)
            throw std::invalid_argument ("a simulated device needs a backend");
        // 0x7f is the "done" velocity, so an acknowledgement may use 0 to 0x7e; 0x7f is rejected
        // here.
        if (settings.ackVelocity < 0 || settings.ackVelocity >= doneVelocity)
            throw std::invalid_argument ("an acknowledgement's velocity must be 0 to 0x7e");
    }

    //==============================================================================
    void start()
    {
        std::lock_guard<std::mutex> guard (lock);
        plugLocked (settings.startInUpgradeMode ? Role::upgrade : Role::normal);
    }

    // The worker is stopped first, so no replug or unplug it has scheduled can run afterwards.
    // Setting vanished then makes any later plug() call a no-op.
    void shutdown()
    {
        worker.stop();

        std::shared_ptr<midi::MemoryInputEndpoint> input;
        {
            std::lock_guard<std::mutex> guard (lock);
            setModeLocked (Mode::vanished);
            input = unplugLocked();
        }
        if (input != nullptr)
            backend->remove (input);
    }

    // On the sender's thread, for every message sent to one of its outputs.
    void receive (Role role, const juce::MidiMessage& message)
    {
        std::shared_ptr<midi::MemoryInputEndpoint> input;
        {
            std::lock_guard<std::mutex> guard (lock);
            if (role == Role::upgrade)
            {
                if (mode == Mode::upgrade)
                    upgradeMessage (message);
                return;
            }

            if (mode != Mode::normal || !normalMessage (message))
                return;

            setModeLocked (Mode::enteringUpgrade);
            input = unplugLocked();
        }

        // Outside the lock: removing an input waits for a callback the
        // program may be running on it.
        if (input != nullptr)
            backend->remove (input);
        // The replug checks that the mode is still enteringUpgrade, so a shutdown in the meantime
        // cancels it. The capture of this is covered because the worker is joined before Core's
        // other members go.
        worker.schedule (settings.replugDelayMs, [this] { plug (Role::upgrade, Mode::enteringUpgrade); });
    }

    //==============================================================================
    // Ports and modes; the *Locked members expect the lock held.

    void setModeLocked (Mode newMode)
    {
        mode = newMode;
        modeChanged.notify_all();
    }

    // Plugs only if the mode is still the one the scheduler expected; otherwise the call does
    // nothing.
    void plug (Role role, Mode expected)
    {
        std::lock_guard<std::mutex> guard (lock);
        if (mode == expected)
            plugLocked (role);
    }

    void plugLocked (Role role)
    {
        const auto& name = role == Role::upgrade ? settings.upgradePortName : settings.normalPortName;

        // The upgrader waits for the upgrade output and the Connect step for
        // a normal input: the port that is waited for comes last, so its
        // partner is there once it shows.
        if (role == Role::upgrade)
            in = backend->addInput (name);
        out = backend->addOutput (name);
        out->setReceiver (Route{ id, role });
        if (role == Role::normal)
            in = backend->addInput (name);

        // Each plug starts a fresh session: no sync seen, no packet in progress, not connected or
        // erased, counter and block index at 0. The flash is left as it was.
        syncArmed = false;
        position = 0;
        lost = false;
        connected = false;
        erased = false;
        expectedCounter = 0;
        blockIndex = 0;
        setModeLocked (role == Role::upgrade ? Mode::upgrade : Mode::normal);
    }

    // Unplugs the output and hands back the input for the caller to remove
    // once it has let go of the lock.
    std::shared_ptr<midi::MemoryInputEndpoint> unplugLocked()
    {
        if (out != nullptr)
        {
            out->setReceiver (nullptr);
            backend->remove (out);
            out = nullptr;
        }
        return std::exchange (in, nullptr);
    }

    // On the worker, once the answers sent before it are due: they reach the
    // program before the port they come from goes.
    void unplugAfterAnswers (Mode expected)
    {
        // Runs outside the lock. Delivery of every answer sent so far is forced before the ports
        // are taken away.
        backend->flushDeliveries();

        std::shared_ptr<midi::MemoryInputEndpoint> input;
        {
            std::lock_guard<std::mutex> guard (lock);
            if (mode != expected)
                return;
            input = unplugLocked();
        }
        if (input != nullptr)
            backend->remove (input);

        // Only the reset path plugs back in; a device that vanished stays unplugged.
        if (expected == Mode::leavingUpgrade)
            worker.schedule (settings.replugDelayMs, [this] { plug (Role::normal, Mode::leavingUpgrade); });
    }

    //==============================================================================
    // Normal mode: true when the message switches the device into upgrade mode.
    bool normalMessage (const juce::MidiMessage& message)
    {
        normalMessages.push_back (message);

        const auto* raw = message.getRawData();
        const int size = message.getRawDataSize();
        const bool afterSync = syncArmed;
        syncArmed = isSync (raw, size);

        // Non-SysEx messages are logged but never listed as rejected.
        if (size == 0 || raw[0] != sysExStart)
            return false;

        const auto problem = enterUpgradeProblem (raw, size, afterSync);
        if (problem.isEmpty())
            return true;

        rejected.push_back ({ message, problem });
        return false;
    }

    // The two forms: F0 1D 03 hi lo 55 7F F7 and F0 1D 03 hi lo 00 7F 7F F7.
    juce::String enterUpgradeProblem (const juce::uint8* raw, int size, bool afterSync) const
    {
        const bool shortForm = size == 8 && raw[5] == 0x55 && raw[6] == 0x7f && raw[7] == sysExEnd;
        const bool longForm = size == 9 && raw[5] == 0x00 && raw[6] == 0x7f && raw[7] == 0x7f && raw[8] == sysExEnd;
        if (!(shortForm || longForm) || raw[1] != makerByte0 || raw[2] != makerByte1 || raw[3] > 0x7f || raw[4] > 0x7f)
            return "not an enter-upgrade message";

        // Two 7-bit bytes make up the family code: hi 0x00 and lo 0x55 give 85, while hi 0x01 and
        // lo 0x00 give 128.
        const int familyCode = (raw[3] << 7) | raw[4];
        if (familyCode != settings.familyCode)
            return "family code " + juce::String (familyCode) + ", expected " + juce::String (settings.familyCode);

        if (!afterSync)
            return "no sync message before it";

        return {};
    }

    //==============================================================================
    // Upgrade mode. Per message: a few compares and one store, no allocation.
    void upgradeMessage (const juce::MidiMessage& message)
    {
        ++upgradeMessages;
        const auto* raw = message.getRawData();
        const int size = message.getRawDataSize();

        if (isSync (raw, size))
        {
            ++syncs;
            if (position > 0 && !lost)
                error ("packet cut short by a sync message");
            position = 0;
            lost = false;
            return;
        }

        // Each message carries one byte as two nibbles, so 9F 05 05 gives 0x55. A message of the
        // wrong kind breaks off the packet.
        if (size != 3 || raw[0] != nibbleStatus)
            return lose ("not a nibble message");
        if (raw[1] > 0x0f || raw[2] > 0x0f)
            return lose ("nibble above 15");
        // While lost, nibbles are dropped until the next sync.
        if (!lost)
            take ((juce::uint8) ((raw[1] << 4) | raw[2]));
    }

    // position is the count stored so far, after this byte. Positions 1 to 10 must be preamble and
    // 11 to 14 header, the command is known at 17, and a data block completes at 530.
    void take (juce::uint8 byte)
    {
        packet[(size_t)position++] = byte;

        if (position <= preambleLength)
        {
            if (byte != preambleByte)
                lose ("bad preamble");
            return;
        }
        if (position <= commandOffset)
        {
            // Header index is position - 11, so position 11 is checked against packetHeader[0].
            if (byte != packetHeader[(size_t)(position - preambleLength - 1)])
                lose ("bad packet header");
            return;
        }
        if (position < commandPacketLength)
            return;

        // Any command other than data ends at 17 bytes. Since the position is reset at 17 or 530,
        // it never passes the array's size.
        if (packet[commandOffset] != dataCommand)
            return endPacket (&Core::commandPacket);

        // A data header's checksum byte is checked once, at 17 bytes, and must be zero.
        if (position == commandPacketLength && packet[checksumOffset] != 0)
            return lose ("data header's checksum byte is not 0");
        if (position == blockLength)
            endPacket (&Core::dataBlock);
    }

    // The handler runs first, then the position resets for the next packet. Clearing the output's
    // sent log keeps memory flat on long runs.
    void endPacket (void (Core::*handle)())
    {
        (this->*handle)();
        position = 0;
        if (!settings.keepSentLog && out != nullptr)
            out->clearSent();
    }

    void commandPacket()
    {
        const int command = packet[commandOffset];
        const int argument = packet[argumentOffset];
        // The checksum covers bytes 0 to 15: the preamble, header, command and argument, summed
        // modulo 256.
        const bool checksumOk = packet[checksumOffset] == sumOf (packet.data(), checksumOffset);

        switch (command)
        {
            case connectCommand:
                ++packets.connect;
                if (!checksumOk)
                    return error ("connect: bad checksum");
                if (argument != 0)
                    return error ("connect: argument " + hexByte (argument) + ", expected 0x00");
                connected = true;
                answer (Stage::connect, 0);
                return;

            case eraseCommand:
                ++packets.erase;
                if (!checksumOk)
                    return error ("erase: bad checksum");
                if (argument != settings.eraseArgument)
                    return error ("erase: argument " + hexByte (argument) + ", expected " +
                                  hexByte (settings.eraseArgument));
                // Erase is refused before a connect. Each accepted erase empties the flash and
                // restarts the counter and the block numbering.
                if (!connected)
                    return error ("erase before connect");
                flash.clear();
                erased = true;
                expectedCounter = 0;
                blockIndex = 0;
                answer (Stage::erase, 0);
                return;

            case resetCommand:
            {
                ++packets.reset;
                if (!checksumOk)
                    return error ("reset: bad checksum");
                if (argument != 0)
                    return error ("reset: argument " + hexByte (argument) + ", expected 0x00");
                // The reset needs no prior connect. The unplug is scheduled for the answer's own
                // delay, so the answer arrives before the ports vanish.
                const int answeredAfter = answer (Stage::reset, 0);
                // With the mode off upgrade, receive() ignores whatever the upgrader sends after
                // the reset.
                setModeLocked (Mode::leavingUpgrade);
                worker.schedule (answeredAfter, [this] { unplugAfterAnswers (Mode::leavingUpgrade); });
                return;
            }

            default:
                ++packets.unknown;
                error ("unknown command " + hexByte (command));
                return;
        }
    }

    // The counter is recorded before any check, so getCountersSeen includes rejected blocks. A
    // rejected block advances neither the counter nor blockIndex.
    void dataBlock()
    {
        ++packets.block;
        const int counter = packet[argumentOffset];
        countersSeen.push_back (counter);
        const auto where = [&] { return "block " + juce::String (blockIndex) + ": "; };

        // The checksum spans all 529 bytes before the last one, including the command part.
        if (packet[blockLength - 1] != sumOf (packet.data(), blockLength - 1))
            return error (where() + "bad checksum");
        if (!erased)
            return error (where() + "sent before an erase");
        if (counter != expectedCounter)
            return error (where() + "counter " + juce::String (counter) + ", expected " +
                          juce::String (expectedCounter));

        flash.insert (flash.end(), packet.begin() + commandPacketLength,
                      packet.begin() + commandPacketLength + blockDataLength);
        ++blocksAccepted;
        // The counter wraps modulo 256, so after 255 the next block must carry 0.
        expectedCounter = (expectedCounter + 1) & 0xff;
        const int index = blockIndex++;
        const int answeredAfter = answer (Stage::block, index);

        // Vanishing happens after the block is stored and answered. The unplug waits for the
        // answer's delay so that answer still arrives.
        if (index == vanishAfterBlock)
        {
            setModeLocked (Mode::vanished);
            worker.schedule (answeredAfter, [this] { unplugAfterAnswers (Mode::vanished); });
        }
    }

    // Sends the answer for a stage, shaped by the faults that apply; returns
    // the delay after which its messages arrive.
    int answer (Stage stage, int block)
    {
        static constexpr juce::uint8 notes[] = { 0x7f, 0x00, 0x01, 0x02 }; // by Stage
        // The note is picked by the Stage's position in the enum, so the table must stay in the
        // enum's order.
        const int note = notes[(int)stage];

        int delay = settings.ackLatencyMs;
        bool missing = false, done = false;
        for (const auto& rule : rules)
        {
            if (rule.stage != stage || (stage == Stage::block && rule.block != everyBlock && rule.block != block))
                continue;
            missing |= rule.kind == Rule::Kind::missing;
            done |= rule.kind == Rule::Kind::done;
            if (rule.kind == Rule::Kind::delay)
                delay += rule.extraMs;
        }

        // Without an input endpoint nothing is sent, and 0 lets a scheduled unplug run at once.
        if (in == nullptr)
            return 0;

        // Every message of one answer, strays included, carries the same delay.
        const auto send = [&] (int status, int velocity)
        { in->deliver (juce::MidiMessage (status, note, velocity), delay); };
        if (strays)
            send (0x9e, settings.ackVelocity);
        if (!missing)
            send (nibbleStatus, settings.ackVelocity);
        if (strays)
        {
            send (0x90, doneVelocity);
            send (0x8f, doneVelocity);
        }
        // When the acknowledgement is missing, the done message stands in for it.
        if (done)
            send (nibbleStatus, doneVelocity);
        return delay;
    }

    void error (const juce::String& reason)
    {
        ++errorCount;
        if (errors.size() < maxErrorsKept)
            errors.push_back (reason);
    }

    // A packet broken off: everything up to the next sync message is dropped.
    void lose (const char* reason)
    {
        if (!lost)
            error (reason);
        lost = true;
        position = 0;
    }

    //==============================================================================
    struct Rule
    {
        enum class Kind
        {
            missing,
            delay,
            done
        };
        Kind kind;
        Stage stage;
        int block;
        int extraMs;
    };

    // Rules pile up and are never replaced; only clearFaults() removes them.
    void addRule (Rule rule)
    {
        std::lock_guard<std::mutex> guard (lock);
        rules.push_back (rule);
    }

    // Returns a copy taken under the lock, so callers on other threads get a consistent snapshot.
    template <typename Value, typename Member>
    Value read (Member member) const
    {
        std::lock_guard<std::mutex> guard (lock);
        return this->*member;
    }

    const std::shared_ptr<midi::MemoryMidiBackend> backend;
    const Settings settings;
    const juce::uint64 id;

    // Mutable so the const observers can lock it and wait on modeChanged.
    mutable std::mutex lock;
    mutable std::condition_variable modeChanged;
    // Stays vanished until start() plugs the first ports.
    Mode mode = Mode::vanished;
    std::shared_ptr<midi::MemoryOutputEndpoint> out;
    std::shared_ptr<midi::MemoryInputEndpoint> in;

    // normal mode
    bool syncArmed = false;
    std::vector<juce::MidiMessage> normalMessages;
    std::vector<RejectedMessage> rejected;

    // upgrade mode: the packet or block being assembled, and the session
    std::array<juce::uint8, blockLength> packet{};
    int position = 0;
    bool lost = false, connected = false, erased = false;
    int expectedCounter = 0, blockIndex = 0;

    // what it was written and saw
    std::vector<juce::uint8> flash;
    int blocksAccepted = 0, upgradeMessages = 0, syncs = 0, errorCount = 0;
    std::vector<int> countersSeen;
    std::vector<juce::String> errors;
    PacketCounts packets;

    // faults
    std::vector<Rule> rules;
    bool strays = false;
    // -1 turns this off, since block indexes start at 0.
    int vanishAfterBlock = -1;

    Worker worker; // last: destroyed (and joined) first, before what its actions use
};

//==============================================================================
SimulatedDevice::SimulatedDevice (std::shared_ptr<midi::MemoryMidiBackend> backend, Settings settings)
    : core (Core::create (std::move (backend), std::move (settings)))
{
    // The Core is registered before any port exists, so the first message's Route lookup already
    // finds it.
    core->start();
}

SimulatedDevice::~SimulatedDevice()
{
    // Removed from the registry first, so new messages find nothing. The Core itself is freed with
    // the last shared_ptr, which may belong to an in-flight Route.
    Core::forget (*core);
    core->shutdown();
}

void SimulatedDevice::setAckMissing (Stage stage, int block)
{
    core->addRule ({ Core::Rule::Kind::missing, stage, block, 0 });
}

void SimulatedDevice::setAckDelay (Stage stage, int extraMs, int block)
{
    core->addRule ({ Core::Rule::Kind::delay, stage, block, extraMs });
}

void SimulatedDevice::setDoneMessage (Stage stage, int block)
{
    core->addRule ({ Core::Rule::Kind::done, stage, block, 0 });
}

void SimulatedDevice::setNoResetAck (bool sendDoneInstead)
{
    setAckMissing (Stage::reset);
    if (sendDoneInstead)
        setDoneMessage (Stage::reset);
}

void SimulatedDevice::setStrayMessages (bool on)
{
    // Set under the core's lock, the same lock answer() reads it under.
    std::lock_guard<std::mutex> guard (core->lock);
    core->strays = on;
}

void SimulatedDevice::setVanishAfterBlock (int block)
{
    std::lock_guard<std::mutex> guard (core->lock);
    core->vanishAfterBlock = block;
}

void SimulatedDevice::clearFaults()
{
    std::lock_guard<std::mutex> guard (core->lock);
    core->rules.clear();
    core->strays = false;
    core->vanishAfterBlock = -1;
}

SimulatedDevice::Mode SimulatedDevice::getMode() const { return core->read<Mode> (&Core::mode); }

bool SimulatedDevice::waitForMode (Mode mode, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (core->lock);
    // The predicate form returns at once if the mode already matches, and it ignores spurious
    // wakeups.
    return core->modeChanged.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                                       [&] { return core->mode == mode; });
}

// Settings are const after construction, so no lock is needed.
juce::String SimulatedDevice::getNormalPortName() const { return core->settings.normalPortName; }
juce::String SimulatedDevice::getUpgradePortName() const { return core->settings.upgradePortName; }

std::vector<juce::MidiMessage> SimulatedDevice::getNormalModeMessages() const
{
    return core->read<std::vector<juce::MidiMessage>> (&Core::normalMessages);
}

std::vector<SimulatedDevice::RejectedMessage> SimulatedDevice::getRejectedMessages() const
{
    return core->read<std::vector<RejectedMessage>> (&Core::rejected);
}

std::vector<juce::uint8> SimulatedDevice::getFlash() const
{
    return core->read<std::vector<juce::uint8>> (&Core::flash);
}
int SimulatedDevice::getBlocksAccepted() const { return core->read<int> (&Core::blocksAccepted); }
std::vector<int> SimulatedDevice::getCountersSeen() const { return core->read<std::vector<int>> (&Core::countersSeen); }
SimulatedDevice::PacketCounts SimulatedDevice::getPacketCounts() const
{
    return core->read<PacketCounts> (&Core::packets);
}
int SimulatedDevice::getUpgradeMessageCount() const { return core->read<int> (&Core::upgradeMessages); }
int SimulatedDevice::getSyncCount() const { return core->read<int> (&Core::syncs); }
std::vector<juce::String> SimulatedDevice::getErrors() const
{
    return core->read<std::vector<juce::String>> (&Core::errors);
}
int SimulatedDevice::getErrorCount() const { return core->read<int> (&Core::errorCount); }

} // namespace sim
