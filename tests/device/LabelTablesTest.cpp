/*
 * Checks the fixed name tables behind control labels (note, controller and per-protocol function
 * names), the program and pitch-bend tables that are filled at run time, and the lookups built on
 * all of them. Those lookups turn a mode, a control kind, an entry and a type into a label or a
 * stored value; out-of-range input gives an empty label or -1. The feedback tests write the
 * process-wide feedback tables and check the pair of note-on messages built from them. Tests that
 * touch process-wide tables use the DeviceStateTest fixture, so every table starts empty;
 * read-only lookups use plain TEST.
 */
#include "DeviceState.h"

#include "device/LabelTables.h"
#include "device/Mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

const ControlMode userDefine (ControlMode::userDefine), cubase (ControlMode::cubase), live (ControlMode::live),
    proTools (ControlMode::proTools);
const ControlKind button (ControlKind::button), knob (ControlKind::knob), fader (ControlKind::fader);

// data() is read as a C string up to the first zero byte, so this relies on the termination that
// expectCleanFields checks.
std::string text (const LabelField& field) { return field.data(); }

// Every field zero-terminated, and zero after its text.
template <size_t size>
void expectCleanFields (const std::array<LabelField, size>& table, const char* tableName)
{
    // For each entry, the scan finds the first zero byte; when none is found, end equals the size,
    // the ASSERT fails, and the rest of that table is skipped.
    for (size_t n = 0; n < size; ++n)
    {
        const auto& field = table[n];
        size_t end = 0;
        while (end < field.size() && field[end] != 0)
            ++end;

        ASSERT_LT (end, field.size()) << tableName << " entry " << n << " not terminated";
        // Every byte after the terminator must also be zero, so no leftover text is hidden behind
        // the visible name.
        for (size_t i = end; i < field.size(); ++i)
            EXPECT_EQ (field[i], 0) << tableName << " entry " << n << " byte " << i;
    }
}

} // namespace

TEST (LabelTables, NoteNamesByPitchAndOctave)
{
    // Octave is note / 12 - 1 and the pitch is note % 12: for 60 that gives 4 and C, so " C(4)";
    // for 127 it gives 9 and G. Names without a sharp start with a space.
    const std::pair<int, const char*> cases[] = {
        { 0, " C(-1)" }, { 1, "C#(-1)" }, { 11, " B(-1)" }, { 12, " C(0)" },
        { 60, " C(4)" }, { 70, "A#(4)" }, { 119, " B(8)" }, { 127, " G(9)" },
    };

    // A failing entry is reported with its note number.
    for (const auto& [note, name] : cases)
        EXPECT_EQ (text (noteNames[(size_t)note]), name) << "note " << note;
}

TEST (LabelTables, ControllerNamesWithDashesWhereThereIsNoRole)
{
    // "--" marks controller numbers that have no name.
    const std::pair<int, const char*> cases[] = {
        { 0, "Bank MSB*(GS)" },
        { 1, "Modulation(GM)" },
        { 3, "--" },
        { 7, "Volume*(GM)" },
        { 10, "Pan(GM)" },
        { 16, "Gp Control #1" },
        { 20, "--" },
        { 64, "Hold Pedal #1*(GM)" },
        { 79, "Sound Control #10" },
        { 85, "--" },
        { 101, "RPN*Parameter MSB(GM)" },
        { 102, "--" },
        { 119, "--" },
        { 121, "Reset All Contorllers(GM)" },
        { 127, "Poly Mode On" },
    };

    // Each name is compared exactly as it is stored, spelling included.
    for (const auto& [number, name] : cases)
        EXPECT_EQ (text (ccNames[(size_t)number]), name) << "controller " << number;
}

TEST (LabelTables, McpFunctionNames)
{
    // Indexes are note numbers; some slots, such as 62 to 69 and everything from 115 on, are
    // empty.
    const std::pair<int, const char*> cubaseCases[] = {
        { 0, "REC.1" },       { 7, "REC.8" },   { 8, "SOLO.1" },       { 23, "MUTE.8" },   { 24, "SEL.1" },
        { 39, "Mon8" },       { 40, "Page<<" }, { 53, "SMPTE/Beats" }, { 54, "F1" },       { 61, "F8" },
        { 62, "" },           { 69, "" },       { 70, "Undo" },        { 73, "" },         { 82, "" },
        { 91, "Rewind" },     { 103, "Usr A" }, { 104, "Touch.1" },    { 111, "Touch.8" }, { 112, "Touch.M" },
        { 114, "Beats LED" }, { 115, "" },      { 127, "" },
    };
    for (const auto& [note, name] : cubaseCases)
        EXPECT_EQ (text (mcpCubaseFunctionNames[(size_t)note]), name) << "cubase note " << note;

    // The Live table matches Cubase at the channel-strip notes but differs elsewhere: 40 is "I/O"
    // here, and 54, which Cubase names F1, is empty.
    const std::pair<int, const char*> liveCases[] = {
        { 0, "REC.1" }, { 39, "Mon8" }, { 40, "I/O" },           { 43, "Instrument Rack" },  { 44, "" },  { 45, "" },
        { 54, "" },     { 73, "" },     { 74, "View Selector" }, { 77, "Show/Hid Browser" }, { 79, "" },  { 90, "End" },
        { 102, "" },    { 103, "" },    { 104, "Touch.1" },      { 112, "Touch.M" },         { 113, "" },
    };
    for (const auto& [note, name] : liveCases)
        EXPECT_EQ (text (mcpLiveFunctionNames[(size_t)note]), name) << "live note " << note;

    EXPECT_EQ (text (huiFunctionNames[0]), "Pan");
    EXPECT_EQ (text (huiFunctionNames[20]), "Esc/ Cancel");
    EXPECT_EQ (text (huiFunctionNames[37]), "Transport Function");
    EXPECT_EQ (text (huiFunctionNames[49]), "Cmd/Alt");
    // The HUI table holds names for indexes 0 to 49; index 50 is empty.
    EXPECT_EQ (text (huiFunctionNames[50]), "");
}

TEST (LabelTables, EveryFieldIsTerminatedAndZeroPadded)
{
    expectCleanFields (noteNames, "noteNames");
    expectCleanFields (ccNames, "ccNames");
    expectCleanFields (mcpCubaseFunctionNames, "mcpCubaseFunctionNames");
    expectCleanFields (mcpLiveFunctionNames, "mcpLiveFunctionNames");
    expectCleanFields (huiFunctionNames, "huiFunctionNames");
}

using ValueChoices = DeviceStateTest;

// Until fillProgramAndPitchBendNames runs, both tables are still all zero from the fixture reset,
// so every entry reads as empty.
TEST_F (ValueChoices, ProgramAndPitchBendNamesAreEmptyUntilFilled)
{
    EXPECT_EQ (text (programNames[5]), "");
    EXPECT_EQ (text (pitchBendNames[5]), "");

    fillProgramAndPitchBendNames();
    expectCleanFields (programNames, "programNames");
    expectCleanFields (pitchBendNames, "pitchBendNames");

    for (size_t n = 0; n < (size_t)numLabels; ++n)
    {
        EXPECT_EQ (text (programNames[n]), "---");
        EXPECT_EQ (text (pitchBendNames[n]), "--");
    }

    // valueNameTables orders the tables as notes, controllers, programs and pitch bend.
    EXPECT_EQ (valueNameTables[0], &noteNames);
    EXPECT_EQ (valueNameTables[1], &ccNames);
    EXPECT_EQ (valueNameTables[2], &programNames);
    EXPECT_EQ (valueNameTables[3], &pitchBendNames);
}

TEST_F (ValueChoices, LabelsPerModeKindAndType)
{
    fillProgramAndPitchBendNames();

    struct Case
    {
        ControlMode mode;
        ControlKind kind;
        int entry;
        int type;
        const char* label;
    };

    // Types 9, 11, 12 and 14 select the note, controller, program and pitch-bend tables. In cubase
    // and live, buttons ignore the type and show the protocol's function name, while knobs and
    // faders go by the type in every mode. Kind 2 and kind -1 give an empty label.
    const Case cases[] = {
        { cubase, button, 91, 9, "Rewind" },
        { live, button, 91, 9, "Rewind" },
        { cubase, button, 91, 12, "Rewind" }, // MCP buttons ignore the type
        { userDefine, button, 60, 9, " C(4)" },
        { userDefine, button, 7, 11, "Volume*(GM)" },
        { userDefine, button, 5, 12, "---" },
        { userDefine, knob, 7, 11, "Volume*(GM)" },
        { cubase, knob, 7, 11, "Volume*(GM)" },
        { live, knob, 7, 11, "Volume*(GM)" },
        { userDefine, fader, 10, 11, "Pan(GM)" },
        { cubase, fader, 10, 14, "--" },
        { cubase, button, 62, 9, "" },
        { cubase, button, 54, 9, "F1" },
        { live, button, 54, 9, "" },
        { live, button, 43, 9, "Instrument Rack" },
        { userDefine, ControlKind (2), 7, 11, "" },
        { userDefine, ControlKind (-1), 7, 11, "" },
        // Out of the tables: an unknown type, an entry outside 0 to 127.
        { userDefine, button, 7, 10, "" },
        { userDefine, knob, 7, 0, "" },
        { userDefine, button, 128, 9, "" },
        { userDefine, knob, -1, 11, "" },
        { cubase, button, 128, 9, "" },
        { live, button, 200, 9, "" },
    };

    for (const auto& c : cases)
        EXPECT_STREQ (getValueChoiceLabel (c.mode, c.kind, c.entry, c.type), c.label)
            << "mode " << c.mode.getValue() << " kind " << c.kind.getValue() << " entry " << c.entry << " type "
            << c.type;
}

TEST_F (ValueChoices, ProToolsLabelsAreEmptyButItsProtocolNameIsNA)
{
    fillProgramAndPitchBendNames();

    // In Pro Tools every label is empty for every kind and every one of these types.
    for (int entry = 0; entry < numLabels; ++entry)
        for (auto kind : { button, knob, fader })
            for (int type : { 9, 11, 12, 14 })
                ASSERT_STREQ (getValueChoiceLabel (proTools, kind, entry, type), "");

    // getProtocolFunctionName gives "N/A" in Pro Tools and uses the Live table in live; every
    // other mode, including 7, uses the Cubase table, and an entry outside 0 to 127 gives "".
    EXPECT_STREQ (getProtocolFunctionName (proTools, 91), "N/A");
    EXPECT_STREQ (getProtocolFunctionName (live, 91), "Rewind");
    EXPECT_STREQ (getProtocolFunctionName (cubase, 54), "F1");
    EXPECT_STREQ (getProtocolFunctionName (userDefine, 54), "F1");
    EXPECT_STREQ (getProtocolFunctionName (ControlMode (7), 54), "F1");
    EXPECT_STREQ (getProtocolFunctionName (cubase, 128), "");
    EXPECT_STREQ (getProtocolFunctionName (live, -1), "");

    // Only the button kind gets a name; a knob gets "" even for an entry that has one.
    EXPECT_STREQ (getButtonChoiceLabel (live, button, 43), "Instrument Rack");
    EXPECT_STREQ (getButtonChoiceLabel (userDefine, button, 54), "F1");
    EXPECT_STREQ (getButtonChoiceLabel (live, knob, 43), "");
}

// In all four modes each kind offers 128 choices. A button stores its entry number, knobs and
// faders always store 0, and the reverse lookups return -1 for anything they could not have
// stored.
TEST (ValueChoiceValues, ButtonsStoreTheEntryEverythingElseZero)
{
    for (auto mode : { userDefine, cubase, live, proTools })
    {
        for (auto kind : { button, knob, fader })
            EXPECT_EQ (getNumValueChoices (mode, kind), 128);

        EXPECT_EQ (getValueChoice (mode, button, 0), 0);
        EXPECT_EQ (getValueChoice (mode, button, 127), 127);
        EXPECT_EQ (getValueChoice (mode, knob, 0), 0);
        EXPECT_EQ (getValueChoice (mode, knob, 99), 0);
        EXPECT_EQ (getValueChoice (mode, fader, 50), 0);

        EXPECT_EQ (indexOfValueChoice (mode, button, 0), 0);
        EXPECT_EQ (indexOfValueChoice (mode, button, 127), 127);
        EXPECT_EQ (indexOfValueChoice (mode, button, 128), -1);
        EXPECT_EQ (indexOfValueChoice (mode, button, -1), -1);
        EXPECT_EQ (indexOfValueChoice (mode, knob, 0), 0);
        EXPECT_EQ (indexOfValueChoice (mode, knob, 5), -1);
        EXPECT_EQ (findValueChoiceIndex (mode, button, 64), 64);
        EXPECT_EQ (findValueChoiceIndex (mode, fader, 64), -1);
    }
}

TEST (ValueChoiceValues, CountsAndHuiNames)
{
    EXPECT_EQ (countValueChoices (cubase, button), 128);
    EXPECT_EQ (countValueChoices (userDefine, knob), 128);
    // countValueChoices differs from getNumValueChoices only in Pro Tools, which counts 42 button
    // choices and none for knobs or faders.
    EXPECT_EQ (countValueChoices (proTools, button), 42);
    EXPECT_EQ (countValueChoices (proTools, knob), 0);
    EXPECT_EQ (countValueChoices (proTools, fader), 0);

    // Button names come from the HUI table, so index 49 is the last name and 50 or higher gives
    // "".
    EXPECT_STREQ (getHuiFunctionName (proTools, button, 2), "Copy");
    EXPECT_STREQ (getHuiFunctionName (proTools, button, 49), "Cmd/Alt");
    EXPECT_STREQ (getHuiFunctionName (proTools, button, 50), "");
    EXPECT_STREQ (getHuiFunctionName (proTools, button, 51), "");
    EXPECT_STREQ (getHuiFunctionName (proTools, knob, 2), "Pan");
}

TEST (ValueNames, GuardedReadOfTheValueTables)
{
    // The first argument is the type, as in the label cases: 9 reads notes, 11 reads controllers;
    // an index outside 0 to 127 or an unknown type such as 13 gives "".
    EXPECT_STREQ (getValueName (9, 60), " C(4)");
    EXPECT_STREQ (getValueName (11, 7), "Volume*(GM)");
    EXPECT_STREQ (getValueName (9, 128), "");
    EXPECT_STREQ (getValueName (9, 255), "");
    EXPECT_STREQ (getValueName (9, -1), "");
    EXPECT_STREQ (getValueName (13, 5), "");
}

namespace
{

// Collects the bytes of each message and checks that every one sits at sample position 0.
std::vector<std::vector<int>> messagesIn (const juce::MidiBuffer& buffer)
{
    std::vector<std::vector<int>> messages;
    for (const auto metadata : buffer)
    {
        EXPECT_EQ (metadata.samplePosition, 0);
        messages.emplace_back (metadata.data, metadata.data + metadata.numBytes);
    }
    return messages;
}

// id and value are passed as var so tests can give numbers, numeric strings, text or void.
juce::ValueTree controlWith (const juce::var& id, const juce::var& value)
{
    juce::ValueTree control (MappingIds::control);
    control.setProperty (MappingIds::id, id, nullptr);
    control.setProperty (MappingIds::value, value, nullptr);
    return control;
}

} // namespace

using FeedbackMessages = DeviceStateTest;

// With zero tables, both messages are 0x9F 0 0: a note-on on channel 16 whose note and velocity
// both come from a zero byte.
TEST_F (FeedbackMessages, EmptyTablesGiveTwoZeroNoteOnsOnChannel16)
{
    juce::MidiBuffer buffer;
    buildFeedbackMessages (buffer, cubase, controlWith (5, 0));
    EXPECT_EQ (messagesIn (buffer), (std::vector<std::vector<int>>{ { 0x9F, 0, 0 }, { 0x9F, 0, 0 } }));
}

// Control id n owns the byte pair at 2 * (n - 1). Each byte becomes one note-on with its high
// nibble as the note and its low nibble as the velocity, so 0xA5 gives note 0xA and velocity 0x5.
// The string id "5" is read as the number 5.
TEST_F (FeedbackMessages, ReadTheModesPairByIdOrTheLiveTablePairByValueInProTools)
{
    (*feedbackTables[1])[2 * 4] = 0xA5; // cubase, id 5
    (*feedbackTables[1])[2 * 4 + 1] = 0x3C;
    (*feedbackTables[6])[2 * 41 + 1] = 0x12; // modes 3 to 6 share one table; id 42
    (*feedbackTables[2])[2 * 51] = 0x7E;     // live table, read by Pro Tools with value 51
    (*feedbackTables[3])[2 * 51] = 0x11;     // not read in Pro Tools

    juce::MidiBuffer buffer;
    buildFeedbackMessages (buffer, cubase, controlWith ("5", 0));
    EXPECT_EQ (messagesIn (buffer), (std::vector<std::vector<int>>{ { 0x9F, 0xA, 0x5 }, { 0x9F, 0x3, 0xC } }));

    buffer.clear();
    buildFeedbackMessages (buffer, ControlMode (4), controlWith (42, 0));
    EXPECT_EQ (messagesIn (buffer), (std::vector<std::vector<int>>{ { 0x9F, 0, 0 }, { 0x9F, 0x1, 0x2 } }));

    buffer.clear();
    // In Pro Tools the id is ignored and the value selects the pair, here pair 51 of table 2; the
    // 0x11 written to table 3 is never read.
    buildFeedbackMessages (buffer, proTools, controlWith (1, 51));
    EXPECT_EQ (messagesIn (buffer), (std::vector<std::vector<int>>{ { 0x9F, 0x7, 0xE }, { 0x9F, 0, 0 } }));
}

TEST_F (FeedbackMessages, SkipIndexesOutsideTheTables)
{
    struct Case
    {
        int mode;
        juce::var id, value;
    };

    // Ids must be 1 to 42, a Pro Tools value must be 0 to 51, and modes 7 and -1 have no table; in
    // every such case no message is added at all.
    const Case cases[] = {
        { 1, 0, 0 },  { 1, 43, 0 }, { 0, "abc", 0 },  { 2, juce::var(), 0 }, // no such control
        { 3, 1, 52 }, { 3, 1, -1 }, { 3, 1, "9999" },                        // Pro Tools value beyond 52 pairs
        { 7, 1, 0 },  { -1, 1, 0 },                                          // no table for the mode
    };

    for (const auto& c : cases)
    {
        juce::MidiBuffer buffer;
        buildFeedbackMessages (buffer, ControlMode (c.mode), controlWith (c.id, c.value));
        EXPECT_TRUE (buffer.isEmpty()) << "mode " << c.mode << " id " << c.id.toString() << " value "
                                       << c.value.toString();
    }
}
