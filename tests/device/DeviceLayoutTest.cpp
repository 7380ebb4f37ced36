/*
 * Tests the device layout helpers: mapping control ids to an index and a kind, inclusive range
 * checks, nibble splitting, parsing and naming of control kinds and control modes, the fixed order
 * of MIDI message types, and the editor's display text tables. The last two tests use the
 * DeviceStateTest fixture, whose currentLayer they set before asking whether a control or its
 * message type may be edited.
 */
#include "DeviceState.h"

#include "device/DeviceLayout.h"

#include <gtest/gtest.h>

#include <string>

TEST (DeviceLayout, ControlIdsMapToIndexAndKindAtTheRangeEnds)
{
    struct Case
    {
        int id;
        int index;
        int kind;
    };

    // Each valid id maps to index id - 1. Ids 1–6 and 25–42 are buttons (kind 0), 7–15 are knobs
    // (kind 1) and 16–24 are faders (kind 3). For example, id 16 gives index 15 and kind 3. Ids 0,
    // -1 and 43 fall outside the layout, so every query returns -1 and every predicate is false.
    const Case cases[] = {
        { -1, -1, -1 }, { 0, -1, -1 }, { 1, 0, 0 },   { 6, 5, 0 },   { 7, 6, 1 },    { 15, 14, 1 },
        { 16, 15, 3 },  { 24, 23, 3 }, { 25, 24, 0 }, { 42, 41, 0 }, { 43, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("id " + std::to_string (c.id));
        EXPECT_EQ (controlIndex (c.id), c.index);
        EXPECT_EQ (mappableControlIndex (c.id), c.index);
        EXPECT_EQ (controlKindOfId (c.id), c.kind);
        EXPECT_EQ (isButtonId (c.id), c.kind == 0);
        EXPECT_EQ (isKnobId (c.id), c.kind == 1);
        EXPECT_EQ (isFaderId (c.id), c.kind == 3);
    }
}

TEST (DeviceLayout, InRangeIncludesBothBoundsAndSplitNibblesSplitsAByte)
{
    // Both bounds are inclusive, so 1 and 3 pass for the range 1..3, while 0 and 4 fail.
    EXPECT_TRUE (inRange (1, 1, 3));
    EXPECT_TRUE (inRange (3, 1, 3));
    EXPECT_FALSE (inRange (0, 1, 3));
    EXPECT_FALSE (inRange (4, 1, 3));

    int high = -1, low = -1;
    // The high nibble is the byte shifted right by four and the low nibble is the last four bits,
    // so 0xA5 splits into 0xA and 0x5.
    splitNibbles (0xA5, high, low);
    EXPECT_EQ (high, 0xA);
    EXPECT_EQ (low, 0x5);
    splitNibbles (0xF0, high, low);
    EXPECT_EQ (high, 0xF);
    EXPECT_EQ (low, 0);
}

TEST (DeviceLayout, ControlKindParsesExactIdStringsAndFallsBackToButton)
{
    // Parsing needs an exact, case-sensitive match with no trimming. "Fader", " fader", unknown
    // words and the empty string all fall back to 0, the button kind.
    const std::pair<const char*, int> cases[] = {
        { "button", 0 }, { "knob", 1 },  { "jog-wheel", 2 }, { "fader", 3 },  { "master-fader", 4 },
        { "Fader", 0 },  { "FADER", 0 }, { " fader", 0 },    { "slider", 0 }, { "", 0 },
    };

    for (const auto& [text, kind] : cases)
        EXPECT_EQ (ControlKind::fromString (text).getValue(), kind) << '"' << text << '"';

    const char* const idStrings[] = { "button", "knob", "jog-wheel", "fader", "master-fader" };
    for (int kind = 0; kind < 5; ++kind)
        EXPECT_EQ (ControlKind (kind).getIdString(), idStrings[kind]);

    // Kinds outside 0–4 have no id string, so they give an empty string.
    EXPECT_EQ (ControlKind (-1).getIdString(), "");
    EXPECT_EQ (ControlKind (5).getIdString(), "");
}

TEST (DeviceLayout, ControlModeParsesLowerCasedIdStringsAndFallsBackToCubase)
{
    // Mode parsing ignores letter case but nothing else. Extra spaces, a missing hyphen or an
    // unknown name such as "logic" all fall back to 1, the cubase mode.
    const std::pair<const char*, int> cases[] = {
        { "user-define", 0 },
        { "cubase", 1 },
        { "live", 2 },
        { "pro-tools", 3 },
        { "LIVE", 2 },
        { "Live", 2 },
        { "Pro-Tools", 3 },
        { "USER-DEFINE", 0 },
        { " live", 1 },
        { "live ", 1 },
        { "protools", 1 },
        { "pro tools", 1 },
        { "", 1 },
        { "logic", 1 },
    };

    for (const auto& [text, mode] : cases)
        EXPECT_EQ (ControlMode::fromString (text).getValue(), mode) << '"' << text << '"';
}

TEST (DeviceLayout, ControlModeNamesAndPredicates)
{
    struct Case
    {
        int value;
        const char* idString;
        const char* displayName;
        bool userDefine, proTools, valid;
    };

    // Values 7 and -1 are invalid and have empty names. isNotProTools is only the negation of
    // isProTools, so it is true even for these invalid values.
    const Case cases[] = {
        { 0, "user-define", "User Define", true, false, true },
        { 1, "cubase", "Cubase/Logic (MCP)", false, false, true },
        { 2, "live", "Live/Samplitude (MCP)", false, false, true },
        { 3, "pro-tools", "Pro Tools (HUI)", false, true, true },
        { 7, "", "", false, false, false },
        { -1, "", "", false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.value));
        const ControlMode mode (c.value);
        EXPECT_EQ (mode.getIdString(), c.idString);
        EXPECT_EQ (mode.getDisplayName(), c.displayName);
        EXPECT_EQ (mode.isUserDefine(), c.userDefine);
        EXPECT_EQ (mode.isProTools(), c.proTools);
        EXPECT_EQ (mode.isNotProTools(), !c.proTools);
        EXPECT_EQ (mode.isValid(), c.valid);
    }
}

TEST (DeviceLayout, MessageTypesKeepTheirFixedOrder)
{
    // The index follows the order note, cc, program, then 14. Types 10, 0 and 8 are not in the
    // list, so they give -1.
    const std::pair<int, int> positions[] = { { 9, 0 },   { 11, 1 }, { 12, 2 }, { 14, 3 },
                                              { 10, -1 }, { 0, -1 }, { 8, -1 } };
    for (const auto& [type, position] : positions)
        EXPECT_EQ (indexOfMessageType (type), position) << "type " << type;

    EXPECT_EQ (messageTypeName (9), "note");
    EXPECT_EQ (messageTypeName (11), "cc");
    EXPECT_EQ (messageTypeName (12), "program");
    // Type 14 has a position in the list but no name, so only 9, 11 and 12 have names.
    EXPECT_EQ (messageTypeName (14), "");
    EXPECT_EQ (messageTypeName (10), "");

    // A three-entry constant: pitch bend in third place, and nothing outside it.
    EXPECT_EQ (messageTypeAt (0), 9);
    // This list skips program, so messageTypeAt(2) gives 14 while indexOfMessageType(14) gives 3;
    // the two functions are not inverses.
    EXPECT_EQ (messageTypeAt (1), 11);
    EXPECT_EQ (messageTypeAt (2), 14);
    EXPECT_EQ (messageTypeAt (3), -1);
    EXPECT_EQ (messageTypeAt (-1), -1);
}

TEST (DeviceLayout, DisplayTextsOfTheEditorLists)
{
    EXPECT_STREQ (messageTypeDisplayNames[0], "Note");
    EXPECT_STREQ (messageTypeDisplayNames[1], "CC");
    EXPECT_STREQ (messageTypeDisplayNames[2], "Program");
    EXPECT_STREQ (layerNames[0], "Layer1");
    EXPECT_STREQ (layerNames[3], "Layer4");
    EXPECT_STREQ (deviceStatusNames[0], "Master");
    EXPECT_STREQ (deviceStatusNames[1], "Slave");
}

using Editability = DeviceStateTest;

TEST_F (Editability, DependsOnModeAndLayerAndTheMessageTypeOnlyOnButtons)
{
    // Rows: mode; columns: currentLayer 0 to 3.
    const bool expected[4][4] = {
        { true, true, true, true },     // user-define
        { false, true, true, true },    // cubase
        { false, true, true, true },    // live
        { false, false, false, false }, // pro-tools
    };

    for (int mode = 0; mode < 4; ++mode)
    {
        for (int layer = 0; layer < 4; ++layer)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + " layer " + std::to_string (layer));
            // currentLayer is set before each check because the editability helpers read the
            // fixture's layer.
            currentLayer = layer;
            const ControlMode controlMode (mode);

            // The tested ids are the first button, the first knob, the first fader, and the first
            // and last ids of the second button run.
            for (int id : { 1, 7, 16, 25, 42 })
            {
                EXPECT_EQ (isControlEditable (controlMode, id), expected[mode][layer]) << "id " << id;
                // The message type is editable only where the control itself is editable and the
                // id is a button, so knob 7 and fader 16 stay false even in user-define mode.
                EXPECT_EQ (isMessageTypeEditable (controlMode, id), expected[mode][layer] && isButtonId (id))
                    << "id " << id;
            }
        }
    }
}

TEST_F (Editability, MessageTypeInUserDefineOnlyForButtons)
{
    // No layer is set here; user-define mode is editable on every layer, so only the control kind
    // decides the result.
    const ControlMode userDefine (ControlMode::userDefine);
    EXPECT_FALSE (isMessageTypeEditable (userDefine, 7));
    EXPECT_FALSE (isMessageTypeEditable (userDefine, 16));
    EXPECT_TRUE (isMessageTypeEditable (userDefine, 25));
    EXPECT_TRUE (isMessageTypeEditable (userDefine, 6));
}
