/*
 * Checks which process-wide upgrader options resetOptionsForOpening puts back and which it leaves
 * alone, and that the running system's OS version index is at least the one from which upgrade
 * messages are paced.
 */
#include "firmware/UpgraderOptions.h"

#include "UpgraderTestSupport.h"

#include <gtest/gtest.h>

using namespace zelvik;

TEST (UpgraderOptions, OpeningResetsSomeOptionsAndKeepsTheOthers)
{
    test::ScopedOptions options;

    // A previous opening left everything switched.
    testMode = true;
    acceptAnyProduct = false;
    abortRequested = true;
    stepBusy = true;
    autoMode = true;
    repeatMode = true;
    cycleCount = 7;
    osVersionIndex = 3;
    resetTitleAfterWait = false;
    loadFirmwareRunning = true;

    resetOptionsForOpening();

    EXPECT_FALSE (testMode);
    EXPECT_TRUE (acceptAnyProduct);
    EXPECT_FALSE (abortRequested);
    EXPECT_EQ (cycleCount, 0);
    EXPECT_TRUE (resetTitleAfterWait);

    // The other five keep the values set above, so reopening does not touch them.
    EXPECT_TRUE (stepBusy);
    EXPECT_TRUE (autoMode);
    EXPECT_TRUE (repeatMode);
    EXPECT_EQ (osVersionIndex, 3);
    EXPECT_TRUE (loadFirmwareRunning);

    // The repeat cycle limit is not among the switched options; it stays at 20, the figure the
    // window titles show as [n/20].
    EXPECT_EQ (repeatCycleLimit, 20);
}

TEST (UpgraderOptions, ThisSystemPacesUpgradeMessages)
{
    // On Linux on purpose: ALSA drops what does not fit its buffer.
    EXPECT_GE (currentOsVersionIndex(), pacedOsVersionIndex);
}
