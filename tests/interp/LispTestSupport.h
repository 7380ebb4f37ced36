// The minimal Lisp's tests: cell builders, embedder functions that record how they were called, and a fixture
// that starts each test from empty symbols and bindings.
#pragma once

#include "interp/MiniLisp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace lisptest
{

using namespace minilisp;

inline LispCell* sym (const char* name) { return lispIntern (name); }

inline LispCell* num (std::intptr_t value) { return lispMakeNumber (value); }

inline LispCell* list (std::initializer_list<LispCell*> items)
{
    LispCell* result = nullptr;
    for (auto item = std::rbegin (items); item != std::rend (items); ++item)
        result = lispCons (*item, result);
    return result;
}

// (lambda names body...)
inline LispCell* lambda (LispCell* names, std::initializer_list<LispCell*> body)
{
    return lispCons (sym ("lambda"), lispCons (names, list (body)));
}

// A global binding, as an embedder sets one up before it evaluates.
inline void define (const char* name, LispCell* value) { lispBindings = lispAcons (sym (name), value, lispBindings); }

inline std::vector<LispCell*> elementsOf (LispCell* list)
{
    std::vector<LispCell*> elements;
    for (; lispIsCons (list); list = lispCdr (list))
        elements.push_back (lispCar (list));
    return elements;
}

// One call of a recording function: its name and the cells it received.
struct Call
{
    std::string function;
    std::vector<LispCell*> args;
};

inline std::vector<Call>& calls()
{
    static std::vector<Call> recorded;
    return recorded;
}

inline LispCell* recordNone()
{
    calls().push_back ({ "none", {} });
    return sym ("done");
}

inline LispCell* recordOne (LispCell* a)
{
    calls().push_back ({ "one", { a } });
    return sym ("done");
}

inline LispCell* recordTwo (LispCell* a, LispCell* b)
{
    calls().push_back ({ "two", { a, b } });
    return sym ("done");
}

inline LispCell* recordThree (LispCell* a, LispCell* b, LispCell* c)
{
    calls().push_back ({ "three", { a, b, c } });
    return sym ("done");
}

// Records its argument and gives it back: (mark x) is x, with a trace of when it was evaluated.
inline LispCell* mark (LispCell* a)
{
    calls().push_back ({ "mark", { a } });
    return a;
}

inline LispCell* identity (LispCell* a) { return a; }

// The whole argument list as it arrives.
inline LispCell* collect (LispCell* args) { return args; }

inline LispCell* add (LispCell* a, LispCell* b)
{
    if (!lispIsNumber (a) || !lispIsNumber (b))
        return nullptr;
    return num (lispNumberOf (a) + lispNumberOf (b));
}

// (if test then else) with its arguments unevaluated: only the branch taken is evaluated.
inline LispCell* lispIf (LispCell* test, LispCell* then, LispCell* otherwise)
{
    return lispEval (lispIsNil (lispEval (test)) ? otherwise : then);
}

class LispTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lispReset();
        calls().clear();
    }

    void TearDown() override { lispReset(); }
};

} // namespace lisptest
