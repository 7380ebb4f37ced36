// The 800-byte mapping image sent to the device, its factory blocks, current layer, device status and readers.
#pragma once

#include "device/DeviceLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>

constexpr int numMappingSets = 2;
constexpr int mappingBlockSize = 100;
constexpr int mappingImageSize = numMappingSets * numLayers * mappingBlockSize;

// The product id of the surface this image is for; byte 4 of every block.
constexpr int mappedProductId = 26;

// Byte offsets within a block.
constexpr int blockLayerByte = 5;
constexpr int blockChannelBytes = 6; // channel - 1, one per control index
constexpr int blockNumberBytes = 48; // note, controller or program number, one per control index
constexpr int blockDeviceStatusByte = 90;
constexpr int blockControlModeByte = 91;
constexpr int blockButtonTypeByte = 92;

// One complete SysEx message: F0 1D 03 00 1A, layer, 42 channel bytes, 42 number bytes, device status, control
// mode, button message type, six zeros, F7.
using MappingBlock = std::array<std::uint8_t, mappingBlockSize>;

// [set][layer][byte]; zero at start.
extern std::array<std::array<MappingBlock, numLayers>, numMappingSets> mappingImage;

// The layer the editor shows and edits, 0 to 3.
extern int currentLayer;

// 0 master, 1 slave; reaches the device only as byte 90 of the blocks.
extern int deviceStatus;

// One per layer: device status master, control mode 1, buttons send notes.
extern const std::array<MappingBlock, numLayers> factoryDefaultBlocks;

// Indexed by control index; only button ids read it.
extern const int proToolsButtonValues[numControls];

// Set 0 serves User Define, set 1 the three DAW modes.
constexpr int mappingSetOf (ControlMode mode) noexcept { return mode.getValue() != ControlMode::userDefine ? 1 : 0; }

// Block [set of mode][currentLayer]: the one the editor shows and edits.
MappingBlock& currentBlockOf (ControlMode mode);

// Puts the factory block of currentLayer back into currentBlockOf (mode); the device status and control mode bytes
// keep their values.
void restoreFactoryBlock (ControlMode mode);

// The readers below look at block [set of mode][currentLayer]; ids are 1 to 42.

// 1 to 16; always 1 in Pro Tools.
int getControlChannel (ControlMode mode, int id);

// Buttons follow byte 92 of their set's block; knobs are controllers; faders are controllers in User Define and
// pitch bend in the DAW modes.
MessageType getControlMessageType (ControlMode mode, int id);

// The number the block holds for the control, or the fixed Pro Tools value.
int getDefaultControlValue (ControlMode mode, int id);

// Number byte of control index `index`.
int getBlockControlNumber (ControlMode mode, int index);

// A copy of block [set of mode][layer] as it lies in the image; layer is 0 to 3.
juce::MidiMessage makeMappingBlockMessage (ControlMode mode, int layer);

// F0 1D 03 00 1A 00 7F 7F F7.
juce::MidiMessage makeShortSysExMessage();

// Note On, channel 15, note 127, velocity 127.
juce::MidiMessage makeMaxNoteOnMessage();
