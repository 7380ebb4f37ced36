// A firmware catalogue reply as the server sends it: whatever the bytes, the
// fetch keeps only entries of the product, leaves the caller's tree alone when
// it refuses the reply, and never crashes or hangs.
#include "firmware/FirmwareCatalogue.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void check (const uint8_t* data, size_t size, int productId)
{
    juce::ValueTree firmwares ("untouched");
    const auto result = zelvik::readFirmwareCatalogue (data, size, productId, firmwares);
    const auto message = result.getErrorMessage();

    if (result.wasOk())
    {
        if (firmwares.getNumChildren() == 0)
            std::abort();
        for (const auto& entry : firmwares)
            if ((int)entry.getProperty ("pid") != productId)
                std::abort();
    }
    else if (message == zelvik::noMatchingFirmwareText)
    {
        if (!firmwares.isValid() || firmwares.getNumChildren() != 0)
            std::abort();
    }
    else if (message == zelvik::serverConnectionErrorText || message == zelvik::unreadableServerResponseText)
    {
        if (firmwares.getType().toString() != "untouched" || firmwares.getNumChildren() != 0)
            std::abort();
    }
    else
    {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // 26 has entries with a number; 0 also takes those without a "pid".
    check (data, size, 26);
    check (data, size, 0);
    return 0;
}
