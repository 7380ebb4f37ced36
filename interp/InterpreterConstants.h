// The interpreters' shared constants: the Scheme-like interpreter's false, true and empty-result cells, and a record
// and two integer functions that the header carries along. Every constant has internal linkage, so each source file
// that includes this header holds its own identical copy; the interpreter compares truth by text, never by identity.
// Only the Scheme-like interpreter's source includes it.
#pragma once

#include "interp/SchemeCell.h"

#include <cstdint>
#include <functional>
#include <tuple>

namespace scheme
{

static const Cell falseCell (CellType::Symbol, "#f");
static const Cell trueCell (CellType::Symbol, "#t");
static const Cell nilCell (CellType::Symbol, "nil");

static const std::tuple<std::int32_t, const char*, std::int32_t> nilTuple{ -1, "NIL", 9 };

namespace constants_detail
{
using IntegerFunction = std::function<std::int32_t (std::int32_t)>;

// 32-bit arithmetic that wraps in two's complement beyond the range, as the results are left unchecked.
inline std::int32_t wrappingProduct (std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t> (static_cast<std::uint32_t> (a) * static_cast<std::uint32_t> (b));
}
inline std::int32_t wrappingSum (std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t> (static_cast<std::uint32_t> (a) + static_cast<std::uint32_t> (b));
}

// Each step recurses through a fresh function object that wraps a copy of the rule, not through the constant.
// The depth grows with n (one level per step), so a large enough n exhausts the stack.
struct FactorialRule
{
    std::int32_t operator() (std::int32_t n) const
    {
        if (n > 1)
        {
            const IntegerFunction smaller{ *this };
            return wrappingProduct (n, smaller (n - 1));
        }
        return n;
    }
};

struct FibonacciRule
{
    std::int32_t operator() (std::int32_t n) const
    {
        if (n < 2)
            return n;
        const IntegerFunction smaller{ *this };
        const std::int32_t first = smaller (n - 1);
        return wrappingSum (first, smaller (n - 2));
    }
};
} // namespace constants_detail

// n > 1 gives n * factorial (n - 1); anything else gives n itself, so factorial (0) is 0.
static const constants_detail::IntegerFunction factorial{ constants_detail::FactorialRule{} };
// n < 2 gives n itself; anything else fibonacci (n - 1) + fibonacci (n - 2), in that order.
static const constants_detail::IntegerFunction fibonacci{ constants_detail::FibonacciRule{} };

} // namespace scheme
