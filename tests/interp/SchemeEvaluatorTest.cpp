/*
 * Runs source texts through one SchemeSession, whose run reads, evaluates and prints each text
 * against a shared global environment, so later steps see earlier defines. The expected printouts
 * fix numeric reading, wraparound and clamping, comparison chaining, the list builtins, what
 * counts as false, define versus set!, closures and tail calls. callEnvironmentCount tracks how
 * many call environments stay alive. A few tests call parseText, evaluate and installBuiltins
 * directly to check the cells and environment pointers behind the printed text.
 */
#include "SchemeTestSupport.h"

#include <string>
#include <utility>
#include <vector>

using namespace scheme;

namespace
{
using Steps = std::vector<std::pair<const char*, const char*>>;

// Each text read, evaluated and printed in turn on one global environment.
void expectSession (const Steps& steps)
{
    // One session serves every step, so definitions carry forward from one step to the next.
    SchemeSession session;
    for (const auto& [text, printed] : steps)
        EXPECT_EQ (session.run (text), printed) << text;
}
} // namespace

TEST (SchemeEvaluator, ArithmeticReadsLeadingIntegersAndKeepsItsOddCorners)
{
    // Arithmetic reads each argument's leading integer: "12abc" counts as 12, "1.9" as 1, and a
    // text with no leading integer as 0. (- 5) returns 5 unchanged and (*) starts from 1. A bare
    // number is printed as its own text, so 3.5 and -0 print as written.
    expectSession ({
        { "(+ 1 2)", "3" },
        { "(- 5)", "5" },
        { "(- 1 2 3)", "-4" },
        { "(*)", "1" },
        { "(* 2 3 4)", "24" },
        { "(/ 7 2)", "3" },
        { "(/ -7 2)", "-3" },
        { "(/ 100 5 2)", "10" },
        { "(+ 1.9 2)", "3" },
        { "(+ 12abc 1)", "13" },
        { "(+ (quote abc) 2)", "2" },
        { "(+ (quote +5) 1)", "6" },
        { "(+ (quote \t\n7x) 1)", "8" },
        { "(+ (quote (1 2)) 5)", "5" },
        { "3.5", "3.5" },
        { "-0", "-0" },
        { "(+ -0 0)", "0" },
    });
}

TEST (SchemeEvaluator, SumsDifferencesAndProductsWrapAndLongIntegerTextsSaturate)
{
    // Results wrap modulo 2^32, so 65536 * 65536 gives 0. Integer texts beyond 32 bits are clamped
    // to the nearest limit, so 99999999999 reads as 2147483647, which is not greater than
    // 2147483647, giving #f.
    expectSession ({
        { "(+ 2147483647 1)", "-2147483648" },
        { "(- -2147483648 1)", "2147483647" },
        { "(* 65536 65536)", "0" },
        { "(* 2147483647 2)", "-2" },
        { "(- -2147483648)", "-2147483648" },
        { "(+ 99999999999999999999 0)", "2147483647" },
        { "(+ 2147483648 0)", "2147483647" },
        { "(+ -2147483649 0)", "-2147483648" },
        { "(+ -99999999999999999999 0)", "-2147483648" },
        { "(/ -2147483648 2)", "-1073741824" },
        { "(/ -2147483648 1)", "-2147483648" },
        { "(> 99999999999 2147483647)", "#f" },
    });
}

TEST (SchemeEvaluator, ComparisonsSetTheFirstArgumentAgainstEachLaterOne)
{
    // (> 5 1 3) holds because 5 > 1 and 5 > 3, while (< 1 3 2) holds because 1 < 3 and 1 < 2. With
    // no later arguments the result is #t.
    expectSession ({
        { "(> 5 1 3)", "#t" },
        { "(> 5 1 7)", "#f" },
        { "(< 1 3 2)", "#t" },
        { "(< 3 1)", "#f" },
        { "(<= 2 2 3)", "#t" },
        { "(<= 3 2)", "#f" },
        { "(> 5)", "#t" },
        { "(< 1 2 0)", "#f" },
    });
}

TEST (SchemeEvaluator, ListBuiltinsLookOnlyAtTheListsOfTheirArguments)
{
    // Only the lists of the arguments are used: cons adds nothing from the non-list 2 and ignores
    // a third argument, append joins only its first two, a non-list has length 0, and null?
    // reports a non-list as empty.
    expectSession ({
        { "(cdr (quote (1)))", "nil" },
        { "(cdr (quote ()))", "nil" },
        { "(cdr (quote (1 2 3)))", "(2 3)" },
        { "(car (quote ((a b) c)))", "(a b)" },
        { "(cons 1 2)", "(1)" },
        { "(cons 1 (quote (2 3)))", "(1 2 3)" },
        { "(cons (quote (1)) (quote (2)) 9)", "((1) 2)" },
        { "(append (quote (1 2)) (quote (3)))", "(1 2 3)" },
        { "(append (list 1) (list 2) (list 3))", "(1 2)" },
        { "(append 1 2)", "()" },
        { "(list)", "()" },
        { "(list 1 (+ 1 1) (quote x))", "(1 2 x)" },
        { "(length 7)", "0" },
        { "(length (list 1 2 3))", "3" },
        { "(null? 5)", "#t" },
        { "(null? nil)", "#t" },
        { "(null? (quote ()))", "#t" },
        { "(null? (list 0))", "#f" },
    });
}

TEST (SchemeEvaluator, CdrKeepsTheTypeOfItsArgument)
{
    // The rest of a lambda form is a lambda whose parameters are x's empty list and whose body is y.
    expectSession ({
        { "(define y 9)", "9" },
        { "(cdr (lambda (x) x y))", "<Lambda>" },
        { "((cdr (lambda (x) x y)))", "9" },
    });
}

TEST (SchemeEvaluator, OnlyATextOfHashFIsFalse)
{
    // Only the text #f is false, so nil, 0 and the empty list all take the first branch. A missing
    // else gives nil, and a third branch is ignored.
    expectSession ({
        { "(if nil 1 2)", "1" },
        { "(if #f 1)", "nil" },
        { "(if #f 1 2)", "2" },
        { "(if 0 1 2)", "1" },
        { "(if (quote ()) 1 2)", "1" },
        { "(if (< 2 1) 1 2)", "2" },
        { "(if #t 1 2 3)", "1" },
        { "(if (quote #f) 1 2)", "2" },
    });
}

TEST (SchemeEvaluator, QuoteBeginLambdaAndTheEmptyList)
{
    expectSession ({
        { "(quote (a (b c) ()))", "(a (b c) ())" },
        { "(quote x)", "x" },
        { "()", "nil" },
        { "(begin 1 2 3)", "3" },
        { "(begin (define z 1) (define z (+ z 1)) z)", "2" },
        { "(lambda (x) x)", "<Lambda>" },
        { "car", "<Proc>" },
        { "nil", "nil" },
        { "#t", "#t" },
    });
}

TEST (SchemeEvaluator, DefineBindsInTheCallsOwnScopeWhileSetChangesTheBindingFindFinds)
{
    // define inside a call binds in that call's scope, so the global x stays 5. set! changes
    // whichever binding find reaches, which is the global one when no parameter shadows it.
    expectSession ({
        { "(define x 5)", "5" },
        { "(define shadow (lambda () (begin (define x 7) x)))", "<Lambda>" },
        { "(shadow)", "7" },
        { "x", "5" },
        { "(define change (lambda () (set! x 9)))", "<Lambda>" },
        { "(change)", "9" },
        { "x", "9" },
        { "(set! x (+ x 1))", "10" },
        // A parameter shadows the global name, so set! changes the call's binding only.
        { "((lambda (x) (begin (set! x 1) x)) 50)", "1" },
        { "x", "10" },
    });
}

TEST (SchemeEvaluator, ClosuresKeepTheEnvironmentTheyWereMadeIn)
{
    expectSession ({
        { "((lambda (x) (lambda (y) (+ x y))) 1)", "<Lambda>" },
        { "(((lambda (x) (lambda (y) (+ x y))) 1) 2)", "3" },
        { "(define adder (lambda (x) (lambda (y) (+ x y))))", "<Lambda>" },
        { "(define add1 (adder 1))", "<Lambda>" },
        { "(define add10 (adder 10))", "<Lambda>" },
        { "(add1 5)", "6" },
        { "(add10 5)", "15" },
        { "((lambda (x x) x) 1 2)", "2" },
        { "((lambda (x) x) 1 2 3)", "1" },
        { "((lambda () 4))", "4" },
        // Elements after the body are never evaluated.
        { "((lambda (x) x (undefined)) 6)", "6" },
    });
}

TEST (SchemeEvaluator, TheProcedureIsEvaluatedBeforeItsArgumentsAndKeptThroughARebinding)
{
    // f is evaluated to its lambda before the arguments run, so (set! f 0) inside an argument does
    // not change the procedure being called; the call gives 2 and f is then 0.
    expectSession ({
        { "(define f (lambda (x) (+ x 1)))", "<Lambda>" },
        { "(f (begin (set! f 0) 1))", "2" },
        { "f", "0" },
        { "(define g (lambda () (begin (set! g 0) 5)))", "<Lambda>" },
        { "(g)", "5" },
    });
}

TEST (SchemeEvaluator, ALambdaEvaluatedAgainClosesOverTheNewEnvironmentAndAProcGivesNil)
{
    SchemeSession session;
    // Evaluating a lambda form records the evaluating environment in env.
    const Cell lambda = evaluate (parseText ("(lambda (x) (+ x 1))"), &session.global);
    ASSERT_EQ (lambda.type, CellType::Lambda);
    EXPECT_EQ (lambda.env, &session.global);

    Environment inner (CellList{}, {}, &session.global);
    // A Lambda cell evaluated again yields a new lambda over inner, keeping its three elements.
    const Cell again = evaluate (lambda, &inner);
    EXPECT_EQ (again.type, CellType::Lambda);
    EXPECT_EQ (again.env, &inner);
    EXPECT_EQ (again.list.size(), 3u);

    // A built-in procedure has an empty list, so it evaluates like the empty list.
    EXPECT_EQ (cellToText (evaluate (session.global.slot ("car"), &session.global)), "nil");
}

TEST (SchemeEvaluator, InstallingTheBuiltinsAgainReplacesOnlyTheirBindings)
{
    SchemeSession session;
    EXPECT_EQ (session.run ("(define car 5)"), "5");
    EXPECT_EQ (session.run ("(define other 1)"), "1");
    EXPECT_EQ (session.run ("(define nil 2)"), "2");
    // The bindings installed here replace the defined car and nil, while other survives; the total
    // of 18 shows no further binding was left over or added.
    installBuiltins (session.global);
    EXPECT_EQ (session.run ("car"), "<Proc>");
    EXPECT_EQ (session.run ("nil"), "nil");
    EXPECT_EQ (session.run ("other"), "1");
    EXPECT_EQ (session.global.bindings.size(), 18u);
}

TEST (SchemeEvaluator, EvaluatingACellThatIsBoundLeavesItIntactWhenTheBindingChanges)
{
    // evaluate works on its own copy: rebinding the name inside cannot pull the form away from under it.
    SchemeSession session;
    // The program rebinds its own name while it runs, and evaluation must still finish the
    // original form.
    session.global.slot ("program") = parseText ("(begin (define program 0) (+ 1 2))");
    EXPECT_EQ (cellToText (evaluate (session.global.slot ("program"), &session.global)), "3");
    EXPECT_EQ (session.run ("program"), "0");
}

TEST (SchemeEvaluator, ACallsEnvironmentIsReleasedWhenTheCallReturns)
{
    SchemeSession session;
    session.run ("(define fib (lambda (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2))))))");
    session.run ("(define loop (lambda (n) (if (< n 1) (quote done) (loop (- n 1)))))");
    session.run ("(define count (lambda (n) (if (< n 1) 0 (+ 1 (count (- n 1))))))");
    // fib 20 makes many nested calls, and loop and count recurse 1000 deep; the count must return
    // to its starting value after each.
    const std::size_t before = callEnvironmentCount();
    EXPECT_EQ (session.run ("(fib 20)"), "6765");
    EXPECT_EQ (callEnvironmentCount(), before);
    EXPECT_EQ (session.run ("(loop 1000)"), "done");
    EXPECT_EQ (session.run ("(count 1000)"), "1000");
    EXPECT_EQ (callEnvironmentCount(), before);
}

TEST (SchemeEvaluator, AnEnvironmentALambdaWasMadeInIsKeptAndItsClosuresShareIt)
{
    SchemeSession session;
    session.run ("(define make-counter (lambda () (begin (define n 0) (lambda () (begin (set! n (+ n 1)) n)))))");
    session.run ("(define make-account (lambda (balance) (list (lambda (amount) (set! balance (+ balance amount))) "
                 "(lambda () balance))))");
    // A lambda made and dropped still keeps the environment it was made in.
    session.run ("(define drop (lambda (n) (begin (lambda () n) n)))");

    const std::size_t before = callEnvironmentCount();
    session.run ("(define counter (make-counter))");
    // The returned closure keeps its call's environment alive, so one environment remains, and
    // calling counter adds none.
    EXPECT_EQ (callEnvironmentCount(), before + 1);
    EXPECT_EQ (session.run ("(counter)"), "1");
    EXPECT_EQ (session.run ("(counter)"), "2");
    EXPECT_EQ (session.run ("(counter)"), "3");
    EXPECT_EQ (callEnvironmentCount(), before + 1);

    // Two closures of one call: what one sets, the other reads.
    session.run ("(define account (make-account 10))");
    EXPECT_EQ (session.run ("((car account) 5)"), "15");
    EXPECT_EQ (session.run ("((car (cdr account)))"), "15");
    EXPECT_EQ (session.run ("((car account) 7)"), "22");
    EXPECT_EQ (session.run ("((car (cdr account)))"), "22");
    // One make-account call adds one environment, shared by both closures.
    EXPECT_EQ (callEnvironmentCount(), before + 2);

    // The lambda inside drop is discarded, yet the call's environment is still kept.
    EXPECT_EQ (session.run ("(drop 4)"), "4");
    EXPECT_EQ (callEnvironmentCount(), before + 3);
}

TEST (SchemeEvaluator, CallsInTailPositionGiveTheSameValuesAsNestedCalls)
{
    // down sums 100 down to 1, giving 5050, and even and odd alternate 1001 times before one of
    // them sees n < 1.
    expectSession ({
        // Through the body, both branches of if and the last form of begin.
        { "(define down (lambda (n acc) (if (< n 1) acc (begin (define next (- n 1)) (down next (+ acc n))))))",
          "<Lambda>" },
        { "(down 100 0)", "5050" },
        { "(define even (lambda (n) (if (< n 1) #t (odd (- n 1)))))", "<Lambda>" },
        { "(define odd (lambda (n) (if (< n 1) #f (even (- n 1)))))", "<Lambda>" },
        { "(even 1001)", "#f" },
        { "(odd 1001)", "#t" },
        // A closure called in tail position of the call it was made in still reads that call's bindings.
        { "((lambda (x) ((lambda () (+ x 1)))) 5)", "6" },
        { "((lambda (x) (begin (define f (lambda (y) (* x y))) (f 3))) 7)", "21" },
        // The procedure called last may be the value of a call made just before it.
        { "(define pick (lambda (k) (if (< k 1) car cdr)))", "<Lambda>" },
        { "((pick 0) (quote (1 2)))", "1" },
        { "((lambda (l) ((pick 1) l)) (quote (1 2)))", "(2)" },
    });
}
