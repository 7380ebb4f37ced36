// A ".routa" file as the editor's "Load File" reads it. Every mapping that
// loads must save and load again to the same tree and the same bytes.
#include "device/KestromPlus.h"
#include "device/KestromPlusImpl.h"

#include <cstdint>
#include <cstdlib>

namespace
{
juce::File scratch;

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("mapping-file-fuzz-" + juce::Uuid().toString());
    scratch.createDirectory();
    std::atexit ([] { scratch.deleteRecursively(); });
    // The settings file is never written where the user's lives.
    KestromPlus::Impl::setSettingsRootForTesting (scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto* model = KestromPlus::getInstance();
    const auto input = scratch.getChildFile ("input.routa");
    input.replaceWithData (data, size);

    if (!model->loadMapping (input).wasOk())
        return 0;

    const auto loaded = model->getMapping().getTree().createCopy();
    const auto first = scratch.getChildFile ("first.routa");
    const auto second = scratch.getChildFile ("second.routa");

    if (!model->saveMapping (first).wasOk() || !model->loadMapping (first).wasOk())
        std::abort(); // a mapping we accepted could not be saved and read back
    if (!model->getMapping().getTree().isEquivalentTo (loaded))
        std::abort(); // the round trip changed the mapping
    if (!model->saveMapping (second).wasOk() || bytesOf (first) != bytesOf (second))
        std::abort(); // saving is not stable

    return 0;
}
