// A firmware file as the Load File step reads it: the handler must hold
// exactly the file's bytes (up to its read limit) and a zero byte after them.
#include "firmware/MidiInputHandler.h"
#include "firmware/Pacing.h"
#include "midi/MemoryMidiBackend.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using Handler = zelvik::FirmwareUpgradeComponent::MidiInputHandler;

namespace
{
// Torn down at exit before the statics it uses (the pacing and the MIDI ports), which exist before it.
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    zelvik::FirmwareUpgradeComponent wizard{ 26, true };
    Handler handler{ wizard };
};
Fixture* fixture = nullptr;
juce::File file;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    zelvik::pacing();
    midi::setBackend (std::make_shared<midi::MemoryMidiBackend>()); // no system MIDI is touched
    fixture = new Fixture();
    std::atexit ([] { delete fixture; });
    file = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("firmware-file-fuzz-" + juce::Uuid().toString() + ".bin");
    std::atexit ([] { file.deleteFile(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    file.replaceWithData (data, size);
    fixture->handler.loadFirmwareFile (file);

    const auto expected = (juce::uint32)std::min<size_t> (size, zelvik::firmwareReadLimit);
    if (fixture->handler.getFirmwareSize() != expected || fixture->handler.getFirmwareData() == nullptr ||
        (expected > 0 && std::memcmp (fixture->handler.getFirmwareData(), data, expected) != 0) ||
        fixture->handler.getFirmwareData()[expected] != 0)
        std::abort();

    return 0;
}
