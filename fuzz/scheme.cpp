// Reads, evaluates and prints every expression of any text on a fresh global environment. The interpreter's
// fatal end is caught, so an input that ends the process by design is no finding; a bound on the work keeps
// endless or exponential programs from stalling the run.
#include "interp/Scheme.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
struct FatalEndReached
{
};

void throwFatalEnd (const std::string& message)
{
    // Every message ends in a line feed (a symbol's text in it may hold more).
    if (message.empty() || message.back() != '\n')
        __builtin_trap();
    throw FatalEndReached{};
}

constexpr std::uint64_t workPerInput = 200000;
constexpr int expressionsPerInput = 64;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The interpreter reads zero-terminated text: it ends at the first zero byte.
    const std::string text (reinterpret_cast<const char*> (data), size);

    scheme::setFatalHandler (throwFatalEnd);
    scheme::setWorkLimit (workPerInput);
    {
        scheme::Environment global;
        scheme::installBuiltins (global);
        try
        {
            scheme::TokenQueue tokens = scheme::tokenize (text.c_str());
            for (int i = 0; i < expressionsPerInput && !tokens.empty(); ++i)
            {
                const scheme::Cell value = scheme::evaluate (scheme::readExpression (tokens), &global);
                const std::string printed = scheme::cellToText (value);
                if (value.type == scheme::CellType::List && (printed.front() != '(' || printed.back() != ')'))
                    __builtin_trap();
            }
        }
        catch (const FatalEndReached&)
        {
        }
    }
    // Every cell of this input is gone with its global environment, so nothing points into the call
    // environments any more.
    scheme::releaseCallEnvironments();
    return 0;
}
