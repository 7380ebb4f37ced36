// Every way the interpreter ends the process: the message on standard output and exit code 1, each in a child.
#include "SchemeTestSupport.h"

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
    // Far beyond the 5,000 nested evaluations an earlier bound allowed.
    SchemeSession session;
    EXPECT_EQ (session.run (nestedCalls (100000)), "100000");
    session.run ("(define count (lambda (n) (if (< n 1) 0 (+ 1 (count (- n 1))))))");
    EXPECT_EQ (session.run ("(count 100000)"), "100000");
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
    struct Ended
    {
        std::string message;
    };
    const FatalHandler previous = setFatalHandler ([] (const std::string& message) { throw Ended{ message }; });
    SchemeSession session;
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
    EXPECT_EQ (session.run (nestedCalls (100000)), "100000");
}
