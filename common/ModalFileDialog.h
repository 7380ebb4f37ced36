// The file dialogs of the editor and the upgrader: the operating system's own, and modal for the window that opens
// them, as native dialogs are where the dialog blocks its owner.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace modalfiledialog
{

enum class Purpose
{
    open,
    save
};

// The native dialog (zenity or kdialog, through JUCE's FileChooser) with the title, starting file and pattern; no
// question about overwriting. Returns once it has closed: the chosen file, or an empty File when the user cancelled.
// After a quit request it opens nothing and returns an empty File.
// In a Wayland session it opens on the X display the program's windows are on (XWayland), as they do.
juce::File askNatively (Purpose purpose, const juce::String& title, const juce::File& startingFile,
                        const juce::String& pattern);

// Runs ask, a dialog titled title that returns once the user has closed it, as a modal dialog of the owner's window.
// Until it returns no key, click or command reaches any window of the program: keys typed meanwhile are dropped, not
// kept for later. The dialog's window, once a child process shows it, stays above the owner's window (it is looked
// for during the first seconds only). Returns what ask returns.
juce::File run (juce::Component& owner, const juce::String& title, const std::function<juce::File()>& ask);

} // namespace modalfiledialog
