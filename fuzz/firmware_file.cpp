// A firmware file as the Load File step reads it: the handler must hold
// exactly the file's bytes (up to its read limit) and a zero byte after them.
#include "firmware/MidiInputHandler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using Handler = zelvik::FirmwareUpgradeComponent::MidiInputHandler;

namespace
{
std::unique_ptr<zelvik::FirmwareUpgradeComponent> wizard;
std::unique_ptr<Handler> handler;
juce::File file;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    new juce::ScopedJuceInitialiser_GUI(); // kept for the whole run
    wizard = std::make_unique<zelvik::FirmwareUpgradeComponent> (26, true);
    handler = std::make_unique<Handler> (*wizard);
    file = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("firmware-file-fuzz-" + juce::Uuid().toString() + ".bin");
    std::atexit ([] { file.deleteFile(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    file.replaceWithData (data, size);
    handler->loadFirmwareFile (file);

    const auto expected = (juce::uint32)std::min<size_t> (size, zelvik::firmwareReadLimit);
    if (handler->getFirmwareSize() != expected || handler->getFirmwareData() == nullptr ||
        (expected > 0 && std::memcmp (handler->getFirmwareData(), data, expected) != 0) ||
        handler->getFirmwareData()[expected] != 0)
        std::abort();

    return 0;
}
