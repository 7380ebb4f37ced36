/*
 * Checks the KestromPlus device model: the four stored mappings it builds, switching the current
 * one by mode, device names and product id, where its settings go, and what it writes there when
 * it is deleted. Each test makes its own model on the DeviceModelTest fixture, so the shared image
 * starts reset and any settings a deletion writes land in the scratch folder. The singleton test
 * runs in a copy of the process, because the instance it deletes is never made again in that
 * process.
 */
#include "DeviceModelFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// Reads one property as text, so tests can compare against plain string literals.
juce::String textProperty (const juce::ValueTree& tree, const char* name)
{
    return tree.getProperty (juce::Identifier (name)).toString();
}

// Both arrays are indexed by the ControlMode value and follow the order of the stored children, so
// index 1, "cubase", is the mode a new model starts in.
const char* const modeIds[] = { "user-define", "cubase", "live", "pro-tools" };
const char* const modeNames[] = { "User Define", "Cubase/Logic (MCP)", "Live/Samplitude (MCP)", "Pro Tools (HUI)" };

// Runs the body in a fresh copy of this test program (gtest's threadsafe death-test style starts the program again for
// just this test), for what happens once per process. The copy's fixture made a folder of its own; it goes too.
template <typename Body>
void runInOwnProcess (const juce::File& scratch, Body body)
{
    // The child ends with std::_Exit, which skips static destructors and atexit handlers and does
    // not flush stdio, hence the explicit fflush; its exit code is 0 only when no expectation
    // failed, and that is the only outcome EXPECT_EXIT accepts.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            body();
            scratch.deleteRecursively();
            std::fflush (stdout);
            std::_Exit (::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode (0), "");
}

} // namespace

using KestromPlusTest = DeviceModelTest;

TEST_F (KestromPlusTest, NewModelHoldsFourDefaultMappingsWithCubaseCurrent)
{
    const KestromPlus model;
    const auto modes = modesOf (model);

    EXPECT_EQ (modes.getType().toString(), "modes");
    EXPECT_EQ (textProperty (modes, "current"), "cubase");
    ASSERT_EQ (modes.getNumChildren(), 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto map = modes.getChild (i);
        EXPECT_EQ (map.getType().toString(), "map");
        EXPECT_EQ (textProperty (map, "mode"), modeIds[i]);
        EXPECT_EQ (textProperty (map, "name"), modeNames[i]);
        EXPECT_EQ (map.getChildWithName ("controls").getNumChildren(), 42);
    }

    // The mode is read back from the current mapping, so it agrees with "current" being "cubase".
    EXPECT_EQ (model.getMode().getValue(), 1);
    EXPECT_EQ (textProperty (model.getMapping().getTree(), "name"), "Cubase/Logic (MCP)");
    EXPECT_EQ (model.getMapping().getTree(), modes.getChild (1)); // shared, not a copy
    EXPECT_EQ (model.getProductId(), 26);
    EXPECT_TRUE (KestromPlusTestAccess::outputDeviceName (model).isEmpty());

    // Building the mappings seeded layer 0 of both sets from the factory block.
    EXPECT_EQ (mappingImage[0][0][4], 0x1A);
    EXPECT_EQ (mappingImage[1][0][48], 0x5B);
    // Layer 1 is still zero because the fixture reset the image and building the model seeded
    // layer 0 only.
    EXPECT_EQ (mappingImage[0][1][4], 0x00);
}

TEST_F (KestromPlusTest, SetModeMakesThatStoredMappingCurrent)
{
    KestromPlus model;
    const auto modes = modesOf (model);

    // The modes are visited out of order, so each switch starts from a different current mapping
    // than the one at the previous index.
    for (int mode : { 3, 0, 2, 1 })
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        model.setMode (ControlMode (mode));
        EXPECT_EQ (textProperty (modes, "current"), modeIds[mode]);
        EXPECT_EQ (model.getMapping().getTree(), modes.getChild (mode));
        EXPECT_EQ (model.getMode().getValue(), mode);
    }
}

// Mode 7 has no stored child, so the switch leaves no valid mapping and clears "current" instead
// of keeping the old one.
TEST_F (KestromPlusTest, ModeWithoutStoredMappingLeavesNoCurrentMapping)
{
    KestromPlus model;
    model.setMode (ControlMode (7));

    EXPECT_FALSE (model.getMapping().isValid());
    EXPECT_EQ (model.getMode().getValue(), 1); // a model without a current mapping reads as "cubase"
    EXPECT_EQ (textProperty (modesOf (model), "current"), "");
}

// setDeviceName changes only the output name; setDeviceNames sets the output and input names to
// the same text.
TEST_F (KestromPlusTest, DeviceNamesAndProductId)
{
    KestromPlus model;
    model.setDeviceName ("Padlinks MIDI 1");
    EXPECT_EQ (KestromPlusTestAccess::outputDeviceName (model), "Padlinks MIDI 1");
    EXPECT_TRUE (KestromPlusTestAccess::inputDeviceName (model).isEmpty());

    model.setDeviceNames ("Other");
    EXPECT_EQ (KestromPlusTestAccess::outputDeviceName (model), "Other");
    EXPECT_EQ (KestromPlusTestAccess::inputDeviceName (model), "Other");

    model.setProductId (94);
    EXPECT_EQ (model.getProductId(), 94);
}

// The override is cleared so the options are the ones used outside tests; only paths are computed
// here and nothing is written.
TEST_F (KestromPlusTest, SettingsOptionsPlaceTheFileBelowVarAndHome)
{
    KestromPlus::Impl::setSettingsRootForTesting ({});
    auto options = KestromPlus::Impl::makeSettingsOptions();

    EXPECT_EQ (options.applicationName, "Padlinks");
    EXPECT_EQ (options.folderName, "ZelvikAudio/Padlinks");
    EXPECT_EQ (options.filenameSuffix, ".conf");
    EXPECT_TRUE (options.commonToAllUsers);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsCompressedBinary);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    // With commonToAllUsers set, JUCE on Linux puts the file below /var; the fixture's override is
    // what keeps every other test away from it.
    EXPECT_EQ (options.getDefaultFile().getFullPathName(), "/var/ZelvikAudio/Padlinks/Padlinks.conf");

    options.commonToAllUsers = false;
    EXPECT_EQ (options.getDefaultFile(), juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                             .getChildFile ("ZelvikAudio/Padlinks/Padlinks.conf"));
}

TEST_F (KestromPlusTest, DeletionStoresTheModesTreeAsOneLineWithoutHeader)
{
    {
        KestromPlus model;
        model.setMode (ControlMode (3));
        EXPECT_FALSE (settingsFile().exists()); // written at deletion, not before
    }

    ASSERT_TRUE (settingsFile().existsAsFile());
    // The settings hold exactly one key, "modes".
    EXPECT_EQ (juce::PropertiesFile (KestromPlus::Impl::makeSettingsOptions()).getAllProperties().size(), 1);

    const auto text = storedModesText();
    EXPECT_TRUE (text.startsWith ("<modes current=\"pro-tools\">")) << text;
    // The tree is stored on a single line, without CR or LF and without an XML declaration.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_FALSE (text.contains ("<?xml"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 4);
    for (int i = 0; i < 4; ++i)
    {
        const auto* map = xml->getChildElement (i);
        EXPECT_EQ (map->getStringAttribute ("mode"), modeIds[i]);
        EXPECT_EQ (map->getChildByName ("controls")->getNumChildElements(), 42);
    }

    // Compressed binary, not readable text.
    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("modes"));
}

// A file left by an earlier run is not read at start: the model still starts in cubase with four
// children, and its deletion replaces the stored key with its own tree.
TEST_F (KestromPlusTest, SettingsLeftByAnEarlierRunDoNotChangeTheStartState)
{
    {
        juce::PropertiesFile earlier (KestromPlus::Impl::makeSettingsOptions());
        earlier.setValue ("modes", "<modes current=\"live\"><map mode=\"live\" name=\"x\"/></modes>");
        ASSERT_TRUE (earlier.save());
    }

    {
        const KestromPlus model;
        EXPECT_EQ (model.getMode().getValue(), 1);
        EXPECT_EQ (modesOf (model).getNumChildren(), 4);
    }

    EXPECT_TRUE (storedModesText().startsWith ("<modes current=\"cubase\"><map mode=\"user-define\""));
}

// The model is deleted once per process and never made again: in a copy of its own, the test can run again in the same
// run, and no test after it meets a deleted model.
TEST_F (KestromPlusTest, SingletonIsCreatedOnceAndNeverAgainAfterDeletion)
{
    runInOwnProcess (
        scratch,
        [this]
        {
            auto* model = KestromPlus::getInstance();
            ASSERT_NE (model, nullptr);
            EXPECT_EQ (KestromPlus::getInstance(), model);

            // Give every set, layer and control its own number so the block read is visible.
            seedImageFromFactory();
            // Each control byte becomes set * 64 + layer * 16 + (id - 1) % 16; for example mode 1,
            // layer 2, id 16 reads set 1, giving 64 + 32 + 15. The cases show mode 0 reading set
            // 0, while modes 1 to 3 all read set 1.
            for (size_t set = 0; set < 2; ++set)
                for (size_t layer = 0; layer < 4; ++layer)
                    for (size_t index = 0; index < 42; ++index)
                        mappingImage[set][layer][48 + index] = (std::uint8_t) (set * 64 + layer * 16 + index % 16);

            struct Case
            {
                int mode, layer, id, expected;
            };
            const Case cases[] = {
                { 0, 0, 1, 0 },        { 0, 3, 42, 48 + 9 },      { 1, 0, 1, 64 },      { 1, 2, 16, 64 + 32 + 15 },
                { 2, 1, 17, 64 + 16 }, { 3, 3, 42, 64 + 48 + 9 }, { 0, 2, 20, 32 + 3 }, { 2, 0, 7, 64 + 6 },
            };

            for (const auto& c : cases)
            {
                SCOPED_TRACE ("mode " + std::to_string (c.mode) + ", layer " + std::to_string (c.layer) + ", id " +
                              std::to_string (c.id));
                model->setMode (ControlMode (c.mode));
                currentLayer = c.layer;
                EXPECT_EQ (getControlNumber (c.id), c.expected);
            }

            // After deletion getInstance returns null instead of making a new model, and the
            // stored tree has "current" set to live, the last mode chosen.
            KestromPlus::deleteInstance();
            EXPECT_EQ (KestromPlus::getInstanceWithoutCreating(), nullptr);
            EXPECT_EQ (KestromPlus::getInstance(), nullptr);
            EXPECT_TRUE (storedModesText().startsWith ("<modes current=\"live\">"));

            // With the model gone the numbers come from the "cubase" set.
            currentLayer = 1;
            // Layer 1, id 3 gives 64 + 16 + 2, the value from set 1.
            EXPECT_EQ (getControlNumber (3), 64 + 16 + 2);
        });
}
