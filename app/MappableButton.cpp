/*
 * Binds a text button to one control's node in the current mapping. The node's channel and value
 * properties are shared through juce::Value, and each edit writes the control's byte into the
 * current mode's block before it updates the node and the shown text.
 */
#include "app/MappableButton.h"

#include "device/KestromPlus.h"
#include "device/LabelTables.h"
#include "device/MappingImage.h"

namespace
{

// Read anew each time: the user can switch modes while the button lives.
ControlMode currentMode() { return KestromPlus::getInstance()->getMapping().getMode(); }

} // namespace

MappableButton::MappableButton (const juce::String& name) : juce::TextButton (name)
{
    setLookAndFeel (&ownLookAndFeel);
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffadd8e6));
}

// The look-and-feel member is destroyed after this body runs, so the button must stop referring to
// it first.
MappableButton::~MappableButton() { setLookAndFeel (nullptr); }

void MappableButton::setControlTree (juce::ValueTree controlTree)
{
    controlId = (int)controlTree.getProperty (MappingIds::id);
    // referTo shares the node's property, so any later assignment to channel or value writes
    // straight into the node.
    channel.referTo (controlTree.getPropertyAsValue (MappingIds::chan, nullptr));
    value.referTo (controlTree.getPropertyAsValue (MappingIds::value, nullptr));
    kind = ControlKind (controlKindOfId (controlId));
    update();
}

void MappableButton::setLabel (juce::Label* label) { linkedLabel = label; }

int MappableButton::getValue() const { return (int)value.getValue(); }

juce::String MappableButton::getMessageText() const
{
    const auto mode = currentMode();
    if (mode.isProTools())
        return "N/A";

    // A node without a valid id has no bytes in the block to describe.
    if (controlIndex (controlId) < 0)
        return {};

    switch (getControlMessageType (mode, controlId))
    {
        case noteMessageType:
            // The image can hold numbers above 127 after a file load; those have no name.
            return juce::String::fromUTF8 (getValueName (noteMessageType, getControlNumber (controlId)));
        case controllerMessageType:
            return "CC" + juce::String (getControlNumber (controlId));
        case programMessageType:
            return "PC." + juce::String (getControlNumber (controlId));
        case pitchBendMessageType:
            // A pitch-bend control has no number of its own, so its channel is shown instead.
            return "PB." + juce::String (getControlChannel (mode, controlId));
        default:
            return {};
    }
}

void MappableButton::update()
{
    if (linkedLabel != nullptr)
        linkedLabel->setText (getMessageText(), juce::dontSendNotification);
    else
        setButtonText (getMessageText());
}

void MappableButton::setChannel (int newChannel)
{
    const auto index = controlIndex (controlId);
    if (index < 0)
        return;

    // The block keeps channels zero-based while the node keeps them as the user sees them. Channel
    // 16 stores byte 15, at blockChannelBytes plus the control's index.
    currentBlockOf (currentMode())[(size_t)(blockChannelBytes + index)] = (std::uint8_t) (newChannel - 1);
    channel = newChannel;
    update();
}

void MappableButton::setValue (int number)
{
    const auto index = controlIndex (controlId);
    if (index < 0)
        return;

    currentBlockOf (currentMode())[(size_t)(blockNumberBytes + index)] = (std::uint8_t)number;
    value = number;
    update();
}
