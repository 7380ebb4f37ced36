/*
 * Resets the options each dialog opening clears and derives the operating-system index the launch
 * stores, reading and writing only the shared option globals.
 */
#include "firmware/UpgraderOptions.h"

#include <juce_core/juce_core.h>

namespace zelvik
{

void resetOptionsForOpening()
{
    testMode = false;
    abortRequested = false;
    cycleCount = 0;
    acceptAnyProduct = true;
    resetTitleAfterWait = true;
}

int currentOsVersionIndex()
{
    const int type = juce::SystemStats::getOperatingSystemType();

    if ((type & juce::SystemStats::Windows) != 0)
        return type - juce::SystemStats::Windows;

    return pacedOsVersionIndex;
}

} // namespace zelvik
