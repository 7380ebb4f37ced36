// Reading and writing a file the user chose without trusting what it is.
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

// Whether the name is a regular file, or a symbolic link that ends at one.
bool isRegular (const juce::File& file);

// Makes the bytes the whole content of the file: a new file where nothing has the name, else the regular file the
// name is or a link leads to (the link stays a link). Anything else (a folder, a link to nothing or to a folder, a
// FIFO, a socket, a device) is refused and left as it was. The bytes go to a new file beside the one they replace,
// which then takes its place, so a failure leaves the old content whole.
bool write (const juce::File& file, const void* data, size_t size);

} // namespace regularfile
