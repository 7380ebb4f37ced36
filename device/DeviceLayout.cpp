/*
 * Implements the surface's fixed layout: id ranges sort the 42 controls into buttons, knobs and
 * faders, string tables turn ControlKind and ControlMode values into id strings and display names
 * and back, and message types convert between status nibbles, list positions and names. Every
 * lookup depends only on its arguments except the two editable checks, which also read
 * currentLayer. A value out of range gives -1 or an empty string, while an unknown string falls
 * back to a default kind or mode.
 */
#include "device/DeviceLayout.h"

#include "device/MappingImage.h"

#include <iterator>

namespace
{

const char* const kindIdStrings[] = { "button", "knob", "jog-wheel", "fader", "master-fader" };
const char* const modeIdStrings[] = { "user-define", "cubase", "live", "pro-tools" };
const char* const modeDisplayNames[] = { "User Define", "Cubase/Logic (MCP)", "Live/Samplitude (MCP)",
                                         "Pro Tools (HUI)" };

// Three entries only: pitch bend where program change would be expected.
constexpr MessageType messageTypesByPosition[] = { noteMessageType, controllerMessageType, pitchBendMessageType };

// The array size comes from the table, so this bounds check follows the table when entries are
// added; an index of -1 or one past the end gives an empty String instead of reading past the
// array.
template <size_t size>
juce::String textAt (const char* const (&texts)[size], int index)
{
    return inRange (index, 0, (int)size - 1) ? juce::String (texts[index]) : juce::String();
}

} // namespace

const char messageTypeDisplayNames[numButtonMessageTypes][20] = { "Note", "CC", "Program" };
const char layerNames[numLayers][10] = { "Layer1", "Layer2", "Layer3", "Layer4" };
const char deviceStatusNames[numDeviceStatuses][10] = { "Master", "Slave" };

// The three id ranges (1-6 and 25-42, 7-15, 16-24) never overlap and together cover 1 to 42, so
// each control id belongs to exactly one kind.
bool isButtonId (int id) noexcept { return inRange (id, 1, 6) || inRange (id, 25, 42); }

bool isKnobId (int id) noexcept { return inRange (id, 7, 15); }

bool isFaderId (int id) noexcept { return inRange (id, 16, 24); }

int controlKindOfId (int id) noexcept
{
    if (isButtonId (id))
        return ControlKind::button;
    if (isKnobId (id))
        return ControlKind::knob;
    if (isFaderId (id))
        return ControlKind::fader;
    return -1;
}

int controlIndex (int id) noexcept { return inRange (id, 1, numControls) ? id - 1 : -1; }

// Since every id from 1 to 42 is a button, knob or fader, this gives id - 1 for exactly those ids
// and -1 for every other id.
int mappableControlIndex (int id) noexcept
{
    const auto kind = controlKindOfId (id);
    return kind == ControlKind::button || kind == ControlKind::knob || kind == ControlKind::fader ? id - 1 : -1;
}

// For 0xB3 this gives high 11 and low 3.
void splitNibbles (std::uint8_t byte, int& high, int& low) noexcept
{
    high = (byte & 0xF0) >> 4;
    low = byte & 0x0F;
}

ControlKind ControlKind::fromString (const juce::String& text)
{
    // Loops over all five kind strings, so "master-fader" gives 4, while "Knob" gives button
    // because the match is case-sensitive.
    for (int kind = 0; kind < (int)std::size (kindIdStrings); ++kind)
        if (text == kindIdStrings[kind])
            return ControlKind (kind);

    return ControlKind (button);
}

juce::String ControlKind::getIdString() const { return textAt (kindIdStrings, value); }

ControlMode ControlMode::fromString (const juce::String& text)
{
    const auto lower = text.toLowerCase();

    // numModes equals the four entries of modeIdStrings, so the loop stays inside the table;
    // "Live" lower-cases to "live" and gives 2.
    for (int mode = 0; mode < numModes; ++mode)
        if (lower == modeIdStrings[mode])
            return ControlMode (mode);

    return ControlMode (cubase);
}

juce::String ControlMode::getIdString() const { return textAt (modeIdStrings, value); }

juce::String ControlMode::getDisplayName() const { return textAt (modeDisplayNames, value); }

// Linear search of messageTypes; 12 gives 2, and a nibble not listed, such as 8, gives -1.
int indexOfMessageType (MessageType type) noexcept
{
    for (int position = 0; position < numMessageTypes; ++position)
        if (messageTypes[(size_t)position] == type)
            return position;

    return -1;
}

MessageType messageTypeAt (int position) noexcept
{
    return inRange (position, 0, (int)std::size (messageTypesByPosition) - 1) ? messageTypesByPosition[position] : -1;
}

// Pitch bend (14) has no case here and gives an empty string.
juce::String messageTypeName (MessageType type)
{
    switch (type)
    {
        case noteMessageType:
            return "note";
        case controllerMessageType:
            return "cc";
        case programMessageType:
            return "program";
        default:
            return {};
    }
}

bool isControlEditable (ControlMode mode, int /*id*/)
{
    // With currentLayer 0, a Cubase or Live mode is refused while User Define is allowed; Pro
    // Tools is refused on every layer.
    return mode.isNotProTools() && (mode.isUserDefine() || inRange (currentLayer, 1, numLayers - 1));
}

bool isMessageTypeEditable (ControlMode mode, int id) { return isControlEditable (mode, id) && isButtonId (id); }
