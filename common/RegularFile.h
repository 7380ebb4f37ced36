// Reading a file the user chose without trusting what it is.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace regularfile
{

// At most maxBytes bytes of the file, or nothing when it is not a regular file
// (a folder, a FIFO, a socket, a device) or cannot be read. The type check and
// the read use the same opened file, and opening never waits for a writer.
std::optional<juce::MemoryBlock> read (const juce::File& file, size_t maxBytes);

} // namespace regularfile
