// JUCE hands its windows their X events only when more data comes in on its X connection: events that one of its own
// round trips has already read wait until then, which may be long after the change that caused them (a window's
// mapping, a move). A test that needs them handled before it goes on sends the window a harmless event of its own,
// from a connection of its own, so that JUCE takes in everything waiting.
#pragma once

#include "tests/support/Waiting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace testing_support
{

// Pumps the message loop, nudging the window with an event each time round, until the condition holds or the time
// is up; returns the condition.
bool pumpWithXEventsUntil (juce::Component& window, const std::function<bool()>& condition,
                           int timeoutMs = generousWaitMs);

} // namespace testing_support
