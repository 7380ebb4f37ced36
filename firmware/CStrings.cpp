/*
 * Zero-terminated string helpers that allocate their results with the C allocator. The left, right
 * and mid functions clamp their counts with clampedCount and copy through copyOf, which zero-fills
 * the buffer. joinCStrings walks its null-ended argument list twice: once to measure and once to
 * copy.
 */
#include "firmware/CStrings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace zelvik
{

namespace
{
// A new buffer of count + 1 bytes (the size callers were promised, even when
// the text gives fewer characters) holding length characters of text and a
// zero byte; nullptr when the allocation fails.
char* copyOf (const char* text, size_t length, int count)
{
    // Example: leftCString ("abc", 5) has length 3, so size is 6, and calloc leaves bytes 3 to 5
    // zero. A negative count gives length + 1.
    const size_t size = std::max (length, count > 0 ? (size_t)count : 0) + 1;
    auto* buffer = static_cast<char*> (std::calloc (size, 1));
    if (buffer != nullptr)
        std::memcpy (buffer, text, length);
    return buffer;
}

// For example, -2 gives 0, and 10 with limit 3 gives 3.
size_t clampedCount (int count, size_t limit) { return count <= 0 ? 0 : std::min ((size_t)count, limit); }
} // namespace

char* joinCStrings (const char* first, ...)
{
    const size_t firstLength = std::strlen (first);
    size_t othersLength = 0;

    // The total length must be known before allocating, so the list is read once here and
    // restarted with va_start for the copy.
    va_list args;
    va_start (args, first);
    while (const char* next = va_arg (args, const char*))
        othersLength += std::strlen (next);
    va_end (args);

    // Returns first with no copy, so the caller cannot free it like a new buffer.
    if (othersLength == 0)
        return const_cast<char*> (first);

    auto* buffer = static_cast<char*> (std::malloc (firstLength + othersLength + 1));
    if (buffer == nullptr)
        return const_cast<char*> (first);

    std::memcpy (buffer, first, firstLength);
    char* end = buffer + firstLength;

    va_start (args, first);
    while (const char* next = va_arg (args, const char*))
    {
        const size_t length = std::strlen (next);
        std::memcpy (end, next, length);
        end += length;
    }
    va_end (args);

    *end = 0;
    return buffer;
}

char* concatCStrings (const char* a, const char* b, const char* c, const char* d)
{
    return joinCStrings (a, b, c, d, nullptr);
}

char* concatCStrings (const char* a, const char* b, const char* c, const char* d, const char* e)
{
    return joinCStrings (a, b, c, d, e, nullptr);
}

int countArgsUntilZero (int first, ...)
{
    int count = 0;

    va_list args;
    va_start (args, first);
    // The double is narrowed before the test. A tiny nonzero value such as 1e-50 becomes 0.0f and
    // ends the count.
    while ((float)va_arg (args, double) != 0.0f)
        ++count;
    va_end (args);

    return count;
}

char* leftCString (const char* text, int count)
{
    return copyOf (text, clampedCount (count, std::strlen (text)), count);
}

// Example: "hello" with count 2 gives length 5 and taken 2. The copy starts at text + 3, giving
// "lo" in a 3-byte buffer.
char* rightCString (const char* text, int count)
{
    const size_t length = std::strlen (text);
    const size_t taken = clampedCount (count, length);
    return copyOf (text + (length - taken), taken, count);
}

// start is clamped to the length first, so the count clamp can never underflow. Example: "hello",
// start 1, count 10 copies "ello" into an 11-byte buffer.
char* midCString (const char* text, int start, int count)
{
    const size_t length = std::strlen (text);
    const size_t from = clampedCount (start, length);
    return copyOf (text + from, clampedCount (count, length - from), count);
}

} // namespace zelvik
