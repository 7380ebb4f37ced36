// The upgrader's waits in one replaceable place: plain sleeps and nested runs
// of the message loop, so tests can record or shorten them.
#pragma once

namespace zelvik
{

class Pacing
{
public:
    virtual ~Pacing() = default;

    // Blocks the calling thread; nothing is dispatched meanwhile.
    virtual void sleep (int milliseconds) = 0;

    // Runs the message loop for that long (0: one dispatch pass), so windows
    // repaint and keys arrive while a step waits. Once a quit has been
    // handled the loop dispatches nothing more, and the wait only takes its
    // time.
    virtual void runMessageLoop (int milliseconds) = 0;
};

// The pacing in use: the real one unless a test has installed another.
Pacing& pacing();

// Installs a replacement; nullptr brings the real pacing back. Message thread only.
void setPacing (Pacing* replacement);

// Installs a pacing for one scope and puts the previous one back afterwards.
class ScopedPacing
{
public:
    explicit ScopedPacing (Pacing& replacement);
    ~ScopedPacing();

    ScopedPacing (const ScopedPacing&) = delete;
    ScopedPacing& operator= (const ScopedPacing&) = delete;

private:
    Pacing* previous;
};

// True once the program has been asked to quit (at a logout, for instance).
// It cannot be taken back: from then on no message loop brings anything, so a
// wait for a device or a download ends on it rather than run out its time.
bool quitRequested();

} // namespace zelvik
