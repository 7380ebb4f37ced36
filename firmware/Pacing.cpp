#include "firmware/Pacing.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace zelvik
{

namespace
{
class RealPacing final : public Pacing
{
public:
    void sleep (int milliseconds) override { juce::Thread::sleep (milliseconds); }

    void runMessageLoop (int milliseconds) override
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        if (juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds))
            return;

        // After a quit JUCE returns at once and dispatches nothing: the wait
        // keeps its length, so a loop of waits does not spin. A signal may cut
        // a sleep short.
        for (auto left = end - juce::Time::getMillisecondCounterHiRes(); left > 0;
             left = end - juce::Time::getMillisecondCounterHiRes())
            juce::Thread::sleep ((int)std::ceil (left));
    }
};

RealPacing realPacing;
Pacing* installed = nullptr;
} // namespace

Pacing& pacing() { return installed != nullptr ? *installed : realPacing; }

void setPacing (Pacing* replacement) { installed = replacement; }

ScopedPacing::ScopedPacing (Pacing& replacement) : previous (installed) { installed = &replacement; }

ScopedPacing::~ScopedPacing() { installed = previous; }

bool quitRequested()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->hasStopMessageBeenSent();
}

} // namespace zelvik
