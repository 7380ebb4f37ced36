// Pattern and subject texts into the regular-expression engine. The input up to its first zero byte is the
// pattern, the bytes after it the subject (up to the next zero, as a zero-terminated text would end).
#include "interp/Regex.h"
#include "tests/interp/RegexReference.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

// Longer inputs reach nothing shorter ones do not, only more slowly.
constexpr std::size_t maxInputSize = 4096;

// Backtracking costs up to about (subject length + 1) tries per quantifier, nested, at each start position,
// each try walking at most the pattern. Inputs past this many steps are skipped: that slowness is the
// engine's nature, and a fuzzer stuck on it finds nothing else.
constexpr double stepBudget = 1 << 28;

bool withinBudget (const char* pattern, std::size_t patternLength, std::size_t subjectLength)
{
    double steps = static_cast<double> (patternLength + 1);
    for (std::size_t i = 0; i <= patternLength; ++i)
        if (i == patternLength || pattern[i] == '*' || pattern[i] == '+' || pattern[i] == '?')
            if ((steps *= static_cast<double> (subjectLength + 1)) > stepBudget)
                return false;
    return true;
}

// An exact-size copy, so a read past its terminating zero is caught.
std::unique_ptr<char[]> zeroTerminated (const std::uint8_t* data, std::size_t length)
{
    std::unique_ptr<char[]> text (new char[length + 1]);
    if (length > 0)
        std::memcpy (text.get(), data, length);
    text[length] = '\0';
    return text;
}

void check (bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace regex;
    if (size > maxInputSize)
        return -1;

    const auto* separator = static_cast<const std::uint8_t*> (size > 0 ? std::memchr (data, 0, size) : nullptr);
    const std::size_t patternLength = separator != nullptr ? static_cast<std::size_t> (separator - data) : size;
    const std::uint8_t* subjectData = separator != nullptr ? separator + 1 : data + size;
    const std::size_t rest = size - static_cast<std::size_t> (subjectData - data);
    const auto* subjectEnd = static_cast<const std::uint8_t*> (rest > 0 ? std::memchr (subjectData, 0, rest) : nullptr);
    const std::size_t subjectLength =
        subjectEnd != nullptr ? static_cast<std::size_t> (subjectEnd - subjectData) : rest;

    const auto pattern = zeroTerminated (data, patternLength);
    const auto subject = zeroTerminated (subjectData, subjectLength);
    if (!withinBudget (pattern.get(), patternLength, subjectLength))
        return -1;

    const char* start = nullptr;
    const char* end = nullptr;
    const int result = regexSearch (pattern.get(), subject.get(), start, end);

    if (result == 1)
    {
        check (start >= subject.get() && start <= end && end <= subject.get() + subjectLength);
    }
    else
    {
        check (result == 0 || result == -1);
        check (start == nullptr && end == nullptr);
    }

    if (result == -1)
        check (regexErrorCode == regexSyntaxError || regexErrorCode == regexInternalError);

    // The same answer through the other entry point, and a compile that agrees with both.
    check (regexMatch (pattern.get(), subject.get()) == result);
    const int codeBefore = regexErrorCode;
    RegexNode* root = regexCompile (pattern.get());
    check ((root == nullptr) == (result == -1));
    check (root == nullptr || regexErrorCode == codeBefore);

    // The engine's shortcuts must find what the plain rules find. A pattern shorter than the depth bound has
    // fewer nodes than it, so the bound cannot make the two differ.
    if (root != nullptr && patternLength < static_cast<std::size_t> (regexMaxMatchDepth))
    {
        const char* expectedStart = nullptr;
        const char* expectedEnd = nullptr;
        check (regex_reference::search (root, subject.get(), expectedStart, expectedEnd) == result);
        check (start == expectedStart && end == expectedEnd);
    }
    regexFree (root);
    return 0;
}
