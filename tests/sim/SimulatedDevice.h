// A Zelvik device that lives behind in-memory MIDI ports, for the firmware
// upgrader's tests and benchmark. It switches into upgrade mode on the
// enter-upgrade SysEx, checks every byte of the packet protocol it is sent,
// keeps the flash it was written and acknowledges like the hardware, with
// faults a test can switch on. It is written from the wire format alone, so it
// checks the upgrader rather than agreeing with it.
#pragma once

#include "midi/MemoryMidiBackend.h"

#include <memory>
#include <vector>

namespace sim
{

class SimulatedDevice
{
public:
    enum class Mode
    {
        normal,          // its normal ports are plugged in
        enteringUpgrade, // accepted the enter-upgrade message; no ports until the replug delay has passed
        upgrade,         // its upgrade-mode ports are plugged in
        leavingUpgrade,  // reset: upgrade ports go once the reset answer is out, normal ports come after the delay
        vanished         // unplugged mid-flash (fault) or destroyed; answers nothing
    };

    // Where an acknowledgement fault applies.
    enum class Stage
    {
        connect,
        erase,
        block,
        reset
    };

    // Block index meaning "every block". Block indexes count the blocks
    // accepted since the last erase, from 0.
    static constexpr int everyBlock = -1;

    struct Settings
    {
        juce::String normalPortName = "Padlinks";
        juce::String upgradePortName = "Zelvik firmware upgrade";
        int familyCode = 85;             // carried by the enter-upgrade message it accepts
        int eraseArgument = 0x70;        // the erase command's argument it accepts
        int replugDelayMs = 0;           // between dropping one port pair and showing the other
        int ackLatencyMs = 0;            // before each answer arrives
        int ackVelocity = 0x40;          // of the acknowledgements; never 0x7f, which means "done"
        bool startInUpgradeMode = false; // plug the upgrade ports in at once
        bool keepSentLog = true;         // false: keep the backend's record of sent messages short (benchmark)
    };

    struct PacketCounts
    {
        int connect = 0, erase = 0, block = 0, reset = 0, unknown = 0;
    };

    struct RejectedMessage
    {
        juce::MidiMessage message;
        juce::String reason;
    };

    // Plugs in its normal ports (or its upgrade ports) at once.
    SimulatedDevice (std::shared_ptr<midi::MemoryMidiBackend> backend, Settings settings);

    // Unplugs whatever ports it has; safe in any mode, with answers or
    // replugging still pending.
    ~SimulatedDevice();

    SimulatedDevice (const SimulatedDevice&) = delete;
    SimulatedDevice& operator= (const SimulatedDevice&) = delete;

    //==============================================================================
    // Faults; any time, from any thread. A block argument is ignored for the
    // other stages.

    // The packet is processed but not acknowledged.
    void setAckMissing (Stage stage, int block = everyBlock);
    // The acknowledgement (and anything sent with it) comes extraMs late.
    void setAckDelay (Stage stage, int extraMs, int block = everyBlock);
    // A "done" message (9F <the stage's note> 7F) follows the acknowledgement,
    // or replaces it when that is missing.
    void setDoneMessage (Stage stage, int block = everyBlock);
    // Shorthand: no reset acknowledgement, optionally a "done" instead.
    void setNoResetAck (bool sendDoneInstead);
    // Every answer comes wrapped in messages on other channels and of other
    // types (9E n v before it; 90 n 7F and 8F n 7F after it).
    void setStrayMessages (bool on);
    // After accepting (and answering) this block, it stops answering and
    // unplugs all its ports.
    void setVanishAfterBlock (int block);
    void clearFaults();

    //==============================================================================
    // Observations; any time, from any thread.

    Mode getMode() const;
    // Waits until the device is in the given mode; false on timeout.
    bool waitForMode (Mode mode, int timeoutMs) const;

    juce::String getNormalPortName() const;
    juce::String getUpgradePortName() const;

    // Everything received on the normal ports while in normal mode, in order.
    std::vector<juce::MidiMessage> getNormalModeMessages() const;
    // SysEx messages that did not switch the device, with the reason.
    std::vector<RejectedMessage> getRejectedMessages() const;

    // The flash: cleared by each accepted erase, 512 bytes appended by each
    // accepted block. It survives the return to normal mode.
    std::vector<juce::uint8> getFlash() const;
    // Over the device's life.
    int getBlocksAccepted() const;
    // The counter byte of every complete data block received, accepted or not.
    std::vector<int> getCountersSeen() const;
    // Complete packets received, by command, accepted or not.
    PacketCounts getPacketCounts() const;
    // Messages and sync messages received in upgrade mode.
    int getUpgradeMessageCount() const;
    int getSyncCount() const;

    // Every packet or block that failed a check, with a short reason (the
    // first 1,000 are kept; the count goes on).
    std::vector<juce::String> getErrors() const;
    int getErrorCount() const;

private:
    struct Core;
    std::shared_ptr<Core> core;
};

} // namespace sim
