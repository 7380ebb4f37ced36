// Puts the state the editor's widgets read back to a fresh start around each test: the device model's four
// mappings at their defaults with "cubase" current, no port chosen, the image seeded as the editor seeds it, layer 0,
// master, and the program and pitch-bend labels filled as at start-up.
#pragma once

#include "device/KestromPlus.h"
#include "device/LabelTables.h"
#include "device/MappingImage.h"

#include <gtest/gtest.h>

class EditorStateTest : public ::testing::Test
{
protected:
    void SetUp() override { resetEditorState(); }
    void TearDown() override { resetEditorState(); }

    static KestromPlus& model() { return *KestromPlus::getInstance(); }

    static void setMode (int mode) { model().setMode (ControlMode (mode)); }

    // Block [set of the current mode][currentLayer].
    static MappingBlock& currentBlock()
    {
        return mappingImage[(size_t)mappingSetOf (model().getMode())][(size_t)currentLayer];
    }

    static void resetEditorState()
    {
        mappingImage = {};
        currentLayer = 0;
        deviceStatus = 0;

        for (int mode = 0; mode < ControlMode::numModes; ++mode)
        {
            setMode (mode);
            model().getMapping().resetToDefaults();
        }
        setMode (ControlMode::cubase);

        // The model lives as long as the test program: a port "Connect" chose in one test is no choice in the next.
        model().setDeviceNames ({});

        fillProgramAndPitchBendNames();

        for (size_t set = 0; set < (size_t)numMappingSets; ++set)
            for (size_t layer = 0; layer < (size_t)numLayers; ++layer)
                mappingImage[set][layer] = factoryDefaultBlocks[layer];

        for (auto& block : mappingImage[0])
            block[blockControlModeByte] = ControlMode::userDefine;
    }
};
