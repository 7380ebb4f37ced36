/*
 * Builds the dialog around content it owns and hands every close request to that content.
 */
#include "firmware/UpgradeDialogWindow.h"

namespace zelvik
{

UpgradeDialogWindow::UpgradeDialogWindow (const juce::String& title, juce::Component* ownedContent,
                                          juce::Component* centreAround)
    : juce::DialogWindow (title, upgradeDialogBackground, false, true)
{
    setUsingNativeTitleBar (true);
    // Resizes the window to the content, so the centring below uses the content's size.
    setContentOwned (ownedContent, true);
    centreAroundComponent (centreAround, getWidth(), getHeight());
    setResizable (false, false);
}

void UpgradeDialogWindow::closeButtonPressed()
{
    if (auto* content = getContentComponent())
        content->userTriedToCloseWindow();
}

void UpgradeDialogWindow::closeNow() { setVisible (false); }

} // namespace zelvik
