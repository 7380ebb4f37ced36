// The upgrader's process-wide switches and shared state. They outlive each
// opening of the upgrade dialog; the message thread alone reads and writes them.
#pragma once

namespace zelvik
{

inline bool testMode = false;            // key T; reset at each opening
inline bool acceptAnyProduct = false;    // key O; set at each opening
inline bool abortRequested = false;      // Escape sets it; reset at each opening
inline bool stepBusy = false;            // a step is running; kept
inline bool autoMode = false;            // key A; kept across openings
inline bool repeatMode = false;          // key S; kept across openings
inline int cycleCount = 0;               // upgrades of the automatic mode; reset at each opening
inline int osVersionIndex = 0;           // set at each launch; paces MIDI output
inline bool resetTitleAfterWait = true;  // reset at each opening
inline bool loadFirmwareRunning = false; // re-entry guard of the fourth step; kept

// Successful upgrades after which repeat mode stops.
inline constexpr int repeatCycleLimit = 20;

// From this osVersionIndex on, an upgrade run pauses 1 ms after every second message.
inline constexpr int pacedOsVersionIndex = 7;

// Inverts a flag for its own lifetime: the fourth step holds one on
// loadFirmwareRunning, so every way out of the step restores the flag.
class ScopedFlagToggle
{
public:
    explicit ScopedFlagToggle (bool* flagToToggle) : flag (flagToToggle) { *flag = !*flag; }
    ~ScopedFlagToggle() { *flag = !*flag; }

    ScopedFlagToggle (const ScopedFlagToggle&) = delete;
    ScopedFlagToggle& operator= (const ScopedFlagToggle&) = delete;

private:
    bool* flag;
};

// What each opening of the upgrade dialog does to the options, before its
// widgets are built; the others keep the values of the previous opening.
void resetOptionsForOpening();

// The value the launch stores in osVersionIndex. Windows reports its version
// (10 and later give pacedOsVersionIndex). Elsewhere the output is paced too:
// ALSA drops a message that does not fit its buffer, and one lost byte stops a flash.
int currentOsVersionIndex();

} // namespace zelvik
