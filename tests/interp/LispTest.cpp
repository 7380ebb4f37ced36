// The minimal Lisp's cells, symbols, association lists, evaluation, calls of embedder functions and equality.
#include "LispTestSupport.h"

#include <climits>
#include <cstring>

namespace lisptest
{
namespace
{

using LispCellsTest = LispTest;

// Covers the four kinds that are not a cons (nil, a symbol, a number and a function cell): each
// must pass exactly its own type test, and car and cdr must read nil.
TEST_F (LispCellsTest, FieldsAndTypeTestsOfEachKindOfCell)
{
    LispCell* symbol = sym ("s");
    LispCell* number = num (-42);
    LispCell* function = lispMakeFunction (identity, 1);

    struct Case
    {
        const char* what;
        LispCell* cell;
        LispCellType type;
    };
    const Case cases[] = {
        { "nil", nullptr, LispCellType{} },
        { "symbol", symbol, LispSymbol },
        { "number", number, LispNumber },
        { "function", function, LispFunction },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (lispTypeOf (c.cell), c.type);
        EXPECT_EQ (lispIsNil (c.cell), c.cell == nullptr);
        // No kind in the table is a cons; the pair built below is the only cons here.
        EXPECT_EQ (lispIsCons (c.cell), false);
        EXPECT_EQ (lispIsSymbol (c.cell), c.type == LispSymbol);
        EXPECT_EQ (lispIsNumber (c.cell), c.type == LispNumber);
        EXPECT_EQ (lispIsFunction (c.cell), c.type == LispFunction);
        // Only a cons has elements; nothing else is read as a link, nil included.
        EXPECT_EQ (lispCar (c.cell), nullptr);
        EXPECT_EQ (lispCdr (c.cell), nullptr);
    }

    LispCell* pair = lispCons (symbol, number);
    EXPECT_EQ (lispTypeOf (pair), LispCons);
    EXPECT_TRUE (lispIsCons (pair));
    EXPECT_EQ (lispCar (pair), symbol);
    EXPECT_EQ (lispCdr (pair), number);

    EXPECT_EQ (lispNumberOf (number), -42);
    // Reading a number from a symbol gives 0 rather than anything taken from the symbol's fields.
    EXPECT_EQ (lispNumberOf (symbol), 0);
    EXPECT_EQ (lispFunctionOf (function).unary(), &identity);
    // A cons or nil gives a null function pointer, so a caller can test isNull instead of the
    // type.
    EXPECT_TRUE (lispFunctionOf (pair).isNull());
    EXPECT_TRUE (lispFunctionOf (nullptr).isNull());
}

// The extremes round-trip, so a number cell holds the whole intptr_t range.
TEST_F (LispCellsTest, NumbersKeepTheWholeWord)
{
    for (std::intptr_t value : { INTPTR_MIN, std::intptr_t{ -1 }, std::intptr_t{ 0 }, INTPTR_MAX })
        EXPECT_EQ (lispNumberOf (num (value)), value);
}

TEST_F (LispCellsTest, InterningFindsEqualTextFromAnyBuffer)
{
    // Two separate arrays with the same text: interning compares the characters, not the pointers.
    char first[] = "name";
    char second[] = "name";
    LispCell* symbol = lispIntern (first);

    EXPECT_EQ (lispIntern (second), symbol);
    EXPECT_EQ (lispIntern ("name"), symbol);
    // The symbol keeps the pointer it was first given.
    EXPECT_EQ (reinterpret_cast<const char*> (symbol->car), first);

    LispCell* other = lispIntern ("names");
    EXPECT_NE (other, symbol);
    // A new symbol goes to the front of lispSymbols and its cdr links to the previously newest
    // symbol, so the table is a singly linked list, newest first.
    EXPECT_EQ (lispSymbols, other);
    EXPECT_EQ (reinterpret_cast<LispCell*> (other->cdr), symbol);

    // Interning a null name gives nil and adds nothing to the table.
    EXPECT_EQ (lispIntern (nullptr), nullptr);
    EXPECT_EQ (lispSymbols, other);
}

// False is nil; true is the interned symbol T, the same cell on every call, so truth results can
// be compared by pointer.
TEST_F (LispCellsTest, TheTruthValueIsOneInternedSymbol)
{
    EXPECT_EQ (lispTruth (false), nullptr);
    LispCell* truth = lispTruth (true);
    EXPECT_TRUE (lispIsSymbol (truth));
    EXPECT_EQ (truth, lispIntern ("T"));
    EXPECT_EQ (lispTruth (true), truth);
    EXPECT_EQ (lispEqual (nullptr, nullptr), truth);
}

using LispAssociationTest = LispTest;

// Keys are compared as cells: x is found at its first pair although a later pair also has x, and a
// fresh num(5) with the same value misses the pair keyed by the five cell.
TEST_F (LispAssociationTest, AssocMatchesTheKeyCellItselfFirstPairFirst)
{
    LispCell* x = sym ("x");
    LispCell* five = num (5);
    LispCell* first = lispCons (x, num (1));
    LispCell* alist = list ({ first, lispCons (sym ("y"), num (2)), lispCons (x, num (3)), lispCons (five, num (4)) });

    EXPECT_EQ (lispAssoc (x, alist), first);
    // Three cdrs reach the fourth pair, the one keyed by the five cell itself.
    EXPECT_EQ (lispAssoc (five, alist), lispCar (lispCdr (lispCdr (lispCdr (alist)))));
    EXPECT_EQ (lispAssoc (num (5), alist), nullptr) << "an equal number is not the same key";
    EXPECT_EQ (lispAssoc (sym ("z"), alist), nullptr);
    EXPECT_EQ (lispAssoc (x, nullptr), nullptr);
}

// The new pair is consed onto the given list, which is shared, not copied, as the pointer check on
// the cdr shows.
TEST_F (LispAssociationTest, AconsPutsTheNewPairInFront)
{
    LispCell* rest = list ({ lispCons (sym ("y"), num (2)) });
    LispCell* value = num (1);
    LispCell* alist = lispAcons (sym ("x"), value, rest);

    EXPECT_EQ (lispCdr (alist), rest);
    EXPECT_EQ (lispCar (lispCar (alist)), sym ("x"));
    EXPECT_EQ (lispCdr (lispCar (alist)), value);
}

// Pairs are consed onto the base one at a time while the names are walked, so the last name ends
// up in front: names (a b) and values (1 2) give ((b . 2) (a . 1) . base).
TEST_F (LispAssociationTest, PairlisPairsNamesWithValuesTheLastNameFirst)
{
    LispCell* a = sym ("a");
    LispCell* b = sym ("b");
    LispCell* one = num (1);
    LispCell* two = num (2);
    LispCell* base = lispAcons (sym ("old"), num (0), nullptr);

    struct Case
    {
        const char* what;
        LispCell* names;
        LispCell* values;
        std::vector<std::pair<LispCell*, LispCell*>> expected; // front to back, before `base`
    };
    // Extra values are dropped and missing ones bind nil; a repeated name gets two pairs, the
    // later one in front, where a lookup meets it first.
    const Case cases[] = {
        { "as many values as names", list ({ a, b }), list ({ one, two }), { { b, two }, { a, one } } },
        { "values beyond the names are ignored", list ({ a }), list ({ one, two }), { { a, one } } },
        { "names beyond the values get nil", list ({ a, b }), list ({ one }), { { b, nullptr }, { a, one } } },
        { "a name given twice: the later one first", list ({ a, a }), list ({ one, two }), { { a, two }, { a, one } } },
        { "no names", nullptr, list ({ one }), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LispCell* alist = lispPairlis (c.names, c.values, base);
        for (const auto& [name, value] : c.expected)
        {
            ASSERT_TRUE (lispIsCons (alist));
            EXPECT_EQ (lispCar (lispCar (alist)), name);
            EXPECT_EQ (lispCdr (lispCar (alist)), value);
            alist = lispCdr (alist);
        }
        // After the expected pairs the list must be the base cell itself, so no extra pair was
        // added and the base was not copied.
        EXPECT_EQ (alist, base);
    }
}

// Defining x twice adds a second binding instead of replacing the first; lookup stops at the
// newest, and an unbound symbol reads nil rather than an error.
TEST_F (LispAssociationTest, LookupReadsTheNewestBinding)
{
    LispCell* x = sym ("x");
    LispCell* older = num (1);
    LispCell* newer = num (2);
    define ("x", older);
    define ("x", newer);

    EXPECT_EQ (lispLookup (x), newer);
    EXPECT_EQ (lispLookup (sym ("unbound")), nullptr);
}

using LispEvalTest = LispTest;

// A function cell does not evaluate to itself: as an expression it gives nil, unlike a number.
TEST_F (LispEvalTest, WhatEachKindOfCellEvaluatesTo)
{
    LispCell* five = num (5);
    LispCell* function = lispMakeFunction (identity, 1);
    LispCell* value = num (7);
    define ("bound", value);

    struct Case
    {
        const char* what;
        LispCell* expression;
        LispCell* expected;
    };
    const Case cases[] = {
        { "a number gives itself", five, five },
        { "a bound symbol gives its value", sym ("bound"), value },
        { "an unbound symbol gives nil", sym ("unbound"), nullptr },
        { "nil gives nil", nullptr, nullptr },
        { "a function cell gives nil", function, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (lispEval (c.expression), c.expected);
    }

    // As list elements: (collect 5 <function> unbound bound) receives (5 nil nil 7).
    define ("collect", lispMakeFunction (collect, 16));
    // Arity 16 hands collect the whole list of evaluated arguments, so each element shows that
    // argument's value in place.
    LispCell* values = lispEval (list ({ sym ("collect"), five, function, sym ("unbound"), sym ("bound") }));
    EXPECT_EQ (elementsOf (values), (std::vector<LispCell*>{ five, nullptr, nullptr, value }));
}

TEST_F (LispEvalTest, ErrorsComeBackAsValues)
{
    LispCell* n = num (3);
    LispCell* one = num (1);
    LispCell* two = num (2);
    define ("y", sym ("z"));
    define ("nothing", lispMakeFunction (nullptr, 1));
    define ("five", lispMakeFunction (recordTwo, 5));
    define ("mark", lispMakeFunction (mark, 1));

    // nil in function position, also from an unbound symbol.
    EXPECT_EQ (lispApply (nullptr, list ({ one })), sym ("EVAL:NO-SUCH-LAM"));
    // An unbound symbol evaluates to nil, so as a head it gives the same error as a literal nil.
    EXPECT_EQ (lispEval (list ({ sym ("unbound"), one })), sym ("EVAL:NO-SUCH-LAM"));

    // A number or a symbol in function position: (EVAL:ERROR head args...), the arguments as written.
    LispCell* numberCall = list ({ n, one, two });
    LispCell* error = lispEval (numberCall);
    EXPECT_EQ (elementsOf (error), (std::vector<LispCell*>{ sym ("EVAL:ERROR"), n, one, two }));
    // The error list shares the call's argument cells: its cddr is the call's own cdr, not a copy.
    EXPECT_EQ (lispCdr (lispCdr (error)), lispCdr (numberCall));

    LispCell* symbolCall = list ({ sym ("y"), sym ("w") });
    // The symbol head is evaluated, so the error shows z, the value of y, while the argument w is
    // left as written.
    EXPECT_EQ (elementsOf (lispEval (symbolCall)),
               (std::vector<LispCell*>{ sym ("EVAL:ERROR"), sym ("z"), sym ("w") }));

    // Interning the error's name later finds the symbol that heads the list.
    char name[] = "EVAL:ERROR";
    EXPECT_EQ (lispIntern (name), lispCar (error));

    // A function cell without a function: its arguments are not evaluated.
    EXPECT_EQ (lispEval (list ({ sym ("nothing"), list ({ sym ("mark"), one }) })), sym ("APPLY:NOPTR-IN-CFUNC"));
    EXPECT_TRUE (calls().empty());

    // An arity of 5: the arguments are evaluated, then the call is refused.
    EXPECT_EQ (lispEval (list ({ sym ("five"), list ({ sym ("mark"), one }), list ({ sym ("mark"), two }) })),
               sym ("NOTGOODFUNC"));
    ASSERT_EQ (calls().size(), 2u);
    EXPECT_EQ (calls()[0].function, "mark");
    EXPECT_EQ (calls()[1].function, "mark");

    // They are ordinary values: a procedure passes one on.
    define ("pass", lambda (list ({ sym ("e") }), { sym ("e") }));
    EXPECT_EQ (lispEval (list ({ sym ("pass"), list ({ sym ("unbound") }) })), sym ("EVAL:NO-SUCH-LAM"));
}

// Arguments are evaluated from the last to the first, as the mark order 3, 2, 1 shows, yet the
// collected list keeps the written order 1, 2, 3.
TEST_F (LispEvalTest, ArgumentsAreEvaluatedLastFirstAndKeepTheirOrder)
{
    define ("mark", lispMakeFunction (mark, 1));
    define ("collect", lispMakeFunction (collect, 16));
    LispCell* one = num (1);
    LispCell* two = num (2);
    LispCell* three = num (3);

    LispCell* values = lispEval (list ({ sym ("collect"), list ({ sym ("mark"), one }), list ({ sym ("mark"), two }),
                                         list ({ sym ("mark"), three }) }));

    EXPECT_EQ (elementsOf (values), (std::vector<LispCell*>{ one, two, three }));
    ASSERT_EQ (calls().size(), 3u);
    EXPECT_EQ (calls()[0].args[0], three);
    EXPECT_EQ (calls()[1].args[0], two);
    EXPECT_EQ (calls()[2].args[0], one);

    // lispEvlis does the same on its own.
    calls().clear();
    LispCell* direct = lispEvlis (list ({ list ({ sym ("mark"), one }), list ({ sym ("mark"), two }) }));
    EXPECT_EQ (elementsOf (direct), (std::vector<LispCell*>{ one, two }));
    ASSERT_EQ (calls().size(), 2u);
    // Here too the last argument runs first.
    EXPECT_EQ (calls()[0].args[0], two);
}

TEST_F (LispEvalTest, PrognEvaluatesEachFormInOrderAndGivesTheLast)
{
    define ("mark", lispMakeFunction (mark, 1));
    LispCell* one = num (1);
    LispCell* two = num (2);

    // An empty progn gives nil.
    EXPECT_EQ (lispProgn (nullptr), nullptr);
    EXPECT_EQ (lispProgn (list ({ list ({ sym ("mark"), one }), list ({ sym ("mark"), two }) })), two);
    ASSERT_EQ (calls().size(), 2u);
    EXPECT_EQ (calls()[0].args[0], one);
    EXPECT_EQ (calls()[1].args[0], two);
}

// The shape of a call as the arity declares it. Bindings: a is 10, b is 20; the arguments are ((mark a) b), so a
// call that evaluates them leaves a trace of mark.
TEST_F (LispEvalTest, FunctionCellsAreCalledInTheShapeOfTheirArity)
{
    LispCell* ten = num (10);
    LispCell* twenty = num (20);
    define ("a", ten);
    define ("b", twenty);
    define ("mark", lispMakeFunction (mark, 1));
    LispCell* markA = list ({ sym ("mark"), sym ("a") });
    LispCell* args = list ({ markA, sym ("b") });

    // How each argument that reaches the called function should look, relative to the bindings of
    // a and b and to the argument list args.
    enum Received
    {
        valueOfA,
        valueOfB,
        markAsWritten,
        bAsWritten,
        nil,
        listOfValues,
        argumentsAsWritten
    };
    struct Case
    {
        const char* what;
        LispFunctionPointer fn;
        std::intptr_t arity;
        const char* calledFunction; // nullptr: no call, the result is NOTGOODFUNC
        std::vector<Received> received;
    };
    // Arities 1 to 3 pass evaluated arguments by position and pad with nil; -1 to -3 pass the
    // forms as written; 16 and -16 pass the whole list, evaluated or as written; 0 passes nothing.
    // Arities such as 5, -5, 17 or INTPTR_MIN, or one that does not match the function's parameter
    // count, give NOTGOODFUNC.
    const Case cases[] = {
        { "0: no argument, none evaluated", recordNone, 0, "none", {} },
        { "1", recordOne, 1, "one", { valueOfA } },
        { "-1", recordOne, -1, "one", { markAsWritten } },
        { "2", recordTwo, 2, "two", { valueOfA, valueOfB } },
        { "-2: as written", recordTwo, -2, "two", { markAsWritten, bAsWritten } },
        { "3: a missing argument is nil", recordThree, 3, "three", { valueOfA, valueOfB, nil } },
        { "-3", recordThree, -3, "three", { markAsWritten, bAsWritten, nil } },
        { "16: the list of values", recordOne, 16, "one", { listOfValues } },
        { "-16: the list as written", recordOne, -16, "one", { argumentsAsWritten } },
        { "5", recordTwo, 5, nullptr, {} },
        { "-5", recordTwo, -5, nullptr, {} },
        { "17", recordOne, 17, nullptr, {} },
        { "the most negative arity", recordOne, INTPTR_MIN, nullptr, {} },
        { "2 given a one-parameter function", recordOne, 2, nullptr, {} },
        { "16 given a two-parameter function", recordTwo, 16, nullptr, {} },
        { "0 given a one-parameter function", recordOne, 0, nullptr, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        calls().clear();
        // Each case wraps its function in a fresh cell with the case's arity and applies it to the
        // same args.
        LispCell* result = lispApply (lispMakeFunction (c.fn, c.arity), args);

        // A positive arity evaluates the arguments, running mark once for (mark a) even when the
        // call is then refused; zero or a negative arity runs no mark.
        const bool evaluates = c.arity > 0;
        const size_t markCalls = evaluates ? 1 : 0;
        if (c.calledFunction == nullptr)
        {
            EXPECT_EQ (result, sym ("NOTGOODFUNC"));
            EXPECT_EQ (calls().size(), markCalls) << "the arguments are evaluated only for a positive arity";
            continue;
        }

        EXPECT_EQ (result, sym ("done"));
        // The recorded calls are the mark, if any, followed by the function itself, so the
        // function's call is the last one.
        ASSERT_EQ (calls().size(), markCalls + 1);
        const Call& call = calls().back();
        EXPECT_EQ (call.function, c.calledFunction);
        ASSERT_EQ (call.args.size(), c.received.size());
        for (size_t i = 0; i < c.received.size(); ++i)
        {
            SCOPED_TRACE (i);
            switch (c.received[i])
            {
                case valueOfA:
                    EXPECT_EQ (call.args[i], ten);
                    break;
                case valueOfB:
                    EXPECT_EQ (call.args[i], twenty);
                    break;
                case markAsWritten:
                    EXPECT_EQ (call.args[i], markA);
                    break;
                case bAsWritten:
                    EXPECT_EQ (call.args[i], sym ("b"));
                    break;
                case nil:
                    EXPECT_EQ (call.args[i], nullptr);
                    break;
                case listOfValues:
                    EXPECT_EQ (elementsOf (call.args[i]), (std::vector<LispCell*>{ ten, twenty }));
                    break;
                case argumentsAsWritten:
                    EXPECT_EQ (call.args[i], args);
                    break;
            }
        }
    }
}

TEST_F (LispEvalTest, CallFunctionOnItsOwn)
{
    LispCell* one = num (1);
    // The list has fewer elements than the arity: the missing parameter gets nil.
    EXPECT_EQ (lispCallFunction (recordTwo, -2, list ({ one })), sym ("done"));
    EXPECT_EQ (calls().back().args, (std::vector<LispCell*>{ one, nullptr }));
    // An argument that is not a list gives nil for every parameter rather than failing.
    EXPECT_EQ (lispCallFunction (recordTwo, 2, sym ("not a list")), sym ("done"));
    EXPECT_EQ (calls().back().args, (std::vector<LispCell*>{ nullptr, nullptr }));
    EXPECT_EQ (lispCallFunction (nullptr, 1, nullptr), sym ("APPLY:NOPTR-IN-CFUNC"));
    // A null pointer wrapped as a typed unary pointer is caught just like a plain null.
    EXPECT_EQ (lispCallFunction (LispFunctionPointer::Unary{ nullptr }, 1, nullptr), sym ("APPLY:NOPTR-IN-CFUNC"));
    // Only the two recordTwo calls were recorded; neither null-pointer call invoked anything.
    EXPECT_EQ (calls().size(), 2u);
}

using LispScopeTest = LispTest;

TEST_F (LispScopeTest, AProcedureBindsItsNamesForItsBodyOnly)
{
    LispCell* x = sym ("x");
    LispCell* five = num (5);
    define ("f", lambda (list ({ x }), { x }));
    LispCell* before = lispBindings;

    EXPECT_EQ (lispEval (list ({ sym ("f"), five })), five);
    // The binding of x ends when the body returns: the lookup reads nil and lispBindings is the
    // same list as before.
    EXPECT_EQ (lispLookup (x), nullptr);
    EXPECT_EQ (lispBindings, before);
}

TEST_F (LispScopeTest, ACalleeSeesTheBindingsOfItsCallers)
{
    LispCell* x = sym ("x");
    LispCell* one = num (1);
    LispCell* seven = num (7);
    define ("x", one);
    define ("reads-x", lambda (list ({ sym ("y") }), { x }));
    define ("binds-x", lambda (list ({ x }), { list ({ sym ("reads-x"), num (0) }) }));

    EXPECT_EQ (lispEval (list ({ sym ("reads-x"), num (2) })), one);
    // Dynamic, not lexical: the caller's own binding of x is what the callee reads.
    EXPECT_EQ (lispEval (list ({ sym ("binds-x"), seven })), seven);
    // Once binds-x returns, the outer binding of x is the one found again.
    EXPECT_EQ (lispLookup (x), one);
}

// A procedure is applied by its shape alone: the second element is the name list and the rest is
// the body; the head is never checked, as the num(9) case shows.
TEST_F (LispScopeTest, ProcedureShapes)
{
    LispCell* one = num (1);
    LispCell* two = num (2);
    define ("mark", lispMakeFunction (mark, 1));

    struct Case
    {
        const char* what;
        LispCell* procedure;
        LispCell* args;
        LispCell* expected;
        size_t marks;
    };
    const Case cases[] = {
        { "the head is ignored", lispCons (num (9), list ({ list ({ sym ("x") }), sym ("x") })), list ({ one }), one,
          0 },
        { "the body's last form gives the value",
          lambda (list ({ sym ("x") }), { list ({ sym ("mark"), two }), sym ("x") }), list ({ one }), one, 1 },
        { "an empty body gives nil", lambda (list ({ sym ("x") }), {}), list ({ one }), nullptr, 0 },
        { "a name without an argument is nil", lambda (list ({ sym ("x"), sym ("y") }), { sym ("y") }), list ({ one }),
          nullptr, 0 },
        { "arguments beyond the names are still evaluated", lambda (list ({ sym ("x") }), { sym ("x") }),
          list ({ one, list ({ sym ("mark"), two }) }), one, 1 },
        { "a name given twice: the later one counts", lambda (list ({ sym ("x"), sym ("x") }), { sym ("x") }),
          list ({ one, two }), two, 0 },
        { "names that are not a list bind nothing", lambda (sym ("x"), { sym ("x") }), list ({ one }), nullptr, 0 },
        { "a procedure without names or body", list ({ sym ("lambda") }), list ({ one }), nullptr, 0 },
    };
    // Every case, including those whose names are missing or not a list, must leave lispBindings
    // as it was.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        calls().clear();
        LispCell* before = lispBindings;
        EXPECT_EQ (lispApply (c.procedure, c.args), c.expected);
        EXPECT_EQ (calls().size(), c.marks);
        EXPECT_EQ (lispBindings, before);
    }
}

using LispEqualTest = LispTest;

// Builds length elements, length-1 copies of the symbol e followed by the number last, so two such
// lists differ only in their final element.
LispCell* longList (int length, std::intptr_t last)
{
    LispCell* result = list ({ num (last) });
    for (int i = 1; i < length; ++i)
        result = lispCons (sym ("e"), result);
    return result;
}

// Nests depth conses through their cars around num(0), so equality must follow the cars as deep as
// it follows the cdrs of longList.
LispCell* deepCars (int depth)
{
    LispCell* result = num (0);
    for (int i = 0; i < depth; ++i)
        result = lispCons (result, nullptr);
    return result;
}

// Numbers are equal by value across cells, function cells only when they are the same cell, and
// symbols when they are the same interned cell.
TEST_F (LispEqualTest, StructuralEquality)
{
    LispCell* function = lispMakeFunction (identity, 1);
    LispCell* cell = list ({ sym ("a") });
    auto built = [] { return list ({ sym ("a"), num (1), list ({ sym ("b"), num (-2) }), nullptr }); };

    struct Case
    {
        const char* what;
        LispCell* a;
        LispCell* b;
        bool equal;
    };
    // The 200000-long and 200000-deep cases require lispEqual to finish on structures that long
    // along the cdrs and that deep along the cars.
    const Case cases[] = {
        { "lists built apart from the same symbols and equal numbers", built(), built(), true },
        { "a list and a longer one", list ({ sym ("a") }), list ({ sym ("a"), sym ("b") }), false },
        { "lists that differ in a nested number", list ({ list ({ num (1) }) }), list ({ list ({ num (2) }) }), false },
        { "two different symbols", sym ("a"), sym ("b"), false },
        { "one symbol", sym ("a"), sym ("a"), true },
        { "nil and nil", nullptr, nullptr, true },
        { "nil and a cell", nullptr, cell, false },
        { "a cell and nil", cell, nullptr, false },
        { "equal numbers in two cells", num (INTPTR_MIN), num (INTPTR_MIN), true },
        { "different numbers", num (1), num (2), false },
        { "a number and a symbol", num (1), sym ("1"), false },
        { "a function cell and itself", function, function, true },
        { "two function cells of one function", function, lispMakeFunction (identity, 1), false },
        { "long lists", longList (200000, 1), longList (200000, 1), true },
        { "long lists that differ at the end", longList (200000, 1), longList (200000, 2), false },
        { "deeply nested firsts", deepCars (200000), deepCars (200000), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Equal gives the truth symbol T and unequal gives nil, so results are compared by
        // pointer.
        EXPECT_EQ (lispEqual (c.a, c.b), c.equal ? lispTruth (true) : nullptr);
        // Each pair is also checked reversed, so every case, nil against a cell included, must
        // come out the same both ways.
        EXPECT_EQ (lispEqual (c.b, c.a), c.equal ? lispTruth (true) : nullptr);
    }
}

} // namespace
} // namespace lisptest
