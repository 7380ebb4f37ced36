// How long the tests wait for what they expect, and a wait that polls without the message loop.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace testing_support
{

// How long a test waits for what it expects before it fails. Generous: a sanitized build beside other work may take
// seconds for what takes milliseconds on an idle machine, and a wait ends as soon as its condition holds.
constexpr int generousWaitMs = 30000;

// Polls until the condition holds or the time is up; returns the condition.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = generousWaitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
    return condition();
}

// Seconds since start, a reading of juce::Time::getMillisecondCounterHiRes().
inline double secondsSince (double startMs) { return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0; }

} // namespace testing_support
