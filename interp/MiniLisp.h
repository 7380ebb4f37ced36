// The minimal Lisp: cells linked by two fields, symbols interned by name, variables in one association list
// with dynamic scope, procedures written as lists (head names body...) and functions supplied by the embedding
// code. It has no reader and no printer: the embedder builds cells and hands them to lispEval. Errors come back
// as values, interned symbols named after the error. All state is process-wide: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace minilisp
{

enum LispCellType : std::int32_t
{
    LispCons = 1,
    LispSymbol = 2,
    LispNumber = 3,
    LispFunction = 4
};

// nil is the null pointer, not a cell.
struct LispCell
{
    LispCellType type;
    std::uintptr_t car; // cons: first element; symbol: its name; number: the value; function: the arity
    std::uintptr_t cdr; // cons: the rest; symbol: the next symbol of lispSymbols; numbers and functions: unused
};

// The function of a function cell: a plain function of none to three cells. It keeps its own parameter count so
// that it is only ever called through its real type; a shape it does not have is refused, never guessed.
class LispFunctionPointer
{
public:
    using Nullary = LispCell* (*)();
    using Unary = LispCell* (*)(LispCell*);
    using Binary = LispCell* (*)(LispCell*, LispCell*);
    using Ternary = LispCell* (*)(LispCell*, LispCell*, LispCell*);

    constexpr LispFunctionPointer() noexcept = default;
    constexpr LispFunctionPointer (std::nullptr_t) noexcept {}
    LispFunctionPointer (Nullary f) noexcept : LispFunctionPointer (reinterpret_cast<Generic> (f), 0) {}
    LispFunctionPointer (Unary f) noexcept : LispFunctionPointer (reinterpret_cast<Generic> (f), 1) {}
    LispFunctionPointer (Binary f) noexcept : LispFunctionPointer (reinterpret_cast<Generic> (f), 2) {}
    LispFunctionPointer (Ternary f) noexcept : LispFunctionPointer (reinterpret_cast<Generic> (f), 3) {}

    bool isNull() const noexcept { return pointer == nullptr; }

    // Each gives the function when it has that many parameters, else null.
    Nullary nullary() const noexcept { return parameters == 0 ? reinterpret_cast<Nullary> (pointer) : nullptr; }
    Unary unary() const noexcept { return parameters == 1 ? reinterpret_cast<Unary> (pointer) : nullptr; }
    Binary binary() const noexcept { return parameters == 2 ? reinterpret_cast<Binary> (pointer) : nullptr; }
    Ternary ternary() const noexcept { return parameters == 3 ? reinterpret_cast<Ternary> (pointer) : nullptr; }

private:
    using Generic = void (*)();

    LispFunctionPointer (Generic f, int count) noexcept : pointer (f), parameters (f != nullptr ? count : -1) {}

    Generic pointer = nullptr;
    int parameters = -1;
};

// Made only by lispMakeFunction.
struct LispFunctionCell : LispCell
{
    LispFunctionPointer function;
};

// The error values are the symbols of these names.
inline constexpr char lispNoFunctionError[] = "APPLY:NOPTR-IN-CFUNC"; // a function cell without a function
inline constexpr char lispNoProcedureError[] = "EVAL:NO-SUCH-LAM";    // nil in function position
inline constexpr char lispBadArityError[] = "NOTGOODFUNC";            // an arity the call cannot take
inline constexpr char lispNotCallableError[] = "EVAL:ERROR";          // heads (EVAL:ERROR f args...)
inline constexpr char lispTooDeepError[] = "EVAL:TOO-DEEP";           // evaluation nested past lispMaxEvalDepth

// The name of the truth value that lispTruth and lispEqual answer.
inline constexpr char lispTruthName[] = "T";

// Evaluations nested deeper than lispMaxEvalDepth end with the symbol of lispTooDeepError instead of exhausting
// the stack; every evaluation still running then returns at once and the outermost one gives that symbol. A
// level takes about 160 bytes of stack in an optimised build and 700 in a sanitized debug one, plus the frames of
// any embedder function that evaluates in turn. The stack is the embedder's: it may change the limit to suit,
// though not during an evaluation.
inline constexpr int lispDefaultMaxEvalDepth = 4000;
extern int lispMaxEvalDepth;

// All symbols, newest first, linked through their cdr.
extern LispCell* lispSymbols;

// The variable bindings: a list of pairs (symbol . value), newest first.
extern LispCell* lispBindings;

// The symbol whose name equals `name`, made when there is none yet. The symbol keeps the pointer, not a copy:
// the text must outlive the symbol. A null name gives nil.
LispCell* lispIntern (const char* name);

LispCell* lispCons (LispCell* a, LispCell* b);

// The fields of a cons cell. Anything else, nil included, has no element to give: nil.
LispCell* lispCar (LispCell* c);
LispCell* lispCdr (LispCell* c);

// Null for nil and for cells other than function cells.
LispFunctionPointer lispFunctionOf (LispCell* c);

// 0 for nil, which has no type.
LispCellType lispTypeOf (LispCell* c);

bool lispIsNil (LispCell* c);
bool lispIsCons (LispCell* c);
bool lispIsSymbol (LispCell* c);
bool lispIsNumber (LispCell* c);
bool lispIsFunction (LispCell* c);

// The first pair of `alist` whose car is `key` itself (not merely equal), or nil.
LispCell* lispAssoc (LispCell* key, LispCell* alist);

// `alist` with (key . value) in front.
LispCell* lispAcons (LispCell* key, LispCell* value, LispCell* alist);

// `alist` with one pair per name in front, the first name deepest. Names beyond the values get nil; values
// beyond the names are ignored.
LispCell* lispPairlis (LispCell* names, LispCell* values, LispCell* alist);

// The value bound to `symbol` in lispBindings, or nil.
LispCell* lispLookup (LispCell* symbol);

// nil for false, the symbol named lispTruthName for true.
LispCell* lispTruth (bool flag);

LispCell* lispEval (LispCell* x);

// Applies `f` to the argument list `args` as written, unevaluated.
LispCell* lispApply (LispCell* f, LispCell* args);

// The values of the elements of `list`, in their order; the last element is evaluated first.
LispCell* lispEvlis (LispCell* list);

// Evaluates each element of `body`; the last value, or nil for an empty body.
LispCell* lispProgn (LispCell* body);

// The truth value when `a` and `b` have the same structure, symbols and numbers, else nil.
LispCell* lispEqual (LispCell* a, LispCell* b);

// Calls `fn` in the shape that the absolute value of `arity` gives: 0 no argument; 1, 2 or 3 the first elements
// of `args`, nil for those missing; 16 the whole list `args`. Any other shape, or one that `fn` does not have,
// gives the symbol of lispBadArityError without a call; a null `fn` gives that of lispNoFunctionError.
LispCell* lispCallFunction (LispFunctionPointer fn, std::intptr_t arity, LispCell* args);

// The embedder's cells. A positive arity has its arguments evaluated first; zero or negative takes them as
// written.
LispCell* lispMakeNumber (std::intptr_t value);
LispCell* lispMakeFunction (LispFunctionPointer fn, std::intptr_t arity);

// The value of a number cell; 0 for anything else.
std::intptr_t lispNumberOf (LispCell* c);

// Cells are never released while the interpreter is in use. This frees every cell, empties lispSymbols and
// lispBindings and restores the default depth limit, as at start, for a harness that runs many independent programs in
// one process; every cell pointer held before is invalid afterwards. Not to be called during an evaluation.
void lispReset();

} // namespace minilisp
