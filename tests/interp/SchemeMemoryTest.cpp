// The interpreter's memory for small objects: blocks reused by size class, never overlapping, and given back by
// every evaluation that ends; with AddressSanitizer, a block that is lost is reported, whatever its size.
#include "SchemeTestSupport.h"

#include "interp/SchemeMemory.h"
#include "interp/SchemeStack.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if ROUTA_SCHEME_ASAN
#include <sanitizer/lsan_interface.h>
#endif

using namespace scheme;

TEST (SchemeMemory, AGivenBackBlockServesTheNextRequestOfItsClassOnly)
{
    const std::size_t before = memory::blocksInUse();
    void* const block = memory::allocate (100);
    EXPECT_EQ (memory::blocksInUse(), before + 1);
    memory::release (block, 100);
    EXPECT_EQ (memory::blocksInUse(), before);

    // 97 to 112 bytes share a class; 113 and 96 do not.
    void* const other = memory::allocate (113);
    void* const smaller = memory::allocate (96);
    EXPECT_NE (other, block);
    EXPECT_NE (smaller, block);
    void* const again = memory::allocate (112);
    EXPECT_EQ (again, block);
    memory::release (again, 112);
    memory::release (other, 113);
    memory::release (smaller, 96);
    EXPECT_EQ (memory::blocksInUse(), before);
}

TEST (SchemeMemory, LiveBlocksOfEverySizeAreAlignedAndNeverOverlap)
{
    // Sizes across the classes, past the largest class and into operator new's own mappings; each block filled with its
    // own byte, then every one checked after all were written.
    const std::size_t sizes[] = { 1, 8, 16, 17, 72, 144, 216, 1000, 1024, 1025, 4096, std::size_t (3) << 20 };
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (int round = 0; round < 3; ++round)
        for (const std::size_t size : sizes)
        {
            auto* const block = static_cast<unsigned char*> (memory::allocate (size));
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (block) % 16, 0u) << size;
            std::memset (block, static_cast<int> (blocks.size() + 1), size);
            blocks.emplace_back (block, size);
        }
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        const auto [block, size] = blocks[i];
        for (std::size_t byte = 0; byte < size; ++byte)
            if (block[byte] != static_cast<unsigned char> (i + 1))
            {
                ADD_FAILURE() << "block " << i << " of " << size << " bytes was overwritten at byte " << byte;
                break;
            }
    }
    for (const auto& [block, size] : blocks)
        memory::release (block, size);
}

TEST (SchemeMemory, EveryEvaluationGivesBackWhatItTook)
{
    // Definitions add bindings that stay; the runs after them leave the count where it was, also when a fatal
    // handler unwinds them from deep inside.
    SchemeSession session;
    session.run ("(define fib (lambda (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2))))))");
    session.run ("(define build (lambda (n) (if (< n 1) (quote ()) (cons n (build (- n 1))))))");
    session.run ("(define adder (lambda (x) (lambda (y) (+ x y))))");
    session.run ("(define deep (lambda (n) (if (< n 1) (car (quote ())) (+ 1 (deep (- n 1))))))");
    const std::size_t before = memory::blocksInUse();
    EXPECT_EQ (session.run ("(fib 15)"), "610");
    EXPECT_EQ (session.run ("(length (build 3000))"), "3000");
    EXPECT_EQ (session.run ("(length (append (build 20) (list 1 2 3)))"), "23");
    EXPECT_EQ (memory::blocksInUse(), before);

    const FatalHandler previous = setFatalHandler ([] (const std::string& message) { throw message; });
    EXPECT_THROW (session.run ("(deep 5000)"), std::string);
    setFatalHandler (previous);
    EXPECT_EQ (memory::blocksInUse(), before);

    // A closure keeps the environment it was made in, and with it that environment's blocks.
    session.run ("(define add2 (adder 2))");
    EXPECT_GT (memory::blocksInUse(), before);
    EXPECT_EQ (session.run ("(add2 5)"), "7");
}

#if ROUTA_SCHEME_ASAN
TEST (SchemeMemory, ABlockReadAfterItWasGivenBackOrPastItsEndIsReported)
{
    EXPECT_DEATH (
        {
            auto* const block = static_cast<volatile char*> (memory::allocate (40));
            memory::release (const_cast<char*> (block), 40);
            (void)block[0];
        },
        "use-after-poison");
    EXPECT_DEATH (
        {
            auto* const block = static_cast<volatile char*> (memory::allocate (40));
            (void)block[40];
        },
        "use-after-poison");
}
#endif

#if ROUTA_SCHEME_ASAN
namespace
{
// Only the leak checker looks at it: without volatile an optimizer may drop the variable and its writes (g++ 12 does
// at -O1), and the block counts as lost while the test still holds it.
void* volatile heldBlock = nullptr;

// Takes the block on a thread of its own, which ends before the leak checker looks: no copy of the block's address
// stays behind in this thread's stack or registers once heldBlock lets go of it.
void takeBlock (std::size_t bytes)
{
    std::thread (
        [bytes]
        {
            heldBlock = memory::allocate (bytes);
            std::memset (heldBlock, 0, bytes);
        })
        .join();
}
} // namespace

TEST (SchemeMemory, ALostBlockOfAnySizeIsReportedByTheLeakChecker)
{
    // Sizes of the classes, of operator new's heap and of its own mappings. The child
    // checks first that nothing is lost while the block is held, then loses it.
    const std::size_t sizes[] = { 16, 72, 1024, 1025, 65536, std::size_t (1) << 20, std::size_t (3) << 20 };
    for (const std::size_t size : sizes)
    {
        SCOPED_TRACE (size);
        EXPECT_EXIT (
            {
                takeBlock (size);
                if (__lsan_do_recoverable_leak_check() != 0)
                    _exit (2);
                heldBlock = nullptr;
                _exit (__lsan_do_recoverable_leak_check() != 0 ? 3 : 4);
            },
            ::testing::ExitedWithCode (3), "Direct leak of [0-9]+ byte");
    }
}
#endif
