// The editor's command buttons ("Connect", "Send Data", ...): plain text
// buttons; the editor sets their text and listens to them itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CommandButton : public juce::TextButton
{
public:
    CommandButton() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandButton)
};
