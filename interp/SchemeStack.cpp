#include "interp/SchemeStack.h"

#include "interp/SchemeMemory.h"

#include <sys/mman.h>

#include <exception>
#include <new>

#if ROUTA_SCHEME_ASAN
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

// Calls function (argument) with the stack pointer set to stackTop, and returns with the caller's stack pointer
// back. The frame pointer holds the caller's stack meanwhile, so debuggers and unwinders can walk from one stack
// to the other. A plain call needs no signal mask or context of its own, which makecontext and swapcontext would
// bring (and AddressSanitizer warns about those on every program's first switch).
extern "C" void routaSchemeCallOnStack (void* argument, void (*function) (void*), void* stackTop);

#if defined(__x86_64__)
asm(R"(
    .pushsection .text
    .p2align 4
    .globl routaSchemeCallOnStack
    .hidden routaSchemeCallOnStack
    .type routaSchemeCallOnStack, @function
routaSchemeCallOnStack:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movq %rdx, %rsp
    callq *%rsi
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    retq
    .cfi_endproc
    .size routaSchemeCallOnStack, .-routaSchemeCallOnStack
    .popsection
)");
#elif defined(__aarch64__)
asm(R"(
    .pushsection .text
    .p2align 2
    .globl routaSchemeCallOnStack
    .hidden routaSchemeCallOnStack
    .type routaSchemeCallOnStack, %function
routaSchemeCallOnStack:
    .cfi_startproc
    stp x29, x30, [sp, #-16]!
    .cfi_def_cfa_offset 16
    .cfi_offset x29, -16
    .cfi_offset x30, -8
    mov x29, sp
    .cfi_def_cfa_register x29
    mov sp, x2
    blr x1
    mov sp, x29
    ldp x29, x30, [sp], #16
    .cfi_def_cfa sp, 0
    .cfi_restore x29
    .cfi_restore x30
    ret
    .cfi_endproc
    .size routaSchemeCallOnStack, .-routaSchemeCallOnStack
    .popsection
)");
#else
#error "The Scheme-like interpreter has no stack switch for this processor"
#endif

namespace scheme
{

std::uintptr_t evaluationStackLimit = 0;

namespace
{
// The low end is never readable or writable, so an overflow faults instead of writing into whatever lies below.
constexpr std::size_t guardSize = std::size_t (64) << 10;
constexpr std::size_t ordinaryStackPart = std::size_t (4) << 20;

char* stackBottom = nullptr; // the lowest usable address, just above the guard
bool onEvaluationStack = false;

#if ROUTA_SCHEME_ASAN
// Where the caller's stack lies, as the switch to the evaluation stack reported it.
const void* callerStackBottom = nullptr;
std::size_t callerStackSize = 0;
#endif

// Reserved once and kept for the process's lifetime; the kernel commits its pages as they are first touched.
void reserveStack()
{
    if (stackBottom != nullptr)
        return;
    void* region = mmap (nullptr, evaluationStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (region == MAP_FAILED)
        throw std::bad_alloc();
    mprotect (region, guardSize, PROT_NONE);
    stackBottom = static_cast<char*> (region) + guardSize;
    // Huge pages where only a deep recursion reaches, so a shallow one still commits the stack in small steps.
    memory::adviseHugePages (stackBottom, evaluationStackSize - guardSize - ordinaryStackPart);
    evaluationStackLimit = reinterpret_cast<std::uintptr_t> (stackBottom) + evaluationStackHeadroom;
}

struct Trip
{
    void (*body) (void*);
    void* context;
    std::exception_ptr failure;
#if ROUTA_SCHEME_ASAN
    void* callerFakeStack = nullptr;
#endif
};

// The first and last frame on the evaluation stack. Nothing thrown may leave it: the unwinding would cross into
// the caller's stack behind the sanitizers' backs.
void runTrip (void* argument)
{
    Trip& trip = *static_cast<Trip*> (argument);
#if ROUTA_SCHEME_ASAN
    __sanitizer_finish_switch_fiber (nullptr, &callerStackBottom, &callerStackSize);
#endif
    onEvaluationStack = true;
    try
    {
        trip.body (trip.context);
    }
    catch (...)
    {
        trip.failure = std::current_exception();
    }
    onEvaluationStack = false;
#if ROUTA_SCHEME_ASAN
    __sanitizer_start_switch_fiber (nullptr, callerStackBottom, callerStackSize);
#endif
}
} // namespace

void runOnEvaluationStack (void (*body) (void*), void* context)
{
    if (onEvaluationStack)
    {
        body (context);
        return;
    }
    reserveStack();

    Trip trip{ body, context, nullptr };
    char* const stackTop = stackBottom + (evaluationStackSize - guardSize);
#if ROUTA_SCHEME_ASAN
    __sanitizer_start_switch_fiber (&trip.callerFakeStack, stackBottom, evaluationStackSize - guardSize);
#endif
    routaSchemeCallOnStack (&trip, runTrip, stackTop);
#if ROUTA_SCHEME_ASAN
    __sanitizer_finish_switch_fiber (trip.callerFakeStack, nullptr, nullptr);
#endif
    if (trip.failure != nullptr)
        std::rethrow_exception (trip.failure);
}

void beforeProcessEnd() noexcept
{
#if ROUTA_SCHEME_ASAN
    // The leak checker scans the stack the sanitizer believes current, which is the evaluation stack; what only
    // the caller's frames still point to would be reported as leaked.
    if (onEvaluationStack && callerStackBottom != nullptr)
        __lsan_register_root_region (callerStackBottom, callerStackSize);
#endif
}

} // namespace scheme
