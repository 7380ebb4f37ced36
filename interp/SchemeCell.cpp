#include "interp/SchemeCell.h"

#include "interp/SchemeStack.h"

#include <cstdio>
#include <cstdlib>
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

// Room for a list of count elements to grow into: as many free slots again.
std::size_t roomyCapacity (std::size_t count) { return count < 2 ? 4 : 2 * count; }
} // namespace

CellList::Storage* CellList::allocate (std::size_t capacity)
{
    static_assert (sizeof (Storage) % alignof (Cell) == 0, "the slots follow the header");
    if (capacity > (std::numeric_limits<std::size_t>::max() - sizeof (Storage)) / sizeof (Cell))
        throw std::bad_alloc();
    auto* storage = static_cast<Storage*> (::operator new (sizeof (Storage) + capacity * sizeof (Cell)));
    storage->references = 1;
    storage->capacity = capacity;
    storage->front = capacity;
    storage->back = capacity;
    storage->nextDead = nullptr;
    markFree (storage->slots(), storage->slots() + capacity);
    return storage;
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
            if (inner.storage != nullptr && --inner.storage->references == 0)
            {
                inner.storage->nextDead = dead;
                dead = inner.storage;
            }
            inner.storage = nullptr;
            slots[i].~Cell();
        }
        markUsed (slots, slots + storage->capacity);
        ::operator delete (storage);
    }
}

CellList CellList::copied (const Cell* from, const Cell* to, std::size_t capacity, std::size_t at)
{
    CellList list;
    list.storage = allocate (capacity);
    Cell* const slots = list.storage->slots();
    list.storage->front = list.storage->back = at;
    list.first = list.last = slots + at;
    for (; from != to; ++from)
    {
        markUsed (list.last, list.last + 1);
        new (list.last) Cell (*from);
        ++list.last;
        ++list.storage->back;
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
    if (cells.empty())
        return;
    storage = allocate (cells.size());
    storage->front = storage->back = 0;
    first = last = storage->slots();
    markUsed (first, first + cells.size());
    for (Cell& cell : cells)
    {
        new (last) Cell (std::move (cell));
        ++last;
        ++storage->back;
    }
}

CellList CellList::withoutFirst() const
{
    CellList rest;
    if (size() > 1)
    {
        rest = *this;
        ++rest.first;
    }
    return rest;
}

CellList CellList::consOnto (const Cell& cell, const CellList& rest)
{
    Storage* const storage = rest.storage;
    if (storage != nullptr && rest.first == storage->slots() + storage->front && storage->front > 0)
    {
        Cell* const slot = rest.first - 1;
        markUsed (slot, slot + 1);
        new (slot) Cell (cell);
        --storage->front;
        CellList longer (rest);
        longer.first = slot;
        return longer;
    }

    // Room before the elements, where a list built by cons grows.
    const std::size_t count = rest.size() + 1;
    const std::size_t capacity = roomyCapacity (count);
    CellList longer = copied (rest.first, rest.last, capacity, capacity - rest.size());
    return consOnto (cell, longer);
}

CellList CellList::joined (const CellList& front, const CellList& back)
{
    if (back.empty())
        return front;
    if (front.empty())
        return back;

    Storage* const frontStorage = front.storage;
    if (front.last == frontStorage->slots() + frontStorage->back &&
        frontStorage->capacity - frontStorage->back >= back.size())
    {
        // back's elements may lie in this very storage: they stay where they are while the copies are made.
        CellList joinedList (front);
        for (const Cell& cell : back)
        {
            markUsed (joinedList.last, joinedList.last + 1);
            new (joinedList.last) Cell (cell);
            ++joinedList.last;
            ++frontStorage->back;
        }
        return joinedList;
    }

    Storage* const backStorage = back.storage;
    if (back.first == backStorage->slots() + backStorage->front && backStorage->front >= front.size())
    {
        CellList joinedList (back);
        for (const Cell* cell = front.last; cell != front.first;)
        {
            --cell;
            markUsed (joinedList.first - 1, joinedList.first);
            new (joinedList.first - 1) Cell (*cell);
            --joinedList.first;
            --backStorage->front;
        }
        return joinedList;
    }

    // The room goes where the longer operand suggests the list grows: after it when front is the longer.
    const std::size_t count = front.size() + back.size();
    const std::size_t capacity = roomyCapacity (count);
    const bool growsAtTheBack = front.size() >= back.size();
    CellList joinedList = copied (front.first, front.last, capacity, growsAtTheBack ? 0 : capacity - count);
    return joined (joinedList, back);
}

void CellList::own()
{
    if (storage != nullptr && storage->references != 1)
        *this = copied (first, last, size(), 0);
}

template <typename Element>
void CellList::append (Element&& cell)
{
    if (storage == nullptr || storage->references != 1 || last != storage->slots() + storage->back ||
        storage->back == storage->capacity)
    {
        // A new storage with room after the elements. The cell may be one of them, so it is copied first.
        Cell added (std::forward<Element> (cell));
        *this = copied (first, last, roomyCapacity (size() + 1), 0);
        append (std::move (added));
        return;
    }
    markUsed (last, last + 1);
    new (last) Cell (std::forward<Element> (cell));
    ++last;
    ++storage->back;
}

Cell& CellList::operator[] (std::size_t index)
{
    own();
    return first[index];
}

void CellList::push_back (const Cell& cell) { append (cell); }
void CellList::push_back (Cell&& cell) { append (std::move (cell)); }

void CellList::reserve (std::size_t count)
{
    if (count <= size())
        return;
    if (storage == nullptr || storage->references != 1 || last != storage->slots() + storage->back ||
        storage->capacity - static_cast<std::size_t> (first - storage->slots()) < count)
        *this = copied (first, last, count, 0);
}

Environment::Environment (const CellList& parameters, std::vector<Cell> arguments, Environment* outerEnvironment)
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

FatalHandler fatalHandler = nullptr;
bool fatalHandlerRunning = false;
} // namespace

Environment* makeCallEnvironment (const CellList& parameters, std::vector<Cell>&& arguments, Environment* outer)
{
    Environment* env = new Environment (parameters, std::move (arguments), outer);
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
    delete env;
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
        delete env;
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
