// A firmware file as the Load File step reads it: the handler must hold
// exactly the file's bytes (up to its read limit) and a zero byte after them.
#include "WizardHandler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using fuzzing::Handler;

namespace
{
juce::File file;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::wizardHandler();
    file = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("firmware-file-fuzz-" + juce::Uuid().toString() + ".bin");
    std::atexit ([] { file.deleteFile(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    file.replaceWithData (data, size);
    fuzzing::wizardHandler().loadFirmwareFile (file);

    const auto expected = (juce::uint32)std::min<size_t> (size, zelvik::firmwareReadLimit);
    if (fuzzing::wizardHandler().getFirmwareSize() != expected ||
        fuzzing::wizardHandler().getFirmwareData() == nullptr ||
        (expected > 0 && std::memcmp (fuzzing::wizardHandler().getFirmwareData(), data, expected) != 0) ||
        fuzzing::wizardHandler().getFirmwareData()[expected] != 0)
        std::abort();

    return 0;
}
