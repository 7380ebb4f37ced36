// Naming the owner window of a native dialog that a child process shows. zenity's file selection takes no owner (it
// ignores WINDOWID and --attach), so the window manager would let it fall behind the window that opened it; the
// program marks the dialog's window itself, as the window manager reads it.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace dialogowner
{

class Attacher
{
public:
    // ownerWindow is the X window of the owner (its peer's native handle). Without an X display it does nothing.
    Attacher (juce::uint64 ownerWindow, const juce::String& dialogTitle);
    ~Attacher();

    // Looks for the dialog's window: a shown top-level window with the title whose process is a child of this one
    // (or a child's child). Marks it transient for the owner and asks the window manager to make it modal, which
    // keeps it above the owner. True once that is done.
    bool attach();

    Attacher (const Attacher&) = delete;
    Attacher& operator= (const Attacher&) = delete;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    const juce::uint64 owner;
    const juce::String title;
    bool attached = false;
};

} // namespace dialogowner
