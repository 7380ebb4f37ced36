// The zero-terminated string routines. Each runs under AddressSanitizer, so a
// read before or after a text fails here.
#include "firmware/CStrings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

using namespace zelvik;

namespace
{
// Takes a new buffer and releases it.
std::string take (char* buffer)
{
    // A missing buffer fails the test but still yields empty text, so the comparison after it runs
    // and reports too.
    EXPECT_NE (buffer, nullptr);
    std::string text (buffer != nullptr ? buffer : "");
    // Each piece and each joined text is released with std::free, so these routines must hand back
    // buffers from the malloc family that the caller owns.
    std::free (buffer);
    return text;
}

// A text in a buffer of exactly its length and terminator, so that reading
// one byte outside it is caught.
std::unique_ptr<char[]> exactly (const std::string& text)
{
    auto buffer = std::make_unique<char[]> (text.size() + 1);
    // The copy includes the terminator, so the routines see a normal zero-terminated text with no
    // spare byte after it.
    std::copy (text.c_str(), text.c_str() + text.size() + 1, buffer.get());
    return buffer;
}
} // namespace

TEST (CStrings, JoinMakesANewBufferOnlyWhenTheOthersAddSomething)
{
    const char* first = "ab";

    // The list of texts ends with a null pointer. "c" adds something, so a new buffer comes back
    // and is freed through take.
    char* joined = joinCStrings (first, "c", nullptr);
    EXPECT_NE (joined, first);
    EXPECT_EQ (take (joined), "abc");

    // When the others add nothing, the first pointer itself comes back; these results are
    // compared, not passed to take, since they must not be freed.
    EXPECT_EQ (joinCStrings (first, "", nullptr), first);
    EXPECT_EQ (joinCStrings (first, nullptr), first);
    EXPECT_EQ (joinCStrings (first, "", "", nullptr), first);

    // An empty first text still gets a new buffer once later texts add something: "" + "x" + "" +
    // "yz" gives "xyz".
    EXPECT_EQ (take (joinCStrings ("", "x", "", "yz", nullptr)), "xyz");

    // A 10000-character middle text has to come back whole between the two brackets.
    const std::string longText (10000, 'q');
    EXPECT_EQ (take (joinCStrings ("<", longText.c_str(), ">", nullptr)), "<" + longText + ">");
}

TEST (CStrings, ConcatJoinsFourOrFiveTexts)
{
    EXPECT_EQ (take (concatCStrings ("a", "b", "c", "d")), "abcd");
    EXPECT_EQ (take (concatCStrings ("\n\n", "Title", "\n\nV", "1.43", "  Build ")), "\n\nTitle\n\nV1.43  Build ");

    const char* first = "only";
    // As with joinCStrings, three empty texts after the first give back the first pointer
    // unchanged, not a copy.
    EXPECT_EQ (concatCStrings (first, "", "", ""), first);
}

TEST (CStrings, CountsValuesUntilTheFirstZero)
{
    // The leading integer is not counted; the floats after it are counted up to the first one
    // equal to zero.
    EXPECT_EQ (countArgsUntilZero (99, 0.0f), 0);
    // 1.5, 2.0 and -3.0 count, the zero stops the count at 3, and the 7.0 after it is never read.
    EXPECT_EQ (countArgsUntilZero (0, 1.5f, 2.0f, -3.0f, 0.0f, 7.0f), 3);
    // -0.0 compares equal to 0.0, so it ends the list after the single 1.0.
    EXPECT_EQ (countArgsUntilZero (0, 1.0f, -0.0f, 2.0f, 0.0f), 1) << "-0.0 ends the list";
    // A NaN never compares equal to zero and 1e-30 is not zero, so both count.
    EXPECT_EQ (countArgsUntilZero (0, std::numeric_limits<float>::quiet_NaN(), 1e-30f, 0.0f), 2)
        << "a NaN and a tiny value count";
}

TEST (CStrings, LeftRightAndMidTakeTheirPieces)
{
    struct Case
    {
        const char* what;
        std::string text;
        char kind; // 'L', 'R' or 'M'
        int start, count;
        std::string expected;
    };

    // Worked cases: mid from 4 for 5 on "abcdef" gives "ef", since only two characters are left;
    // mid from -5 for 2 on "abc" gives "ab", the first two characters, as if it started at 0.
    const Case cases[] = {
        { "left within", "abcdef", 'L', 0, 3, "abc" },
        { "left, text shorter", "abc", 'L', 0, 5, "abc" },
        { "left, none", "abc", 'L', 0, 0, "" },
        { "left, negative", "abc", 'L', 0, -4, "" },
        { "right within", "abcdef", 'R', 0, 2, "ef" },
        { "right, all", "abcdef", 'R', 0, 6, "abcdef" },
        { "right beyond the start", "abc", 'R', 0, 7, "abc" },
        { "right, negative", "abc", 'R', 0, -1, "" },
        { "right of nothing", "", 'R', 0, 3, "" },
        { "mid within", "abcdef", 'M', 1, 3, "bcd" },
        { "mid to the end", "abcdef", 'M', 4, 5, "ef" },
        { "mid exactly to the end", "abcdef", 'M', 2, 4, "cdef" },
        { "mid from the end", "abcdef", 'M', 6, 2, "" },
        { "mid beyond the end", "abc", 'M', 10, 2, "" },
        { "mid from before the start", "abc", 'M', -5, 2, "ab" },
        { "mid, negative count", "abc", 'M', 1, -2, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each text gets a buffer of its exact size, so a routine that reads past the terminator
        // or before the start is caught.
        const auto text = exactly (c.text);
        // The start is used only for 'M'; left and right take just the count.
        char* piece = c.kind == 'L'   ? leftCString (text.get(), c.count)
                      : c.kind == 'R' ? rightCString (text.get(), c.count)
                                      : midCString (text.get(), c.start, c.count);
        EXPECT_EQ (take (piece), c.expected);
    }
}

TEST (CStrings, APieceKeepsRoomForTheCountAskedFor)
{
    // Callers were promised count + 1 bytes; writing into all of them is fine.
    char* piece = leftCString ("ab", 6);
    // Indexes 2 to 6 lie inside the count + 1 = 7 bytes asked for, so this fill stays in the
    // buffer even though "ab" is shorter.
    std::fill (piece + 2, piece + 6, 'x');
    piece[6] = 0;
    EXPECT_EQ (take (piece), "abxxxx");
}
