#include "interp/SchemeCell.h"

#include "interp/SchemeStack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#if ROUTA_SCHEME_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace scheme
{

namespace
{
// The free slots of a storage are poisoned for AddressSanitizer, so a read of one is reported where it happens.
void markFree ([[maybe_unused]] const Cell* from, [[maybe_unused]] const Cell* to) noexcept
{
#if ROUTA_SCHEME_ASAN
    __asan_poison_memory_region (from, static_cast<std::size_t> (to - from) * sizeof (Cell));
#endif
}

void markUsed ([[maybe_unused]] const Cell* from, [[maybe_unused]] const Cell* to) noexcept
{
#if ROUTA_SCHEME_ASAN
    __asan_unpoison_memory_region (from, static_cast<std::size_t> (to - from) * sizeof (Cell));
#endif
}

// Makes a cell in a free slot.
template <typename Element>
void placeInto (Cell* slot, Element&& cell)
{
    markUsed (slot, slot + 1);
    new (slot) Cell (std::forward<Element> (cell));
}

// Room for a list of count elements to grow into: as many free slots again. A storage large enough for a mapping of
// its own costs only the slots written into it, so there the room is three times as many, and a list that keeps
// growing is copied less often.
std::size_t roomyCapacity (std::size_t count)
{
    if (count < 2)
        return 4;
    return (2 * count * sizeof (Cell) >= memory::ownMappingFrom ? 4 : 2) * count;
}
} // namespace

std::size_t CellList::bytesFor (std::size_t capacity) noexcept { return sizeof (Storage) + capacity * sizeof (Cell); }

CellList::Storage* CellList::allocate (std::size_t capacity)
{
    static_assert (sizeof (Storage) % alignof (Cell) == 0, "the slots follow the header");
    // A list's slot numbers and length are 32-bit.
    if (capacity > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    auto* storage = static_cast<Storage*> (memory::allocate (bytesFor (capacity)));
    storage->references = 0;
    storage->rank = 1;
    storage->capacity = static_cast<std::uint32_t> (capacity);
    storage->front = storage->capacity;
    storage->back = storage->capacity;
    storage->nextDead = nullptr;
    markFree (storage->slots(), storage->slots() + capacity);
    return storage;
}

std::uint64_t CellList::rankOf (const Cell& cell) noexcept
{
    const Storage* const storage = cell.list.storage();
    return storage == nullptr ? 0 : storage->rank;
}

std::uint64_t CellList::highestRankIn (const CellList& elements) noexcept
{
    std::uint64_t highest = 0;
    for (const Cell& cell : elements)
        highest = std::max (highest, rankOf (cell));
    return highest;
}

bool CellList::fitInto (const Storage* storage, const CellList& elements) noexcept
{
    return highestRankIn (elements) < storage->rank;
}

void CellList::destroy (Storage* dead) noexcept
{
    // The storages of nested lists that die with this one join the chain instead of being destroyed from inside a
    // destructor, so no nesting depth recurses.
    dead->nextDead = nullptr;
    while (dead != nullptr)
    {
        Storage* const storage = dead;
        dead = storage->nextDead;
        Cell* const slots = storage->slots();
        for (std::size_t i = storage->front; i < storage->back; ++i)
        {
            CellList& inner = slots[i].list;
            Storage* const innerStorage = inner.storage();
            if (innerStorage != nullptr && --innerStorage->references == 0)
            {
                innerStorage->nextDead = dead;
                dead = innerStorage;
            }
            inner.first = nullptr;
            slots[i].~Cell();
        }
        markUsed (slots, slots + storage->capacity);
        memory::release (storage, bytesFor (storage->capacity));
    }
}

void CellList::commitGrowth (Storage* storage, std::size_t from, std::size_t to, bool downwards) noexcept
{
    const std::size_t bytes = bytesFor (storage->capacity);
    if (bytes < memory::ownMappingFrom)
        return;
    // A 32nd of the storage, rounded down to a power of two: the storages made here hold at least a quarter of
    // their capacity from the start, so the step committed ahead of the elements is at most an eighth of what
    // they hold.
    const std::uintptr_t step = std::uintptr_t (1) << (63 - __builtin_clzll (bytes / 32));
    const auto slots = reinterpret_cast<std::uintptr_t> (storage->slots());
    const std::uintptr_t low = slots + from * sizeof (Cell);
    const std::uintptr_t high = slots + to * sizeof (Cell);
    if (downwards)
    {
        // The elements so far start at high.
        if (low / step == high / step)
            return;
        const std::uintptr_t start = std::max (low / step * step, slots);
        memory::commit (reinterpret_cast<void*> (start), high - start);
    }
    else
    {
        // The elements so far end at low.
        if ((high - 1) / step == (low - 1) / step)
            return;
        const std::uintptr_t end = std::min (((high - 1) / step + 1) * step, slots + storage->capacity * sizeof (Cell));
        memory::commit (reinterpret_cast<void*> (low), end - low);
    }
}

CellList CellList::over (Storage* storage, std::size_t at, std::size_t length) noexcept
{
    CellList list;
    ++storage->references;
    list.first = storage->slots() + at;
    list.index = static_cast<std::uint32_t> (at);
    list.count = static_cast<std::uint32_t> (length);
    return list;
}

template <typename Iterator>
CellList CellList::copied (Iterator from, Iterator to, std::size_t capacity, std::size_t at, std::uint64_t rank)
{
    Storage* const storage = allocate (capacity);
    // Owned by the list from the start, so a copy that throws leaves nothing behind.
    storage->front = storage->back = static_cast<std::uint32_t> (at);
    storage->rank = rank + 1;
    if (bytesFor (capacity) >= memory::ownMappingFrom)
        memory::commit (storage->slots() + at, static_cast<std::size_t> (to - from) * sizeof (Cell));
    CellList list = over (storage, at, 0);
    for (; from != to; ++from)
    {
        // Only this list holds the new storage yet, so its rank may still rise.
        storage->rank = std::max (storage->rank, rankOf (*from) + 1);
        placeInto (storage->slots() + storage->back, *from);
        ++storage->back;
        ++list.count;
    }
    return list;
}

CellList::CellList (std::initializer_list<Cell> cells) : CellList (cells.begin(), cells.end()) {}

CellList::CellList (const Cell* from, const Cell* to)
{
    if (from != to)
        *this = copied (from, to, static_cast<std::size_t> (to - from), 0);
}

CellList::CellList (Items&& cells)
{
    if (!cells.empty())
        *this =
            copied (std::make_move_iterator (cells.begin()), std::make_move_iterator (cells.end()), cells.size(), 0);
}

CellList CellList::withoutFirst() const
{
    CellList rest;
    if (count > 1)
    {
        rest = *this;
        ++rest.first;
        ++rest.index;
        --rest.count;
    }
    return rest;
}

CellList CellList::consOnto (const Cell& cell, const CellList& rest)
{
    Storage* const storage = rest.storage();
    if (storage != nullptr && rest.frontSlot() == storage->front && storage->front > 0 && rankOf (cell) < storage->rank)
    {
        commitGrowth (storage, storage->front - 1, storage->front, true);
        placeInto (rest.first - 1, cell);
        --storage->front;
        return over (storage, storage->front, rest.size() + 1);
    }

    // Room before the elements, where a list built by cons grows.
    const std::size_t capacity = roomyCapacity (rest.size() + 1);
    const CellList copy = copied (rest.begin(), rest.end(), capacity, capacity - rest.size(), rankOf (cell));
    return consOnto (cell, copy);
}

CellList CellList::joined (const CellList& front, const CellList& back)
{
    if (back.empty())
        return front;
    if (front.empty())
        return back;

    Storage* const frontStorage = front.storage();
    if (front.backSlot() == frontStorage->back && frontStorage->capacity - frontStorage->back >= back.size() &&
        fitInto (frontStorage, back))
    {
        commitGrowth (frontStorage, frontStorage->back, frontStorage->back + back.size(), false);
        // back's elements may lie in this very storage: they stay where they are while the copies are made.
        for (const Cell& cell : back)
        {
            placeInto (frontStorage->slots() + frontStorage->back, cell);
            ++frontStorage->back;
        }
        return over (frontStorage, front.frontSlot(), front.size() + back.size());
    }

    Storage* const backStorage = back.storage();
    if (back.frontSlot() == backStorage->front && backStorage->front >= front.size() && fitInto (backStorage, front))
    {
        commitGrowth (backStorage, backStorage->front - front.size(), backStorage->front, true);
        for (const Cell* cell = front.end(); cell != front.begin();)
        {
            --cell;
            placeInto (backStorage->slots() + backStorage->front - 1, *cell);
            --backStorage->front;
        }
        return over (backStorage, backStorage->front, front.size() + back.size());
    }

    // The room goes where the longer operand suggests the list grows: after it when front is the longer.
    const std::size_t total = front.size() + back.size();
    const std::size_t capacity = roomyCapacity (total);
    const bool growsAtTheBack = front.size() >= back.size();
    const CellList copy =
        copied (front.begin(), front.end(), capacity, growsAtTheBack ? 0 : capacity - total, highestRankIn (back));
    return joined (copy, back);
}

void CellList::own()
{
    if (first != nullptr && storage()->references != 1)
        *this = copied (begin(), end(), count, 0);
}

template <typename Element>
void CellList::append (Element&& cell)
{
    Storage* const elements = storage();
    if (elements == nullptr || elements->references != 1 || backSlot() != elements->back ||
        elements->back == elements->capacity || rankOf (cell) >= elements->rank)
    {
        // A new storage with room after the elements. The cell may be one of them, so it is copied first.
        Cell added (std::forward<Element> (cell));
        *this = copied (begin(), end(), roomyCapacity (size() + 1), 0, rankOf (added));
        append (std::move (added));
        return;
    }
    commitGrowth (elements, elements->back, elements->back + 1, false);
    placeInto (elements->slots() + elements->back, std::forward<Element> (cell));
    ++elements->back;
    ++count;
}

Cell& CellList::operator[] (std::size_t at)
{
    own();
    return first[at];
}

void CellList::push_back (const Cell& cell) { append (cell); }
void CellList::push_back (Cell&& cell) { append (std::move (cell)); }

void CellList::reserve (std::size_t capacity)
{
    if (capacity <= size())
        return;
    const Storage* const elements = storage();
    if (elements == nullptr || elements->references != 1 || backSlot() != elements->back ||
        elements->capacity - frontSlot() < capacity)
        *this = copied (begin(), end(), capacity, 0);
}

Environment::Environment (const CellList& parameters, Arguments arguments, Environment* outerEnvironment)
    : outer (outerEnvironment)
{
    if (arguments.size() < parameters.size())
        fatalEnd ("too few arguments\n");
    for (std::size_t i = 0; i < parameters.size(); ++i)
        bindings.insert_or_assign (parameters[i].text, std::move (arguments[i]));
}

Cell& Environment::slot (const std::string& text) { return bindings.try_emplace (text).first->second; }

Environment* Environment::find (const std::string& text)
{
    for (Environment* scope = this; scope != nullptr; scope = scope->outer)
        if (scope->bindings.count (text) != 0)
            return scope;
    fatalEnd ("unbound symbol '" + text + "'\n");
}

namespace
{
// The captured call environments. Never destroyed: what they hold lives as long as the process, which then need
// not take it apart at its exit.
std::vector<Environment*>& keptEnvironments()
{
    static auto* const kept = new std::vector<Environment*>;
    return *kept;
}

std::size_t liveCallEnvironments = 0;

void destroyCallEnvironment (Environment* env) noexcept
{
    env->~Environment();
    memory::release (env, sizeof (Environment));
}

FatalHandler fatalHandler = nullptr;
bool fatalHandlerRunning = false;
} // namespace

Environment* makeCallEnvironment (const CellList& parameters, Arguments&& arguments, Environment* outer)
{
    void* const block = memory::allocate (sizeof (Environment));
    Environment* env = nullptr;
    try
    {
        env = new (block) Environment (parameters, std::move (arguments), outer);
    }
    catch (...)
    {
        memory::release (block, sizeof (Environment));
        throw;
    }
    ++liveCallEnvironments;
    return env;
}

void endCallEnvironment (Environment* env) noexcept
{
    if (env->captured)
    {
        keptEnvironments().push_back (env);
        return;
    }
    destroyCallEnvironment (env);
    --liveCallEnvironments;
}

void captureEnvironment (Environment* env) noexcept
{
    // A captured scope's outer ones were captured with it, so the walk stops at the first captured one.
    for (; env != nullptr && !env->captured; env = env->outer)
        env->captured = true;
}

std::size_t callEnvironmentCount() noexcept { return liveCallEnvironments; }

void releaseCallEnvironments() noexcept
{
    for (Environment* env : keptEnvironments())
        destroyCallEnvironment (env);
    liveCallEnvironments -= keptEnvironments().size();
    keptEnvironments().clear();
}

std::string numberToText (std::int32_t n)
{
    char digits[12];
    char* start = digits + sizeof (digits);
    // The magnitude as unsigned, so the smallest value needs no special case.
    std::uint32_t magnitude = n < 0 ? 0u - static_cast<std::uint32_t> (n) : static_cast<std::uint32_t> (n);
    do
    {
        *--start = static_cast<char> ('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0)
        *--start = '-';
    return std::string (start, digits + sizeof (digits));
}

FatalHandler setFatalHandler (FatalHandler handler) noexcept
{
    const FatalHandler previous = fatalHandler;
    fatalHandler = handler;
    return previous;
}

void fatalEnd (const std::string& message)
{
    // A failure raised while the handler runs ends the process as if there were none: the handler's own evaluate,
    // refused at the depth the handler was called from, would call it again until the stack is gone.
    if (fatalHandler != nullptr && !fatalHandlerRunning)
    {
        struct Running
        {
            Running() { fatalHandlerRunning = true; }
            ~Running() { fatalHandlerRunning = false; }
        } running;
        fatalHandler (message);
    }
    std::fwrite (message.data(), 1, message.size(), stdout);
    std::fflush (stdout);
    beforeProcessEnd();
    std::exit (1);
}

} // namespace scheme
