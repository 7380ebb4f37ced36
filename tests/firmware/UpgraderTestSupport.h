// Helpers for the upgrader's tests: a pacing that records its waits instead
// of waiting, the upgrader's options put back after each test, and raw bytes
// of MIDI messages.
#pragma once

#include "firmware/Pacing.h"
#include "firmware/UpgraderOptions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace zelvik::test
{

// Installed for its lifetime. Waits return at once; the hooks let a test act
// at the moment the code under test would wait.
class FakePacing final : public Pacing
{
public:
    FakePacing() : scoped (*this) {}

    void sleep (int milliseconds) override
    {
        sleeps.push_back (milliseconds);
        if (onSleep)
            onSleep (milliseconds);
    }

    void runMessageLoop (int milliseconds) override
    {
        loopRuns.push_back (milliseconds);
        if (onRunMessageLoop)
            onRunMessageLoop (milliseconds);
    }

    std::vector<int> sleeps, loopRuns;
    std::function<void (int)> onSleep, onRunMessageLoop;

private:
    ScopedPacing scoped;
};

// Puts every process-wide option back to its value at process start.
class ScopedOptions
{
public:
    ScopedOptions() { restore(); }
    ~ScopedOptions() { restore(); }

    ScopedOptions (const ScopedOptions&) = delete;
    ScopedOptions& operator= (const ScopedOptions&) = delete;

private:
    static void restore()
    {
        testMode = false;
        acceptAnyProduct = false;
        abortRequested = false;
        stepBusy = false;
        autoMode = false;
        repeatMode = false;
        cycleCount = 0;
        osVersionIndex = 0;
        resetTitleAfterWait = true;
        loadFirmwareRunning = false;
    }
};

using Bytes = std::vector<juce::uint8>;

inline Bytes bytesOf (const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

inline std::vector<Bytes> bytesOf (const std::vector<juce::MidiMessage>& messages)
{
    std::vector<Bytes> all;
    for (auto& message : messages)
        all.push_back (bytesOf (message));
    return all;
}

} // namespace zelvik::test
