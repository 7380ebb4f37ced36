#include "interp/MiniLisp.h"

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace minilisp
{

LispCell* lispSymbols = nullptr;
LispCell* lispBindings = nullptr;
int lispMaxEvalDepth = lispDefaultMaxEvalDepth;

namespace
{

// Every cell lives here until lispReset, so none is ever unreachable. Never destroyed: cells stay valid until
// the process ends, whatever other static objects do at exit.
struct CellStore
{
    std::deque<LispCell> cells;
    std::deque<LispFunctionCell> functionCells;
};

CellStore& cellStore()
{
    static CellStore* const store = new CellStore();
    return *store;
}

LispCell* truthCell = nullptr;

// Evaluations under way, and whether the innermost passed lispMaxEvalDepth. Once it has, every evaluation still
// running returns at once, so work such as a procedure calling itself twice cannot go on while the stack unwinds.
int evalDepth = 0;
bool unwinding = false;

std::uintptr_t wordOf (LispCell* c) { return reinterpret_cast<std::uintptr_t> (c); }

LispCell* cellAt (std::uintptr_t word) { return reinterpret_cast<LispCell*> (word); }

LispCell* newCell (LispCellType type, std::uintptr_t car, std::uintptr_t cdr)
{
    return &cellStore().cells.emplace_back (LispCell{ type, car, cdr });
}

LispCell* tooDeep() { return lispIntern (lispTooDeepError); }

// The bindings are restored on every way out of a procedure call, an exception from an embedder function
// included.
class BindingsRestorer
{
public:
    BindingsRestorer() : saved (lispBindings) {}
    ~BindingsRestorer() { lispBindings = saved; }
    BindingsRestorer (const BindingsRestorer&) = delete;
    BindingsRestorer& operator= (const BindingsRestorer&) = delete;

private:
    LispCell* const saved;
};

class EvalLevel
{
public:
    EvalLevel() { ++evalDepth; }
    ~EvalLevel()
    {
        if (--evalDepth == 0)
            unwinding = false;
    }
    EvalLevel (const EvalLevel&) = delete;
    EvalLevel& operator= (const EvalLevel&) = delete;
};

LispCell* evaluate (LispCell* x)
{
    switch (lispTypeOf (x))
    {
        case LispNumber:
            return x;
        case LispSymbol:
            return lispLookup (x);
        case LispCons:
            return lispApply (lispEval (lispCar (x)), lispCdr (x));
        default:
            return nullptr;
    }
}

} // namespace

LispCell* lispIntern (const char* name)
{
    if (name == nullptr)
        return nullptr;

    for (LispCell* s = lispSymbols; s != nullptr; s = cellAt (s->cdr))
        if (std::strcmp (reinterpret_cast<const char*> (s->car), name) == 0)
            return s;

    lispSymbols = newCell (LispSymbol, reinterpret_cast<std::uintptr_t> (name), wordOf (lispSymbols));
    return lispSymbols;
}

LispCell* lispCons (LispCell* a, LispCell* b) { return newCell (LispCons, wordOf (a), wordOf (b)); }

LispCell* lispCar (LispCell* c) { return lispIsCons (c) ? cellAt (c->car) : nullptr; }

LispCell* lispCdr (LispCell* c) { return lispIsCons (c) ? cellAt (c->cdr) : nullptr; }

LispFunctionPointer lispFunctionOf (LispCell* c)
{
    return lispIsFunction (c) ? static_cast<LispFunctionCell*> (c)->function : LispFunctionPointer();
}

LispCellType lispTypeOf (LispCell* c) { return c != nullptr ? c->type : LispCellType{}; }

bool lispIsNil (LispCell* c) { return c == nullptr; }
bool lispIsCons (LispCell* c) { return lispTypeOf (c) == LispCons; }
bool lispIsSymbol (LispCell* c) { return lispTypeOf (c) == LispSymbol; }
bool lispIsNumber (LispCell* c) { return lispTypeOf (c) == LispNumber; }
bool lispIsFunction (LispCell* c) { return lispTypeOf (c) == LispFunction; }

LispCell* lispAssoc (LispCell* key, LispCell* alist)
{
    for (; alist != nullptr; alist = lispCdr (alist))
    {
        LispCell* pair = lispCar (alist);
        if (lispCar (pair) == key)
            return pair;
    }
    return nullptr;
}

LispCell* lispAcons (LispCell* key, LispCell* value, LispCell* alist)
{
    return lispCons (lispCons (key, value), alist);
}

LispCell* lispPairlis (LispCell* names, LispCell* values, LispCell* alist)
{
    for (; names != nullptr; names = lispCdr (names), values = lispCdr (values))
        alist = lispAcons (lispCar (names), lispCar (values), alist);
    return alist;
}

LispCell* lispLookup (LispCell* symbol) { return lispCdr (lispAssoc (symbol, lispBindings)); }

LispCell* lispTruth (bool flag)
{
    if (!flag)
        return nullptr;
    if (truthCell == nullptr)
        truthCell = lispIntern (lispTruthName);
    return truthCell;
}

LispCell* lispEval (LispCell* x)
{
    if (unwinding)
        return tooDeep();
    if (evalDepth >= lispMaxEvalDepth)
    {
        // With a limit of 0 or less even the outermost evaluation is refused, and has nothing to unwind.
        unwinding = evalDepth > 0;
        return tooDeep();
    }

    EvalLevel level;
    LispCell* value = evaluate (x);
    // Whatever an embedder function made of the error on the way out, the outermost evaluation reports it.
    return unwinding && evalDepth == 1 ? tooDeep() : value;
}

LispCell* lispApply (LispCell* f, LispCell* args)
{
    if (unwinding)
        return tooDeep();

    if (lispIsFunction (f))
    {
        const LispFunctionPointer fn = lispFunctionOf (f);
        if (fn.isNull())
            return lispIntern (lispNoFunctionError);

        const auto arity = static_cast<std::intptr_t> (f->car);
        if (arity > 0)
        {
            args = lispEvlis (args);
            if (unwinding)
                return tooDeep();
        }
        return lispCallFunction (fn, arity, args);
    }

    if (f == nullptr)
        return lispIntern (lispNoProcedureError);

    if (lispIsCons (f))
    {
        LispCell* names = lispCar (lispCdr (f));
        LispCell* body = lispCdr (lispCdr (f));
        LispCell* values = lispEvlis (args);
        if (unwinding)
            return tooDeep();

        BindingsRestorer restorer;
        lispBindings = lispPairlis (names, values, lispBindings);
        return lispProgn (body);
    }

    return lispCons (lispIntern (lispNotCallableError), lispCons (f, args));
}

LispCell* lispEvlis (LispCell* list)
{
    // A loop, not a recursion over the list, so a long argument list cannot exhaust the stack.
    std::vector<LispCell*> elements;
    for (; list != nullptr; list = lispCdr (list))
        elements.push_back (lispCar (list));

    LispCell* values = nullptr;
    for (auto element = elements.rbegin(); element != elements.rend() && !unwinding; ++element)
    {
        LispCell* value = lispEval (*element);
        values = lispCons (value, values);
    }
    return values;
}

LispCell* lispProgn (LispCell* body)
{
    LispCell* value = nullptr;
    for (; lispIsCons (body); body = lispCdr (body))
        value = lispEval (lispCar (body));
    return value;
}

LispCell* lispEqual (LispCell* a, LispCell* b)
{
    if (a == b)
        return lispTruth (true);

    // Pairs still to compare, the car before the cdr; a stack of our own, so long or deep lists cannot exhaust
    // the call stack.
    std::vector<std::pair<LispCell*, LispCell*>> pending{ { a, b } };
    while (!pending.empty())
    {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x == y)
            continue;
        if (x == nullptr || y == nullptr || x->type != y->type)
            return nullptr;

        switch (x->type)
        {
            case LispCons:
                pending.emplace_back (cellAt (x->cdr), cellAt (y->cdr));
                pending.emplace_back (cellAt (x->car), cellAt (y->car));
                break;
            case LispNumber:
                if (x->car != y->car)
                    return nullptr;
                break;
            default:
                return nullptr;
        }
    }
    return lispTruth (true);
}

LispCell* lispCallFunction (LispFunctionPointer fn, std::intptr_t arity, LispCell* args)
{
    if (fn.isNull())
        return lispIntern (lispNoFunctionError);

    // Compared with each sign rather than through the absolute value, which the most negative arity lacks.
    if (arity == 0)
    {
        if (auto f = fn.nullary())
            return f();
    }
    else if (arity == 1 || arity == -1)
    {
        if (auto f = fn.unary())
            return f (lispCar (args));
    }
    else if (arity == 2 || arity == -2)
    {
        if (auto f = fn.binary())
        {
            LispCell* a1 = lispCar (args);
            LispCell* a2 = lispCar (lispCdr (args));
            return f (a1, a2);
        }
    }
    else if (arity == 3 || arity == -3)
    {
        if (auto f = fn.ternary())
        {
            LispCell* a1 = lispCar (args);
            LispCell* a2 = lispCar (lispCdr (args));
            LispCell* a3 = lispCar (lispCdr (lispCdr (args)));
            return f (a1, a2, a3);
        }
    }
    else if (arity == 16 || arity == -16)
    {
        if (auto f = fn.unary())
            return f (args);
    }
    return lispIntern (lispBadArityError);
}

LispCell* lispMakeNumber (std::intptr_t value) { return newCell (LispNumber, static_cast<std::uintptr_t> (value), 0); }

LispCell* lispMakeFunction (LispFunctionPointer fn, std::intptr_t arity)
{
    return &cellStore().functionCells.emplace_back (
        LispFunctionCell{ { LispFunction, static_cast<std::uintptr_t> (arity), 0 }, fn });
}

std::intptr_t lispNumberOf (LispCell* c) { return lispIsNumber (c) ? static_cast<std::intptr_t> (c->car) : 0; }

void lispReset()
{
    CellStore& store = cellStore();
    std::deque<LispCell>().swap (store.cells);
    std::deque<LispFunctionCell>().swap (store.functionCells);
    lispSymbols = nullptr;
    lispBindings = nullptr;
    truthCell = nullptr;
    lispMaxEvalDepth = lispDefaultMaxEvalDepth;
    evalDepth = 0;
    unwinding = false;
}

} // namespace minilisp
