// Puts the device layer's process-wide state (image, layer, device status, label and feedback tables) back to its
// start-up values around each test, so no test depends on another's leftovers.
#pragma once

#include "device/LabelTables.h"
#include "device/MappingImage.h"

#include <gtest/gtest.h>

class DeviceStateTest : public ::testing::Test
{
protected:
    void SetUp() override { resetDeviceState(); }
    void TearDown() override { resetDeviceState(); }

    static void resetDeviceState()
    {
        mappingImage = {};
        currentLayer = 0;
        deviceStatus = 0;
        programNames = {};
        pitchBendNames = {};
        for (auto* table : feedbackTables)
            *table = {};
    }

    // What the editor does when it is built: each factory block into both sets, set 0 marked User Define.
    static void seedImageFromFactory()
    {
        for (size_t set = 0; set < (size_t)numMappingSets; ++set)
            for (size_t layer = 0; layer < (size_t)numLayers; ++layer)
                mappingImage[set][layer] = factoryDefaultBlocks[layer];

        for (auto& block : mappingImage[0])
            block[blockControlModeByte] = ControlMode::userDefine;
    }
};
