// Memory for the Scheme-like interpreter's many small, short-lived objects (the pairs of lists, call environments,
// their bindings, the arguments of calls under way): blocks in size classes of 16 bytes, reused through a free list
// per class and cut from one range of address space reserved once. A deep recursion or a long list holds hundreds of
// bytes of these per level or element and touches them for the first time, and a first touch costs a page fault; so
// past its first few MiB the range is advised for transparent huge pages, as is the evaluation stack
// (SchemeStack.h), where the system allows them. Blocks too large for a class come from operator new. With
// AddressSanitizer every block comes from operator new, so that its leak checker sees each one. One thread at a
// time, as for the rest of the interpreter.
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
