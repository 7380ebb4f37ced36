// Naming the owner window of a dialog, as the window manager reads it: transient for the owner and modal, which keeps
// the dialog above its owner. zenity's file selection takes no owner (it ignores WINDOWID and --attach), and JUCE on
// Linux names none for its own dialogs and message boxes, so the program marks their windows itself.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace dialogowner
{

struct Connection;

// Marks windows of this program as dialogs of another window, through a connection of its own to the X display.
class Marker
{
public:
    Marker();
    ~Marker();

    // False without an X display; then nothing is ever marked.
    bool isConnected() const;

    // Once the dialog's window is shown (the window manager has taken it on), marks it transient for the owner and
    // asks the window manager to make it modal; true then. False, and nothing done, while it is not shown yet.
    bool markOnceShown (juce::uint64 dialogWindow, juce::uint64 ownerWindow);

    Marker (const Marker&) = delete;
    Marker& operator= (const Marker&) = delete;

private:
    std::unique_ptr<Connection> connection;
};

// Finds the window of a native dialog that a child process shows, and marks it as a dialog of the owner. Each attach
// is one search of the top-level windows; the dialog may never show an X window this search can see (a Wayland one,
// or one with an unforeseen title), so the searches end after a bound.
class Attacher
{
public:
    enum class State
    {
        searching,
        attached,
        gaveUp
    };

    // What the searches have cost so far: each window's title is read first, then only a window with the dialog's
    // title has its state read, and only a shown one its process.
    struct Costs
    {
        int searches = 0;
        int titlesRead = 0;
        int statesRead = 0;
        int processesRead = 0;
    };

    // ownerWindow is the X window of the owner (its peer's native handle). Without an X display or an owner it gives
    // up at once; otherwise after maxSearches searches that found nothing.
    Attacher (juce::uint64 ownerWindow, const juce::String& dialogTitle, int maxSearches);
    ~Attacher();

    // Looks for the dialog's window: a shown top-level window with the title (or kdialog's "<title> — KDialog")
    // whose process is a child of this one (or a child's child), and marks it. Once attached or given up it searches
    // no more and returns that state.
    State attach();

    const Costs& costs() const { return spent; }

    Attacher (const Attacher&) = delete;
    Attacher& operator= (const Attacher&) = delete;

private:
    bool hasDialogTitle (juce::uint64 window);

    std::unique_ptr<Connection> connection;
    const juce::uint64 owner;
    const juce::String title;
    const int searchesAllowed;
    State state = State::searching;
    Costs spent;
};

} // namespace dialogowner
