// The window of the "Firmware Upgrade" dialog. Its close button (or the
// system asking the window to close) does not close it at once: the request
// goes to the content's close rule, which closes the dialog through closeNow.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zelvik
{

// The wizard paints nothing, so this grey is the dialog's face.
inline const juce::Colour upgradeDialogBackground{ 0xffd3d3d3 };

class UpgradeDialogWindow final : public juce::DialogWindow
{
public:
    // Owns the content, sized to it and centred on centreAround (the screen
    // when null); native title bar, not resizable, Escape does not close it.
    UpgradeDialogWindow (const juce::String& title, juce::Component* ownedContent, juce::Component* centreAround);

    // Asks the content's userTriedToCloseWindow.
    void closeButtonPressed() override;

    // Hides the window, which ends its modal run.
    void closeNow();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpgradeDialogWindow)
};

} // namespace zelvik
