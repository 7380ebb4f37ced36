#include "SchemeTestSupport.h"

#include "interp/SchemeCell.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace scheme;

namespace
{
Cell fortyTwo (const Arguments&) { return Cell (CellType::Number, "42"); }

Cell symbol (const char* text) { return Cell (CellType::Symbol, text); }
Cell number (const char* text) { return Cell (CellType::Number, text); }

Cell listOf (std::initializer_list<Cell> cells)
{
    Cell list (CellType::List);
    list.list = CellList (cells);
    return list;
}
} // namespace

TEST (SchemeCell, EachConstructorSetsItsFieldsAndLeavesTheRestEmpty)
{
    const Cell fromType (CellType::List);
    EXPECT_EQ (fromType.type, CellType::List);
    EXPECT_EQ (fromType.text, "");
    EXPECT_TRUE (fromType.list.empty());
    EXPECT_EQ (fromType.proc, nullptr);
    EXPECT_EQ (fromType.env, nullptr);

    const Cell fromText (CellType::Number, "-7");
    EXPECT_EQ (fromText.type, CellType::Number);
    EXPECT_EQ (fromText.text, "-7");
    EXPECT_TRUE (fromText.list.empty());
    EXPECT_EQ (fromText.proc, nullptr);
    EXPECT_EQ (fromText.env, nullptr);

    const Cell fromProc (fortyTwo);
    EXPECT_EQ (fromProc.type, CellType::Proc);
    EXPECT_EQ (fromProc.text, "");
    EXPECT_TRUE (fromProc.list.empty());
    EXPECT_EQ (fromProc.proc, &fortyTwo);
    EXPECT_EQ (fromProc.env, nullptr);

    // The type codes are fixed.
    EXPECT_EQ (static_cast<std::int32_t> (CellType::Symbol), 0);
    EXPECT_EQ (static_cast<std::int32_t> (CellType::Number), 1);
    EXPECT_EQ (static_cast<std::int32_t> (CellType::List), 2);
    EXPECT_EQ (static_cast<std::int32_t> (CellType::Proc), 3);
    EXPECT_EQ (static_cast<std::int32_t> (CellType::Lambda), 4);
}

TEST (SchemeCell, ACopyIsAValueToAnyDepthAndKeepsTheEnvironmentPointer)
{
    Environment scope;
    Cell original = listOf ({ number ("1"), listOf ({ symbol ("a"), symbol ("b") }) });
    original.proc = fortyTwo;
    original.env = &scope;

    Cell copy = original;
    EXPECT_EQ (copy.type, CellType::List);
    EXPECT_EQ (copy.proc, &fortyTwo);
    EXPECT_EQ (copy.env, &scope);
    ASSERT_EQ (copy.list.size(), 2u);

    // Changing the copy at any depth leaves the original alone, and the other way round.
    copy.list[1].list[0].text = "changed";
    copy.list.push_back (number ("3"));
    EXPECT_EQ (original.list.size(), 2u);
    EXPECT_EQ (original.list[1].list[0].text, "a");
    original.list[0].text = "9";
    EXPECT_EQ (copy.list[0].text, "1");

    Cell assigned (CellType::Symbol, "old");
    assigned = original;
    EXPECT_EQ (assigned.type, CellType::List);
    EXPECT_EQ (assigned.text, "");
    EXPECT_EQ (assigned.list[0].text, "9");
    EXPECT_EQ (assigned.env, &scope);
}

TEST (SchemeCell, AMoveTakesTextAndListAndCopiesTheOtherFields)
{
    Environment scope;
    Cell source (CellType::Lambda, "text");
    source.list = CellList{ symbol ("lambda"), listOf ({}), number ("1") };
    source.proc = fortyTwo;
    source.env = &scope;

    Cell moved = std::move (source);
    EXPECT_EQ (moved.type, CellType::Lambda);
    EXPECT_EQ (moved.text, "text");
    EXPECT_EQ (moved.list.size(), 3u);
    EXPECT_EQ (moved.proc, &fortyTwo);
    EXPECT_EQ (moved.env, &scope);
    EXPECT_TRUE (source.list.empty());

    Cell target (CellType::Number, "5");
    target = std::move (moved);
    EXPECT_EQ (target.type, CellType::Lambda);
    EXPECT_EQ (target.text, "text");
    EXPECT_EQ (target.list[2].text, "1");
    EXPECT_EQ (target.env, &scope);
}

TEST (SchemeCell, CopiesShareElementsUntilOneIsChanged)
{
    Cell original = listOf ({ number ("1"), number ("2") });
    Cell copy = original;
    EXPECT_TRUE (copy.list.sharesElementsWith (original.list));

    copy.list[0].text = "5";
    EXPECT_FALSE (copy.list.sharesElementsWith (original.list));
    EXPECT_EQ (original.list[0].text, "1");
}

TEST (SchemeCell, ATailSharesTheElementsAfterTheFirstUntilOneSideIsChanged)
{
    Cell original = listOf ({ number ("1"), number ("2"), number ("3") });
    CellList rest = original.list.withoutFirst();
    const CellList& reading = rest;
    ASSERT_EQ (reading.size(), 2u);
    EXPECT_EQ (reading[0].text, "2");
    EXPECT_EQ (std::next (reading.begin(), 2), reading.end());
    EXPECT_TRUE (original.list.sharesElementsWith (rest));

    rest[0].text = "20";
    rest.push_back (number ("4"));
    EXPECT_EQ (original.list[1].text, "2");
    EXPECT_EQ (original.list.size(), 3u);
    ASSERT_EQ (rest.size(), 3u);
    EXPECT_EQ (rest[2].text, "4");

    EXPECT_TRUE (CellList{ number ("1") }.withoutFirst().empty());
}

TEST (SchemeCell, LongAndDeeplyNestedListsAreDestroyedWithoutExhaustingTheStack)
{
    // A list of a million elements, a chain of a million single-element lists, and a million levels whose two
    // elements share one list.
    {
        CellList longList;
        for (int i = 0; i < 1000000; ++i)
            longList = CellList::consOnto (number ("1"), longList);
        EXPECT_EQ (longList.size(), 1000000u);
    }
    {
        Cell chain (CellType::List);
        for (int i = 0; i < 1000000; ++i)
        {
            Cell outer (CellType::List);
            outer.list.push_back (std::move (chain));
            chain = std::move (outer);
        }
        EXPECT_EQ (chain.list.size(), 1u);
    }
    {
        Cell shared (CellType::List);
        for (int i = 0; i < 1000000; ++i)
        {
            Cell outer (CellType::List);
            outer.list.push_back (shared);
            outer.list.push_back (shared);
            shared = std::move (outer);
        }
        EXPECT_TRUE (shared.list[0].list.sharesElementsWith (shared.list[1].list));
    }
}

TEST (SchemeEnvironment, ACallBindsParametersInOrderLaterNamesWinAndSurplusArgumentsAreIgnored)
{
    Environment global;
    const Environment repeated (CellList{ symbol ("x"), symbol ("x") }, { number ("1"), number ("2") }, &global);
    EXPECT_EQ (repeated.outer, &global);
    ASSERT_EQ (repeated.bindings.size(), 1u);
    EXPECT_EQ (repeated.bindings.at ("x").text, "2");

    const Environment surplus (CellList{ symbol ("a"), symbol ("b") }, { number ("1"), number ("2"), number ("3") },
                               &global);
    ASSERT_EQ (surplus.bindings.size(), 2u);
    EXPECT_EQ (surplus.bindings.at ("a").text, "1");
    EXPECT_EQ (surplus.bindings.at ("b").text, "2");

    const Environment none (CellList{}, { number ("1") }, nullptr);
    EXPECT_TRUE (none.bindings.empty());
    EXPECT_EQ (none.outer, nullptr);
}

TEST (SchemeEnvironment, ACallWithFewerArgumentsThanParametersEndsTheProcess)
{
    EXPECT_SCHEME_FATAL (Environment (CellList{ symbol ("a"), symbol ("b") }, { number ("1") }, nullptr),
                         "too few arguments\n");
}

TEST (SchemeEnvironment, FindReturnsTheInnermostScopeAndSlotNeverLooksOutward)
{
    Environment global;
    global.slot ("x") = number ("1");
    global.slot ("y") = number ("2");
    Environment inner (CellList{ symbol ("x") }, { number ("10") }, &global);

    EXPECT_EQ (inner.find ("x"), &inner);
    EXPECT_EQ (inner.find ("x")->slot ("x").text, "10");
    EXPECT_EQ (inner.find ("y"), &global);

    // slot adds an empty symbol here, even though the outer scope binds the name.
    Cell& added = inner.slot ("y");
    EXPECT_EQ (added.type, CellType::Symbol);
    EXPECT_EQ (added.text, "");
    EXPECT_TRUE (added.list.empty());
    EXPECT_EQ (added.env, nullptr);
    EXPECT_EQ (inner.find ("y"), &inner);
    EXPECT_EQ (global.slot ("y").text, "2");

    // Writing through slot changes the binding in place.
    inner.slot ("x").text = "11";
    EXPECT_EQ (inner.bindings.at ("x").text, "11");
}

TEST (SchemeEnvironment, FindingAnUnboundTextEndsTheProcessWithItsMessage)
{
    Environment global;
    Environment inner (CellList{}, {}, &global);
    EXPECT_SCHEME_FATAL (inner.find ("foo"), "unbound symbol 'foo'\n");
}

TEST (SchemeEnvironment, ACopiedLambdaSharesItsEnvironmentWithItsSource)
{
    Environment global;
    Environment* captured = makeCallEnvironment (CellList{ symbol ("x") }, { number ("1") }, &global);
    Cell lambda (CellType::Lambda);
    lambda.env = captured;
    const Cell copy = lambda;

    lambda.env->slot ("x") = number ("2");
    EXPECT_EQ (copy.env, captured);
    EXPECT_EQ (copy.env->find ("x")->slot ("x").text, "2");
    endCallEnvironment (captured);
}

TEST (SchemeText, NumberToTextWritesPlainDecimals)
{
    const std::pair<std::int32_t, const char*> cases[] = {
        { std::numeric_limits<std::int32_t>::min(), "-2147483648" },
        { std::numeric_limits<std::int32_t>::max(), "2147483647" },
        { 0, "0" },
        { 7, "7" },
        { -7, "-7" },
        { 10, "10" },
        { -1000, "-1000" },
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ (numberToText (n), text);
}

TEST (SchemeText, IsDigitCharAcceptsTheTenDigitsAndNoOtherByte)
{
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ (isDigitChar (static_cast<char> (byte)), byte >= '0' && byte <= '9') << "byte " << byte;
}
