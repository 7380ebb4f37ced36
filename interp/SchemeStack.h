// The stack the Scheme-like interpreter evaluates on: one of its own, far larger than a thread's usual stack (its
// address space is reserved once; pages are committed only as the recursion reaches them), so the depth of
// nesting and recursion is bounded by that stack's room rather than by a count.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define ROUTA_SCHEME_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROUTA_SCHEME_ASAN 1
#endif
#endif

namespace scheme
{

// Address space reserved for the evaluation stack.
constexpr std::size_t evaluationStackSize = std::size_t (64) << 20;

// Room kept free at the stack's low end for what runs after the depth check has refused to go deeper: the fatal
// end, a fatal handler, an exception's unwinding, and the functions that run at the process's exit.
constexpr std::size_t evaluationStackHeadroom = std::size_t (1) << 20;

// Runs body (context) on the evaluation stack and returns when body has. An exception that body throws is caught
// there and thrown again here, on the caller's stack. Called while already on the evaluation stack, it runs body
// directly. Not reentrant from other threads: one thread at a time, as for the rest of the interpreter.
void runOnEvaluationStack (void (*body) (void*), void* context);

// The lowest frame address evaluation may reach; below it only the headroom is left.
extern std::uintptr_t evaluationStackLimit;

// True when the calling frame lies in the headroom: evaluation must not nest any deeper. Only meaningful on the
// evaluation stack.
inline bool evaluationStackExhausted() noexcept
{
    return reinterpret_cast<std::uintptr_t> (__builtin_frame_address (0)) < evaluationStackLimit;
}

// Called just before the process ends: when that happens on the evaluation stack, a leak checker that runs at the
// exit is told where the caller's frames are, which the stack switch hides from it.
void beforeProcessEnd() noexcept;

} // namespace scheme
