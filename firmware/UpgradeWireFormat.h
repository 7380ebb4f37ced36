// Every byte the upgrader exchanges with a device: the enter-upgrade SysEx on
// the device's normal port, and the packet protocol on its upgrade-mode port
// (command packets and 530-byte data blocks, each byte one Note On on channel
// 16), with the senders and the pacing between messages.
#pragma once

#include "midi/MidiPorts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>

namespace zelvik
{

// Command codes (byte 14 of a command packet).
enum class UpgradeCommand : juce::uint8
{
    erase = 0x00,
    dataHeader = 0x01,
    reset = 0x02,
    connect = 0x7F,
};

inline constexpr int commandPacketSize = 17;
inline constexpr int firmwareBlockSize = 512;
inline constexpr int dataBlockSize = commandPacketSize + firmwareBlockSize + 1;

using CommandPacket = std::array<juce::uint8, commandPacketSize>;
using DataBlock = std::array<juce::uint8, dataBlockSize>;

// 8F 7F 7F: goes out before each command packet and enter-upgrade SysEx.
juce::MidiMessage makeSyncMessage();

// One byte of a packet: 9F, high nibble, low nibble.
juce::MidiMessage makeNibbleMessage (juce::uint8 byte);

// A complete command packet: preamble, header, command, argument, checksum.
CommandPacket makeCommandPacket (UpgradeCommand command, juce::uint8 argument);
CommandPacket makeConnectPacket();
CommandPacket makeErasePacket (int productId); // argument from productEraseBytes
CommandPacket makeResetPacket();

// The data header inside a block: its checksum byte stays 0.
CommandPacket makeDataHeaderPacket (juce::uint8 blockCounter);

// The block for the 512 image bytes from offset on, with its checksum; bytes
// past the image's end are 0. Advances blockCounter (wrapping after 255).
DataBlock makeDataBlock (const juce::uint8* image, size_t imageSize, size_t offset, juce::uint8& blockCounter);

// What a message from a device in upgrade mode says.
enum class UpgradeAcknowledgement
{
    none,
    done, // any note with velocity 7F
    connect,
    erase,
    block,
    reset,
};

// Allocation-free, so the MIDI input thread may call it.
UpgradeAcknowledgement decodeAcknowledgement (const juce::uint8* data, int size) noexcept;

// The first length bytes of one enter-upgrade form, carrying the product's
// family code: length above 8 gives the 9-byte form F0 1D 03 hi lo 00 7F 7F F7,
// otherwise the 8-byte form F0 1D 03 hi lo 55 7F F7. Lengths outside 1..9 are
// held to that range, so nothing past the form is read.
juce::MidiMessage makeEnterUpgradeSysEx (int productId, int length);
juce::MidiMessage makeEnterUpgradeSysEx (int productId); // the 9-byte form

// Asks a device on its normal output to restart in upgrade mode; the messages
// depend on the model, and are not throttled.
void sendEnterUpgradeSequence (midi::OutputPort& output, int productId);

// Pacing after each message of an upgrade run: from pacedOsVersionIndex on,
// sleeps milliseconds after every `every` messages. Below it, does nothing.
void throttleMessages (int& count, int every, int milliseconds);

// Sends each message of the buffer at once.
void sendMidiBufferNow (midi::OutputPort& output, const juce::MidiBuffer& buffer);

// The sends of one upgrade run over one output, sharing one throttle count
// (every second message is followed by a 1 ms pause where pacing is on).
class UpgradeSender
{
public:
    explicit UpgradeSender (midi::OutputPort& output, int every = 2, int milliseconds = 1);

    // The sync message, then the throttle.
    void sendSyncMessage();

    // The sync message, then the packet's 17 bytes as nibble messages.
    void sendCommandPacket (const CommandPacket& packet);

    // The block's 530 bytes as nibble messages; no sync message before it.
    void sendDataBlock (const DataBlock& block);

    int getThrottleCount() const { return count; }

private:
    void throttle() { throttleMessages (count, every, milliseconds); }

    midi::OutputPort& output;
    int count = 0;
    const int every, milliseconds;
    juce::MidiBuffer buffer;
};

// Sends the reset packet to every output port of a device in upgrade mode
// (ports chosen and opened from one snapshot of the list; ports that do not
// open are skipped), waits 50 ms, and reports whether no output port whose
// name contains the upgrade marker is left.
bool broadcastLeaveUpgradeMode();

// broadcastLeaveUpgradeMode for callers that only need its answer.
bool leaveUpgradeMode();

} // namespace zelvik
