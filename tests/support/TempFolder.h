// Temporary paths that no other test process can pick at the same time:
// tests run in parallel processes, and a name that is merely free now
// (getNonexistentChildFile) can be taken by another process a moment later.
#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{

inline juce::File uniqueTempChild (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (prefix + "-" + juce::Uuid().toString());
}

} // namespace testing_support
