/*
 * Tests the interpreter's cells, the lists they hold, call environments and two text helpers.
 * Cells are built with the small helpers below and printed with cellToText. Lists are checked as
 * values that share elements between copies, where updated, joined, withoutFirst and consOnto each
 * return a new list, and memory::blocksInUse counts what each step allocates. CodeCase pairs a
 * snippet with its expected printout so that runAndCountBlocks can also require the block count to
 * return to where it started. Environment tests cover parameter binding, find versus slot, and
 * fatal exits checked with EXPECT_SCHEME_FATAL.
 */
#include "SchemeTestSupport.h"

#include "interp/SchemeCell.h"
#include "interp/SchemeMemory.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace scheme;

namespace
{
// Ignores its arguments and has the built-in signature, so its address can be compared with a
// cell's proc field.
Cell fortyTwo (const Arguments&) { return Cell (CellType::Number, "42"); }

Cell symbol (const char* text) { return Cell (CellType::Symbol, text); }
Cell number (const char* text) { return Cell (CellType::Number, text); }

// The Cell(CellType) constructor leaves the list empty, so the elements are assigned afterwards.
Cell listOf (std::initializer_list<Cell> cells)
{
    Cell list (CellType::List);
    list.list = CellList (cells);
    return list;
}

std::string printed (const Cell& cell) { return cellToText (cell); }
// cellToText takes a cell, so a bare list is wrapped in a temporary List cell before printing.
std::string printed (const CellList& list)
{
    Cell cell (CellType::List);
    cell.list = list;
    return cellToText (cell);
}

// ((7 8) 9), held by nothing else.
Cell tree() { return listOf ({ listOf ({ number ("7"), number ("8") }), number ("9") }); }

// Code on cells and what it prints, run with the interpreter's blocks counted.
struct CodeCase
{
    // Label passed to SCOPED_TRACE, so a failure names the snippet.
    const char* code;
    // Builds its cells locally, so they are all destroyed before it returns its text.
    std::function<std::string()> run;
    const char* printed;
};

// The count is read before run and again after it, so a case passes only if its text matches and
// every block allocated inside run has been released by the time run returns.
void runAndCountBlocks (const CodeCase& c)
{
    SCOPED_TRACE (c.code);
    const std::size_t before = memory::blocksInUse();
    EXPECT_EQ (c.run(), c.printed);
    EXPECT_EQ (memory::blocksInUse(), before);
}

// The specialisation below is chosen only when push_back(Cell) on a List& compiles, so the value
// tells whether a list type can be appended to in place.
template <typename List, typename = void>
struct HasPushBack : std::false_type
{
};
template <typename List>
struct HasPushBack<List, std::void_t<decltype (std::declval<List&>().push_back (std::declval<Cell>()))>>
    : std::true_type
{
};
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

    // The function decays to a pointer, and this constructor alone sets type to Proc.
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
    // proc and env are set on a List cell to show that a copy carries every field, whatever the
    // type.
    original.proc = fortyTwo;
    original.env = &scope;

    Cell copy = original;
    EXPECT_EQ (copy.type, CellType::List);
    EXPECT_EQ (copy.proc, &fortyTwo);
    EXPECT_EQ (copy.env, &scope);
    ASSERT_EQ (copy.list.size(), 2u);

    // Changing the copy at any depth leaves the original alone, and the other way round.
    Cell inner = copy.list[1];
    // Elements are read-only, so inner is a separate cell that is changed through updated and then
    // put back. For example, (1 (a b)) becomes (1 (changed b)) and then joined appends 3, giving
    // (1 (changed b) 3).
    inner.list = inner.list.updated (0, symbol ("changed"));
    copy.list = CellList::joined (copy.list.updated (1, inner), { number ("3") });
    EXPECT_EQ (printed (copy), "(1 (changed b) 3)");
    EXPECT_EQ (printed (original), "(1 (a b))");
    // This checks the other direction: changing the original after the copy leaves the copy's
    // printout as it was.
    original.list = original.list.updated (0, number ("9"));
    EXPECT_EQ (printed (copy), "(1 (changed b) 3)");

    // The old text "old" must be replaced by the original's empty text, and the env pointer is
    // carried over unchanged.
    Cell assigned (CellType::Symbol, "old");
    assigned = original;
    EXPECT_EQ (assigned.type, CellType::List);
    EXPECT_EQ (assigned.text, "");
    EXPECT_EQ (printed (assigned), "(9 (a b))");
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
    // The moved-from cell is checked only for an emptied list; its other fields are not asserted.
    EXPECT_TRUE (source.list.empty());

    Cell target (CellType::Number, "5");
    target = std::move (moved);
    EXPECT_EQ (target.type, CellType::Lambda);
    EXPECT_EQ (target.text, "text");
    EXPECT_EQ (target.list[2].text, "1");
    EXPECT_EQ (target.env, &scope);
}

TEST (SchemeCell, AnUpdatedListCopiesTheElementsUpToTheOneReplacedAndSharesThoseAfterIt)
{
    const CellList original{ number ("1"), number ("2"), number ("3") };
    const CellList copy = original;
    EXPECT_TRUE (copy.sharesElementsWith (original));

    const struct
    {
        std::size_t at;
        const char* printed;
    } cases[] = { { 0, "(x 2 3)" }, { 1, "(1 x 3)" }, { 2, "(1 2 x)" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at);
        const Cell x = symbol ("x");
        const std::size_t before = memory::blocksInUse();
        const CellList changed = copy.updated (c.at, x);
        // Replacing position at allocates at + 1 blocks, one for each earlier element rebuilt plus
        // one for x. For example, at 1 costs 2 blocks and the element 3 stays shared, while at 2
        // costs 3 and nothing is shared.
        EXPECT_EQ (memory::blocksInUse(), before + c.at + 1);
        EXPECT_EQ (printed (changed), c.printed);
        EXPECT_EQ (printed (original), "(1 2 3)");
        // after drops the first at + 1 elements, leaving only what follows the replaced one. When
        // at is 2 it is empty, so nothing can be shared and the check expects false.
        CellList after = original;
        for (std::size_t i = 0; i <= c.at; ++i)
            after = after.withoutFirst();
        EXPECT_EQ (changed.sharesElementsWith (after), c.at < 2);
        // The front of changed was rebuilt, so it never shares storage with the original list as a
        // whole.
        EXPECT_FALSE (changed.sharesElementsWith (original));
    }

    // The new element may be one of the list's own.
    EXPECT_EQ (printed (original.updated (2, original[0])), "(1 2 1)");
    // An index equal to the size, and any index on an empty list, throws instead of appending.
    EXPECT_THROW (original.updated (3, symbol ("x")), std::out_of_range);
    EXPECT_THROW (CellList().updated (0, symbol ("x")), std::out_of_range);
}

TEST (SchemeCell, ATailIsTheElementsAfterTheFirstAndListsMadeFromItLeaveTheListAlone)
{
    const Cell original = listOf ({ number ("1"), number ("2"), number ("3") });
    // The remaining elements are shared rather than copied, as the sharesElementsWith check below
    // confirms.
    CellList rest = original.list.withoutFirst();
    ASSERT_EQ (rest.size(), 2u);
    EXPECT_EQ (rest[0].text, "2");
    EXPECT_EQ (std::next (rest.begin(), 2), rest.end());
    EXPECT_TRUE (original.list.sharesElementsWith (rest));

    // Rebinding rest to a list built from it leaves the original's printout unchanged.
    rest = CellList::joined (rest.updated (0, number ("20")), { number ("4") });
    EXPECT_EQ (printed (rest), "(20 3 4)");
    EXPECT_EQ (printed (original), "(1 2 3)");

    EXPECT_TRUE (CellList{ number ("1") }.withoutFirst().empty());
}

TEST (SchemeCell, ACellOrListAssignedSomethingItHoldsTakesThatValue)
{
    // Each destination alone holds the pairs its source lies in, so its old value goes, and the source with it,
    // as the assignment ends.
    const CodeCase cases[] = {
        { "c = c.list[0]",
          []
          {
              Cell c = tree();
              c = c.list[0];
              return printed (c);
          },
          "(7 8)" },
        { "c = std::move (c.list[0])",
          []
          {
              Cell c = tree();
              c = std::move (c.list[0]);
              return printed (c);
          },
          "(7 8)" },
        { "c = c.list[0].list[1]",
          []
          {
              Cell c = tree();
              c = c.list[0].list[1];
              // 8 is a Number cell, so its list is empty and prints as ().
              return printed (c) + " " + printed (c.list);
          },
          "8 ()" },
        { "c.list = c.list[0].list",
          []
          {
              Cell c = tree();
              c.list = c.list[0].list;
              return printed (c);
          },
          "(7 8)" },
        { "l = l[0].list",
          []
          {
              CellList l = tree().list;
              l = l[0].list;
              return printed (l);
          },
          "(7 8)" },
        { "l = std::move (l[0].list)",
          []
          {
              CellList l = tree().list;
              l = std::move (l[0].list);
              return printed (l);
          },
          "(7 8)" },
        { "a binding assigned its own element",
          []
          {
              Environment global;
              global.slot ("x") = tree();
              // slot returns a reference into the binding map, so both sides name the same
              // binding, and the source lies inside the value being replaced.
              global.slot ("x") = global.slot ("x").list[0];
              return printed (global.slot ("x"));
          },
          "(7 8)" },
        { "walking down ((((1) 2) 3) 4) by c = c.list[0]",
          []
          {
              Cell c = listOf (
                  { listOf ({ listOf ({ listOf ({ number ("1") }), number ("2") }), number ("3") }), number ("4") });
              // Each pass replaces c with its own first element, four steps from ((((1) 2) 3) 4)
              // down to the Number 1, which ends the loop.
              while (c.type == CellType::List)
                  c = c.list[0];
              return printed (c);
          },
          "1" },
        { "c = c and l = l",
          []
          {
              Cell c = tree();
              // Self-assignment through a reference must leave both the cell and the list intact.
              const Cell& self = c;
              c = self;
              CellList l = tree().list;
              const CellList& same = l;
              l = same;
              return printed (c) + " " + printed (l);
          },
          "((7 8) 9) ((7 8) 9)" },
    };
    for (const CodeCase& c : cases)
        runAndCountBlocks (c);
}

TEST (SchemeCell, ReadingAListThatAnotherListSharesAllocatesNothing)
{
    // Elements are read-only through any list: a change makes a new list (updated, joined, consOnto).
    static_assert (std::is_same_v<decltype (std::declval<CellList&>()[0]), const Cell&>);
    static_assert (std::is_same_v<decltype (*std::declval<CellList&>().begin()), const Cell&>);
    static_assert (!HasPushBack<CellList>::value);

    // Items accepts push_back, so the 100000 elements are built there and then moved into a
    // CellList in one step.
    CellList::Items items;
    for (int i = 0; i < 100000; ++i)
        items.push_back (Cell (CellType::Number, numberToText (i)));
    Cell a (CellType::List);
    a.list = CellList (std::move (items));
    const Cell b = a;

    // Indexing, comparing addresses and iterating 100000 elements are all required to allocate no
    // block.
    const std::size_t before = memory::blocksInUse();
    EXPECT_EQ (a.list[99999].text, "99999");
    // Equal addresses show that the copy b reads the very same element storage as a.
    EXPECT_EQ (&a.list[99999], &b.list[99999]);
    std::size_t numbers = 0;
    for (const Cell& element : a.list)
        numbers += element.type == CellType::Number ? 1 : 0;
    EXPECT_EQ (numbers, 100000u);
    EXPECT_EQ (memory::blocksInUse(), before);
    EXPECT_TRUE (a.list.sharesElementsWith (b.list));
}

TEST (SchemeCell, AReferenceOrIteratorReadsTheListItCameFromWhateverIsMadeOfItsCopies)
{
    const CodeCase cases[] = {
        { "r = a[0]; b = a; b = b.updated (0, X)",
          []
          {
              const CellList a{ number ("1"), number ("2") };
              // r points into a's storage. Reassigning b to an updated list rebuilds only b, so r
              // still reads 1.
              const Cell& r = a[0];
              CellList b = a;
              b = b.updated (0, symbol ("X"));
              return r.text + " " + printed (a) + " " + printed (b);
          },
          "1 (1 2) (X 2)" },
        { "s = a[1]; b = a; c = a.updated (0, Y).updated (1, X)",
          []
          {
              const CellList a{ number ("1"), number ("2") };
              const Cell& s = a[1];
              const CellList b = a;
              const CellList c = a.updated (0, symbol ("Y")).updated (1, symbol ("X"));
              return s.text + " " + printed (a) + " " + printed (b) + " " + printed (c);
          },
          "2 (1 2) (1 2) (Y X)" },
        { "an undo snapshot, then the inner list grown",
          []
          {
              Cell outer = listOf ({ listOf ({ number ("1") }) });
              // saved is a snapshot taken before the change; the grown inner list reaches outer
              // only through updated, so saved keeps printing ((1)).
              const Cell saved = outer;
              Cell inner = outer.list[0];
              inner.list = CellList::joined (inner.list, { number ("2") });
              outer.list = outer.list.updated (0, inner);
              return printed (saved) + " " + printed (outer);
          },
          "((1)) ((1 2))" },
        { "an element of y = x, read while x gets a new first element",
          []
          {
              SchemeSession session;
              session.run ("(define x (quote (1 2)))");
              session.run ("(define y x)");
              // After (define y x), y's list shares x's elements. f refers into y's binding, and
              // updating x's binding rebuilds x alone, so f still reads 1.
              const Cell& f = session.global.bindings.at ("y").list[0];
              Cell& x = session.global.slot ("x");
              x.list = x.list.updated (0, number ("9"));
              return f.text + " " + session.run ("y") + " " + session.run ("x");
          },
          "1 (1 2) (9 2)" },
        { "an iterator over a, while copies of a are changed and dropped",
          []
          {
              const CellList a{ number ("1"), number ("2"), number ("3") };
              std::string seen;
              // Each pass makes and drops a changed copy of a; the iterator must keep reading a's
              // own elements, giving "123".
              for (auto element = a.begin(); element != a.end(); ++element)
              {
                  {
                      CellList copy = a;
                      copy = copy.updated (0, symbol ("Y"));
                  }
                  seen += element->text;
              }
              return seen + " " + printed (a);
          },
          "123 (1 2 3)" },
    };
    for (const CodeCase& c : cases)
        runAndCountBlocks (c);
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
            outer.list = CellList{ chain };
            // Each level wraps the previous chain in a one-element list, so the chain is a million
            // levels deep when it is destroyed.
            chain = std::move (outer);
        }
        EXPECT_EQ (chain.list.size(), 1u);
    }
    {
        Cell shared (CellType::List);
        for (int i = 0; i < 1000000; ++i)
        {
            Cell outer (CellType::List);
            // Both elements are the same list, so each step adds one level instead of doubling the
            // storage, and the last check confirms the sharing.
            outer.list = CellList{ shared, shared };
            shared = std::move (outer);
        }
        EXPECT_TRUE (shared.list[0].list.sharesElementsWith (shared.list[1].list));
    }
}

TEST (SchemeEnvironment, ACallBindsParametersInOrderLaterNamesWinAndSurplusArgumentsAreIgnored)
{
    Environment global;
    // The same name bound twice keeps the later argument, 2, in a single binding.
    const Environment repeated (CellList{ symbol ("x"), symbol ("x") }, { number ("1"), number ("2") }, &global);
    EXPECT_EQ (repeated.outer, &global);
    ASSERT_EQ (repeated.bindings.size(), 1u);
    EXPECT_EQ (repeated.bindings.at ("x").text, "2");

    // A third argument with no parameter left to take it is dropped.
    const Environment surplus (CellList{ symbol ("a"), symbol ("b") }, { number ("1"), number ("2"), number ("3") },
                               &global);
    ASSERT_EQ (surplus.bindings.size(), 2u);
    EXPECT_EQ (surplus.bindings.at ("a").text, "1");
    EXPECT_EQ (surplus.bindings.at ("b").text, "2");

    // No parameters and a null outer scope are accepted, giving an empty scope with no outer link.
    const Environment none (CellList{}, { number ("1") }, nullptr);
    EXPECT_TRUE (none.bindings.empty());
    EXPECT_EQ (none.outer, nullptr);
}

TEST (SchemeEnvironment, ACallWithFewerArgumentsThanParametersEndsTheProcess)
{
    // EXPECT_SCHEME_FATAL requires the process to end with exactly this text.
    EXPECT_SCHEME_FATAL (Environment (CellList{ symbol ("a"), symbol ("b") }, { number ("1") }, nullptr),
                         "too few arguments\n");
}

TEST (SchemeEnvironment, FindReturnsTheInnermostScopeAndSlotNeverLooksOutward)
{
    Environment global;
    global.slot ("x") = number ("1");
    global.slot ("y") = number ("2");
    // x is bound to 10 here and shadows the global 1, while y exists only in the global scope.
    Environment inner (CellList{ symbol ("x") }, { number ("10") }, &global);

    // find returns the scope that binds the name, not the bound cell.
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
    // find searches inner and then the empty global scope before ending the process.
    EXPECT_SCHEME_FATAL (inner.find ("foo"), "unbound symbol 'foo'\n");
}

TEST (SchemeEnvironment, ACopiedLambdaSharesItsEnvironmentWithItsSource)
{
    Environment global;
    // The environment returned here is released by hand with endCallEnvironment at the end of the
    // test.
    Environment* captured = makeCallEnvironment (CellList{ symbol ("x") }, { number ("1") }, &global);
    Cell lambda (CellType::Lambda);
    lambda.env = captured;
    const Cell copy = lambda;

    // Both cells point to the one environment, so a write through lambda reads back through copy.
    lambda.env->slot ("x") = number ("2");
    EXPECT_EQ (copy.env, captured);
    EXPECT_EQ (copy.env->find ("x")->slot ("x").text, "2");
    endCallEnvironment (captured);
}

TEST (SchemeText, NumberToTextWritesPlainDecimals)
{
    // Includes both 32-bit limits; the minimum has no positive counterpart in std::int32_t.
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
    // Covers every byte value, including those that become negative when cast to char.
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ (isDigitChar (static_cast<char> (byte)), byte >= '0' && byte <= '9') << "byte " << byte;
}
