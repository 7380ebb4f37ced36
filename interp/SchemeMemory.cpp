#include "interp/SchemeMemory.h"

#include "interp/SchemeStack.h"

#include <sys/mman.h>

#include <cstdint>

#if ROUTA_SCHEME_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace scheme::memory
{

namespace
{
constexpr std::size_t granule = 16;
constexpr std::size_t classCount = largestClassBlock / granule;
constexpr std::size_t hugePageSize = std::size_t (2) << 20;
// Address space only: pages are committed as blocks are first cut from them.
constexpr std::size_t rangeSize = std::size_t (1) << 30;
// The start of the range keeps ordinary pages, so a small program's memory grows in small steps.
constexpr std::size_t ordinaryPart = std::size_t (4) << 20;

char* rangeStart = nullptr;
char* rangeEnd = nullptr;
char* unused = nullptr; // the part of the range no block was cut from yet starts here
bool rangeUnavailable = false;
std::size_t inUse = 0;

#if ROUTA_SCHEME_ASAN
// With AddressSanitizer every block comes from operator new, and is reused by its class as usual: the leak checker
// sees each one, so a block no longer reachable is reported whatever its size. In a range of our own it could only
// be scanned as a root, which hides every block there and all they point to.
constexpr bool ownMemory = false;

// The given-back blocks of each class wait in rings outside them, so they stay poisoned whole: the leak checker
// reads no pointer in poisoned memory, and a block linked from inside another would look lost. A ring keeps the
// latest ones and gives older ones back to operator delete, so the blocks a leak check goes through (one ends every
// death test) stay about as many as those in use.
constexpr std::size_t ringSize = 1024;

struct GivenBack
{
    void* blocks[ringSize];
    std::size_t first; // the oldest
    std::size_t count;
};

GivenBack givenBack[classCount] = {};

void* takeGivenBack (std::size_t index) noexcept
{
    GivenBack& ring = givenBack[index];
    if (ring.count == 0)
        return nullptr;
    --ring.count;
    void*& latest = ring.blocks[(ring.first + ring.count) % ringSize];
    void* const block = latest;
    // A copy of the pointer left here would keep the block from the leak checker.
    latest = nullptr;
    return block;
}

void keepGivenBack (std::size_t index, void* block) noexcept
{
    GivenBack& ring = givenBack[index];
    const std::size_t size = (index + 1) * granule;
    if (ring.count == ringSize)
    {
        void*& oldest = ring.blocks[ring.first];
        __asan_unpoison_memory_region (oldest, size);
        ::operator delete (oldest);
        oldest = nullptr;
        ring.first = (ring.first + 1) % ringSize;
        --ring.count;
    }
    ring.blocks[(ring.first + ring.count) % ringSize] = block;
    ++ring.count;
    // A block read after it was given back is reported where that happens.
    __asan_poison_memory_region (block, size);
}
#else
constexpr bool ownMemory = true;

struct FreeBlock
{
    FreeBlock* next;
};

FreeBlock* freeBlocks[classCount] = {};

void* takeGivenBack (std::size_t index) noexcept
{
    FreeBlock* const reused = freeBlocks[index];
    if (reused != nullptr)
        freeBlocks[index] = reused->next;
    return reused;
}

void keepGivenBack (std::size_t index, void* block) noexcept
{
    auto* const freed = static_cast<FreeBlock*> (block);
    freed->next = freeBlocks[index];
    freeBlocks[index] = freed;
}
#endif

bool reserveRange() noexcept
{
    if (rangeStart != nullptr)
        return true;
    if (rangeUnavailable)
        return false;
    void* region =
        mmap (nullptr, rangeSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED)
    {
        rangeUnavailable = true;
        return false;
    }
    rangeStart = unused = static_cast<char*> (region);
    rangeEnd = rangeStart + rangeSize;
    adviseHugePages (rangeStart + ordinaryPart, rangeSize - ordinaryPart);
    return true;
}

// A block of size bytes that no one had yet: cut from the range, or with AddressSanitizer from operator new.
void* newBlock (std::size_t size) noexcept
{
    if (!ownMemory)
        return ::operator new (size, std::nothrow);
    if (!reserveRange() || static_cast<std::size_t> (rangeEnd - unused) < size)
        return nullptr;
    void* block = unused;
    unused += size;
    return block;
}

} // namespace

void* allocate (std::size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    void* block = nullptr;
    if (bytes <= largestClassBlock)
    {
        const std::size_t index = (bytes - 1) / granule;
        const std::size_t size = (index + 1) * granule;
        block = takeGivenBack (index);
        if (block == nullptr)
            block = newBlock (size);
#if ROUTA_SCHEME_ASAN
        // The rest of the class's size is poisoned, so an access past the block's end is reported.
        if (block != nullptr)
        {
            __asan_unpoison_memory_region (block, bytes);
            __asan_poison_memory_region (static_cast<char*> (block) + bytes, size - bytes);
        }
#endif
    }
    if (block == nullptr)
        block = ::operator new (bytes);
    ++inUse;
    return block;
}

void release (void* block, std::size_t bytes) noexcept
{
    if (block == nullptr)
        return;
    --inUse;
    if (bytes == 0)
        bytes = 1;
    const auto address = reinterpret_cast<std::uintptr_t> (block);
    const bool inRange = address >= reinterpret_cast<std::uintptr_t> (rangeStart) &&
                         address < reinterpret_cast<std::uintptr_t> (rangeEnd);
    if (bytes <= largestClassBlock && (inRange || !ownMemory))
    {
        keepGivenBack ((bytes - 1) / granule, block);
        return;
    }
    ::operator delete (block);
}

std::size_t blocksInUse() noexcept { return inUse; }

void adviseHugePages ([[maybe_unused]] void* from, [[maybe_unused]] std::size_t bytes) noexcept
{
#if defined(MADV_HUGEPAGE)
    const auto start = reinterpret_cast<std::uintptr_t> (from);
    const std::uintptr_t first = (start + hugePageSize - 1) / hugePageSize * hugePageSize;
    const std::uintptr_t last = (start + bytes) / hugePageSize * hugePageSize;
    // Only advice: where the system gives no huge pages, ordinary ones serve.
    if (last > first)
        madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE);
#endif
}

} // namespace scheme::memory
