/*
 * Tests Mapping, a wrapper around a juce::ValueTree in which a map node holds a controls node of
 * control children. Default construction builds 42 User Define controls. Construction from a mode
 * takes channels and values from the current layer's block and writes only that block into the
 * image. Copies share the node, and ids stored as text are parsed. Resets restore the factory
 * bytes except the device status and mode bytes. Controls are grouped by their type property and
 * sorted by id.
 */
#include "DeviceState.h"

#include "device/Mapping.h"
#include "device/MappingImage.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Relies on juce::var's conversion to int, so the same helper also reads properties stored as
// text.
int intProperty (const juce::ValueTree& tree, const juce::Identifier& name) { return tree.getProperty (name); }

juce::String textProperty (const juce::ValueTree& tree, const juce::Identifier& name)
{
    return tree.getProperty (name).toString();
}

juce::Array<int> idsOf (const juce::Array<juce::ValueTree>& controls)
{
    juce::Array<int> ids;
    for (const auto& control : controls)
        ids.add (intProperty (control, MappingIds::id));
    return ids;
}

juce::Array<int> idsOneTo42()
{
    juce::Array<int> ids;
    for (int id = 1; id <= 42; ++id)
        ids.add (id);
    return ids;
}

} // namespace

using MappingTest = DeviceStateTest;

// Property order is checked as well as values: mode, then name on the map, and id, kind, chan,
// value on each control. The kind follows isKnobId and isFaderId, and any other id is a button.
TEST_F (MappingTest, DefaultMappingIsUserDefineWith42DefaultControls)
{
    const Mapping mapping;
    const auto tree = mapping.getTree();

    EXPECT_EQ (tree.getType(), MappingIds::map);
    EXPECT_EQ (textProperty (tree, MappingIds::mode), "user-define");
    EXPECT_EQ (textProperty (tree, MappingIds::name), "User Define");
    EXPECT_EQ (tree.getPropertyName (0), MappingIds::mode);
    EXPECT_EQ (tree.getPropertyName (1), MappingIds::name);
    EXPECT_EQ (mapping.getMode().getValue(), 0);
    EXPECT_EQ (mapping.getNumControls(), 42);

    ASSERT_EQ (tree.getNumChildren(), 1);
    const auto controls = tree.getChild (0);
    EXPECT_EQ (controls.getType(), MappingIds::controls);
    EXPECT_EQ (controls.getNumProperties(), 0);
    ASSERT_EQ (controls.getNumChildren(), 42);

    for (int index = 0; index < 42; ++index)
    {
        const auto control = controls.getChild (index);
        const int id = index + 1;
        SCOPED_TRACE ("id " + std::to_string (id));
        EXPECT_EQ (control.getType(), MappingIds::control);
        ASSERT_EQ (control.getNumProperties(), 4);
        EXPECT_EQ (control.getPropertyName (0), MappingIds::id);
        EXPECT_EQ (control.getPropertyName (1), MappingIds::kind);
        EXPECT_EQ (control.getPropertyName (2), MappingIds::chan);
        EXPECT_EQ (control.getPropertyName (3), MappingIds::value);
        EXPECT_EQ (intProperty (control, MappingIds::id), id);
        EXPECT_EQ (textProperty (control, MappingIds::kind), isKnobId (id)    ? "knob"
                                                             : isFaderId (id) ? "fader"
                                                                              : "button");
    }
}

// Example: mode 0, layer 0, id 17 has channel byte 0x01, which gives chan 2, and the repeated
// number byte 0x0D. In mode 1, layer 1, id 1 takes 106, which is 0x6A, the first upper-layer
// number byte. Pro Tools always gives chan 1 and the values from proToolsButtonValues.
TEST_F (MappingTest, ConstructionPerModeAndLayerTakesFactoryChannelsAndValues)
{
    struct Case
    {
        int mode, layer, id, chan, value;
    };

    const Case cases[] = {
        { 0, 0, 1, 1, 0x5B },  { 0, 0, 17, 2, 0x0D }, { 0, 0, 24, 9, 0x0D }, { 0, 0, 42, 1, 0x31 },
        { 1, 1, 1, 1, 106 },   { 1, 1, 8, 2, 0x1C },  { 1, 1, 15, 1, 0x76 }, { 2, 3, 28, 2, 0x24 },
        { 2, 2, 41, 1, 0x74 }, { 3, 0, 1, 1, 0 },     { 3, 0, 6, 1, 5 },     { 3, 0, 7, 1, 0 },
        { 3, 1, 3, 1, 2 },     { 3, 1, 8, 1, 0 },     { 3, 2, 17, 1, 0 },    { 3, 3, 42, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + " layer " + std::to_string (c.layer) + " id " +
                      std::to_string (c.id));
        // The image is cleared for each case, so the expected values can only come from what the
        // construction itself writes and reads.
        resetDeviceState();
        currentLayer = c.layer;

        // User Define is built with the default constructor, and the other modes from their
        // ControlMode.
        const Mapping mapping (c.mode == 0 ? Mapping() : Mapping (ControlMode (c.mode)));
        const auto control = mapping.getControl (c.id);
        ASSERT_TRUE (control.isValid());
        EXPECT_EQ (intProperty (control, MappingIds::chan), c.chan);
        EXPECT_EQ (intProperty (control, MappingIds::value), c.value);
    }
}

TEST_F (MappingTest, ConstructionFromAModeSetsItsNamesAndWritesOnlyItsBlock)
{
    currentLayer = 2;
    const Mapping mapping (ControlMode (ControlMode::live));
    const auto tree = mapping.getTree();

    EXPECT_EQ (textProperty (tree, MappingIds::mode), "live");
    EXPECT_EQ (textProperty (tree, MappingIds::name), "Live/Samplitude (MCP)");
    EXPECT_EQ (mapping.getMode().getValue(), 2);
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0).getNumChildren(), 42);

    for (int set = 0; set < numMappingSets; ++set)
    {
        for (int layer = 0; layer < numLayers; ++layer)
        {
            const auto& block = mappingImage[(size_t)set][(size_t)layer];
            // Only the set-1 block of layer 2 gets its 0xF0 header and layer byte 2. Every other
            // block stays zero.
            const bool written = set == 1 && layer == 2;
            EXPECT_EQ (block[0], written ? 0xF0 : 0) << "set " << set << " layer " << layer;
            EXPECT_EQ (block[blockLayerByte], written ? 2 : 0) << "set " << set << " layer " << layer;
        }
    }

    // Every channel of Pro Tools is 1 and only ids 1 to 6 have values.
    const Mapping proTools (ControlMode (ControlMode::proTools));
    for (int id = 1; id <= 42; ++id)
    {
        const auto control = proTools.getControl (id);
        EXPECT_EQ (intProperty (control, MappingIds::chan), 1) << "id " << id;
        EXPECT_EQ (intProperty (control, MappingIds::value), id <= 6 ? id - 1 : 0) << "id " << id;
    }
}

TEST_F (MappingTest, CopiesAndTreeHandlesShareTheNode)
{
    // Mapping holds a ValueTree handle. Copying it or wrapping its tree gives another handle to
    // the same node, and const only guards the wrapper, not the node.
    const Mapping original (ControlMode (ControlMode::cubase));
    const Mapping copy = original;
    const Mapping fromTree (original.getTree());

    copy.getControl (5).setProperty (MappingIds::value, 77, nullptr);
    EXPECT_EQ (intProperty (original.getControl (5), MappingIds::value), 77);
    EXPECT_EQ (intProperty (fromTree.getControl (5), MappingIds::value), 77);
    EXPECT_EQ (original.getTree(), fromTree.getTree());
}

TEST_F (MappingTest, ModeFromTheModeText)
{
    // Mode text is matched without regard to case. Missing or unknown text, and an invalid tree,
    // all give mode 1.
    const std::pair<juce::var, int> cases[] = {
        { juce::var(), 1 }, { "live", 2 }, { "Live", 2 }, { "PRO-TOOLS", 3 }, { "user-define", 0 }, { "x", 1 },
    };

    for (const auto& [modeText, expected] : cases)
    {
        juce::ValueTree tree (MappingIds::map);
        if (!modeText.isVoid())
            tree.setProperty (MappingIds::mode, modeText, nullptr);
        EXPECT_EQ (Mapping (tree).getMode().getValue(), expected) << modeText.toString();
    }

    EXPECT_EQ (Mapping (juce::ValueTree()).getMode().getValue(), 1);
}

TEST_F (MappingTest, GetControlMatchesIdsHeldAsText)
{
    // As after loading a file: every property is text.
    juce::ValueTree tree (MappingIds::map);
    tree.setProperty (MappingIds::mode, "cubase", nullptr);
    juce::ValueTree controls (MappingIds::controls);
    tree.addChild (controls, -1, nullptr);

    for (const char* id : { "3", "1", "42", "abc" })
    {
        juce::ValueTree control (MappingIds::control);
        control.setProperty (MappingIds::id, id, nullptr);
        control.setProperty (MappingIds::chan, juce::String ("1") + id, nullptr);
        controls.addChild (control, -1, nullptr);
    }
    controls.addChild (juce::ValueTree (MappingIds::control), -1, nullptr); // no "id"

    const Mapping mapping (tree);
    // Each chan was set to "1" followed by the id text, so a match shows the right child was
    // found, whatever its position.
    const std::pair<int, const char*> found[] = { { 3, "13" }, { 1, "11" }, { 42, "142" } };
    for (const auto& [id, chan] : found)
        EXPECT_EQ (textProperty (mapping.getControl (id), MappingIds::chan), chan) << "id " << id;

    EXPECT_FALSE (mapping.getControl (2).isValid());
    // Id 0 finds nothing: neither "abc" nor a control without an id matches it.
    EXPECT_FALSE (mapping.getControl (0).isValid()); // neither "abc" nor the control without id
    EXPECT_FALSE (mapping.getControl (43).isValid());
    // A missed lookup returns an invalid tree, so reading a property from it gives back the
    // default passed in.
    EXPECT_EQ ((int)mapping.getControl (43).getProperty (MappingIds::chan, 1), 1);

    // Lookup by index follows child order: index 2 is the third child added, "42". Five children
    // exist, so indices 5 and -1 are out of range.
    EXPECT_EQ (textProperty (mapping.getControlByIndex (2), MappingIds::id), "42");
    EXPECT_FALSE (mapping.getControlByIndex (5).isValid());
    EXPECT_FALSE (mapping.getControlByIndex (-1).isValid());
}

TEST_F (MappingTest, CreateDefaultControlsReplacesWhatIsThere)
{
    juce::ValueTree tree (MappingIds::map);
    tree.setProperty (MappingIds::mode, "live", nullptr);
    tree.setProperty (MappingIds::name, "Mine", nullptr);
    juce::ValueTree controls (MappingIds::controls);
    controls.addChild (juce::ValueTree ("other"), -1, nullptr);
    controls.addChild (juce::ValueTree (MappingIds::control), -1, nullptr);
    tree.addChild (controls, -1, nullptr);

    Mapping mapping (tree);
    mapping.createDefaultControls();

    // Mode and name are forced back to User Define whatever they were.
    EXPECT_EQ (textProperty (tree, MappingIds::mode), "user-define");
    EXPECT_EQ (textProperty (tree, MappingIds::name), "User Define");
    ASSERT_EQ (tree.getNumChildren(), 1);
    // The old controls handle now sees 42 children, so the existing node is refilled in place and
    // not replaced. The foreign "other" child is removed too, and every new control has chan 1 and
    // value 0.
    ASSERT_EQ (controls.getNumChildren(), 42);
    for (int index = 0; index < 42; ++index)
    {
        const auto control = controls.getChild (index);
        EXPECT_EQ (control.getType(), MappingIds::control);
        EXPECT_EQ (intProperty (control, MappingIds::id), index + 1);
        EXPECT_EQ (intProperty (control, MappingIds::chan), 1);
        EXPECT_EQ (intProperty (control, MappingIds::value), 0);
    }
}

// For each mode, every byte of the layer-3 block in the mode's set is overwritten. After the
// reset, all bytes except the device status and control mode bytes must match factory layer 3.
// Control 8 must be reread from the block: factory byte 0x01 gives chan 2, except in Pro Tools,
// which always gives 1.
TEST_F (MappingTest, ResetToDefaultsKeepsDeviceStatusAndModeBytes)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        resetDeviceState();
        currentLayer = 3;
        Mapping mapping{ ControlMode (mode) };
        const auto set = (size_t)(mode == 0 ? 0 : 1);
        auto& block = mappingImage[set][3];

        block.fill (0x55);
        block[blockDeviceStatusByte] = 1;
        block[blockControlModeByte] = 2;
        block[blockButtonTypeByte] = 0x0C;
        mapping.getControl (8).setProperty (MappingIds::chan, 16, nullptr);

        mapping.resetToDefaults();

        for (size_t b = 0; b < block.size(); ++b)
        {
            if (b == blockDeviceStatusByte)
                EXPECT_EQ (block[b], 1);
            else if (b == blockControlModeByte)
                EXPECT_EQ (block[b], 2);
            else
                EXPECT_EQ (block[b], factoryDefaultBlocks[3][b]) << "byte " << b;
        }
        // The button type byte is not kept, so it returns to the factory 0x09.
        EXPECT_EQ (block[blockButtonTypeByte], 0x09);
        EXPECT_EQ (intProperty (mapping.getControl (8), MappingIds::chan), mode == 3 ? 1 : 2);
    }
}

TEST_F (MappingTest, ResetToDefaultsReadsIdsHeldAsText)
{
    juce::ValueTree tree (MappingIds::map);
    tree.setProperty (MappingIds::mode, "cubase", nullptr);
    juce::ValueTree controls (MappingIds::controls);
    tree.addChild (controls, -1, nullptr);
    juce::ValueTree control (MappingIds::control);
    control.setProperty (MappingIds::id, "17", nullptr);
    controls.addChild (control, -1, nullptr);

    currentLayer = 1;
    mappingImage[1][1][blockControlModeByte] = 1; // kept by the reset; the factory block holds 1 there too
    // The id "17" held as text is parsed. Its channel byte in the layer-1 factory block is 0x01,
    // giving chan 2, and its number byte is 0x1F.
    Mapping (tree).resetToDefaults();

    EXPECT_EQ (intProperty (control, MappingIds::chan), 1 + 0x01);
    EXPECT_EQ (intProperty (control, MappingIds::value), 0x1F);
    EXPECT_EQ (mappingImage[1][1], factoryDefaultBlocks[1]);
}

// Controls built from a mode have no type property, so all 42 go to buttons, in id order.
TEST_F (MappingTest, ControlsByKindAllLandInButtonsSortedById)
{
    const Mapping mapping (ControlMode (ControlMode::cubase));
    juce::Array<juce::ValueTree> buttons, knobs, jogWheels, faders, masterFaders;
    mapping.getControlsByKind (buttons, knobs, jogWheels, faders, masterFaders);

    EXPECT_EQ (idsOf (buttons), idsOneTo42());
    EXPECT_TRUE (knobs.isEmpty());
    EXPECT_TRUE (jogWheels.isEmpty());
    EXPECT_TRUE (faders.isEmpty());
    EXPECT_TRUE (masterFaders.isEmpty());
}

TEST_F (MappingTest, ControlsByKindFollowTheTypePropertyAndAppend)
{
    juce::ValueTree tree (MappingIds::map);
    juce::ValueTree controls (MappingIds::controls);
    tree.addChild (controls, -1, nullptr);

    // Ids are given out of order. Type matching is exact, so "Knob" and a missing type both fall
    // to buttons.
    const std::pair<int, const char*> entries[] = { { 9, "knob" }, { 3, "fader" },        { 7, "knob" },     { 2, "" },
                                                    { 5, "Knob" }, { 4, "master-fader" }, { 8, "jog-wheel" } };
    for (const auto& [id, type] : entries)
    {
        juce::ValueTree control (MappingIds::control);
        control.setProperty (MappingIds::id, id, nullptr);
        if (*type != 0)
            control.setProperty (MappingIds::type, type, nullptr);
        controls.addChild (control, -1, nullptr);
    }

    juce::Array<juce::ValueTree> buttons, knobs, jogWheels, faders, masterFaders;
    juce::ValueTree earlier (MappingIds::control);
    earlier.setProperty (MappingIds::id, 6, nullptr);
    buttons.add (earlier);

    Mapping (tree).getControlsByKind (buttons, knobs, jogWheels, faders, masterFaders);

    // Results are appended to what the arrays already hold and sorted by id, so the earlier id 6
    // lands between 5 and the new entries.
    EXPECT_EQ (idsOf (buttons), (juce::Array<int>{ 2, 5, 6 }));
    EXPECT_EQ (idsOf (knobs), (juce::Array<int>{ 7, 9 }));
    EXPECT_EQ (idsOf (jogWheels), (juce::Array<int>{ 8 }));
    EXPECT_EQ (idsOf (faders), (juce::Array<int>{ 3 }));
    EXPECT_EQ (idsOf (masterFaders), (juce::Array<int>{ 4 }));

    juce::Array<juce::ValueTree> sorted;
    Mapping (tree).getControlsSortedById (sorted);
    // Sorting by id ignores the type property and returns every control.
    EXPECT_EQ (idsOf (sorted), (juce::Array<int>{ 2, 3, 4, 5, 7, 8, 9 }));
}

TEST (CompareControlIds, DifferenceOfIdsWithoutOverflow)
{
    auto control = [] (const juce::var& id)
    {
        juce::ValueTree tree (MappingIds::control);
        tree.setProperty (MappingIds::id, id, nullptr);
        return tree;
    };

    // The result is the difference of the two ids, whether they are stored as ints or as text. A
    // control with no id counts as 0, so 0 - 1 = -1.
    EXPECT_EQ (compareControlIds (control (5), control (2)), 3);
    EXPECT_EQ (compareControlIds (control ("2"), control (5)), -3);
    EXPECT_EQ (compareControlIds (control (4), control ("4")), 0);
    EXPECT_EQ (compareControlIds (juce::ValueTree (MappingIds::control), control (1)), -1);

    // Ids from a file can be any int.
    EXPECT_GT (compareControlIds (control ("2147483647"), control ("-2147483647")), 0);
    // A plain int subtraction of these two ids would overflow, so only the sign is checked.
    EXPECT_LT (compareControlIds (control ("-2147483647"), control ("2147483647")), 0);
}
