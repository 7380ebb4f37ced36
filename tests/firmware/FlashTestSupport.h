// Helpers for the tests and the benchmark that flash firmware: images with a
// recognisable pattern, written to temporary files for the handler to load.
#pragma once

#include "UpgraderTestSupport.h"

#include <juce_core/juce_core.h>

namespace zelvik::test
{

// No byte repeats with a period of 512, so a block written at the wrong
// offset or twice shows in the flash.
inline Bytes makeImage (size_t size)
{
    Bytes image (size);
    for (size_t i = 0; i < size; ++i)
        image[i] = (juce::uint8) ((i * 7 + i / 509) & 0xFF);
    return image;
}

// A firmware file in the temporary folder, deleted with this object. Its
// name ends with the suffix, so a suffix such as "_padlink_v1.bin" fits a product.
class ImageFile
{
public:
    explicit ImageFile (const Bytes& image, const juce::String& nameSuffix = ".bin") : file (nameSuffix)
    {
        file.getFile().replaceWithData (image.data(), image.size());
    }

    const juce::File& get() const { return file.getFile(); }

private:
    juce::TemporaryFile file;
};

} // namespace zelvik::test
