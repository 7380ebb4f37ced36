/*
 * Checks what InterpreterConstants.h provides: the fields of the three symbol cells, that each
 * source file including the header gets its own copies of them (compared through accessors defined
 * in a second file), the fixed contents of nilTuple, and factorial and fibonacci over a table of
 * inputs, including 32-bit wraparound.
 */
#include "interp/InterpreterConstants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>

using namespace scheme;

// Defined in the second source file, so this test can compare that file's addresses with its own.
const Cell* falseCellOfSecondFile();
const Cell* nilCellOfSecondFile();

TEST (SchemeConstants, TheThreeCellsAreSymbolsWithTheirTextsOnly)
{
    const std::pair<const Cell*, const char*> cases[] = { { &falseCell, "#f" },
                                                          { &trueCell, "#t" },
                                                          { &nilCell, "nil" } };
    for (const auto& [cell, text] : cases)
    {
        EXPECT_EQ (cell->type, CellType::Symbol);
        EXPECT_EQ (cell->text, text);
        EXPECT_TRUE (cell->list.empty());
        EXPECT_EQ (cell->proc, nullptr);
        EXPECT_EQ (cell->env, nullptr);
    }
}

TEST (SchemeConstants, EverySourceFileHoldsItsOwnEqualCopies)
{
    // Different addresses combined with equal text and type show that each including file defines
    // its own cells.
    EXPECT_NE (falseCellOfSecondFile(), &falseCell);
    EXPECT_NE (nilCellOfSecondFile(), &nilCell);
    EXPECT_EQ (falseCellOfSecondFile()->text, falseCell.text);
    EXPECT_EQ (nilCellOfSecondFile()->text, nilCell.text);
    EXPECT_EQ (nilCellOfSecondFile()->type, nilCell.type);
}

TEST (SchemeConstants, NilTupleHoldsMinusOneNilAndNine)
{
    EXPECT_EQ (std::get<0> (nilTuple), -1);
    EXPECT_STREQ (std::get<1> (nilTuple), "NIL");
    EXPECT_EQ (std::get<2> (nilTuple), 9);
}

TEST (SchemeConstants, FactorialAndFibonacciFollowTheirRulesAtTheEdges)
{
    struct Case
    {
        std::int32_t n;
        std::int32_t factorial;
        std::int32_t fibonacci;
    };
    // The row for 20 is 20! reduced modulo 2^32 and read as a signed value.
    const Case cases[] = {
        { -3, -3, -3 },
        { 0, 0, 0 },
        { 1, 1, 1 },
        { 2, 2, 1 },
        { 5, 120, 5 },
        { 10, 3628800, 55 },
        { 12, 479001600, 144 },
        { 20, -2102132736, 6765 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (factorial (c.n), c.factorial) << "n " << c.n;
        EXPECT_EQ (fibonacci (c.n), c.fibonacci) << "n " << c.n;
    }
}

TEST (SchemeConstants, ResultsBeyondThirtyTwoBitsWrapInTwosComplement)
{
    // 13! = 6227020800 and 34! holds 2^32 as a factor.
    EXPECT_EQ (factorial (13), 1932053504);
    EXPECT_EQ (factorial (34), 0);
    EXPECT_EQ (factorial (100), 0);
}
