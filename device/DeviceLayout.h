// The surface's fixed layout: control ids and kinds, control modes, message types and what the editor may change.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

constexpr int numControls = 42;
constexpr int numLayers = 4;

// Both bounds included.
constexpr bool inRange (int value, int lo, int hi) noexcept { return lo <= value && value <= hi; }

// Ids 1-6 and 25-42 are buttons, 7-15 knobs, 16-24 faders.
bool isButtonId (int id) noexcept;
bool isKnobId (int id) noexcept;
bool isFaderId (int id) noexcept;

// 0 button, 1 knob, 3 fader, -1 for an id that is no control.
int controlKindOfId (int id) noexcept;

// id - 1 for ids 1 to 42, else -1.
int controlIndex (int id) noexcept;
int mappableControlIndex (int id) noexcept;

void splitNibbles (std::uint8_t byte, int& high, int& low) noexcept;

// The kind of a control as stored in a mapping's "kind" property. Holds any int; -1 marks an id that is no control.
class ControlKind
{
public:
    static constexpr int button = 0;
    static constexpr int knob = 1;
    static constexpr int jogWheel = 2;
    static constexpr int fader = 3;
    static constexpr int masterFader = 4;

    constexpr explicit ControlKind (int kindValue) noexcept : value (kindValue) {}

    // Exact, case-sensitive match; anything else is a button.
    static ControlKind fromString (const juce::String& text);

    // Empty for a value outside 0 to 4.
    juce::String getIdString() const;

    constexpr int getValue() const noexcept { return value; }
    constexpr bool operator== (ControlKind other) const noexcept { return value == other.value; }
    constexpr bool operator!= (ControlKind other) const noexcept { return value != other.value; }

private:
    int value;
};

// The control mode of a mapping, which is also the DAW protocol the device speaks.
class ControlMode
{
public:
    static constexpr int userDefine = 0;
    static constexpr int cubase = 1;
    static constexpr int live = 2;
    static constexpr int proTools = 3;
    static constexpr int numModes = 4;

    constexpr explicit ControlMode (int modeValue) noexcept : value (modeValue) {}

    // Compared after lower-casing, not trimmed; anything unknown is "cubase".
    static ControlMode fromString (const juce::String& text);

    // Both empty for a value outside 0 to 3.
    juce::String getIdString() const;
    juce::String getDisplayName() const;

    constexpr bool isUserDefine() const noexcept { return value == userDefine; }
    constexpr bool isProTools() const noexcept { return value == proTools; }
    constexpr bool isNotProTools() const noexcept { return value != proTools; }
    constexpr bool isValid() const noexcept { return inRange (value, 0, numModes - 1); }

    constexpr int getValue() const noexcept { return value; }
    constexpr bool operator== (ControlMode other) const noexcept { return value == other.value; }
    constexpr bool operator!= (ControlMode other) const noexcept { return value != other.value; }

private:
    int value;
};

// The high nibble of a channel-voice status byte.
using MessageType = int;

constexpr MessageType noteMessageType = 9;
constexpr MessageType controllerMessageType = 11;
constexpr MessageType programMessageType = 12;
constexpr MessageType pitchBendMessageType = 14;

// The fixed order of the known types; label tables follow it.
constexpr int numMessageTypes = 4;
inline constexpr std::array<MessageType, numMessageTypes> messageTypes{ noteMessageType, controllerMessageType,
                                                                        programMessageType, pitchBendMessageType };

// Position 0 to 3 in messageTypes, or -1.
int indexOfMessageType (MessageType type) noexcept;

// 9, 11 or 14 for positions 0 to 2; -1 for any other position.
MessageType messageTypeAt (int position) noexcept;

// "note", "cc", "program", or empty.
juce::String messageTypeName (MessageType type);

// What the editor's "Message Type" list shows for the three button types.
constexpr int numButtonMessageTypes = 3;
extern const char messageTypeDisplayNames[numButtonMessageTypes][20];

// The editor's layer and device-status lists.
constexpr int numDeviceStatuses = 2;
extern const char layerNames[numLayers][10];
extern const char deviceStatusNames[numDeviceStatuses][10];

// Channel and number may change in User Define on every layer and in the MCP modes on layers 2 to 4 (currentLayer
// 1 to 3); in Pro Tools never. Reads currentLayer; the id does not matter.
bool isControlEditable (ControlMode mode, int id);

// Only buttons have a message type of their own.
bool isMessageTypeEditable (ControlMode mode, int id);
