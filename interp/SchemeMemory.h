// Memory for the Scheme-like interpreter's many small, short-lived objects (call environments, their bindings, the
// arguments of calls under way): blocks in size classes of 16 bytes, reused through a free list per class and cut
// from one range of address space reserved once. A deep recursion holds hundreds of bytes of these per level and
// touches them for the first time, and a first touch costs a page fault; so past its first few MiB the range is
// advised for transparent huge pages, as is the evaluation stack (SchemeStack.h), where the system allows them.
// Blocks too large for a class come from operator new, and very large ones (a long list's storage) from a mapping
// of their own, of which only the pages written are committed (see commit), so such a block costs what it holds.
// With AddressSanitizer every block comes from operator new, so that its leak checker sees each one. One thread at
// a time, as for the rest of the interpreter.
#pragma once

#include <cstddef>
#include <new>

namespace scheme::memory
{

// The largest block served from the size classes.
constexpr std::size_t largestClassBlock = 1024;

// A block of at least bytes, aligned for any object of the interpreter (16 bytes).
void* allocate (std::size_t bytes);
// Gives back a block that allocate (bytes) returned, with the same bytes.
void release (void* block, std::size_t bytes) noexcept;

// The blocks handed out and not yet given back.
std::size_t blocksInUse() noexcept;

// Blocks from this size on have a mapping of their own (but with AddressSanitizer).
constexpr std::size_t ownMappingFrom = std::size_t (1) << 20;

// A block with a mapping of its own costs only the pages written so far, but the first write of each page faults,
// and on a busy machine those faults cost more than the writing. A caller about to write from .. from + bytes of
// such a block commits those pages here first, in one step, as huge pages where whole ones lie within. Pages
// outside stay as they are. Only advice: where the system cannot, the writes commit the pages as before.
void commit (void* from, std::size_t bytes) noexcept;

// Advises the whole 2 MiB pages within from .. from + bytes for transparent huge pages.
void adviseHugePages (void* from, std::size_t bytes) noexcept;

// A standard allocator over allocate and release, for the containers of cells and bindings.
template <typename T>
struct Allocator
{
    using value_type = T;

    Allocator() noexcept = default;
    template <typename U>
    Allocator (const Allocator<U>&) noexcept
    {
    }

    T* allocate (std::size_t count)
    {
        if (count > static_cast<std::size_t> (-1) / sizeof (T))
            throw std::bad_alloc();
        return static_cast<T*> (memory::allocate (count * sizeof (T)));
    }
    void deallocate (T* block, std::size_t count) noexcept { memory::release (block, count * sizeof (T)); }

    template <typename U>
    bool operator== (const Allocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!= (const Allocator<U>&) const noexcept
    {
        return false;
    }
};

} // namespace scheme::memory
