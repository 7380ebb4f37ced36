// Names of MIDI messages and DAW button functions, the editor's MIDI-message choices, and the feedback builder.
#pragma once

#include "device/DeviceLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

// Each label is a zero-terminated text of at most 39 characters in a 40-byte field.
constexpr int labelFieldSize = 40;
constexpr int numLabels = 128;
using LabelField = std::array<char, labelFieldSize>;
using LabelTable = std::array<LabelField, numLabels>;

// " C(-1)" to " G(9)", by note number.
extern const LabelTable noteNames;

// General MIDI / GS controller roles; "--" where there is none.
extern const LabelTable ccNames;

// Zero until fillProgramAndPitchBendNames runs at start-up.
extern LabelTable programNames;
extern LabelTable pitchBendNames;

// Every program label becomes "---" and every pitch-bend label "--", the rest of each field zero.
void fillProgramAndPitchBendNames();

// The four tables above in messageTypes order: note, controller, program, pitch bend.
extern const std::array<const LabelTable*, numMessageTypes> valueNameTables;

// What a button's note triggers in the MCP modes, by note number; empty where nothing.
extern const LabelTable mcpCubaseFunctionNames;
extern const LabelTable mcpLiveFunctionNames;

constexpr int numHuiFunctionNames = 51;
extern const std::array<LabelField, numHuiFunctionNames> huiFunctionNames;

// Feedback bytes per control mode 0 to 6: modes 0, 1, 2 have their own table, 3 to 6 share one. Zero; nothing in
// the program fills them.
constexpr int feedbackPairsPerTable = 52;
constexpr int numFeedbackModes = 7;
using FeedbackTable = std::array<std::uint8_t, 2 * feedbackPairsPerTable>;
extern const std::array<FeedbackTable*, numFeedbackModes> feedbackTables;

// "Kind" below is a kind class of controlKindOfId: 0 button, 1 knob, 3 fader. Every returned text is a table entry
// (or a literal) that lives for the whole process; an index outside its table gives the empty text.

// 128 for every mode and kind.
int getNumValueChoices (ControlMode mode, ControlKind kind);

// The value entry i stores: i for buttons, 0 for everything else.
int getValueChoice (ControlMode mode, ControlKind kind, int i);

// First entry whose value equals `value`, or -1.
int indexOfValueChoice (ControlMode mode, ControlKind kind, int value);
int findValueChoiceIndex (ControlMode mode, ControlKind kind, int value);

// Label of entry i of a control's "MIDI Message" list; `type` is the control's message type.
const char* getValueChoiceLabel (ControlMode mode, ControlKind kind, int i, MessageType type);

// valueNameTables entry for a message type and number; empty for an unknown type or a number outside 0 to 127.
const char* getValueName (MessageType type, int number);

// "live" names in mode 2, "N/A" in Pro Tools, "cubase" names in every other mode.
const char* getProtocolFunctionName (ControlMode mode, int note);

// getProtocolFunctionName for buttons, empty for other kinds.
const char* getButtonChoiceLabel (ControlMode mode, ControlKind kind, int i);

// 128 outside Pro Tools; in Pro Tools 42 for buttons and 0 for other kinds.
int countValueChoices (ControlMode mode, ControlKind kind);

// huiFunctionNames[i] for buttons, huiFunctionNames[0] for other kinds.
const char* getHuiFunctionName (ControlMode mode, ControlKind kind, int i);

// Appends two Note Ons on channel 16 (9F, high nibble, low nibble) at position 0, one per byte of the control's
// feedback pair: by control id outside Pro Tools, by the control's "value" in Pro Tools. A mode outside 0 to 6, an
// id that is no control or a Pro Tools value outside 0 to 51 appends nothing.
void buildFeedbackMessages (juce::MidiBuffer& buffer, ControlMode mode, const juce::ValueTree& control);
