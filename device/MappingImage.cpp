/*
 * Builds four factory mapping blocks at compile time from per-layer channel and number tables, and
 * holds the mutable image that the editor changes and the sender reads. Each block has a fixed
 * header, then channel and number bytes per control, then the trailing settings bytes. The readers
 * and restoreFactoryBlock all go through currentBlockOf, so they need currentLayer set within 0 to
 * numLayers - 1 first. The message builders turn a block, or the shared header with a short tail,
 * into a JUCE MidiMessage.
 */
#include "device/MappingImage.h"

namespace
{

using ControlBytes = std::array<std::uint8_t, numControls>;

constexpr std::uint8_t sysExStart = 0xF0;
constexpr std::uint8_t sysExEnd = 0xF7;
constexpr std::uint8_t blockHeader[] = { sysExStart, 0x1D, 0x03, 0x00, (std::uint8_t)mappedProductId };

// Starts from an all-zero block, so bytes 93 to 98 stay zero. Byte layout for 42 controls:
// channels fill 6 to 47, numbers fill 48 to 89, then device status, mode and button type, then F7
// at byte 99.
constexpr MappingBlock makeFactoryBlock (int layer, const ControlBytes& channels, const ControlBytes& numbers)
{
    MappingBlock block{};

    for (size_t i = 0; i < std::size (blockHeader); ++i)
        block[i] = blockHeader[i];

    block[blockLayerByte] = (std::uint8_t)layer;

    for (size_t i = 0; i < (size_t)numControls; ++i)
    {
        block[blockChannelBytes + i] = channels[i];
        block[blockNumberBytes + i] = numbers[i];
    }

    block[blockDeviceStatusByte] = 0;
    block[blockControlModeByte] = ControlMode::cubase;
    block[blockButtonTypeByte] = noteMessageType;
    block[mappingBlockSize - 1] = sysExEnd;
    return block;
}

// By control id 1 to 42.
constexpr ControlBytes layer0Channels{
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 1-14
    0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,                         // 15-24
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 25-38
    0x00, 0x00, 0x00, 0x00                                                              // 39-42
};

constexpr ControlBytes layer0Numbers{
    0x5B, 0x5E, 0x5C, 0x56, 0x5D, 0x5F,                                                 // 1-6
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x0C,                               // 7-15
    0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D,                               // 16-24
    0x10, 0x08, 0x11, 0x09, 0x12, 0x0A, 0x13, 0x0B, 0x14, 0x0C, 0x15, 0x0D, 0x16, 0x0E, // 25-38
    0x17, 0x0F, 0x30, 0x31                                                              // 39-42
};

constexpr ControlBytes upperLayerChannels{
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                           // 1-7
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,                                           // 8-14
    0x00, 0x00,                                                                         // 15-16
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,                                           // 17-23
    0x00, 0x00, 0x00,                                                                   // 24-26
    0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04, 0x05, 0x05, 0x06, 0x06, 0x07, 0x07, // 27-40
    0x00, 0x00                                                                          // 41-42
};

constexpr ControlBytes upperLayerNumbers{
    0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,                                                 // 1-6
    0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x76,                               // 7-15
    0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x77,                               // 16-24
    0x23, 0x24, 0x23, 0x24, 0x23, 0x24, 0x23, 0x24, 0x23, 0x24, 0x23, 0x24, 0x23, 0x24, // 25-38
    0x23, 0x24, 0x74, 0x75                                                              // 39-42
};

} // namespace

std::array<std::array<MappingBlock, numLayers>, numMappingSets> mappingImage{};
int currentLayer = 0;
int deviceStatus = 0;

// Layers 1 to 3 share the same tables and differ only in their layer byte.
constexpr std::array<MappingBlock, numLayers> factoryDefaultBlocks{
    makeFactoryBlock (0, layer0Channels, layer0Numbers),
    makeFactoryBlock (1, upperLayerChannels, upperLayerNumbers),
    makeFactoryBlock (2, upperLayerChannels, upperLayerNumbers),
    makeFactoryBlock (3, upperLayerChannels, upperLayerNumbers),
};

constexpr int proToolsButtonValues[numControls] = { 0, 1, 2, 3, 4, 5, 6, 7 };

// The mode selects the set and currentLayer selects the block; the range check is only an
// assertion.
MappingBlock& currentBlockOf (ControlMode mode)
{
    jassert (inRange (currentLayer, 0, numLayers - 1));
    return mappingImage[(size_t)mappingSetOf (mode)][(size_t)currentLayer];
}

// Bytes 90 and 91 keep their current values. Every other byte, including the layer byte and the
// button type at 92, takes the factory value of currentLayer.
void restoreFactoryBlock (ControlMode mode)
{
    auto& block = currentBlockOf (mode);
    const auto& factory = factoryDefaultBlocks[(size_t)currentLayer];

    for (size_t b = 0; b < block.size(); ++b)
        if (b != blockDeviceStatusByte && b != blockControlModeByte)
            block[b] = factory[b];
}

// The block stores channel - 1, so a stored 0 gives channel 1 and a stored 7 gives channel 8.
int getControlChannel (ControlMode mode, int id)
{
    if (mode.isProTools())
        return 1;

    return currentBlockOf (mode)[(size_t)(blockChannelBytes + controlIndex (id))] + 1;
}

// In User Define only buttons read byte 92, and knobs and faders send controllers. In the DAW
// modes knobs and faders are fixed, and any other id falls through to byte 92.
MessageType getControlMessageType (ControlMode mode, int id)
{
    if (mode.isUserDefine())
        return isButtonId (id) ? (MessageType)currentBlockOf (mode)[blockButtonTypeByte] : controllerMessageType;

    if (isKnobId (id))
        return controllerMessageType;
    if (isFaderId (id))
        return pitchBendMessageType;
    return currentBlockOf (mode)[blockButtonTypeByte];
}

// mappableControlIndex converts the id, and getBlockControlNumber adds 1 back before calling
// controlIndex. In Pro Tools, non-button ids give 0.
int getDefaultControlValue (ControlMode mode, int id)
{
    if (!mode.isProTools())
        return getBlockControlNumber (mode, mappableControlIndex (id));

    return isButtonId (id) ? proToolsButtonValues[id - 1] : 0;
}

// index is taken as id - 1. For example, index 0 becomes id 1, and the byte read is 48 +
// controlIndex (1).
int getBlockControlNumber (ControlMode mode, int index)
{
    return currentBlockOf (mode)[(size_t)(blockNumberBytes + controlIndex (index + 1))];
}

// Uses the given layer, not currentLayer, so the sender can walk all four layers of one set.
juce::MidiMessage makeMappingBlockMessage (ControlMode mode, int layer)
{
    jassert (inRange (layer, 0, numLayers - 1));
    const auto& block = mappingImage[(size_t)mappingSetOf (mode)][(size_t)layer];
    return juce::MidiMessage (block.data(), (int)block.size(), 0.0);
}

// The five header bytes plus the four tail bytes make a nine-byte message.
juce::MidiMessage makeShortSysExMessage()
{
    juce::MemoryBlock bytes (blockHeader, sizeof (blockHeader));
    const std::uint8_t tail[] = { 0x00, 0x7F, 0x7F, sysExEnd };
    bytes.append (tail, sizeof (tail));
    return juce::MidiMessage (bytes.getData(), (int)bytes.getSize(), 0.0);
}

// JUCE numbers channels from 1, so 15 here is channel 15.
juce::MidiMessage makeMaxNoteOnMessage() { return juce::MidiMessage::noteOn (15, 127, (juce::uint8)127); }
