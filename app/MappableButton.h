// One physical control of the device in the editor: bound to the control's node
// in the current mapping, it stores edits in both the mapping image and that
// node, and shows the control's MIDI message in its linked label.
#pragma once

#include "device/DeviceLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MappableButton : public juce::TextButton
{
public:
    explicit MappableButton (const juce::String& name);
    ~MappableButton() override;

    // Shares the node; rereads its "id" and shows the message text.
    void setControlTree (juce::ValueTree controlTree);

    // The label is not owned; it shows the text from the next update on.
    void setLabel (juce::Label* label);

    // -1 until the first binding.
    int getId() const noexcept { return controlId; }
    int getValue() const;
    ControlKind getKind() const noexcept { return kind; }

    // What the current layer's block of the current mode says the control sends; "N/A" in Pro Tools.
    virtual juce::String getMessageText() const;

    // Into the linked label, or onto the button itself when there is none.
    virtual void update();

    // Channel 1 to 16 and number 0 to 127 go to the current block and to the node. A button without a control id
    // of 1 to 42 has no byte of its own, so it writes nothing.
    void setChannel (int newChannel);
    void setValue (int number);

private:
    juce::LookAndFeel_V4 ownLookAndFeel;
    juce::Label* linkedLabel = nullptr;
    int controlId = -1;
    ControlKind kind{ ControlKind::button };
    juce::Value channel;
    juce::Value value{ juce::var (0) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappableButton)
};
