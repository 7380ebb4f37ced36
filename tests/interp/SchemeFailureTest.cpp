// Every way the interpreter ends the process: the message on standard output and exit code 1, each in a child.
#include "SchemeTestSupport.h"

#include "interp/SchemeStack.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace scheme;

namespace
{
struct Failure
{
    std::vector<const char*> texts; // run in turn on one global environment; the last one fails
    const char* message;
};

void expectFailures (const std::vector<Failure>& failures)
{
    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.texts.back());
        EXPECT_SCHEME_FATAL (
            {
                SchemeSession session;
                for (const char* text : failure.texts)
                    session.run (text);
            },
            failure.message);
    }
}

// (+ 1 (+ 1 ... inner)), depth calls deep.
std::string nestedCalls (int depth, const char* inner = "0")
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "(+ 1 ";
    text += inner;
    return text + std::string (static_cast<std::size_t> (depth), ')');
}

struct Ended
{
    std::string message;
};

void throwEnded (const std::string& message) { throw Ended{ message }; }

// The frame address of the innermost evaluation, as the built-in "probe" saw it.
std::uintptr_t probedFrame = 0;

Cell probe (const Arguments&)
{
    probedFrame = reinterpret_cast<std::uintptr_t> (__builtin_frame_address (0));
    return Cell (CellType::Number, "0");
}

// How many levels of the nesting that textOf (depth) makes fit on the evaluation stack in this build: the stack
// one level takes, measured between two depths, into the room left below the deeper one. The innermost form of
// the nesting calls probe.
template <typename TextOf>
int reachableDepth (SchemeSession& session, TextOf textOf)
{
    session.global.slot ("probe") = Cell (probe);
    session.run (textOf (1000));
    const std::uintptr_t at1000 = probedFrame;
    session.run (textOf (2000));
    const std::uintptr_t at2000 = probedFrame;
    const std::uintptr_t perLevel = (at1000 - at2000) / 1000;
    return 2000 + static_cast<int> ((at2000 - evaluationStackLimit) / perLevel);
}

int nineTenths (int depth) { return depth / 10 * 9; }
int elevenTenths (int depth) { return depth / 10 * 11; }
} // namespace

TEST (SchemeFailure, UnboundSymbolsAndApplyingWhatIsNoProcedure)
{
    expectFailures ({
        { { "foo" }, "unbound symbol 'foo'\n" },
        { { "(+ 1 foo)" }, "unbound symbol 'foo'\n" },
        { { "(begin)" }, "unbound symbol 'begin'\n" },
        { { "(set! nope 1)" }, "unbound symbol 'nope'\n" },
        { { " " }, "unbound symbol ''\n" },
        { { "(x\ny 1)" }, "unbound symbol 'x\ny'\n" },
        { { "((quote 1) 2)" }, "not a function\n" },
        { { "(1 2)" }, "not a function\n" },
        { { "((list 1))" }, "not a function\n" },
        { { "(define x 5)", "(x)" }, "not a function\n" },
    });
}

TEST (SchemeFailure, ValuesAndArgumentsAreEvaluatedBeforeTheFailureIsDetected)
{
    expectFailures ({
        // set! evaluates the value before it looks the name up.
        { { "(set! nope (car (quote ())))" }, "car of an empty list\n" },
        // Every argument is evaluated before the procedure is checked.
        { { "((quote 1) 2 (missing))" }, "unbound symbol 'missing'\n" },
    });
}

TEST (SchemeFailure, FormsWithTooFewOperandsEndInsteadOfReadingPastTheEnd)
{
    expectFailures ({
        { { "(quote)" }, "too few operands for 'quote'\n" },
        { { "(if)" }, "too few operands for 'if'\n" },
        { { "(if #t)" }, "too few operands for 'if'\n" },
        { { "(define x)" }, "too few operands for 'define'\n" },
        { { "(define)" }, "too few operands for 'define'\n" },
        { { "(define x 1)", "(set! x)" }, "too few operands for 'set!'\n" },
        { { "((lambda (x)) 1)" }, "too few operands for 'lambda'\n" },
        { { "((lambda))" }, "too few operands for 'lambda'\n" },
        { { "((lambda (x y) x) 1)" }, "too few arguments\n" },
    });
}

TEST (SchemeFailure, BuiltinsGivenTooFewArgumentsEndInsteadOfReadingPastTheEnd)
{
    expectFailures ({
        { { "(+)" }, "too few arguments for '+'\n" },
        { { "(-)" }, "too few arguments for '-'\n" },
        { { "(/)" }, "too few arguments for '/'\n" },
        { { "(>)" }, "too few arguments for '>'\n" },
        { { "(<)" }, "too few arguments for '<'\n" },
        { { "(<=)" }, "too few arguments for '<='\n" },
        { { "(length)" }, "too few arguments for 'length'\n" },
        { { "(null?)" }, "too few arguments for 'null?'\n" },
        { { "(car)" }, "too few arguments for 'car'\n" },
        { { "(cdr)" }, "too few arguments for 'cdr'\n" },
        { { "(append (list 1))" }, "too few arguments for 'append'\n" },
        { { "(cons 1)" }, "too few arguments for 'cons'\n" },
        { { "(car (quote ()))" }, "car of an empty list\n" },
        { { "(car 5)" }, "car of an empty list\n" },
    });
}

TEST (SchemeFailure, DivisionByZeroAndTheOneOverflowingQuotient)
{
    expectFailures ({
        { { "(/ 1 0)" }, "division by zero\n" },
        { { "(/ 1 2 (quote x))" }, "division by zero\n" },
        { { "(/ -2147483648 -1)" }, "division overflow\n" },
    });
}

TEST (SchemeFailure, EndlessRecursionThroughEveryKindOfNestingEndsBeforeTheStackIsExhausted)
{
    expectFailures ({
        { { "(define f (lambda (n) (+ 1 (f n))))", "(f 1)" }, "recursion too deep\n" },
        { { "(define f (lambda (n) ((f n) 1)))", "(f 1)" }, "recursion too deep\n" },
        { { "(define f (lambda (n) (if (f n) 1 2)))", "(f 1)" }, "recursion too deep\n" },
        { { "(define f (lambda (n) (begin (f n) 1)))", "(f 1)" }, "recursion too deep\n" },
        { { "(define f (lambda (n) (define x (f n))))", "(f 1)" }, "recursion too deep\n" },
        { { "(define x 0)", "(define f (lambda (n) (set! x (f n))))", "(f 1)" }, "recursion too deep\n" },
    });
}

TEST (SchemeFailure, NestingIsBoundedByTheStackNotByACount)
{
    // The depth that fits depends on the compiler and the build, so each nesting measures it first, and nine tenths
    // of it completes. Every build reaches far beyond the 5,000 nested evaluations an earlier bound allowed.
    SchemeSession session;
    session.run ("(define count (lambda (n) (if (< n 1) (probe) (+ 1 (count (- n 1))))))");
    const auto nested = [] (int depth) { return nestedCalls (depth, "(probe)"); };
    const auto recursion = [] (int depth) { return "(count " + std::to_string (depth) + ")"; };

    const int nestedDepth = reachableDepth (session, nested);
    EXPECT_GE (nestedDepth, 40000);
    EXPECT_EQ (session.run (nested (nineTenths (nestedDepth))), std::to_string (nineTenths (nestedDepth)));
    // A tenth more than fits ends the process.
    EXPECT_SCHEME_FATAL (session.run (nested (elevenTenths (nestedDepth))), "recursion too deep\n");

    const int recursionDepth = reachableDepth (session, recursion);
    EXPECT_GE (recursionDepth, 40000);
    EXPECT_EQ (session.run (recursion (nineTenths (recursionDepth))), std::to_string (nineTenths (recursionDepth)));
}

TEST (SchemeFailure, TheReaderEndsOnMissingTokens)
{
    expectFailures ({
        { { "" }, "unexpected end of text\n" },
        { { "(((" }, "unexpected end of text\n" },
        { { "(define x (+ 1 2)" }, "unexpected end of text\n" },
    });
}

TEST (SchemeFailure, AWorkLimitEndsALongRunAndZeroLiftsIt)
{
    const char* program = "(define f (lambda (n) (if (< n 1) 0 (+ (f (- n 1)) (f (- n 1))))))";
    EXPECT_SCHEME_FATAL (
        {
            SchemeSession session;
            session.run (program);
            setWorkLimit (1000);
            session.run ("(f 20)");
        },
        "evaluation limit reached\n");

    SchemeSession session;
    session.run (program);
    setWorkLimit (100000);
    setWorkLimit (0);
    EXPECT_EQ (session.run ("(f 14)"), "0");
}

TEST (SchemeFailure, AnInstalledHandlerTakesTheMessageInsteadOfEndingTheProcess)
{
    SchemeSession session;
    const int depth = reachableDepth (session, [] (int levels) { return nestedCalls (levels, "(probe)"); });
    const FatalHandler previous = setFatalHandler (throwEnded);
    session.run ("(define f (lambda (n) (+ 1 (f n))))");
    const std::size_t environmentsBefore = callEnvironmentCount();
    const std::string deepFailure = nestedCalls (20000, "(car (quote ()))");
    for (int i = 0; i < 2; ++i)
    {
        for (const auto& [text, message] : { std::pair (deepFailure, "car of an empty list\n"),
                                             std::pair (std::string ("(f 1)"), "recursion too deep\n") })
        {
            try
            {
                session.run (text);
                ADD_FAILURE() << "no fatal end";
            }
            catch (const Ended& ended)
            {
                EXPECT_EQ (ended.message, message);
            }
        }
    }
    setFatalHandler (previous);

    // The unwinding released the environments of the calls it left, and the full depth is there again.
    EXPECT_EQ (callEnvironmentCount(), environmentsBefore);
    EXPECT_EQ (session.run (nestedCalls (nineTenths (depth), "(probe)")), std::to_string (nineTenths (depth)));
}

namespace
{
// The session a handler evaluates in, and what its evaluations printed.
SchemeSession* handlerSession = nullptr;
std::vector<std::string> handlerPrinted;
const char* handlerText = nullptr;

// Evaluates handlerText three times, then throws.
void evaluateThenThrow (const std::string& message)
{
    for (int i = 0; i < 3; ++i)
        handlerPrinted.push_back (handlerSession->run (handlerText));
    throw Ended{ message };
}
} // namespace

TEST (SchemeFailure, AFailureRaisedWhileTheHandlerRunsEndsTheProcessAsWithoutAHandler)
{
    struct Case
    {
        std::vector<const char*> texts; // the last one fails
        const char* handlerEvaluates;
        const char* message;
    };
    // The handler's evaluate is refused at the depth it was called from, or past the work limit, or fails itself.
    const Case cases[] = {
        { { "(define f (lambda (n) (+ 1 (f n))))", "(f 1)" }, "(+ 1 2)", "recursion too deep\n" },
        { { "(define f (lambda (n) (+ 1 (f n))))", "(f 1)" }, "(f 2)", "recursion too deep\n" },
        { { "(define f (lambda (n) (f n)))", "limit", "(f 1)" }, "(+ 1 2)", "evaluation limit reached\n" },
        { { "(/ 1 0)" }, "(car (quote ()))", "car of an empty list\n" },
        { { "(/ 1 0)" }, "undefined", "unbound symbol 'undefined'\n" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.handlerEvaluates);
        EXPECT_SCHEME_FATAL (
            {
                SchemeSession session;
                handlerSession = &session;
                handlerText = c.handlerEvaluates;
                setFatalHandler (evaluateThenThrow);
                for (const char* text : c.texts)
                {
                    if (std::string (text) == "limit")
                        setWorkLimit (100000);
                    else
                        session.run (text);
                }
            },
            c.message);
    }
}

TEST (SchemeFailure, AHandlerThatEvaluatesAndThenThrowsKeepsWorking)
{
    SchemeSession session;
    handlerSession = &session;
    handlerText = "(+ x 2)";
    handlerPrinted.clear();
    session.run ("(define x 1)");
    const FatalHandler previous = setFatalHandler (evaluateThenThrow);
    const char* const failures[] = { "(car 5)", "(/ 1 0)", "(+ 1 (car (quote ())))", "(undefined)" };
    for (const char* failure : failures)
    {
        try
        {
            session.run (failure);
            ADD_FAILURE() << failure << ": no fatal end";
        }
        catch (const Ended&)
        {
        }
        session.run ("(set! x (+ x 1))");
    }
    setFatalHandler (previous);

    const std::vector<std::string> expected = { "3", "3", "3", "4", "4", "4", "5", "5", "5", "6", "6", "6" };
    EXPECT_EQ (handlerPrinted, expected);
    handlerSession = nullptr;
}
