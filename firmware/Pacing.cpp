#include "firmware/Pacing.h"

#include <juce_events/juce_events.h>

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
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
};

RealPacing realPacing;
Pacing* installed = nullptr;
} // namespace

Pacing& pacing() { return installed != nullptr ? *installed : realPacing; }

void setPacing (Pacing* replacement) { installed = replacement; }

ScopedPacing::ScopedPacing (Pacing& replacement) : previous (installed) { installed = &replacement; }

ScopedPacing::~ScopedPacing() { installed = previous; }

} // namespace zelvik
