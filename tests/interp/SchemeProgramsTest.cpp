// Small programs written as a user of the language would write them, one expression per text.
#include "SchemeTestSupport.h"

#include "interp/SchemeStack.h"

#include <string>

using namespace scheme;

TEST (SchemePrograms, RecursiveFibonacciAndTak)
{
    SchemeSession session;
    session.run ("(define fib (lambda (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2))))))");
    EXPECT_EQ (session.run ("(fib 0)"), "0");
    EXPECT_EQ (session.run ("(fib 1)"), "1");
    EXPECT_EQ (session.run ("(fib 15)"), "610");

    session.run ("(define tak (lambda (x y z) (if (< y x) (tak (tak (- x 1) y z) (tak (- y 1) z x) (tak (- z 1) x y)) "
                 "z)))");
    EXPECT_EQ (session.run ("(tak 12 8 4)"), "5");
}

TEST (SchemePrograms, ACounterClosureCountsThroughSetInItsOwnEnvironment)
{
    SchemeSession session;
    session.run ("(define make-counter (lambda () (begin (define n 0) (lambda () (begin (set! n (+ n 1)) n)))))");
    session.run ("(define first (make-counter))");
    session.run ("(define second (make-counter))");
    EXPECT_EQ (session.run ("(first)"), "1");
    EXPECT_EQ (session.run ("(first)"), "2");
    EXPECT_EQ (session.run ("(second)"), "1");
    EXPECT_EQ (session.run ("(first)"), "3");
    // The counters' n lives in their environments, not in the global one.
    EXPECT_EQ (session.global.bindings.count ("n"), 0u);
}

TEST (SchemePrograms, ListsBuiltWithConsAppendAndRecursion)
{
    SchemeSession session;
    session.run ("(define range (lambda (a b) (if (< a b) (cons a (range (+ a 1) b)) (quote ()))))");
    session.run ("(define map1 (lambda (f l) (if (null? l) (quote ()) (cons (f (car l)) (map1 f (cdr l))))))");
    session.run ("(define reverse (lambda (l) (if (null? l) (quote ()) (append (reverse (cdr l)) (list (car l))))))");
    session.run ("(define sum (lambda (l) (if (null? l) 0 (+ (car l) (sum (cdr l))))))");

    EXPECT_EQ (session.run ("(range 0 5)"), "(0 1 2 3 4)");
    EXPECT_EQ (session.run ("(map1 (lambda (x) (* x x)) (range 1 6))"), "(1 4 9 16 25)");
    EXPECT_EQ (session.run ("(reverse (range 0 5))"), "(4 3 2 1 0)");
    EXPECT_EQ (session.run ("(sum (range 0 101))"), "5050");
    EXPECT_EQ (session.run ("(append (range 0 2) (list (range 5 7) nil))"), "(0 1 (5 6) nil)");

    // Recursion a thousand calls deep stays within the bound.
    EXPECT_EQ (session.run ("(length (range 0 1000))"), "1000");
    EXPECT_EQ (session.run ("(sum (range 0 1000))"), "499500");
}

TEST (SchemePrograms, AListOfTenThousandBuiltAndSummedByRecursion)
{
    SchemeSession session;
    session.run ("(define build (lambda (n) (if (< n 1) (quote ()) (cons n (build (- n 1))))))");
    session.run ("(define sum (lambda (l) (if (null? l) 0 (+ (car l) (sum (cdr l))))))");
    EXPECT_EQ (session.run ("(sum (build 10000))"), "50005000");
}

TEST (SchemePrograms, ALoopWrittenAsATailCallRunsInConstantStack)
{
    SchemeSession session;
    session.run ("(define loop (lambda (n acc) (if (< n 1) acc (loop (- n 1) (+ acc 1)))))");
    EXPECT_EQ (session.run ("(loop 100000 0)"), "100000");

    // More steps than the evaluation stack could hold as nested calls, each of which takes well over 128 bytes.
    const std::string steps = std::to_string (evaluationStackSize / 128);
    EXPECT_EQ (session.run ("(loop " + steps + " 0)"), steps);
}

TEST (SchemePrograms, DataNestedFarDeeperThanTheEvaluationBoundPrintsAndIsReleased)
{
    // wrap doubles its calls per level, so a shallow recursion wraps x in 2^17 lists.
    SchemeSession session;
    session.run ("(define x 0)");
    session.run ("(define wrap (lambda (k) (if (< k 1) (set! x (list x)) (begin (wrap (- k 1)) (wrap (- k 1))))))");
    session.run ("(wrap 17)");

    const std::size_t depth = 1u << 17;
    const std::string printed = session.run ("x");
    EXPECT_EQ (printed, std::string (depth, '(') + "0" + std::string (depth, ')'));
    session.run ("(set! x 0)");
    EXPECT_EQ (session.run ("x"), "0");
}
