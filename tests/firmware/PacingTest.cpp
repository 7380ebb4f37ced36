// The real pacing after a quit. JUCE's message loop then returns at once and
// dispatches nothing, so a wait that counted on it for its time would let a
// loop of waits spin, and an upgrade run's waits for the device's answers
// would run out before any answer came. The real pacing's wait keeps its time,
// asleep, whether the quit has only been asked for or already been handled.
// In a copy of this program of its own, since a quit cannot be taken back.
#include "firmware/Pacing.h"

#include "tests/support/OwnProcess.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

using namespace zelvik;

TEST (RealPacing, AfterAQuitAWaitStillTakesItsTimeAsleep)
{
    testing_support::runInOwnProcess (
        []
        {
            EXPECT_FALSE (quitRequested());
            juce::JUCEApplicationBase::quit();
            EXPECT_TRUE (quitRequested());

            constexpr int waitMs = 500;
            constexpr double cpuBoundSeconds = 0.25; // a spin would take about the whole wait
            for (const char* when : { "asked for", "handled" })
            {
                SCOPED_TRACE (when);
                const auto startMs = juce::Time::getMillisecondCounterHiRes();
                const auto cpuAtStart = testing_support::processCpuSeconds();

                pacing().runMessageLoop (waitMs);

                EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - startMs, waitMs);
                EXPECT_LT (testing_support::processCpuSeconds() - cpuAtStart, cpuBoundSeconds);
            }
        });
}
