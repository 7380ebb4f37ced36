/*
 * Tests the mapping image helpers by rebuilding each factory default block byte by byte and
 * comparing it with factoryDefaultBlocks. It then checks the readers that take a channel, message
 * type or default value from the image for a mode and the current layer. It also covers the
 * builder that turns a stored block into a SysEx message, and two fixed messages. The reader tests
 * use the DeviceStateTest fixture: they seed the image from the factory blocks, then change single
 * bytes in one set or layer to show which block a reader consults.
 */
#include "DeviceState.h"

#include "device/MappingImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<int>;

void append (Bytes& bytes, std::initializer_list<int> more) { bytes.insert (bytes.end(), more); }

// The size_t cast makes this call the count-and-value overload of insert rather than the
// iterator-range one.
void appendRepeated (Bytes& bytes, int count, int value) { bytes.insert (bytes.end(), (size_t)count, value); }

// Layer 0, written out from the published byte lists.
Bytes expectedLayer0Block()
{
    Bytes b;
    // Six header bytes: byte 5 holds the layer, which is 0 here and is the argument in
    // expectedUpperLayerBlock.
    append (b, { 0xF0, 0x1D, 0x03, 0x00, 0x1A, 0x00 });

    // Channels: ids 1-16 00; ids 17-24 01 to 08; ids 25-42 00.
    appendRepeated (b, 16, 0x00);
    append (b, { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08 });
    appendRepeated (b, 18, 0x00);

    // Numbers: ids 1-6; ids 7-14; id 15; ids 16-24; ids 25-42.
    append (b, { 0x5B, 0x5E, 0x5C, 0x56, 0x5D, 0x5F });
    append (b, { 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17 });
    append (b, { 0x0C });
    appendRepeated (b, 9, 0x0D);
    append (b, { 0x10, 0x08, 0x11, 0x09, 0x12, 0x0A, 0x13, 0x0B, 0x14, 0x0C, 0x15, 0x0D, 0x16, 0x0E, 0x17, 0x0F, 0x30,
                 0x31 });

    // The same ten-byte trailer closes every block and ends with 0xF7, the SysEx end byte, giving
    // 6 + 42 + 42 + 10 = 100 bytes.
    append (b, { 0x00, 0x01, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF7 });
    return b;
}

// Layers 1 to 3 differ only in byte 5.
Bytes expectedUpperLayerBlock (int layer)
{
    Bytes b;
    append (b, { 0xF0, 0x1D, 0x03, 0x00, 0x1A, layer });

    // Channels: ids 1-7 00; 8-14 01 to 07; 15-16 00; 17-23 01 to 07; 24-26 00; 27-40 in pairs; 41-42 00.
    appendRepeated (b, 7, 0x00);
    append (b, { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07 });
    appendRepeated (b, 2, 0x00);
    append (b, { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07 });
    appendRepeated (b, 3, 0x00);
    append (b, { 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04, 0x05, 0x05, 0x06, 0x06, 0x07, 0x07 });
    appendRepeated (b, 2, 0x00);

    // Numbers: ids 1-6; 7-14 1C; 15 76; 16-23 1F; 24 77; 25-40 23 for odd ids, 24 for even; 41 74; 42 75.
    append (b, { 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F });
    appendRepeated (b, 8, 0x1C);
    append (b, { 0x76 });
    appendRepeated (b, 8, 0x1F);
    append (b, { 0x77 });
    // Sixteen alternating bytes: id 25 gives 0x23, id 26 gives 0x24, and so on up to id 40.
    for (int id = 25; id <= 40; ++id)
        b.push_back (id % 2 == 1 ? 0x23 : 0x24);
    append (b, { 0x74, 0x75 });

    append (b, { 0x00, 0x01, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF7 });
    return b;
}

// Both blocks and messages become Bytes, so gtest compares and prints them element by element
// against the expected lists.
Bytes bytesOf (const MappingBlock& block) { return Bytes (block.begin(), block.end()); }

Bytes bytesOf (const juce::MidiMessage& message)
{
    return Bytes (message.getRawData(), message.getRawData() + message.getRawDataSize());
}

} // namespace

TEST (FactoryBlocks, MatchThePublishedBytesExactly)
{
    // The length is asserted first, so a wrong expected list stops the test with a size mismatch
    // before the content comparison.
    ASSERT_EQ (expectedLayer0Block().size(), (size_t)mappingBlockSize);
    EXPECT_EQ (bytesOf (factoryDefaultBlocks[0]), expectedLayer0Block());

    for (int layer = 1; layer < numLayers; ++layer)
    {
        ASSERT_EQ (expectedUpperLayerBlock (layer).size(), (size_t)mappingBlockSize);
        EXPECT_EQ (bytesOf (factoryDefaultBlocks[(size_t)layer]), expectedUpperLayerBlock (layer)) << "layer " << layer;
    }
}

TEST (FactoryBlocks, ProToolsButtonValues)
{
    // Indices 0 to 7 hold their own index and every later index holds 0.
    for (int index = 0; index < numControls; ++index)
        EXPECT_EQ (proToolsButtonValues[index], index < 8 ? index : 0) << "index " << index;
}

using ImageReaders = DeviceStateTest;

// The reader returns the stored channel byte plus one. For example, factory byte 0x01 for id 17
// gives 2, and byte 0x08 for id 24 gives 9.
TEST_F (ImageReaders, ChannelComesFromTheModesSetAndLayerButIsOneInProTools)
{
    seedImageFromFactory();

    const ControlMode userDefine (0), cubase (1), live (2), proTools (3);

    EXPECT_EQ (getControlChannel (userDefine, 17), 2);
    EXPECT_EQ (getControlChannel (userDefine, 24), 9);
    EXPECT_EQ (getControlChannel (userDefine, 1), 1);

    // The set-1 block of the layer, not set 0.
    mappingImage[1][0][blockChannelBytes + 0] = 15;
    // Both DAW modes now read 15 + 1 = 16 from set 1. User Define still reads set 0, and Pro Tools
    // ignores the byte.
    EXPECT_EQ (getControlChannel (cubase, 1), 16);
    EXPECT_EQ (getControlChannel (live, 1), 16);
    EXPECT_EQ (getControlChannel (userDefine, 1), 1);
    EXPECT_EQ (getControlChannel (proTools, 1), 1);
    EXPECT_EQ (getControlChannel (proTools, 17), 1);

    currentLayer = 1;
    // On layer 1 the factory channel byte for ids 8 and 27 is 0x01, which reads as 2. For id 42 it
    // is 0x00, which reads as 1.
    EXPECT_EQ (getControlChannel (userDefine, 8), 2);
    EXPECT_EQ (getControlChannel (cubase, 27), 2);
    EXPECT_EQ (getControlChannel (cubase, 42), 1);
}

TEST_F (ImageReaders, MessageTypePerModeAndKind)
{
    seedImageFromFactory();
    currentLayer = 2;
    // The two sets get different type bytes on layer 2, 12 and 11, so each expected type shows
    // which set was read.
    mappingImage[0][2][blockButtonTypeByte] = 0x0C;
    mappingImage[1][2][blockButtonTypeByte] = 0x0B;

    struct Case
    {
        int mode, id, type;
    };

    const Case cases[] = {
        { 0, 1, 12 }, { 0, 42, 12 }, { 0, 7, 11 },  { 0, 16, 11 }, // User Define: buttons follow set 0, the rest CC
        { 1, 1, 11 }, { 1, 25, 11 }, { 1, 15, 11 }, { 1, 24, 14 }, // DAW modes: buttons follow set 1
        { 2, 6, 11 }, { 2, 7, 11 },  { 2, 16, 14 },                //
        { 3, 1, 11 }, { 3, 7, 11 },  { 3, 16, 14 },                // Pro Tools reads set 1 too
    };

    for (const auto& c : cases)
        EXPECT_EQ (getControlMessageType (ControlMode (c.mode), c.id), c.type) << "mode " << c.mode << " id " << c.id;

    // Another layer's type byte does not leak in.
    currentLayer = 0;
    // Layer 0 still holds the factory type byte, which reads as 9 in both sets.
    EXPECT_EQ (getControlMessageType (ControlMode (0), 1), 9);
    EXPECT_EQ (getControlMessageType (ControlMode (1), 1), 9);
}

// Modes 0 to 2 return the number byte of the id in the current layer's block. Pro Tools returns
// proToolsButtonValues by index, so id 3 gives 2 and id 25 gives 0.
TEST_F (ImageReaders, DefaultValuePerMode)
{
    seedImageFromFactory();

    struct Case
    {
        int mode, layer, id, value;
    };

    const Case cases[] = {
        { 0, 0, 1, 0x5B },  { 0, 0, 15, 0x0C }, { 0, 0, 42, 0x31 }, { 1, 0, 41, 0x30 }, { 1, 1, 1, 0x6A },
        { 2, 3, 24, 0x77 }, { 2, 2, 26, 0x24 }, { 0, 1, 15, 0x76 }, { 3, 0, 3, 2 },     { 3, 0, 1, 0 },
        { 3, 0, 6, 5 },     { 3, 0, 25, 0 },    { 3, 2, 7, 0 },     { 3, 2, 16, 0 },    { 3, 2, 42, 0 },
    };

    for (const auto& c : cases)
    {
        currentLayer = c.layer;
        EXPECT_EQ (getDefaultControlValue (ControlMode (c.mode), c.id), c.value)
            << "mode " << c.mode << " layer " << c.layer << " id " << c.id;
    }

    currentLayer = 0;
    // This reader takes a zero-based index: 0 is id 1 (0x5B) and 41 is id 42 (0x31).
    EXPECT_EQ (getBlockControlNumber (ControlMode (0), 0), 0x5B);
    EXPECT_EQ (getBlockControlNumber (ControlMode (0), 41), 0x31);
}

TEST_F (ImageReaders, BlockMessageCopiesTheBlockWhateverTheCurrentModeAndLayer)
{
    seedImageFromFactory();
    mappingImage[0][3][blockChannelBytes] = 0x0F;
    mappingImage[1][3][blockChannelBytes] = 0x05;
    // Moving to layer 1 shows the builder uses the layer argument, 3, and not currentLayer.
    currentLayer = 1;

    const auto userDefineBlock = makeMappingBlockMessage (ControlMode (0), 3);
    EXPECT_EQ (bytesOf (userDefineBlock), bytesOf (mappingImage[0][3]));
    EXPECT_TRUE (userDefineBlock.isSysEx());
    // The message is built with a zero timestamp.
    EXPECT_EQ (userDefineBlock.getTimeStamp(), 0.0);

    for (int mode : { 1, 2, 3 })
        EXPECT_EQ (bytesOf (makeMappingBlockMessage (ControlMode (mode), 3)), bytesOf (mappingImage[1][3]));

    // Exactly as it lies in memory, even bytes the device would not expect.
    mappingImage[1][0][blockNumberBytes] = 0xFF;
    EXPECT_EQ (bytesOf (makeMappingBlockMessage (ControlMode (1), 0)), bytesOf (mappingImage[1][0]));
}

TEST (FixedMessages, ShortSysExAndMaxNoteOn)
{
    EXPECT_EQ (bytesOf (makeShortSysExMessage()), (Bytes{ 0xF0, 0x1D, 0x03, 0x00, 0x1A, 0x00, 0x7F, 0x7F, 0xF7 }));
    EXPECT_EQ (bytesOf (makeMaxNoteOnMessage()), (Bytes{ 0x9E, 0x7F, 0x7F }));
}
