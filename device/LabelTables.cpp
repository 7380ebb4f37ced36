/*
 * Builds the fixed label tables (note names, controller roles, two sets of MCP button functions
 * and the HUI names) at compile time with constexpr helpers that write zero-terminated text into
 * 40-byte fields. It also keeps the program and pitch-bend tables and the feedback byte tables as
 * writable globals. The lookup functions pick a table by control mode, control kind and message
 * type, and return a pointer into that table or into a literal. An index the table lacks gives the
 * empty text. fillProgramAndPitchBendNames must run before programNames and pitchBendNames hold
 * any text.
 */
#include "device/LabelTables.h"

#include "device/Mapping.h"

#include <cstring>

namespace
{

// Returned for every miss, so callers always get a pointer to a zero-terminated text, never null.
const char emptyText[] = "";

struct Label
{
    int number;
    const char* text;
};

template <size_t size>
constexpr void setLabel (std::array<LabelField, size>& table, int number, const char* text)
{
    auto& field = table[(size_t)number];
    // Clearing the whole field first means a shorter label written over a longer one leaves no old
    // bytes behind, and the byte after the text is a terminator.
    field = {};

    for (size_t i = 0; text[i] != 0; ++i)
    {
        // The check keeps index 39 for the terminator, so at most 39 characters fit; a
        // 40-character text reaches i = 39 and throws.
        if (i >= (size_t)labelFieldSize - 1)
            throw "label longer than its field"; // stops the build: the tables are built at compile time
        field[i] = text[i];
    }
}

template <size_t size>
constexpr void setLabels (std::array<LabelField, size>& table, std::initializer_list<Label> labels)
{
    for (const auto& label : labels)
        setLabel (table, label.number, label.text);
}

// prefix + "1" to prefix + "8" from `first` on.
template <size_t size>
constexpr void setNumberedLabels (std::array<LabelField, size>& table, int first, const char* prefix)
{
    // Example: first = 8 with "SOLO." fills entries 8 to 15 with "SOLO.1" to "SOLO.8".
    for (int n = 1; n <= 8; ++n)
    {
        setLabel (table, first + n - 1, prefix);

        auto& field = table[(size_t)(first + n - 1)];
        size_t end = 0;
        // Finds the end of the prefix just copied. The digit replaces its terminator, and the byte
        // after it is still zero from setLabel's clearing, so the label stays terminated.
        while (field[end] != 0)
            ++end;
        field[end] = (char)('0' + n);
    }
}

constexpr LabelTable makeNoteNames()
{
    // Two characters per pitch class, with a leading space on the naturals, so every name has the
    // same width before the octave.
    const char* const pitchClasses[] = { " C", "C#", " D", "D#", " E", " F", "F#", " G", "G#", " A", "A#", " B" };
    LabelTable table{};

    for (int n = 0; n < numLabels; ++n)
    {
        auto& field = table[(size_t)n];
        const auto* pitch = pitchClasses[n % 12];
        // Note 60 gives pitch 60 % 12 = 0 (" C") and octave 60 / 12 - 1 = 4, so " C(4)"; note 0
        // gives octave -1, written as '-' then '1'. The highest note, 127, has octave 9, so one
        // digit is always enough.
        const int octave = n / 12 - 1;
        size_t i = 0;

        field[i++] = pitch[0];
        field[i++] = pitch[1];
        field[i++] = '(';
        if (octave < 0)
            field[i++] = '-';
        field[i++] = (char)('0' + (octave < 0 ? -octave : octave));
        field[i++] = ')';
    }

    return table;
}

constexpr LabelTable makeCcNames()
{
    LabelTable table{};

    // Every number starts as "--" so a controller without a named role still shows something; the
    // list below then overwrites the named ones.
    for (int n = 0; n < numLabels; ++n)
        setLabel (table, n, "--");

    setLabels (table, { { 0, "Bank MSB*(GS)" },
                        { 1, "Modulation(GM)" },
                        { 2, "Breath" },
                        { 4, "Foot Pedal" },
                        { 5, "Portamento Time(GM)" },
                        { 6, "Data Entry MSB(GM)" },
                        { 7, "Volume*(GM)" },
                        { 8, "Balance(GM)" },
                        { 10, "Pan(GM)" },
                        { 11, "Expression*(GM)" },
                        { 16, "Gp Control #1" },
                        { 17, "Gp Control #2" },
                        { 18, "Gp Control #3" },
                        { 19, "Gp Control #4" },
                        { 38, "Data Entry LSB" },
                        { 64, "Hold Pedal #1*(GM)" },
                        { 65, "Portamento(Gs)" },
                        { 66, "Sostenuto(Gs)" },
                        { 67, "Soft Pedal(Gs)" },
                        { 68, "Legato Pedal" },
                        { 69, "Hold Pedal #2" },
                        { 70, "Sound Variation" },
                        { 71, "Sound Timbre" },
                        { 72, "Sound Release Time" },
                        { 73, "Sound Attack Time" },
                        { 74, "Sound Brightness" },
                        { 75, "Sound Control #6" },
                        { 76, "Sound Control #7" },
                        { 77, "Sound Control #8" },
                        { 78, "Sound Control #9" },
                        { 79, "Sound Control #10" },
                        { 80, "GP Control #5" },
                        { 81, "GP Control #6" },
                        { 82, "GP Control #7" },
                        { 83, "GP Control #8" },
                        { 84, "Portamento Control(GS)" },
                        { 91, "Reverb Level(GS)" },
                        { 92, "Tremolo Depth" },
                        { 93, "Chorus Level(GS)" },
                        { 94, "Celeste Depth" },
                        { 95, "Phaser Depth" },
                        { 96, "Data Increment" },
                        { 97, "Data Decrement" },
                        { 98, "Non-RPN*Param LSB(GS)" },
                        { 99, "Non-RPN*Param MSB(GS)" },
                        { 100, "RPN*Parameter LSB(GM)" },
                        { 101, "RPN*Parameter MSB(GM)" },
                        { 120, "All Sound Off*(GS)" },
                        { 121, "Reset All Contorllers(GM)" },
                        { 122, "Local On/Off" },
                        { 123, "All Notes Off*(GM)" },
                        { 124, "Omni Mode Off" },
                        { 125, "Omni Mode On" },
                        { 126, "Mono Mode On" },
                        { 127, "Poly Mode On" } });
    return table;
}

// Notes 0 to 39 are the channel-strip buttons in both MCP tables.
constexpr void setMcpChannelStripLabels (LabelTable& table)
{
    // Five banks of eight: 0 to 7 REC.1 to REC.8, 8 to 15 SOLO., 16 to 23 MUTE., 24 to 31 SEL.,
    // and 32 to 39 Mon1 to Mon8, with no dot after Mon.
    setNumberedLabels (table, 0, "REC.");
    setNumberedLabels (table, 8, "SOLO.");
    setNumberedLabels (table, 16, "MUTE.");
    setNumberedLabels (table, 24, "SEL.");
    setNumberedLabels (table, 32, "Mon");
}

constexpr LabelTable makeMcpCubaseFunctionNames()
{
    LabelTable table{};
    setMcpChannelStripLabels (table);
    // A note not set here or by the numbered calls stays all zero and reads as the empty text.
    setLabels (table, { { 40, "Page<<" },     { 41, "Page>>" },      { 42, "Pan" },       { 43, "Ins" },
                        { 44, "EQ" },         { 45, "FX-Send" },     { 46, "<<8" },       { 47, "8>>" },
                        { 48, "1<" },         { 49, ">1" },          { 50, "Flip" },      { 51, "Edit" },
                        { 52, "Name/Value" }, { 53, "SMPTE/Beats" }, { 70, "Undo" },      { 71, "Redo" },
                        { 72, "Save" },       { 74, "Read" },        { 75, "Write" },     { 78, "Mixer" },
                        { 79, "Motor" },      { 80, "VSTi" },        { 81, "Master" },    { 83, "Shift" },
                        { 84, "Trnspt<" },    { 85, "Trnspt>" },     { 86, "Loop" },      { 87, "Punch" },
                        { 88, "Prev" },       { 89, "Add" },         { 90, "Next" },      { 91, "Rewind" },
                        { 92, "FastFwd" },    { 93, "Stop" },        { 94, "Play" },      { 95, "Record" },
                        { 96, "Up" },         { 97, "Down" },        { 98, "Left" },      { 99, "Right" },
                        { 100, "Zoom" },      { 101, "Scrub" },      { 102, "Usr B" },    { 103, "Usr A" },
                        { 112, "Touch.M" },   { 113, "SMPTE LED" },  { 114, "Beats LED" } });
    // F1 to F8 fill notes 54 to 61, and Touch.1 to Touch.8 fill notes 104 to 111, the gaps between
    // the single entries above.
    setNumberedLabels (table, 54, "F");
    setNumberedLabels (table, 104, "Touch.");
    return table;
}

constexpr LabelTable makeMcpLiveFunctionNames()
{
    LabelTable table{};
    setMcpChannelStripLabels (table);
    // Same channel strip as the Cubase table but a different layout; there are no F keys, so notes
    // 54 to 73 stay empty here.
    setLabels (table, { { 40, "I/O" },
                        { 41, "Send" },
                        { 42, "Pan" },
                        { 43, "Instrument Rack" },
                        { 46, "<<8" },
                        { 47, "8>>" },
                        { 48, "1<" },
                        { 49, ">1" },
                        { 50, "Flip" },
                        { 51, "Return Track" },
                        { 52, "Name/Value" },
                        { 53, "SMPTE/Beats" },
                        { 74, "View Selector" },
                        { 75, "Track / Clip" },
                        { 76, "Undo" },
                        { 77, "Show/Hid Browser" },
                        { 78, "Show/Clp Detail" },
                        { 80, "Redo" },
                        { 81, "Draw Mode" },
                        { 82, "Add" },
                        { 83, "Follow" },
                        { 84, "Prev" },
                        { 85, "Next" },
                        { 86, "Loop" },
                        { 87, "Punch In" },
                        { 88, "Punch Out" },
                        { 89, "Start" },
                        { 90, "End" },
                        { 91, "Rewind" },
                        { 92, "FastFwd" },
                        { 93, "Stop" },
                        { 94, "Play" },
                        { 95, "Record" },
                        { 96, "Up" },
                        { 97, "Down" },
                        { 98, "Left" },
                        { 99, "Right" },
                        { 100, "Zoom" },
                        { 101, "Scrub" },
                        { 112, "Touch.M" } });
    setNumberedLabels (table, 104, "Touch.");
    return table;
}

constexpr std::array<LabelField, numHuiFunctionNames> makeHuiFunctionNames()
{
    const char* const names[numHuiFunctionNames] = {
        "Pan",
        "Plug-in",
        "Copy",
        "Clear",
        "Transport",
        "Memory Location",
        "Alt View",
        "Cut",
        "Assign",
        "Send",
        "Read",
        "Write",
        "Touch",
        "Latch",
        "Trim",
        "Off",
        "Input",
        "Output",
        "Save",
        "Undo",
        "Esc/ Cancel",
        "Enter",
        "V-Sel",
        "Shift/Add",
        "Fader",
        "Mute",
        "Plug-in",
        "Pan B",
        "Send B",
        "Send Mute",
        "Insert",
        "Left",
        "Clear Peaks",
        "Suspend",
        "In",
        "Out",
        "Online",
        "Transport Function",
        "Cue Mgr",
        "Ctrl/ Clutch",
        "Separate",
        "Paste",
        "Auto",
        "Default",
        "Up",
        "Option /Alt",
        "Zoom",
        "Right",
        "Down",
        "Cmd/Alt",
        "",
    };

    std::array<LabelField, numHuiFunctionNames> table{};
    for (int i = 0; i < numHuiFunctionNames; ++i)
        setLabel (table, i, names[i]);
    return table;
}

// Zero-initialized and never written in this file. feedbackTables points modes 3 to 6 at
// otherModesFeedback, so a write to it shows in all four.
FeedbackTable userDefineFeedback{};
FeedbackTable cubaseFeedback{};
FeedbackTable liveFeedback{};
FeedbackTable otherModesFeedback{};

template <size_t size>
const char* labelAt (const std::array<LabelField, size>& table, int index)
{
    // Checks against the table's own size, so a caller may pass any int, a negative one included,
    // and get the empty text back.
    return inRange (index, 0, (int)size - 1) ? table[(size_t)index].data() : emptyText;
}

void setField (LabelField& field, const char* text)
{
    // Clearing first and copying at most size - 1 bytes keeps the last byte zero, so a text longer
    // than 39 characters is cut to 39 and stays terminated.
    field = {};
    std::strncpy (field.data(), text, field.size() - 1);
}

} // namespace

constexpr LabelTable noteNames = makeNoteNames();
constexpr LabelTable ccNames = makeCcNames();
// Not constexpr because fillProgramAndPitchBendNames writes them at run time; until then every
// field is all zero.
LabelTable programNames{};
LabelTable pitchBendNames{};

const std::array<const LabelTable*, numMessageTypes> valueNameTables{ &noteNames, &ccNames, &programNames,
                                                                      &pitchBendNames };

constexpr LabelTable mcpCubaseFunctionNames = makeMcpCubaseFunctionNames();
constexpr LabelTable mcpLiveFunctionNames = makeMcpLiveFunctionNames();
constexpr std::array<LabelField, numHuiFunctionNames> huiFunctionNames = makeHuiFunctionNames();

const std::array<FeedbackTable*, numFeedbackModes> feedbackTables{
    &userDefineFeedback, &cubaseFeedback,     &liveFeedback,       &otherModesFeedback,
    &otherModesFeedback, &otherModesFeedback, &otherModesFeedback,
};

void fillProgramAndPitchBendNames()
{
    for (size_t i = 0; i < (size_t)numLabels; ++i)
    {
        setField (pitchBendNames[i], "--");
        setField (programNames[i], "---");
    }
}

int getNumValueChoices (ControlMode, ControlKind) { return numLabels; }

int getValueChoice (ControlMode, ControlKind kind, int i) { return kind.getValue() == ControlKind::button ? i : 0; }

// Scans linearly through getValueChoice. For a button, value 64 is found at index 64, and a value
// outside 0 to 127 gives -1. For any other kind every entry is 0, so value 0 gives 0 and any other
// value gives -1.
int indexOfValueChoice (ControlMode mode, ControlKind kind, int value)
{
    for (int i = 0; i < getNumValueChoices (mode, kind); ++i)
        if (getValueChoice (mode, kind, i) == value)
            return i;

    return -1;
}

int findValueChoiceIndex (ControlMode mode, ControlKind kind, int value)
{
    return indexOfValueChoice (mode, kind, value);
}

const char* getValueName (MessageType type, int number)
{
    const auto position = indexOfMessageType (type);
    return position < 0 ? emptyText : labelAt (*valueNameTables[(size_t)position], number);
}

const char* getValueChoiceLabel (ControlMode mode, ControlKind kind, int i, MessageType type)
{
    // In Pro Tools every entry is empty whatever the kind, so the "N/A" branch of
    // getProtocolFunctionName is never reached from here.
    if (mode.isProTools())
        return emptyText;

    switch (kind.getValue())
    {
        case ControlKind::button:
            // In User Define, a button's entry i names number i of its own message type; a note
            // button's entry 60 is " C(4)". In the other modes it names the DAW function on note i
            // instead.
            return mode.isUserDefine() ? getValueName (type, i) : getProtocolFunctionName (mode, i);
        case ControlKind::knob:
        case ControlKind::fader:
            return getValueName (type, i);
        // Any other kind value gets the empty text.
        default:
            return emptyText;
    }
}

const char* getProtocolFunctionName (ControlMode mode, int note)
{
    // Only the live mode has its own table. Every mode that is neither live nor Pro Tools, User
    // Define included, falls back to the Cubase names.
    if (mode.getValue() == ControlMode::live)
        return labelAt (mcpLiveFunctionNames, note);
    if (mode.isProTools())
        return "N/A";
    return labelAt (mcpCubaseFunctionNames, note);
}

const char* getButtonChoiceLabel (ControlMode mode, ControlKind kind, int i)
{
    return kind.getValue() == ControlKind::button ? getProtocolFunctionName (mode, i) : emptyText;
}

int countValueChoices (ControlMode mode, ControlKind kind)
{
    if (mode.isNotProTools())
        return numLabels;
    // In Pro Tools a button offers one entry per control and every other kind none; all other
    // modes offer 128 whatever the kind.
    return kind.getValue() == ControlKind::button ? numControls : 0;
}

const char* getHuiFunctionName (ControlMode, ControlKind kind, int i)
{
    // A non-button asks for entry 0 whatever i is, so it always gets the first HUI name.
    return labelAt (huiFunctionNames, kind.getValue() == ControlKind::button ? i : 0);
}

void buildFeedbackMessages (juce::MidiBuffer& buffer, ControlMode mode, const juce::ValueTree& control)
{
    // Ids and values may come from a loaded file: anything outside the tables is skipped.
    if (!inRange (mode.getValue(), 0, numFeedbackModes - 1))
        return;

    const FeedbackTable* table = nullptr;
    int pair = -1;

    // Outside Pro Tools the mode's own table is used, and the pair is the control's position found
    // from its id. Pro Tools reads the live mode's table and takes the pair number from the
    // control's stored value.
    if (mode.isNotProTools())
    {
        table = feedbackTables[(size_t)mode.getValue()];
        pair = controlIndex ((int)control.getProperty (MappingIds::id));
    }
    else
    {
        table = feedbackTables[ControlMode::live];
        pair = (int)control.getProperty (MappingIds::value);
    }

    // Checked before indexing: pair 51 reads bytes 102 and 103, the last two of the 104-byte
    // table.
    if (!inRange (pair, 0, feedbackPairsPerTable - 1))
        return;

    for (size_t k = 0; k < 2; ++k)
    {
        int high = 0, low = 0;
        // Byte k of the pair sits at 2 * pair + k. Each byte is split into the Note On's note and
        // velocity on channel 16 (status 0x9F), and both messages go at sample position 0.
        splitNibbles ((*table)[2 * (size_t)pair + k], high, low);
        buffer.addEvent (juce::MidiMessage (0x9F, high, low), 0);
    }
}
