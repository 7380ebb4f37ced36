// A redirect's Location header as a server sends it, read against the address
// that answered (the input's first line): the target is nothing or an https
// address without a fragment, which leads to itself when redirected to again.
#include "firmware/HttpsGet.h"

#include <cstdint>
#include <cstdlib>

namespace
{
// Each byte one character, as the HTTP layer turns a reply's header into text.
juce::String headerText (const uint8_t* data, size_t size)
{
    juce::String text;
    text.preallocateBytes (size * 2);
    for (size_t i = 0; i < size; ++i)
        text += (juce::juce_wchar)data[i];
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = headerText (data, size);
    const auto from = text.upToFirstOccurrenceOf ("\n", false, false);
    const auto location = text.fromFirstOccurrenceOf ("\n", false, false);

    const auto target = zelvik::httpsRedirectTarget (from, location);
    if (target.isEmpty())
        return 0;

    if (!target.startsWith ("https://") || target.containsChar ('#'))
        std::abort();
    if (zelvik::httpsRedirectTarget (target, target) != target)
        std::abort();
    return 0;
}
