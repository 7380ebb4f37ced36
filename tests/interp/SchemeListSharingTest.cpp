// Lists share their elements with the lists they were built from (cons, append, cdr), yet stay values: no list a
// program can see changes when another one is built from it, and no pair comes to reach itself, so every one is
// freed with the last list or pair that leads to it.
#include "SchemeTestSupport.h"

#include "interp/SchemeMemory.h"

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace scheme;

namespace
{
// Wraps a number's text in a Number cell, so the CellList checks below can build lists directly
// without running the interpreter.
Cell number (const char* text) { return Cell (CellType::Number, text); }

// Puts the list into a List cell so that cellToText prints it the same way the interpreter prints
// a list value, e.g. "(3 2 1)".
std::string printed (const CellList& list)
{
    Cell cell (CellType::List);
    cell.list = list;
    return cellToText (cell);
}

// Builds (1 2 ... n) by cons in a loop, and (n ... 2 1) by the plain recursion that returns the rest first.
const char* const builders[] = {
    "(define upto (lambda (n acc) (if (< n 1) acc (upto (- n 1) (cons n acc)))))",
    "(define build (lambda (n) (if (< n 1) (quote ()) (cons n (build (- n 1))))))",
    "(define reverse (lambda (l) (if (null? l) (quote ()) (append (reverse (cdr l)) (list (car l))))))",
    "(define sum (lambda (l) (if (null? l) 0 (+ (car l) (sum (cdr l))))))",
    "(define lists (lambda (n acc) (if (< n 1) acc (lists (- n 1) (cons (list n) acc)))))",
    "(define prefixes (lambda (n acc all) (if (< n 1) all (prefixes (- n 1) (cons n acc) (cons acc all)))))",
};

// A named series of steps that run in order on one session. Later steps read the names that
// earlier steps bound.
struct Program
{
    // Passed to SCOPED_TRACE, so a failing step reports which program it belongs to.
    const char* name;
    // The expected text may end in " ...". runSteps then compares only the part before it.
    std::vector<std::pair<const char*, const char*>> steps; // each text and what it prints, in turn
};

// Each program runs on a fresh session with the builders defined. Lists built from the same list share its pairs.
const std::vector<Program> programs = {
    { "a cons onto a tail that another list still holds",
      {
          { "(define l (upto 3 (quote ())))", "(1 2 3)" },
          { "(define t (cdr l))", "(2 3)" },
          { "(define a (cons 9 t))", "(9 2 3)" },
          { "l", "(1 2 3)" },
          { "t", "(2 3)" },
          { "(cons 8 t)", "(8 2 3)" },
          { "a", "(9 2 3)" },
      } },
    { "two conses onto the same list",
      {
          { "(define base (build 3))", "(3 2 1)" },
          { "(define a (cons 4 base))", "(4 3 2 1)" },
          { "(define b (cons 5 base))", "(5 3 2 1)" },
          { "a", "(4 3 2 1)" },
          { "base", "(3 2 1)" },
          { "(define c (cons 6 a))", "(6 4 3 2 1)" },
          { "(define d (cons 7 a))", "(7 4 3 2 1)" },
          { "c", "(6 4 3 2 1)" },
          { "b", "(5 3 2 1)" },
      } },
    { "a cdr kept while its list grows",
      {
          { "(define l (append (build 3) (list 0)))", "(3 2 1 0)" },
          { "(define r (cdr l))", "(2 1 0)" },
          { "(set! l (append l (list -1)))", "(3 2 1 0 -1)" },
          { "(set! l (append l (list -2)))", "(3 2 1 0 -1 -2)" },
          { "r", "(2 1 0)" },
          { "(append r (list 9))", "(2 1 0 9)" },
          { "(cons 8 r)", "(8 2 1 0)" },
          { "l", "(3 2 1 0 -1 -2)" },
          { "(set! l (cons 4 l))", "(4 3 2 1 0 -1 -2)" },
          { "r", "(2 1 0)" },
      } },
    { "append whose first list is shared",
      {
          { "(define a (upto 2 (quote ())))", "(1 2)" },
          { "(define x (append a (list 3)))", "(1 2 3)" },
          { "(define y (append a (list 4 5)))", "(1 2 4 5)" },
          { "x", "(1 2 3)" },
          { "a", "(1 2)" },
          { "(define z (append x (list 6)))", "(1 2 3 6)" },
          { "(append x (list 7))", "(1 2 3 7)" },
          { "z", "(1 2 3 6)" },
      } },
    { "append whose second list is shared",
      {
          { "(define b (build 2))", "(2 1)" },
          { "(define x (append (list 7) b))", "(7 2 1)" },
          { "(define y (append (list 8 9) b))", "(8 9 2 1)" },
          { "x", "(7 2 1)" },
          { "b", "(2 1)" },
          { "(cons 0 b)", "(0 2 1)" },
          { "y", "(8 9 2 1)" },
      } },
    { "a list appended to itself and consed onto itself",
      {
          { "(define l (build 2))", "(2 1)" },
          { "(define ll (append l l))", "(2 1 2 1)" },
          { "(append l l)", "(2 1 2 1)" },
          { "(append ll l)", "(2 1 2 1 2 1)" },
          { "ll", "(2 1 2 1)" },
          { "(append (list 5) l)", "(5 2 1)" },
          { "ll", "(2 1 2 1)" },
          { "(cons l l)", "((2 1) 2 1)" },
          { "(cons l l)", "((2 1) 2 1)" },
          { "l", "(2 1)" },
          { "ll", "(2 1 2 1)" },
      } },
    { "set! of a copy",
      {
          { "(define a (build 2))", "(2 1)" },
          { "(define b a)", "(2 1)" },
          { "(set! b (cons 0 b))", "(0 2 1)" },
          { "(set! a (cons 5 a))", "(5 2 1)" },
          { "b", "(0 2 1)" },
          { "(define c (append a (list 9)))", "(5 2 1 9)" },
          { "(define d c)", "(5 2 1 9)" },
          { "(set! d (append d (list 7)))", "(5 2 1 9 7)" },
          { "(set! c (append c (list 8)))", "(5 2 1 9 8)" },
          { "d", "(5 2 1 9 7)" },
          { "a", "(5 2 1)" },
          { "b", "(0 2 1)" },
      } },
    { "closures holding lists",
      {
          { "(define base (build 2))", "(2 1)" },
          { "(define grown (append base (list 0)))", "(2 1 0)" },
          { "(define onto (lambda (l) (lambda (x) (cons x l))))", "<Lambda>" },
          { "(define after (lambda (l) (lambda (x) (append l (list x)))))", "<Lambda>" },
          { "(define f (onto base))", "<Lambda>" },
          { "(define g (onto base))", "<Lambda>" },
          { "(define h (after grown))", "<Lambda>" },
          { "(define r1 (f 7))", "(7 2 1)" },
          { "(define r2 (g 8))", "(8 2 1)" },
          { "(define r3 (h 9))", "(2 1 0 9)" },
          { "(define r4 (h 10))", "(2 1 0 10)" },
          { "r1", "(7 2 1)" },
          { "r3", "(2 1 0 9)" },
          { "(f 6)", "(6 2 1)" },
          { "base", "(2 1)" },
          { "grown", "(2 1 0)" },
      } },
    { "quoted lists in a procedure's body stay as written",
      {
          { "(define q (lambda () (quote (1 2))))", "<Lambda>" },
          { "(cons 0 (q))", "(0 1 2)" },
          { "(append (q) (list 3))", "(1 2 3)" },
          { "(cons 9 (cdr (q)))", "(9 2)" },
          { "(q)", "(1 2)" },
      } },
    { "long lists built by recursion, a loop and append",
      {
          { "(define big (build 2000))", "(2000 1999 1998 1997 1996 ..." },
          { "(define x (cons 0 big))", "(0 2000 1999 1998 1997 ..." },
          { "(define y (cons -1 big))", "(-1 2000 1999 1998 1997 ..." },
          { "(car x)", "0" },
          { "(sum x)", "2001000" },
          { "(sum (cdr (cdr y)))", "1999000" },
          { "(length big)", "2000" },
          { "(define rev (reverse big))", "(1 2 3 4 5 ..." },
          { "(sum (append rev big))", "4002000" },
          { "(car (cdr (cdr rev)))", "3" },
          { "(sum (upto 3000 (quote ())))", "4501500" },
          { "(car big)", "2000" },
      } },
};
// Programs that put a list, or a list that holds it, beside its own elements: a pair that came to reach itself would
// count a reference to itself and never be freed. The names they bind are bound to 0 before and after each program.
const char* const boundNames[] = { "x", "y", "z", "a", "b", "f", "g", "loop" };

// For the last program, the final turn of the second loop has n equal to 1. That makes x (1 2 3
// 1), and y is x appended with a list holding x, which prints as (1 2 3 1 (1 2 3 1)).
const std::vector<Program> selfReaching = {
    { "a list consed onto itself, and set! to that",
      {
          { "(define x (upto 3 (quote ())))", "(1 2 3)" },
          { "(define y (cons x x))", "((1 2 3) 1 2 3)" },
          { "(define z (cons y y))", "(((1 2 3) 1 2 3) (1 2 3) 1 2 3)" },
          { "(set! x (cons x x))", "((1 2 3) 1 2 3)" },
          { "(set! x (cons x x))", "(((1 2 3) 1 2 3) (1 2 3) 1 2 3)" },
          { "y", "((1 2 3) 1 2 3)" },
      } },
    { "a list's tail, or a list holding the list, consed onto it",
      {
          { "(define x (upto 3 (quote ())))", "(1 2 3)" },
          { "(define y (cons (cdr x) x))", "((2 3) 1 2 3)" },
          { "(define a (upto 3 (quote ())))", "(1 2 3)" },
          { "(define z (cons (list a) a))", "(((1 2 3)) 1 2 3)" },
          { "(define b (upto 3 (quote ())))", "(1 2 3)" },
          { "(define f (cons (list (list (cdr (cdr b)))) b))", "((((3))) 1 2 3)" },
      } },
    { "a list appended to a list of itself, either way round",
      {
          { "(define x (append (list 1 2) (list 3)))", "(1 2 3)" },
          { "(define y (append x (list x)))", "(1 2 3 (1 2 3))" },
          { "(define a (append (list 1 2) (list 3)))", "(1 2 3)" },
          { "(define z (append a (list 0 (list (cdr a)))))", "(1 2 3 0 ((2 3)))" },
          { "(define b (upto 2 (quote ())))", "(1 2)" },
          { "(define f (append (list b 0) b))", "((1 2) 0 1 2)" },
      } },
    { "two lists that would reach each other",
      {
          { "(define a (append (list 1) (list 2)))", "(1 2)" },
          { "(define b (append (list 3) (list 4)))", "(3 4)" },
          { "(set! a (append a (list b)))", "(1 2 (3 4))" },
          { "(set! b (append b (list a)))", "(3 4 (1 2 (3 4)))" },
          { "(define x (upto 2 (quote ())))", "(1 2)" },
          { "(define y (cons x (upto 1 (quote ()))))", "((1 2) 1)" },
          { "(set! x (cons y x))", "(((1 2) 1) 1 2)" },
      } },
    { "a procedure appended to its own form and to the quoted list in it",
      {
          { "(define g (lambda () (quote (1 2))))", "<Lambda>" },
          { "(define y (append (g) (list g)))", "(1 2 <Lambda>)" },
          { "(define z (append g (list g)))", "(lambda () (quote (1 2)) <Lambda>)" },
          { "(define a (cons g (cdr (g))))", "(<Lambda> 2)" },
          { "(g)", "(1 2)" },
      } },
    { "calls that cons their argument onto itself",
      {
          { "(define f (lambda (l) (cons l l)))", "<Lambda>" },
          { "(define y (f (f (upto 2 (quote ())))))", "(((1 2) 1 2) (1 2) 1 2)" },
          { "(define loop (lambda (n) (if (< n 1) 0 (begin (define x (cons n (list 1 2 3))) (define y (cons x x)) "
            "(loop (- n 1))))))",
            "<Lambda>" },
          { "(loop 1000)", "0" },
          { "(define loop (lambda (n) (if (< n 1) y (begin (set! x (append (list 1 2 3) (list n))) "
            "(set! y (append x (list x))) (loop (- n 1))))))",
            "<Lambda>" },
          { "(loop 1000)", "(1 2 3 1 (1 2 3 1))" },
      } },
};

// Runs every step, even after a mismatch, because EXPECT_EQ does not stop the test. Each failure
// is tagged with the text of its step.
void runSteps (SchemeSession& session, const Program& program)
{
    // The steps share the session, so a wrong binding in one step also shows up in the steps that
    // read it later.
    for (const auto& [text, expected] : program.steps)
    {
        // A long list is compared by its start, written before " ...".
        const std::string value = session.run (text);
        // Copied into a std::string so that find and substr can be used on the expected text.
        const std::string wanted = expected;
        // For "(1 2 3 4 5 ..." the match is found at 10, so only "(1 2 3 4 5" is compared.
        const std::size_t ellipsis = wanted.find (" ...");
        // No ellipsis means the whole printed value must match exactly.
        if (ellipsis == std::string::npos)
        {
            EXPECT_EQ (value, wanted) << text;
        }
        else
        {
            // The printed value is cut at the same position as the expected text. A value shorter
            // than that position is compared whole, so it fails.
            EXPECT_EQ (value.substr (0, ellipsis), wanted.substr (0, ellipsis)) << text;
        }
    }
}

// A plain model of the values the random programs below make: an atom's text, or a list of values, copied whole.
struct Value
{
    // Selects which member holds the value. Atoms keep their text in text and leave items empty.
    // Lists use items and ignore text.
    bool isList = false;
    std::string text;
    // Nested values are held by value. Assigning a Value copies the whole tree, so the model never
    // shares anything between variables.
    std::vector<Value> items;

    // Counts this value plus every value nested in it, recursively. An atom counts 1, and (1 (2
    // 3)) counts 1 + 1 + 3 = 5. The test uses this count to skip values that have grown too large.
    std::size_t size() const
    {
        std::size_t n = 1;
        for (const Value& item : items)
            n += item.size();
        return n;
    }

    std::string printed() const
    {
        // An atom prints as its text, for example "0" or "nil".
        if (!isList)
            return text;
        std::string out = "(";
        for (const Value& item : items)
            out += item.printed() + " ";
        // Removes the space after the last item. An empty list ends in "(" instead, so it prints
        // as "()".
        if (out.back() == ' ')
            out.pop_back();
        return out + ")";
    }
};

// Takes the items by value and moves them in, so callers can hand over a vector they have just
// built without copying it.
Value listOf (std::vector<Value> items)
{
    Value list;
    list.isList = true;
    list.items = std::move (items);
    return list;
}

// A random expression over the variables, at most depth deep, and its value by the model. cons, append and cdr
// come both as built-ins and through procedures that call them.
std::string randomExpression (std::mt19937& random, const std::vector<Value>& variables, int depth, Value& value)
{
    // One draw from 0 to 9 picks the form. At depth 0, or when the draw is below 3, a leaf is
    // made: 0 and 1 give a literal, and anything else gives a variable.
    const unsigned pick = random() % 10;
    if (depth == 0 || pick < 3)
    {
        if (pick < 2)
        {
            // A second draw picks the literal's digit, from 0 to 9.
            value = Value{ false, std::to_string (random() % 10), {} };
            return value.text;
        }
        const std::size_t variable = random() % variables.size();
        // Copies the variable's current model value. Later changes to variables therefore never
        // reach a value that has already been computed, just as a list value in the interpreter is
        // not changed by rebinding.
        value = variables[variable];
        // Variable i is named v0 to v4, matching the names that the test defines.
        return "v" + std::to_string (variable);
    }
    Value first;
    Value second;
    // The first operand is drawn before the form is chosen. Every compound form uses it, so the
    // order of draws is the same whichever branch is taken.
    const std::string a = randomExpression (random, variables, depth - 1, first);
    // An atom counts as having no elements. Consing onto an atom or appending an atom is therefore
    // modelled as using the empty list.
    const auto elementsOf = [] (const Value& v) { return v.isList ? v.items : std::vector<Value>{}; };
    // Draws 3 to 5 give a cons: the first value is put in front of the second value's elements.
    // For example, with v0 bound to (2 3), (cons 1 v0) gives (1 2 3); with v0 bound to the atom 0,
    // it gives (1). Draw 5 goes through the procedure kons instead.
    if (pick < 6)
    {
        const std::string b = randomExpression (random, variables, depth - 1, second);
        std::vector<Value> items = elementsOf (second);
        items.insert (items.begin(), first);
        value = listOf (std::move (items));
        return std::string (pick < 5 ? "(cons " : "(kons ") + a + " " + b + ")";
    }
    // Draws 6 and 7 give an append of both operands' elements, in order. Draw 7 calls join.
    if (pick < 8)
    {
        const std::string b = randomExpression (random, variables, depth - 1, second);
        std::vector<Value> items = elementsOf (first);
        for (const Value& item : elementsOf (second))
            items.push_back (item);
        value = listOf (std::move (items));
        return std::string (pick < 7 ? "(append " : "(join ") + a + " " + b + ")";
    }
    // Draw 8 gives a two-element list that holds both values whole, nesting them.
    if (pick < 9)
    {
        const std::string b = randomExpression (random, variables, depth - 1, second);
        value = listOf ({ first, second });
        return "(list " + a + " " + b + ")";
    }
    // Draw 9 gives cdr. The model expects a list with fewer than two elements, or an atom, to
    // print as the atom nil. (cdr (list 1 2)) gives (2).
    const std::vector<Value> items = elementsOf (first);
    value = items.size() < 2 ? Value{ false, "nil", {} } : listOf ({ items.begin() + 1, items.end() });
    return "(cdr " + a + ")";
}
} // namespace

// Each program gets a new session, so bindings from one program never reach the next. The builders
// are defined again each time.
TEST (SchemeListSharing, NoListAProgramSeesChangesWhenAnotherIsBuiltFromIt)
{
    for (const Program& program : programs)
    {
        SCOPED_TRACE (program.name);
        SchemeSession session;
        for (const char* builder : builders)
            session.run (builder);
        runSteps (session, program);
    }
}

// Binding every name to 0 before counting means the bindings already exist when before is taken.
// Rebinding them to 0 afterwards drops every list the program made. Returning to the same block
// count therefore shows that nothing was kept alive by a reference to itself.
TEST (SchemeListSharing, NoStorageComesToHoldItselfSoDroppingTheListsGivesBackEveryBlock)
{
    for (const Program& program : selfReaching)
    {
        SCOPED_TRACE (program.name);
        SchemeSession session;
        for (const char* builder : builders)
            session.run (builder);
        for (const char* name : boundNames)
            session.run (std::string ("(define ") + name + " 0)");
        // Taken after the builders and bindings exist, so only what the program itself makes is
        // counted.
        const std::size_t before = memory::blocksInUse();

        runSteps (session, program);

        for (const char* name : boundNames)
            session.run (std::string ("(define ") + name + " 0)");
        EXPECT_EQ (memory::blocksInUse(), before);
    }
}

// The interpreter's output is checked against the Value model at each step. The block count is
// compared at the end, once every variable has been dropped.
TEST (SchemeListSharing, RandomProgramsPrintWhatPlainListsWouldAndGiveBackEveryBlock)
{
    // Each step binds one of five variables to a random expression over them; the model says what it prints.
    SchemeSession session;
    // kons and join make cons and append go through a procedure call, so their arguments pass
    // through a call's environment as well as directly to the built-ins.
    session.run ("(define kons (lambda (p q) (cons p q)))");
    session.run ("(define join (lambda (p q) (append p q)))");
    // The model's mirror of v0 to v4. It starts as the atom 0, to match the defines below.
    std::vector<Value> variables (5, Value{ false, "0", {} });
    for (std::size_t i = 0; i < variables.size(); ++i)
        session.run ("(define v" + std::to_string (i) + " 0)");
    // Taken after v0 to v4 are defined, so their bindings are not counted as leaked.
    const std::size_t before = memory::blocksInUse();

    // A fixed seed makes every run produce the same 2000 steps, so a failing step number can be
    // reproduced.
    std::mt19937 random (29);
    for (int step = 0; step < 2000; ++step)
    {
        Value value;
        const std::string expression = randomExpression (random, variables, 3, value);
        // Drawn even when the step is skipped, so skipping does not change the draws that follow.
        const std::size_t target = random() % variables.size();
        // Values that double at every step would outgrow the model.
        if (value.size() > 400)
            continue;
        // Even steps use define and odd steps use set!. Both replace a binding that already
        // exists, since all five names are defined beforehand.
        const std::string text =
            std::string (step % 2 == 0 ? "(define v" : "(set! v") + std::to_string (target) + " " + expression + ")";
        // ASSERT stops at the first mismatch, because the model for every later step would already
        // differ.
        ASSERT_EQ (session.run (text), value.printed()) << "step " << step << ": " << text;
        // The model is updated only after the interpreter has printed the same value.
        variables[target] = std::move (value);
    }
    // Reading every variable again at the end shows that no later step changed a list bound in an
    // earlier one.
    for (std::size_t i = 0; i < variables.size(); ++i)
        ASSERT_EQ (session.run ("v" + std::to_string (i)), variables[i].printed());

    // Rebinding every variable to 0 drops all the lists. The count must then return to the count
    // before the steps ran.
    for (std::size_t i = 0; i < variables.size(); ++i)
        session.run ("(define v" + std::to_string (i) + " 0)");
    EXPECT_EQ (memory::blocksInUse(), before);
}

// Checks the sharing rules directly on CellList, without going through the evaluator.
TEST (SchemeListSharing, ConsAndCdrShareTheListTheyExtendAndAppendCopiesItsFirstListOnly)
{
    const CellList empty;
    const CellList one = CellList::consOnto (number ("1"), empty);
    const CellList two = CellList::consOnto (number ("2"), one);
    // three is (3 2 1), built by consing onto two, which was built by consing onto one.
    const CellList three = CellList::consOnto (number ("3"), two);
    // Any number of conses onto one list share it, and so does its rest.
    const CellList other = CellList::consOnto (number ("9"), two);
    const CellList again = CellList::consOnto (number ("8"), two);
    // Sharing holds along the whole chain: one is reached from three through two.
    EXPECT_TRUE (three.sharesElementsWith (one));
    for (const CellList* list : { &three, &other, &again })
        EXPECT_TRUE (list->sharesElementsWith (two));
    EXPECT_TRUE (three.withoutFirst().sharesElementsWith (two));
    EXPECT_TRUE (two.sharesElementsWith (three.withoutFirst()));
    // other and three both end in two, yet this check is false. In these expectations, sharing
    // holds only when one list is the other list or a rest of it.
    EXPECT_FALSE (other.sharesElementsWith (three));
    EXPECT_EQ (printed (three), "(3 2 1)");
    EXPECT_EQ (printed (other), "(9 2 1)");
    EXPECT_EQ (printed (again), "(8 2 1)");
    EXPECT_EQ (printed (two), "(2 1)");

    // append shares its second list and copies its first, which stays as it was.
    const CellList joined = CellList::joined (three, other);
    EXPECT_TRUE (joined.sharesElementsWith (other));
    EXPECT_FALSE (joined.sharesElementsWith (three));
    EXPECT_EQ (printed (joined), "(3 2 1 9 2 1)");
    EXPECT_EQ (printed (three), "(3 2 1)");
    // 3 copied elements plus 3 from other.
    EXPECT_EQ (joined.size(), 6u);
    // The rest of joined is still five long, so withoutFirst drops exactly one element even at the
    // copied front.
    EXPECT_EQ (joined.withoutFirst().size(), 5u);

    // An empty operand gives the other list itself.
    EXPECT_TRUE (CellList::joined (three, empty).sharesElementsWith (three));
    EXPECT_TRUE (CellList::joined (empty, three).sharesElementsWith (three));
    // Three withoutFirst calls use up all three elements, which leaves the empty list.
    EXPECT_TRUE (three.withoutFirst().withoutFirst().withoutFirst().empty());
}

// Holds a pointer into list while longer is built from it. The pointer must stay valid the whole
// time.
TEST (SchemeListSharing, ElementsNeverMoveWhileTheirListIsRead)
{
    CellList list = CellList::consOnto (number ("0"), CellList());
    const Cell* const first = &list[0];
    // longer starts as a copy of list, so the conses below build on the storage that list holds.
    CellList longer = list;
    for (int i = 1; i <= 1000; ++i)
        longer = CellList::consOnto (number ("1"), longer);
    // Each joined call copies longer as its first list. list keeps its own element all the same.
    for (int i = 1; i <= 100; ++i)
        longer = CellList::joined (longer, CellList{ number ("2") });
    // The element's address has not changed, so neither consing in front nor appending moved it.
    EXPECT_EQ (&list[0], first);
    EXPECT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].text, "0");
    // 1 original element, plus 1000 conses, plus 100 appends, gives 1101.
    EXPECT_EQ (longer.size(), 1101u);
    // The 1000 conses come before the original "0", so it sits at index 1000.
    EXPECT_EQ (longer[1000].text, "0");
    // The last index holds the 100th appended "2".
    EXPECT_EQ (longer[1100].text, "2");
}

TEST (SchemeListSharing, BuildingAListElementByElementCostsWorkInProportionToItsLength)
{
    // The work limit counts evaluation steps and the list elements the built-ins build or copy, so it fails here
    // when a cons copies the list it extends.
    const struct
    {
        // "0" is used where a program needs nothing set up, since it is a harmless expression.
        const char* setUp; // run before the limit is set
        const char* text;
        const char* value;
    } programs[] = {
        { "0", "(sum (upto 20000 (quote ())))", "200010000" },
        { "0", "(sum (build 5000))", "12502500" },
        { "0", "(length (lists 20000 (quote ())))", "20000" },
        { "0", "(length (prefixes 5000 (quote ()) (quote ())))", "5000" },
        // Each new element holds the one before it.
        { "0", "(nested 20000 0 (quote ()))", "20000" },
        // Conses onto one list that stays held, each dropped at once.
        { "(define t (upto 20000 (quote ())))", "(conses 20000 0)", "20001" },
    };
    // Each program gets its own session, so the limit and the handler are set around one program
    // at a time.
    for (const auto& program : programs)
    {
        SCOPED_TRACE (program.text);
        SchemeSession session;
        for (const char* builder : builders)
            session.run (builder);
        // Each turn binds x to a list holding the previous x, and conses x onto l. The result is
        // the length of l, so 20000 turns give 20000.
        session.run ("(define nested (lambda (n x l) (if (< n 1) (length l) (nested (- n 1) (list x) (cons x l)))))");
        // Each turn conses onto the same held t and keeps only the length. The last turn gives
        // 20000 + 1 = 20001.
        session.run ("(define conses (lambda (k s) (if (< k 1) s (conses (- k 1) (length (cons k t))))))");
        session.run (program.setUp);
        // Throwing the message as a std::string turns a limit failure into a reported test failure
        // instead of the end of the process. It is caught below.
        const FatalHandler previous = setFatalHandler ([] (const std::string& message) { throw message; });
        // If every cons copied its list, (upto 20000 ...) would copy about 20000 × 20001 / 2,
        // roughly 200 million elements. That is far above this limit.
        setWorkLimit (1000000);
        try
        {
            EXPECT_EQ (session.run (program.text), program.value);
        }
        catch (const std::string& message)
        {
            ADD_FAILURE() << message;
        }
        // Setting the limit back to 0 lifts it, and the previous handler is restored. The next
        // program and the later tests then run without either.
        setWorkLimit (0);
        setFatalHandler (previous);
    }
}

TEST (SchemeListSharing, TheRestOfAListKeepsNothingOfTheElementsBeforeIt)
{
    // Each turn's state is the rest of a list whose first element is the state before: what the loop ends with
    // holds one element, however many turns made it.
    SchemeSession session;
    // (cdr (list s 0)) is always (0), and the list that held s is dropped at once. The previous
    // state therefore ends up in nothing that is kept.
    session.run ("(define loop (lambda (n s) (if (< n 1) s (loop (- n 1) (cdr (list s 0))))))");
    // Defining r first means the set! below finds a binding to replace.
    session.run ("(define r 0)");
    std::vector<std::size_t> held;
    for (const char* turns : { "10", "1000", "10000" })
    {
        // After any number of turns the result is (0), as in the trace above.
        EXPECT_EQ (session.run (std::string ("(set! r (loop ") + turns + " 0))"), "(0)");
        // Read after r holds the result. The loop's discarded lists have been dropped by then.
        held.push_back (memory::blocksInUse());
    }
    // 1000 and 10000 turns leave as many blocks in use as 10 turns do, so no state kept a chain of
    // the earlier ones.
    EXPECT_EQ (held[1], held[0]);
    EXPECT_EQ (held[2], held[0]);
}
