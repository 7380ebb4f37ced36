// The minimal Lisp as an embedder uses it: recursive procedures over lists built with lispCons, with arithmetic
// and a conditional supplied as function cells; and what happens when evaluation nests too deep.
#include "LispTestSupport.h"

#include <stdexcept>

namespace lisptest
{
namespace
{

LispCell* rest (LispCell* l) { return lispCdr (l); }
LispCell* first (LispCell* l) { return lispCar (l); }
LispCell* pair (LispCell* a, LispCell* b) { return lispCons (a, b); }

LispCell* numbers (std::intptr_t from, std::intptr_t to)
{
    LispCell* result = nullptr;
    for (std::intptr_t n = to; n >= from; --n)
        result = lispCons (num (n), result);
    return result;
}

class LispProgramTest : public LispTest
{
protected:
    void SetUp() override
    {
        LispTest::SetUp();
        define ("if", lispMakeFunction (lispIf, -3));
        define ("add", lispMakeFunction (add, 2));
        define ("rest", lispMakeFunction (rest, 1));
        define ("first", lispMakeFunction (first, 1));
        define ("pair", lispMakeFunction (pair, 2));

        // (lambda (l) (if l (add 1 (length (rest l))) 0))
        define ("length", lambda (list ({ sym ("l") }),
                                  { list ({ sym ("if"), sym ("l"),
                                            list ({ sym ("add"), num (1),
                                                    list ({ sym ("length"), list ({ sym ("rest"), sym ("l") }) }) }),
                                            num (0) }) }));

        // (lambda (l acc) (if l (reverse (rest l) (pair (first l) acc)) acc))
        define ("reverse",
                lambda (list ({ sym ("l"), sym ("acc") }),
                        { list ({ sym ("if"), sym ("l"),
                                  list ({ sym ("reverse"), list ({ sym ("rest"), sym ("l") }),
                                          list ({ sym ("pair"), list ({ sym ("first"), sym ("l") }), sym ("acc") }) }),
                                  sym ("acc") }) }));
    }
};

TEST_F (LispProgramTest, LengthOfAList)
{
    define ("items", numbers (1, 100));
    EXPECT_EQ (lispNumberOf (lispEval (list ({ sym ("length"), sym ("items") }))), 100);
    EXPECT_EQ (lispNumberOf (lispEval (list ({ sym ("length"), nullptr }))), 0);
}

TEST_F (LispProgramTest, ReverseOfAList)
{
    define ("items", numbers (1, 50));
    LispCell* reversed = lispEval (list ({ sym ("reverse"), sym ("items"), nullptr }));

    LispCell* expected = nullptr;
    for (std::intptr_t n = 1; n <= 50; ++n)
        expected = lispCons (num (n), expected);
    EXPECT_EQ (lispEqual (reversed, expected), lispTruth (true));
    EXPECT_EQ (lispEqual (reversed, numbers (1, 50)), nullptr);
}

TEST_F (LispProgramTest, ARecursionAsDeepAsTheLimitAllowsWorks)
{
    // Each element of the list nests three evaluations: (if ...), (add ...) and (length ...).
    const int elements = lispMaxEvalDepth / 3 - 2;
    define ("items", numbers (1, elements));
    EXPECT_EQ (lispNumberOf (lispEval (list ({ sym ("length"), sym ("items") }))), elements);
}

TEST_F (LispProgramTest, TooDeepARecursionIsAnErrorValueAndRestoresTheBindings)
{
    define ("items", numbers (1, lispMaxEvalDepth));
    LispCell* before = lispBindings;

    EXPECT_EQ (lispEval (list ({ sym ("length"), sym ("items") })), sym ("EVAL:TOO-DEEP"));
    EXPECT_EQ (lispBindings, before);
    EXPECT_EQ (lispLookup (sym ("l")), nullptr);

    // The next evaluation starts afresh.
    define ("short", numbers (1, 3));
    EXPECT_EQ (lispNumberOf (lispEval (list ({ sym ("length"), sym ("short") }))), 3);
}

using LispDepthTest = LispTest;

// (id (id ... (id 5))), nested `levels` times.
LispCell* nestedCalls (int levels, LispCell* innermost)
{
    LispCell* form = innermost;
    for (int i = 0; i < levels; ++i)
        form = list ({ sym ("id"), form });
    return form;
}

TEST_F (LispDepthTest, NestingUpToTheLimitEvaluatesPastItIsAnError)
{
    define ("id", lispMakeFunction (identity, 1));
    LispCell* five = num (5);

    // The innermost number is evaluated inside `levels` other evaluations.
    EXPECT_EQ (lispEval (nestedCalls (lispMaxEvalDepth - 1, five)), five);
    EXPECT_EQ (lispEval (nestedCalls (lispMaxEvalDepth, five)), sym ("EVAL:TOO-DEEP"));
    EXPECT_EQ (lispEval (nestedCalls (1000000, five)), sym ("EVAL:TOO-DEEP"));
    EXPECT_EQ (lispEval (nestedCalls (3, five)), five);
}

TEST_F (LispDepthTest, TheEmbedderMayChangeTheLimit)
{
    define ("id", lispMakeFunction (identity, 1));
    LispCell* five = num (5);

    lispMaxEvalDepth = 50;
    EXPECT_EQ (lispEval (nestedCalls (49, five)), five);
    EXPECT_EQ (lispEval (nestedCalls (50, five)), sym ("EVAL:TOO-DEEP"));

    lispMaxEvalDepth = 0;
    EXPECT_EQ (lispEval (five), sym ("EVAL:TOO-DEEP"));

    lispMaxEvalDepth = lispDefaultMaxEvalDepth;
    EXPECT_EQ (lispEval (five), five);
    EXPECT_EQ (lispEval (nestedCalls (lispDefaultMaxEvalDepth - 1, five)), five);
}

TEST_F (LispDepthTest, EndlessRecursionEndsWithTheBindingsRestored)
{
    // (lambda (n) (f n))
    define ("f", lambda (list ({ sym ("n") }), { list ({ sym ("f"), sym ("n") }) }));
    LispCell* before = lispBindings;

    EXPECT_EQ (lispEval (list ({ sym ("f"), num (1) })), sym ("EVAL:TOO-DEEP"));
    EXPECT_EQ (lispBindings, before);
    EXPECT_EQ (lispLookup (sym ("n")), nullptr);

    EXPECT_EQ (lispEval (list ({ sym ("f"), num (1) })), sym ("EVAL:TOO-DEEP"));
    LispCell* five = num (5);
    EXPECT_EQ (lispEval (five), five);
}

TEST_F (LispDepthTest, NothingMoreRunsOnceTheLimitIsPassed)
{
    define ("mark", lispMakeFunction (mark, 1));

    // (lambda () (mark 1) (mark (f)) (f) (mark 2)): calls itself twice per level. Once the innermost call passes
    // the limit, no other call and no mark runs, not even the one whose argument was being evaluated, so the work
    // stays one mark per level instead of doubling.
    define ("f", lambda (nullptr, { list ({ sym ("mark"), num (1) }), list ({ sym ("mark"), list ({ sym ("f") }) }),
                                    list ({ sym ("f") }), list ({ sym ("mark"), num (2) }) }));

    EXPECT_EQ (lispEval (list ({ sym ("f") })), sym ("EVAL:TOO-DEEP"));
    EXPECT_GT (calls().size(), size_t (lispMaxEvalDepth / 3)) << "the recursion went deep";
    EXPECT_LE (calls().size(), size_t (lispMaxEvalDepth));
    for (const Call& call : calls())
        EXPECT_EQ (lispNumberOf (call.args[0]), 1);
}

LispCell* swallow (LispCell* form)
{
    lispEval (form);
    return num (7);
}

TEST_F (LispDepthTest, AnEmbedderFunctionCannotHideThatTheLimitWasPassed)
{
    define ("swallow", lispMakeFunction (swallow, -1));
    define ("f", lambda (nullptr, { list ({ sym ("f") }) }));

    EXPECT_EQ (lispEval (list ({ sym ("swallow"), list ({ sym ("f") }) })), sym ("EVAL:TOO-DEEP"));
    EXPECT_EQ (lispNumberOf (lispEval (list ({ sym ("swallow"), num (1) }))), 7);
}

LispCell* boom() { throw std::runtime_error ("boom"); }

TEST_F (LispDepthTest, AnExceptionFromAnEmbedderFunctionLeavesTheStateSound)
{
    define ("boom", lispMakeFunction (boom, 0));
    define ("id", lispMakeFunction (identity, 1));
    define ("g", lambda (list ({ sym ("x") }), { nestedCalls (100, list ({ sym ("boom") })) }));
    LispCell* before = lispBindings;

    EXPECT_THROW (lispEval (list ({ sym ("g"), num (1) })), std::runtime_error);
    EXPECT_EQ (lispBindings, before);

    LispCell* five = num (5);
    EXPECT_EQ (lispEval (nestedCalls (lispMaxEvalDepth - 1, five)), five);
}

} // namespace
} // namespace lisptest
