/*
 * Builds the protocol's byte layouts and sends them. Packets are assembled as byte arrays, and
 * each byte goes out as one nibble message through UpgradeSender, whose shared count drives the
 * throttle. sendEnterUpgradeSequence and broadcastLeaveUpgradeMode write to ports directly with
 * their own pauses. Every wait goes through pacing(), so an installed replacement sees them all.
 */
#include "firmware/UpgradeWireFormat.h"

#include "firmware/MidiDeviceLists.h"
#include "firmware/Pacing.h"
#include "firmware/ProductCatalogue.h"
#include "firmware/UpgraderOptions.h"

#include <algorithm>

namespace zelvik
{

namespace
{
constexpr int preambleSize = 10;
constexpr juce::uint8 preambleByte = 0x55;
constexpr juce::uint8 packetHeader[] = { 0x1D, 0x03, 0x00, 0x49 };
// Packet layout: bytes 0 to 9 preamble, 10 to 13 header, 14 command, 15 argument, 16 checksum.
constexpr int commandOffset = 14, argumentOffset = 15, checksumOffset = 16;

constexpr juce::uint8 noteOnChannel16 = 0x9F;
constexpr juce::uint8 doneVelocity = 0x7F;

// The leave-upgrade broadcast paces every message; it runs outside any upgrade run.
constexpr int broadcastMessagePauseMs = 1;
constexpr int broadcastSettleMs = 50;

// Pause between the two enter-upgrade messages of the models that get both.
constexpr int enterUpgradePauseMs = 2;

CommandPacket makePacketTemplate (UpgradeCommand command, juce::uint8 argument)
{
    CommandPacket packet{};
    std::fill_n (packet.begin(), preambleSize, preambleByte);
    std::copy (std::begin (packetHeader), std::end (packetHeader), packet.begin() + preambleSize);
    packet[commandOffset] = (juce::uint8)command;
    packet[argumentOffset] = argument;
    // Stays 0 for a data header; makeCommandPacket overwrites it.
    packet[checksumOffset] = 0;
    return packet;
}

// Sum modulo 256; e.g. the connect packet: ten 0x55 (850) + header 105 + 0x7F (127) + 0 = 1082,
// which wraps to 0x3A.
juce::uint8 sumOf (const juce::uint8* bytes, size_t count)
{
    juce::uint8 sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = (juce::uint8) (sum + bytes[i]);
    return sum;
}

bool getsBothEnterUpgradeForms (int productId) { return productId >= 101 && productId <= 104; }
bool getsShortEnterUpgradeFormOnly (int productId) { return productId == 26 || productId == 81; }
} // namespace

juce::MidiMessage makeSyncMessage() { return juce::MidiMessage (0x8F, 0x7F, 0x7F); }

juce::MidiMessage makeNibbleMessage (juce::uint8 byte)
{
    // Both halves are at most 15, so they stay valid MIDI data bytes; e.g. 0xA7 becomes 9F 0A 07.
    return juce::MidiMessage (noteOnChannel16, byte >> 4, byte & 0x0F);
}

CommandPacket makeCommandPacket (UpgradeCommand command, juce::uint8 argument)
{
    auto packet = makePacketTemplate (command, argument);
    packet[checksumOffset] = sumOf (packet.data(), checksumOffset);
    return packet;
}

CommandPacket makeConnectPacket() { return makeCommandPacket (UpgradeCommand::connect, 0); }

CommandPacket makeErasePacket (int productId)
{
    return makeCommandPacket (UpgradeCommand::erase, productEraseBytes[productId]);
}

CommandPacket makeResetPacket() { return makeCommandPacket (UpgradeCommand::reset, 0); }

CommandPacket makeDataHeaderPacket (juce::uint8 blockCounter)
{
    return makePacketTemplate (UpgradeCommand::dataHeader, blockCounter);
}

DataBlock makeDataBlock (const juce::uint8* image, size_t imageSize, size_t offset, juce::uint8& blockCounter)
{
    DataBlock block{};

    const auto header = makeDataHeaderPacket (blockCounter);
    std::copy (header.begin(), header.end(), block.begin());
    // The uint8 cast wraps 255 to 0.
    blockCounter = (juce::uint8) (blockCounter + 1);

    // The last block of an image that is no multiple of 512 keeps zeros after its end.
    if (offset < imageSize)
    {
        // E.g. a 1000-byte image: the block at offset 512 copies 488 bytes and leaves the last 24
        // data bytes 0.
        const auto available = std::min ((size_t)firmwareBlockSize, imageSize - offset);
        std::copy_n (image + offset, available, block.begin() + commandPacketSize);
    }

    // Covers all 529 bytes before it, the header with its 0 checksum included.
    block[dataBlockSize - 1] = sumOf (block.data(), dataBlockSize - 1);
    return block;
}

UpgradeAcknowledgement decodeAcknowledgement (const juce::uint8* data, int size) noexcept
{
    // Only status 0x9F counts: Note On on another channel, Note Off or a shorter message gives
    // none.
    if (data == nullptr || size < 3 || data[0] != noteOnChannel16)
        return UpgradeAcknowledgement::none;

    // Tested before the key, so velocity 7F means done whatever the key; a connect acknowledgement
    // needs key 7F with any other velocity.
    if (data[2] == doneVelocity)
        return UpgradeAcknowledgement::done;

    switch (data[1])
    {
        case (juce::uint8)UpgradeCommand::erase:
            return UpgradeAcknowledgement::erase;
        case (juce::uint8)UpgradeCommand::dataHeader:
            return UpgradeAcknowledgement::block;
        case (juce::uint8)UpgradeCommand::reset:
            return UpgradeAcknowledgement::reset;
        case (juce::uint8)UpgradeCommand::connect:
            return UpgradeAcknowledgement::connect;
        default:
            return UpgradeAcknowledgement::none;
    }
}

juce::MidiMessage makeEnterUpgradeSysEx (int productId, int length)
{
    const int code = upgradeFamilyCode (productId);
    const auto hi = (juce::uint8) (code >> 7);
    // E.g. code 2049 gives hi 16 and lo 1; codes below 128 give hi 0.
    const auto lo = (juce::uint8) (code % 128);

    const juce::uint8 shortForm[] = { 0xF0, 0x1D, 0x03, hi, lo, 0x55, 0x7F, 0xF7 };
    const juce::uint8 longForm[] = { 0xF0, 0x1D, 0x03, hi, lo, 0x00, 0x7F, 0x7F, 0xF7 };

    if (length > (int)sizeof (shortForm))
        return juce::MidiMessage (longForm, juce::jmin (length, (int)sizeof (longForm)));

    return juce::MidiMessage (shortForm, juce::jmax (length, 1));
}

juce::MidiMessage makeEnterUpgradeSysEx (int productId) { return makeEnterUpgradeSysEx (productId, 9); }

void sendEnterUpgradeSequence (midi::OutputPort& output, int productId)
{
    const auto shortForm = makeEnterUpgradeSysEx (productId, 8);

    output.sendMessageNow (makeSyncMessage());

    // 26 and 81 get sync and the short form only; 101 to 104 get the long form, a 2 ms pause, then
    // sync and the short form; every other id gets sync and the long form.
    if (getsShortEnterUpgradeFormOnly (productId))
    {
        output.sendMessageNow (shortForm);
        return;
    }

    output.sendMessageNow (makeEnterUpgradeSysEx (productId));

    if (getsBothEnterUpgradeForms (productId))
    {
        // Runs the message loop rather than sleeping, so the window keeps dispatching during the
        // pause.
        pacing().runMessageLoop (enterUpgradePauseMs);
        output.sendMessageNow (makeSyncMessage());
        output.sendMessageNow (shortForm);
    }
}

void throttleMessages (int& count, int every, int milliseconds)
{
    // Below the paced version the count is left untouched as well.
    if (osVersionIndex < pacedOsVersionIndex)
        return;

    // With every = 2 the pause falls after the 2nd, 4th and later messages, and the count carries
    // over between calls.
    if (++count == every)
    {
        pacing().sleep (milliseconds);
        count = 0;
    }
}

void sendMidiBufferNow (midi::OutputPort& output, const juce::MidiBuffer& buffer)
{
    output.sendBlockOfMessagesNow (buffer);
}

UpgradeSender::UpgradeSender (midi::OutputPort& port, int everyMessages, int pauseMs)
    : output (port), every (everyMessages), milliseconds (pauseMs)
{
}

void UpgradeSender::sendSyncMessage()
{
    output.sendMessageNow (makeSyncMessage());
    throttle();
}

void UpgradeSender::sendCommandPacket (const CommandPacket& packet)
{
    sendSyncMessage();
    // With the sync this is 18 messages, so with every = 2 the count ends where it began.
    for (auto byte : packet)
    {
        output.sendMessageNow (makeNibbleMessage (byte));
        throttle();
    }
}

void UpgradeSender::sendDataBlock (const DataBlock& block)
{
    for (auto byte : block)
    {
        // Each byte is a one-event buffer, sent and cleared before the next, so the throttle runs
        // per message: 530 throttled messages per block.
        buffer.addEvent (makeNibbleMessage (byte), 0);
        sendMidiBufferNow (output, buffer);
        buffer.clear();
        throttle();
    }
}

bool broadcastLeaveUpgradeMode()
{
    // Choose and open from one snapshot: a device plugged in meanwhile must
    // not shift the reset bytes onto another port.
    const auto ports = midi::backend().getOutputs();
    const auto resetPacket = makeResetPacket();

    // Not gated by OS version: each message on each matched port is followed by its own 1 ms
    // sleep, 18 per port.
    for (auto& port : ports)
    {
        if (!isUpgradePortName (port.name))
            continue;

        auto output = midi::backend().openOutput (port);
        if (output == nullptr)
            continue;

        output->sendMessageNow (makeSyncMessage());
        pacing().sleep (broadcastMessagePauseMs);

        for (auto byte : resetPacket)
        {
            output->sendMessageNow (makeNibbleMessage (byte));
            pacing().sleep (broadcastMessagePauseMs);
        }
    }

    // Slept once, after all ports.
    pacing().sleep (broadcastSettleMs);
    return countPortsContaining (upgradePortMarker, true) == 0;
}

bool leaveUpgradeMode() { return broadcastLeaveUpgradeMode(); }

} // namespace zelvik
