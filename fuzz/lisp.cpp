// Builds minimal-Lisp cells from the input bytes and evaluates them. The bytes are a small stack program: each
// operation byte pushes a cell (nil, a symbol, a number, a function cell) or combines the cells on the stack
// (cons, list, a global binding); then every cell left on the stack is evaluated, applied and compared. The
// embedder functions on offer evaluate in turn, so calls nest through them as well.
#include "interp/MiniLisp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

using namespace minilisp;

namespace
{

// Embedder functions give up after this many calls of theirs in one input, so a program that keeps making new
// work through them stays short.
constexpr int functionCallBudget = 20000;
int functionCalls = 0;

bool spend() { return ++functionCalls <= functionCallBudget; }

LispCell* quote (LispCell* a) { return a; }
LispCell* listOf (LispCell* args) { return args; }
LispCell* first (LispCell* a) { return spend() ? lispCar (a) : nullptr; }
LispCell* rest (LispCell* a) { return spend() ? lispCdr (a) : nullptr; }
LispCell* pair (LispCell* a, LispCell* b) { return spend() ? lispCons (a, b) : nullptr; }
LispCell* equal (LispCell* a, LispCell* b) { return spend() ? lispEqual (a, b) : nullptr; }
LispCell* eval (LispCell* a) { return spend() ? lispEval (a) : nullptr; }
LispCell* apply (LispCell* f, LispCell* args) { return spend() ? lispApply (f, args) : nullptr; }
LispCell* evlis (LispCell* a) { return spend() ? lispEvlis (a) : nullptr; }
LispCell* progn (LispCell* body) { return spend() ? lispProgn (body) : nullptr; }
LispCell* none() { return lispMakeNumber (42); }
LispCell* three (LispCell* a, LispCell* b, LispCell* c) { return spend() ? lispCons (a, lispCons (b, c)) : nullptr; }

LispCell* add (LispCell* a, LispCell* b)
{
    if (!lispIsNumber (a) || !lispIsNumber (b))
        return nullptr;
    // Wraps instead of overflowing.
    return lispMakeNumber (static_cast<std::intptr_t> (static_cast<std::uintptr_t> (lispNumberOf (a)) +
                                                       static_cast<std::uintptr_t> (lispNumberOf (b))));
}

// (if test then else), unevaluated.
LispCell* choose (LispCell* test, LispCell* then, LispCell* otherwise)
{
    if (!spend())
        return nullptr;
    return lispEval (lispIsNil (lispEval (test)) ? otherwise : then);
}

struct FunctionChoice
{
    LispFunctionPointer fn;
    std::intptr_t arity;
};

const FunctionChoice functionChoices[] = {
    { quote, -1 }, { listOf, 16 }, { listOf, -16 }, { first, 1 },   { rest, 1 },    { pair, 2 },
    { equal, 2 },  { eval, 1 },    { apply, 2 },    { apply, -2 },  { evlis, 1 },   { progn, -16 },
    { none, 0 },   { three, 3 },   { three, -3 },   { add, 2 },     { choose, -3 }, { nullptr, 1 },
    { quote, 5 },  { pair, 1 },    { none, 16 },    { first, -17 },
};

const LispFunctionPointer functionsForRawArity[] = { quote, pair, three, none };

const char* const names[] = {
    "lambda",
    "f",
    "g",
    "x",
    "y",
    "n",
    "T",
    lispNoFunctionError,
    lispNoProcedureError,
    lispBadArityError,
    lispNotCallableError,
    lispTooDeepError,
};

class Program
{
public:
    Program (const uint8_t* data, size_t size) : data (data), size (size) {}

    void build()
    {
        while (position < size)
        {
            const uint8_t operation = next();
            switch (operation % 10)
            {
                case 0:
                    push (nullptr);
                    break;
                case 1:
                    push (lispIntern (names[next() % std::size (names)]));
                    break;
                case 2:
                    push (lispMakeNumber (static_cast<int8_t> (next())));
                    break;
                case 3:
                {
                    std::uintptr_t word = 0;
                    for (size_t i = 0; i < sizeof word; ++i)
                        word = (word << 8) | next();
                    push (lispMakeNumber (static_cast<std::intptr_t> (word)));
                    break;
                }
                case 4:
                {
                    const auto& choice = functionChoices[next() % std::size (functionChoices)];
                    push (lispMakeFunction (choice.fn, choice.arity));
                    break;
                }
                case 5:
                {
                    const auto fn = functionsForRawArity[next() % std::size (functionsForRawArity)];
                    push (lispMakeFunction (fn, static_cast<int8_t> (next())));
                    break;
                }
                case 6:
                {
                    LispCell* b = pop();
                    LispCell* a = pop();
                    push (lispCons (a, b));
                    break;
                }
                case 7:
                {
                    LispCell* list = nullptr;
                    for (int count = next() % 8; count > 0; --count)
                        list = lispCons (pop(), list);
                    push (list);
                    break;
                }
                case 8:
                {
                    // A name of the input's own bytes, held for the symbol's lifetime as the caller must.
                    std::string& name = ownNames.emplace_back();
                    for (int length = next() % 8; length > 0; --length)
                        name.push_back (static_cast<char> (next()));
                    push (lispIntern (name.c_str()));
                    break;
                }
                case 9:
                {
                    LispCell* value = pop();
                    LispCell* key = pop();
                    lispBindings = lispAcons (key, value, lispBindings);
                    break;
                }
            }
        }
    }

    // The cells left on the stack, newest first, each through one of the entry points in turn. At most a few:
    // each may recurse to the depth limit, which is the slow part of a run.
    void run()
    {
        LispCell* const globals = lispBindings;
        LispCell* previous = nullptr;
        int runs = 0;
        for (auto cell = stack.rbegin(); cell != stack.rend() && runs < maxRuns; ++cell, ++runs)
        {
            switch (runs % 4)
            {
                case 0:
                    lispEval (*cell);
                    break;
                case 1:
                    lispApply (*cell, previous);
                    break;
                case 2:
                    lispEvlis (*cell);
                    break;
                case 3:
                    lispProgn (*cell);
                    break;
            }
            // Every evaluation leaves the bindings as it found them.
            if (lispBindings != globals)
                std::abort();
            if (lispEqual (*cell, previous) != lispEqual (previous, *cell))
                std::abort();
            previous = *cell;
        }
    }

private:
    uint8_t next() { return position < size ? data[position++] : 0; }

    void push (LispCell* cell) { stack.push_back (cell); }

    LispCell* pop()
    {
        if (stack.empty())
            return nullptr;
        LispCell* cell = stack.back();
        stack.pop_back();
        return cell;
    }

    static constexpr int maxRuns = 8;

    const uint8_t* data;
    size_t size;
    size_t position = 0;
    std::vector<LispCell*> stack;
    std::deque<std::string> ownNames; // a deque: adding a name moves none of the others
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    lispReset();
    // Deep enough for every path, shallow enough that a program recursing to the limit over a long list of
    // bindings stays quick.
    lispMaxEvalDepth = 256;
    functionCalls = 0;
    Program program (data, size);
    program.build();
    program.run();
    // Before the program's names go: the symbols still point at them.
    lispReset();
    return 0;
}
