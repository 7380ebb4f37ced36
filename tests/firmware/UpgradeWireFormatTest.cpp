/*
 * Checks the byte-level upgrade protocol: the 17-byte command packets and their checksums, the
 * 530-byte data blocks cut from an image, the Note On nibble messages and Note Off sync message
 * that carry them, the SysEx that asks a product to enter upgrade mode, and how a device's
 * acknowledgement notes are decoded. The helpers in the anonymous namespace build the expected
 * bytes by their own arithmetic, so each expectation is worked out apart from the code under test.
 * The fixture tests send through an in-memory MIDI backend and a fake pacing object that records
 * sleeps instead of sleeping. They check how UpgradeSender and the throttle space their messages,
 * and how the leave-upgrade broadcast picks, resets and closes the ports whose names carry the
 * upgrade marker.
 */
#include "firmware/UpgradeWireFormat.h"

#include "FlashTestSupport.h"
#include "midi/MemoryMidiBackend.h"

#include <gtest/gtest.h>

using namespace zelvik;
using test::Bytes;
using test::bytesOf;
using test::makeImage;

namespace
{
// A command packet as the protocol lays it out: ten 55s, 1D 03 00 49,
// command, argument, checksum.
Bytes packetBytes (juce::uint8 command, juce::uint8 argument, juce::uint8 checksum)
{
    // The checksum is taken as given so each test states the value it expects. For the connect
    // packet it is the low byte of the sum of the 16 bytes before it: ten 55s make 0x352, 1D 03 00
    // 49 add 0x69, command 7F brings it to 0x43A, argument 00 keeps it, giving 0x3A.
    Bytes bytes (10, 0x55);
    bytes.insert (bytes.end(), { 0x1D, 0x03, 0x00, 0x49, command, argument, checksum });
    return bytes;
}

// Copies a fixed-size packet or block into a vector so it compares directly with a Bytes value
// built here.
Bytes toBytes (const CommandPacket& packet) { return { packet.begin(), packet.end() }; }
Bytes toBytes (const DataBlock& block) { return { block.begin(), block.end() }; }

// A byte travels as a Note On on channel 16 (status 9F), with the high nibble as the note and the
// low nibble as the velocity. Both stay within 00..0F, inside MIDI's 7-bit data range, so 0x1D
// becomes 9F 01 0D.
Bytes nibbleMessageBytes (juce::uint8 byte) { return { 0x9F, (juce::uint8) (byte >> 4), (juce::uint8) (byte & 0x0F) }; }

// Note Off on channel 16 with note and velocity 7F; it goes ahead of each command packet.
const Bytes syncBytes{ 0x8F, 0x7F, 0x7F };

// What a device receives for a packet: one Note On per byte.
std::vector<Bytes> nibbleMessagesOf (const Bytes& bytes)
{
    std::vector<Bytes> messages;
    for (auto b : bytes)
        messages.push_back (nibbleMessageBytes (b));
    return messages;
}

// The data block for the 512 image bytes from offset on (zeros past the end).
Bytes expectedBlock (const Bytes& image, size_t offset, juce::uint8 counter)
{
    // The block's header is a packet with command 01, the counter as argument and a checksum byte
    // of 00. The real checksum is appended after the data and covers all 17 header bytes plus 512
    // data bytes, so a block is 530 bytes with its checksum at index 529.
    auto block = packetBytes (0x01, counter, 0x00);
    // Offsets past the image's end give zeros, so the last block is always full length.
    for (size_t i = offset; i < offset + 512; ++i)
        block.push_back (i < image.size() ? image[i] : 0);

    // The uint8 sum wraps modulo 256, which yields the low byte of the total.
    juce::uint8 sum = 0;
    for (auto b : block)
        sum = (juce::uint8) (sum + b);
    block.push_back (sum);
    return block;
}

// Each test gets a fresh in-memory backend installed through ScopedBackend, and a pacing object
// whose sleeps list the tests read back.
class WireFormat : public ::testing::Test
{
protected:
    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend{ ports };
    test::ScopedOptions options;
    test::FakePacing pacing;
};
} // namespace

// The erase argument depends on the product id: 26 and 2048 give 70, while 94 gives 71. The
// checksums follow the same sum as in packetBytes, for example erase for 26: 0x3BB + 00 + 70 =
// 0x42B, so 0x2B.
TEST (UpgradeWireFormat, CommandPacketsCarryTheirChecksums)
{
    EXPECT_EQ (toBytes (makeConnectPacket()), packetBytes (0x7F, 0x00, 0x3A));
    EXPECT_EQ (toBytes (makeErasePacket (26)), packetBytes (0x00, 0x70, 0x2B));
    EXPECT_EQ (toBytes (makeErasePacket (94)), packetBytes (0x00, 0x71, 0x2C));
    EXPECT_EQ (toBytes (makeErasePacket (2048)), packetBytes (0x00, 0x70, 0x2B));
    EXPECT_EQ (toBytes (makeResetPacket()), packetBytes (0x02, 0x00, 0xBD));
    // The data header keeps a checksum byte of 00, because the block's own sum at its end does
    // that job.
    EXPECT_EQ (toBytes (makeDataHeaderPacket (5)), packetBytes (0x01, 0x05, 0x00));
}

TEST (UpgradeWireFormat, NibbleAndSyncMessages)
{
    EXPECT_EQ (bytesOf (makeSyncMessage()), syncBytes);
    EXPECT_EQ (bytesOf (makeNibbleMessage (0x55)), Bytes ({ 0x9F, 0x05, 0x05 }));
    EXPECT_EQ (bytesOf (makeNibbleMessage (0x1D)), Bytes ({ 0x9F, 0x01, 0x0D }));
    EXPECT_EQ (bytesOf (makeNibbleMessage (0x00)), Bytes ({ 0x9F, 0x00, 0x00 }));
    EXPECT_EQ (bytesOf (makeNibbleMessage (0xFF)), Bytes ({ 0x9F, 0x0F, 0x0F }));
}

TEST (UpgradeWireFormat, DataBlockChecksumCoversHeaderAndImage)
{
    // Header bytes sum to 0x3BC, plus 512 ones: checksum 0xBC.
    const Bytes ones (512, 0x01);
    juce::uint8 counter = 0;
    // makeDataBlock takes the counter by reference and steps it once per call, here from 0 to 1,
    // so consecutive calls number their blocks.
    const auto block = makeDataBlock (ones.data(), ones.size(), 0, counter);
    EXPECT_EQ (block[529], 0xBC);
    EXPECT_EQ (toBytes (block), expectedBlock (ones, 0, 0));
    EXPECT_EQ (counter, 1);
}

TEST (UpgradeWireFormat, BlocksOfAnImageCountUpAndFillTheLastOne)
{
    struct Case
    {
        size_t imageSize, blocks;
    };

    // The block count is the image size rounded up to whole 512-byte blocks: 1025 bytes need three
    // blocks and 1000 need two.
    for (auto c : { Case{ 512, 1 }, Case{ 1024, 2 }, Case{ 1025, 3 }, Case{ 1000, 2 } })
    {
        SCOPED_TRACE (c.imageSize);
        const auto image = makeImage (c.imageSize);
        juce::uint8 counter = 0;
        size_t offset = 0, blocks = 0;

        // The counter, stepped inside makeDataBlock, must stay equal to the loop's own block
        // count, which expectedBlock uses as the argument byte.
        for (; offset < image.size(); offset += 512, ++blocks)
            EXPECT_EQ (toBytes (makeDataBlock (image.data(), image.size(), offset, counter)),
                       expectedBlock (image, offset, (juce::uint8)blocks));

        EXPECT_EQ (blocks, c.blocks);
    }

    // The third block of 1,025 bytes: one image byte, then 511 zeros.
    const auto image = makeImage (1025);
    // The header layout is ten 55s at 0..9, 1D 03 00 49 at 10..13, the command at 14, the counter
    // at 15 and the header checksum at 16, with image data from 17. So index 17 holds image[1024],
    // and 18 through 528 are padding before the checksum at 529.
    juce::uint8 counter = 2;
    const auto last = makeDataBlock (image.data(), image.size(), 1024, counter);
    EXPECT_EQ (last[15], 2);
    EXPECT_EQ (last[17], image[1024]);
    for (size_t i = 18; i < 529; ++i)
        ASSERT_EQ (last[i], 0) << i;
}

TEST (UpgradeWireFormat, BlockCounterWrapsAfter255)
{
    const auto image = makeImage (1024);
    // The block is stamped with the counter before the counter is stepped: it carries FF, the
    // uint8 then wraps to 0, and the next block carries 0.
    juce::uint8 counter = 255;
    EXPECT_EQ (makeDataBlock (image.data(), image.size(), 0, counter)[15], 0xFF);
    EXPECT_EQ (counter, 0);
    EXPECT_EQ (toBytes (makeDataBlock (image.data(), image.size(), 512, counter)), expectedBlock (image, 512, 0));
}

TEST (UpgradeWireFormat, Acknowledgements)
{
    using Ack = UpgradeAcknowledgement;

    struct Case
    {
        Bytes message;
        Ack meaning;
    };

    // Only a three-byte Note On on channel 16 (9F) decodes. A velocity of 7F means done whatever
    // the note. Otherwise the note and velocity pairs shown pick the command answered: 7F/10
    // connect, 00/01 erase, 01/00 block, 02/40 reset. Notes 03 and 40 decode to none.
    const Case cases[] = {
        { { 0x9F, 0x05, 0x7F }, Ack::done },  { { 0x9F, 0x00, 0x7F }, Ack::done },
        { { 0x9F, 0x01, 0x7F }, Ack::done },  { { 0x9F, 0x02, 0x7F }, Ack::done },
        { { 0x9F, 0x7F, 0x7F }, Ack::done },  { { 0x9F, 0x7F, 0x10 }, Ack::connect },
        { { 0x9F, 0x00, 0x01 }, Ack::erase }, { { 0x9F, 0x01, 0x00 }, Ack::block },
        { { 0x9F, 0x02, 0x40 }, Ack::reset }, { { 0x9F, 0x03, 0x01 }, Ack::none },
        { { 0x9F, 0x40, 0x01 }, Ack::none },  { { 0x8F, 0x01, 0x40 }, Ack::none }, // Note Off
        { { 0x90, 0x01, 0x40 }, Ack::none },                                       // another channel
        { { 0x90, 0x01, 0x7F }, Ack::none },  { { 0xB0, 0x07, 0x7F }, Ack::none },
        { { 0x9F, 0x01 }, Ack::none },
    };

    for (auto& c : cases)
        EXPECT_EQ (decodeAcknowledgement (c.message.data(), (int)c.message.size()), c.meaning)
            << juce::String::toHexString (c.message.data(), (int)c.message.size());
}

TEST (UpgradeWireFormat, EnterUpgradeSysExForms)
{
    // There are two forms, each starting F0 1D 03 and two bytes chosen by the product id. The
    // short form is eight bytes ending 55 7F F7; the long form is nine bytes ending 00 7F 7F F7. A
    // length of 8 picks the short form, while no length or 9 picks the long one, as for 94 and
    // 2048 here.
    EXPECT_EQ (bytesOf (makeEnterUpgradeSysEx (26, 8)), Bytes ({ 0xF0, 0x1D, 0x03, 0x00, 0x55, 0x55, 0x7F, 0xF7 }));
    EXPECT_EQ (bytesOf (makeEnterUpgradeSysEx (94)), Bytes ({ 0xF0, 0x1D, 0x03, 0x00, 0x5E, 0x00, 0x7F, 0x7F, 0xF7 }));
    EXPECT_EQ (bytesOf (makeEnterUpgradeSysEx (94, 9)), bytesOf (makeEnterUpgradeSysEx (94)));
    EXPECT_EQ (bytesOf (makeEnterUpgradeSysEx (2048)),
               Bytes ({ 0xF0, 0x1D, 0x03, 0x10, 0x00, 0x00, 0x7F, 0x7F, 0xF7 }));
    EXPECT_EQ (bytesOf (makeEnterUpgradeSysEx (2048, 8)), Bytes ({ 0xF0, 0x1D, 0x03, 0x10, 0x00, 0x55, 0x7F, 0xF7 }));
    EXPECT_EQ (bytesOf (makeEnterUpgradeSysEx (177, 8)), Bytes ({ 0xF0, 0x1D, 0x03, 0x01, 0x30, 0x55, 0x7F, 0xF7 }));

    // The first length bytes; never more than the form holds.
    EXPECT_EQ (bytesOf (makeEnterUpgradeSysEx (26, 5)), Bytes ({ 0xF0, 0x1D, 0x03, 0x00, 0x55 }));
    // A length of 12 is clamped to the nine bytes the long form holds.
    EXPECT_EQ (bytesOf (makeEnterUpgradeSysEx (94, 12)), bytesOf (makeEnterUpgradeSysEx (94)));
}

TEST_F (WireFormat, EnterUpgradeSequencePerProduct)
{
    // Products 101 and 104 get both forms, long first, each after its own sync message, and their
    // one recorded loop run is 2. The others get a single form: 26 and 81 the short one, 94 and
    // 105 the long one.
    const Bytes shortForm101{ 0xF0, 0x1D, 0x03, 0x00, 0x65, 0x55, 0x7F, 0xF7 };
    const Bytes longForm101{ 0xF0, 0x1D, 0x03, 0x00, 0x65, 0x00, 0x7F, 0x7F, 0xF7 };

    struct Case
    {
        int productId;
        std::vector<Bytes> messages;
        std::vector<int> loopRuns;
    };

    const Case cases[] = {
        { 26, { syncBytes, { 0xF0, 0x1D, 0x03, 0x00, 0x55, 0x55, 0x7F, 0xF7 } }, {} },
        { 81, { syncBytes, { 0xF0, 0x1D, 0x03, 0x00, 0x55, 0x55, 0x7F, 0xF7 } }, {} },
        { 101, { syncBytes, longForm101, syncBytes, shortForm101 }, { 2 } },
        { 104,
          { syncBytes,
            { 0xF0, 0x1D, 0x03, 0x00, 0x68, 0x00, 0x7F, 0x7F, 0xF7 },
            syncBytes,
            { 0xF0, 0x1D, 0x03, 0x00, 0x68, 0x55, 0x7F, 0xF7 } },
          { 2 } },
        { 94, { syncBytes, { 0xF0, 0x1D, 0x03, 0x00, 0x5E, 0x00, 0x7F, 0x7F, 0xF7 } }, {} },
        { 105, { syncBytes, { 0xF0, 0x1D, 0x03, 0x00, 0x69, 0x00, 0x7F, 0x7F, 0xF7 } }, {} },
    };

    osVersionIndex = pacedOsVersionIndex; // these messages are never throttled

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.productId);
        // Each case adds its own output and opens it as the last in the list, then removes it, so
        // every case's recording starts empty.
        auto device = ports->addOutput ("Device");
        pacing.loopRuns.clear();

        {
            // The output lives only inside this block, so it is destroyed before its sent bytes
            // are compared.
            auto output = midi::backend().openOutput (midi::backend().getOutputs().getLast());
            ASSERT_NE (output, nullptr);
            sendEnterUpgradeSequence (*output, c.productId);
        }

        EXPECT_EQ (bytesOf (device->getSent()), c.messages);
        EXPECT_EQ (pacing.loopRuns, c.loopRuns);
        EXPECT_TRUE (pacing.sleeps.empty());
        ports->remove (device);
    }
}

TEST_F (WireFormat, ThrottleSleepsAfterEverySecondMessageWherePacingIsOn)
{
    // With pacing on, the count climbs to the limit of 2, then resets to 0 and sleeps for the
    // given 1 ms.
    osVersionIndex = pacedOsVersionIndex;
    int count = 0;
    throttleMessages (count, 2, 1);
    EXPECT_EQ (count, 1);
    EXPECT_TRUE (pacing.sleeps.empty());
    throttleMessages (count, 2, 1);
    EXPECT_EQ (count, 0);
    EXPECT_EQ (pacing.sleeps, std::vector<int> ({ 1 }));

    // One below the paced index, calls leave the count at 0 and add no sleep, so the list still
    // holds only the earlier pause.
    osVersionIndex = pacedOsVersionIndex - 1;
    for (int i = 0; i < 5; ++i)
        throttleMessages (count, 2, 1);
    EXPECT_EQ (count, 0);
    EXPECT_EQ (pacing.sleeps.size(), 1u);
}

TEST_F (WireFormat, SenderSendsPacketsAndBlocksAsNibbleMessages)
{
    osVersionIndex = pacedOsVersionIndex;
    auto device = ports->addOutput ("Zelvik firmware upgrade");
    auto output = midi::backend().openOutput (midi::backend().getOutputs()[0]);
    ASSERT_NE (output, nullptr);
    UpgradeSender sender (*output);

    // Sync first, then the 17 bytes: 18 messages, a pause after every second.
    sender.sendCommandPacket (makeConnectPacket());
    auto expected = nibbleMessagesOf (packetBytes (0x7F, 0x00, 0x3A));
    expected.insert (expected.begin(), syncBytes);
    EXPECT_EQ (bytesOf (device->getSent()), expected);
    // The sync message plus 17 packet messages make 18, and a pause after every second gives 9
    // pauses of 1 ms with the count back at 0.
    EXPECT_EQ (pacing.sleeps, std::vector<int> (9, 1));
    EXPECT_EQ (sender.getThrottleCount(), 0);

    // A block has no sync message; the count runs on across sends.
    device->clearSent();
    pacing.sleeps.clear();
    sender.sendSyncMessage();
    const auto image = makeImage (600);
    juce::uint8 counter = 0;
    // Offset 512 of a 600-byte image gives 88 image bytes, then 424 zeros, under counter 0.
    sender.sendDataBlock (makeDataBlock (image.data(), image.size(), 512, counter));

    expected = nibbleMessagesOf (expectedBlock (image, 512, 0));
    expected.insert (expected.begin(), syncBytes);
    EXPECT_EQ (bytesOf (device->getSent()), expected);
    // The sync message plus 530 block messages make 531. The count continues from the previous
    // send and is back at 0 after the packet, so there are 265 pauses and one message is left on
    // the count.
    EXPECT_EQ (pacing.sleeps.size(), 265u);
    EXPECT_EQ (sender.getThrottleCount(), 1);
}

TEST_F (WireFormat, SenderNeverPausesWithoutPacing)
{
    osVersionIndex = 0;
    auto device = ports->addOutput ("Zelvik firmware upgrade");
    auto output = midi::backend().openOutput (midi::backend().getOutputs()[0]);
    ASSERT_NE (output, nullptr);
    UpgradeSender sender (*output);

    sender.sendCommandPacket (makeResetPacket());
    juce::uint8 counter = 0;
    const auto image = makeImage (512);
    sender.sendDataBlock (makeDataBlock (image.data(), image.size(), 0, counter));

    // 18 is the sync message plus the reset packet's 17 bytes; 530 is the block, which adds no
    // sync message.
    EXPECT_EQ (device->getSent().size(), 18u + 530u);
    EXPECT_TRUE (pacing.sleeps.empty());
    EXPECT_EQ (sender.getThrottleCount(), 0);
}

namespace
{
// What one port receives when it is told to leave upgrade mode: the sync message, then the reset
// packet, 18 messages in all.
std::vector<Bytes> expectedLeaveMessages()
{
    auto messages = nibbleMessagesOf (packetBytes (0x02, 0x00, 0xBD));
    messages.insert (messages.begin(), syncBytes);
    return messages;
}
} // namespace

TEST_F (WireFormat, BroadcastResetsEveryUpgradePortThatOpens)
{
    auto normal = ports->addOutput ("Padlinks MIDI");
    auto first = ports->addOutput ("Zelvik firmware upgrade");
    auto failing = ports->addOutput ("Zelvik firmware upgrade 2");
    auto otherCase = ports->addOutput ("ZELVIK FIRMWARE UPGRADE 3");
    // Opening this port fails, so the broadcast has to skip it and still reach the ports after it.
    failing->setFailOpen (true);

    EXPECT_FALSE (broadcastLeaveUpgradeMode()); // the devices have not gone

    EXPECT_EQ (bytesOf (first->getSent()), expectedLeaveMessages());
    EXPECT_EQ (bytesOf (otherCase->getSent()), expectedLeaveMessages());
    EXPECT_TRUE (normal->getSent().empty());
    EXPECT_TRUE (failing->getSent().empty());
    EXPECT_FALSE (first->isOpen());
    EXPECT_FALSE (otherCase->isOpen());

    // 1 ms after each of the 18 messages per port, then 50 ms.
    std::vector<int> expectedSleeps (2 * 18, 1);
    expectedSleeps.push_back (50);
    EXPECT_EQ (pacing.sleeps, expectedSleeps);
}

TEST_F (WireFormat, BroadcastAnswersFromThePortsLeftAfterwards)
{
    auto device = ports->addOutput ("Zelvik firmware upgrade");
    auto otherCase = ports->addOutput ("zelvik Firmware Upgrade");

    // The device restarts in its normal mode once its reset packet is complete.
    size_t received = 0;
    device->setReceiver (
        [&] (const juce::MidiMessage&)
        {
            if (++received == 18)
                ports->remove (device);
        });

    // A marker in other letter case is reset but not counted as left.
    EXPECT_TRUE (broadcastLeaveUpgradeMode());
    EXPECT_EQ (received, 18u);
    // The other-case port was still sent its full reset packet.
    EXPECT_EQ (otherCase->getSent().size(), 18u);
    // leaveUpgradeMode agrees once the exact-case port has gone.
    EXPECT_TRUE (leaveUpgradeMode());
}

TEST_F (WireFormat, BroadcastWithoutUpgradePortsOnlyWaits)
{
    auto normal = ports->addOutput ("Padlinks MIDI");
    EXPECT_TRUE (broadcastLeaveUpgradeMode());
    EXPECT_TRUE (normal->getSent().empty());
    // With no port to reset, only the final 50 ms wait remains, and the answer is true.
    EXPECT_EQ (pacing.sleeps, std::vector<int> ({ 50 }));
}

TEST_F (WireFormat, BroadcastOpensThePortsItChose)
{
    // The first device leaves the list after its reset; the ports behind it
    // move up, and the normal port must not receive the second device's bytes.
    auto first = ports->addOutput ("Zelvik firmware upgrade");
    // Both ports have the same name, so they differ only by their place in the list.
    auto second = ports->addOutput ("Zelvik firmware upgrade");
    auto normal = ports->addOutput ("Padlinks MIDI");

    size_t received = 0;
    first->setReceiver (
        [&] (const juce::MidiMessage&)
        {
            if (++received == 18)
                ports->remove (first);
        });

    // The return value is not checked here; only where the bytes land matters.
    broadcastLeaveUpgradeMode();

    EXPECT_EQ (bytesOf (second->getSent()), expectedLeaveMessages());
    EXPECT_TRUE (normal->getSent().empty());
}
