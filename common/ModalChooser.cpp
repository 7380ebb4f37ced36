/*
 * Sets JUCE's dialog launch options for a chooser the dialog does not own, then blocks in runModal
 * until Escape, the close button or the chooser ends it.
 */
#include "common/ModalChooser.h"

namespace modalchooser
{

int run (juce::Component& chooser, const juce::String& title, juce::Component* centreAround)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.content.setNonOwned (&chooser);
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    return options.runModal();
}

} // namespace modalchooser
