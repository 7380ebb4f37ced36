// The Scheme-like interpreter's values: cells (symbols, numbers, lists, procedures) and the environments that bind
// symbol texts to them, plus the one place where the interpreter ends the process on a failure.
#pragma once

#include "interp/SchemeMemory.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scheme
{

enum class CellType : std::int32_t
{
    Symbol = 0, // also the truth values "#t" and "#f" and "nil"
    Number = 1, // held as its decimal text
    List = 2,
    Proc = 3,   // a built-in procedure
    Lambda = 4, // a user procedure: the whole (lambda parameters body) form and the environment it was made in
};

struct Cell;
struct Environment;

// The evaluated arguments of a call.
using Arguments = std::vector<Cell, memory::Allocator<Cell>>;

// A built-in procedure: reads the evaluated arguments, returns a new cell.
using BuiltinProc = Cell (*) (const Arguments& arguments);

// The elements of a cell's list: a value like std::vector<Cell>, but copies, tails and longer lists share the
// elements, so passing lists, procedures and whole program bodies around, walking a list with cdr and building one
// with cons cost no deep copy.
//
// A list is a run of slots in a storage of fixed capacity. While lists share a storage, it never moves or changes
// an element; it only adds elements in the free slots before its first one or after its last one, so every list
// over it keeps reading the same elements. A cons onto a list whose first element is its storage's first one (no other
// list has claimed the slot before it) takes that slot; an append onto a list that ends where its storage's
// elements end takes the slots after it. Otherwise, and when no slot is free, the elements go to a new storage with
// room to grow. Destroying a deeply nested list does not recurse, so no nesting depth exhausts the stack here.
//
// Storages count the lists over them, so none may come to reach itself: it would never be freed. Each storage has a
// rank above that of every storage its elements' lists lie in, fixed while others may hold it. An element goes into
// a free slot only when its list lies in a storage of lower rank (an atom's counts as 0); otherwise the elements go
// to a new storage ranked above them all. Along any chain of storages the ranks fall, so no chain comes back.
//
// Writing access is for lists built by hand, as the reader builds them. push_back and reserve keep that rule; an
// element changed in place through operator[] must not be given a list of this storage's rank or above (such as
// one that holds this list), since nothing checks it there.
class CellList
{
public:
    using Items = std::vector<Cell>;

    CellList() = default;
    CellList (std::initializer_list<Cell> cells);
    CellList (const Cell* from, const Cell* to);
    explicit CellList (Items&& cells);
    CellList (const CellList& other) noexcept;
    CellList (CellList&& other) noexcept;
    CellList& operator= (const CellList& other) noexcept;
    CellList& operator= (CellList&& other) noexcept;
    ~CellList() { release(); }

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

    const Cell& operator[] (std::size_t at) const;
    const Cell* begin() const noexcept { return first; }
    const Cell* end() const noexcept;

    // The elements after the first, sharing them with this list. Only for a list that is not empty.
    CellList withoutFirst() const;

    // cell followed by the elements of rest.
    static CellList consOnto (const Cell& cell, const CellList& rest);
    // The elements of front followed by those of back.
    static CellList joined (const CellList& front, const CellList& back);

    // Writing access; makes the elements this list's own first.
    Cell& operator[] (std::size_t at);
    void push_back (const Cell& cell);
    void push_back (Cell&& cell);
    void reserve (std::size_t capacity);

    // True when both lists read elements of the very same storage (no copy was made yet).
    bool sharesElementsWith (const CellList& other) const noexcept
    {
        return first != nullptr && storage() == other.storage();
    }

private:
    // A header followed by capacity slots; the slots from front to back hold elements, the others are free.
    struct Storage
    {
        std::size_t references;
        std::uint64_t rank; // above the rank of every storage an element's list lies in
        std::uint32_t capacity;
        std::uint32_t front;
        std::uint32_t back;
        Storage* nextDead; // the chain of storages being taken apart
        Cell* slots() noexcept;
    };

    static std::size_t bytesFor (std::size_t capacity) noexcept;
    static Storage* allocate (std::size_t capacity);
    // The rank of the storage cell's list lies in; 0 for a cell without elements.
    static std::uint64_t rankOf (const Cell& cell) noexcept;
    // The highest rank of the elements' lists.
    static std::uint64_t highestRankIn (const CellList& elements) noexcept;
    // Whether every one of the elements may go into a free slot of storage.
    static bool fitInto (const Storage* storage, const CellList& elements) noexcept;
    static void destroy (Storage* dead) noexcept;
    // A list of the slots at .. at + length of storage, which holds one reference for it.
    static CellList over (Storage* storage, std::size_t at, std::size_t length) noexcept;
    // The slots from .. to of storage are about to be filled, next to its elements (before them when downwards).
    // A storage with a mapping of its own commits its pages ahead of such writes a step at a time, once they reach
    // a step they had not reached (see memory::commit), so only that one step is committed beyond what it holds.
    static void commitGrowth (Storage* storage, std::size_t from, std::size_t to, bool downwards) noexcept;
    // A new storage of capacity slots holding the cells from .. to (copied, or moved through move iterators) from
    // slot at on, ranked above them and above rank, so that cells of that rank fit in its free slots.
    template <typename Iterator>
    static CellList copied (Iterator from, Iterator to, std::size_t capacity, std::size_t at, std::uint64_t rank = 0);
    // The storage whose slots hold this list's elements; null for a list that has none.
    Storage* storage() const noexcept;
    std::size_t frontSlot() const noexcept { return index; }
    std::size_t backSlot() const noexcept { return std::size_t (index) + count; }
    void release() noexcept;
    // Makes this list the only one over its storage, copying when another shares it.
    void own();
    template <typename Element>
    void append (Element&& cell);

    // The elements: count of them from first, which is slot index of the storage. The storage is found from
    // first, which keeps a cell, and so every cell, small.
    Cell* first = nullptr;
    std::uint32_t index = 0;
    std::uint32_t count = 0;
};

struct Cell
{
    CellType type;
    std::string text; // a symbol's name or a number's text; empty for other cells
    CellList list;    // a list's elements, or a lambda's whole form
    BuiltinProc proc; // set for a Proc only
    Environment* env; // a lambda's environment, not owned

    explicit Cell (CellType cellType = CellType::Symbol) : type (cellType), proc (nullptr), env (nullptr) {}
    Cell (CellType cellType, std::string cellText)
        : type (cellType), text (std::move (cellText)), proc (nullptr), env (nullptr)
    {
    }
    explicit Cell (BuiltinProc procedure) : type (CellType::Proc), proc (procedure), env (nullptr) {}
};

inline Cell* CellList::Storage::slots() noexcept { return reinterpret_cast<Cell*> (this + 1); }

inline CellList::Storage* CellList::storage() const noexcept
{
    return first == nullptr ? nullptr : reinterpret_cast<Storage*> (reinterpret_cast<char*> (first - index)) - 1;
}

inline void CellList::release() noexcept
{
    if (first != nullptr)
    {
        Storage* const elements = storage();
        if (--elements->references == 0)
            destroy (elements);
    }
}

inline CellList::CellList (const CellList& other) noexcept
    : first (other.first), index (other.index), count (other.count)
{
    if (first != nullptr)
        ++storage()->references;
}

inline CellList::CellList (CellList&& other) noexcept : first (other.first), index (other.index), count (other.count)
{
    other.first = nullptr;
    other.index = other.count = 0;
}

inline CellList& CellList::operator= (const CellList& other) noexcept
{
    if (other.first != nullptr)
        ++other.storage()->references;
    release();
    first = other.first;
    index = other.index;
    count = other.count;
    return *this;
}

inline CellList& CellList::operator= (CellList&& other) noexcept
{
    if (this != &other)
    {
        release();
        first = other.first;
        index = other.index;
        count = other.count;
        other.first = nullptr;
        other.index = other.count = 0;
    }
    return *this;
}

inline const Cell* CellList::end() const noexcept { return first + count; }
inline const Cell& CellList::operator[] (std::size_t at) const { return first[at]; }

// Orders texts byte by byte, each byte taken as unsigned, a shorter text before its longer continuations.
struct ByteWiseLess
{
    bool operator() (const std::string& a, const std::string& b) const noexcept
    {
        const std::size_t common = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < common; ++i)
            if (a[i] != b[i])
                return static_cast<unsigned char> (a[i]) < static_cast<unsigned char> (b[i]);
        return a.size() < b.size();
    }
};

// A scope: symbol texts bound to cells, and the enclosing scope (null for the global one).
struct Environment
{
    std::map<std::string, Cell, ByteWiseLess, memory::Allocator<std::pair<const std::string, Cell>>> bindings;
    Environment* outer = nullptr;
    // Set once a lambda form was evaluated here or in a scope inside this one: a Lambda cell may point here.
    bool captured = false;

    // The global environment: empty, no outer one. Its creator owns it.
    Environment() = default;

    // The environment of one call: binds each parameter's text to the argument at its position, a repeated name
    // to the later argument, and ignores surplus arguments. Fewer arguments than parameters end the process.
    Environment (const CellList& parameters, Arguments arguments, Environment* outerEnvironment);

    Environment (const Environment&) = delete;
    Environment& operator= (const Environment&) = delete;

    // The cell bound to text here (never in an outer scope), added as an empty symbol when missing.
    Cell& slot (const std::string& text);

    // The innermost scope, starting here, that binds text; ends the process when none does.
    Environment* find (const std::string& text);
};

// Call environments. Only a Lambda cell can point to an environment once its call has returned, and only a lambda
// form evaluated in it (or in a scope inside it) makes one. So a call's environment is released when the call
// returns, unless it was captured; cells are copied freely, so a captured one is kept until
// releaseCallEnvironments. Every call environment belongs to one process-wide owner.
Environment* makeCallEnvironment (const CellList& parameters, Arguments&& arguments, Environment* outer);
// The call of env has returned, or is left by an unwinding: env is released now, or kept when captured.
void endCallEnvironment (Environment* env) noexcept;
// A lambda form is evaluated in env: env and the scopes around it are kept once their calls return.
void captureEnvironment (Environment* env) noexcept;
// The call environments that exist: those of calls still running and the captured ones kept.
std::size_t callEnvironmentCount() noexcept;
// Releases the kept ones. Only for a caller that has dropped every cell and environment of its runs (the fuzzer,
// between inputs).
void releaseCallEnvironments() noexcept;

// Decimal text of n: "-" for negative values, no leading zeros, "0" for zero.
std::string numberToText (std::int32_t n);

// True for the bytes "0" to "9" only.
constexpr bool isDigitChar (char c) noexcept { return c >= '0' && c <= '9'; }

// Every failure of the interpreter ends here: the message (one line, with its line feed) goes to standard output
// and the process ends with exit code 1. A handler installed here runs instead and must not return (the fuzzer
// throws, to go on with its next input); the process still ends if it does return. A failure raised while the
// handler runs (by an evaluate it calls) ends the process as if no handler were installed.
using FatalHandler = void (*) (const std::string& message);
FatalHandler setFatalHandler (FatalHandler handler) noexcept;
[[noreturn]] void fatalEnd (const std::string& message);

} // namespace scheme
