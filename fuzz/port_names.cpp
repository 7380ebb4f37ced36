// MIDI port names as a device or the operating system names its ports, and
// firmware file names as the user picks them: the product lookup and the port
// rules take any text.
#include "firmware/MidiDeviceLists.h"
#include "firmware/ProductCatalogue.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;

    int32_t productId;
    std::memcpy (&productId, data, 4);
    data += 4;
    size -= 4;

    // One name per line, made as JUCE's ALSA layer makes port names: from a zero-terminated C string.
    juce::StringArray names;
    std::string line;
    for (size_t i = 0; i <= size; ++i)
    {
        if (i == size || data[i] == '\n')
        {
            names.add (juce::String (line.c_str()));
            line.clear();
        }
        else
        {
            line += (char)data[i];
        }
    }

    for (const auto& name : names)
    {
        const auto product = zelvik::productIdFromDeviceName (name);
        if (!zelvik::productName (product.getId()).isNotEmpty())
            std::abort();

        zelvik::firmwareFileMatchesProduct (name.toLowerCase().trim(), productId);
        zelvik::isSystemPortName (name);
        const bool upgrade = zelvik::isUpgradePortName (name);
        for (int flags = 0; flags < 4; ++flags)
            zelvik::passesPortFilter (name, (flags & 1) != 0, (flags & 2) != 0);
        if (upgrade != zelvik::isUpgradePortName (zelvik::portDisplayName (name)))
            std::abort(); // the display form must still read as an upgrade port, and only then
    }

    zelvik::firstPortOfProduct (zelvik::ProductId (productId), names);
    zelvik::productName (productId);
    zelvik::upgradeFamilyCode (productId);
    (void)zelvik::productEraseBytes[productId];
    zelvik::isKnownProduct (productId);
    return 0;
}
