// The Scheme-like interpreter's values: cells (symbols, numbers, lists, procedures) and the environments that bind
// symbol texts to them, plus the one place where the interpreter ends the process on a failure.
#pragma once

#include "interp/SchemeMemory.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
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

// The elements of a cell's list: a value like std::vector<Cell> whose elements are read-only, held as a chain of
// pairs that are never changed once made. A pair holds one element, the rest of the list after it and that list's
// length, and counts the lists and pairs that lead to it. cons makes one pair in front of the list it extends, cdr
// gives the pair after the first, a copy shares the whole chain, and append copies the pairs of its first list only:
// each costs what it does in any Lisp, whatever else holds the lists. A new pair can lead only to pairs that exist
// already, so no chain comes back to itself, and each pair goes with the last list or pair that leads to it.
// Destroying a long or deeply nested list does not recurse, so no length or nesting exhausts the stack here.
//
// As in the persistent lists of other Lisps, nothing writes into a list: a list is built whole (from a vector of its
// cells, an initializer list or a range) or made from other lists by consOnto, joined, withoutFirst and updated, and
// a new value is assigned to the list or cell that holds it. So no copy ever changes with another, and reading (the
// operator[], iterators, size) never allocates. A reference to an element at any depth, or an iterator, reads the
// list it came from for as long as that list keeps its value: until the list, or the cell that holds it, is
// assigned to, moved from or destroyed. Copies of the list and lists made from it, their changes and their end do
// not touch it. A cell or list may be assigned any cell or list it holds (its own element, at any depth): the
// source is read before the old value goes.
class CellList
{
public:
    using Items = std::vector<Cell>;

    class const_iterator;

    CellList() = default;
    CellList (std::initializer_list<Cell> cells);
    CellList (const Cell* from, const Cell* to);
    explicit CellList (Items&& cells);
    CellList (const CellList& other) noexcept;
    CellList (CellList&& other) noexcept : head (other.head) { other.head = nullptr; }
    CellList& operator= (const CellList& other) noexcept;
    CellList& operator= (CellList&& other) noexcept;
    ~CellList() { release (head); }

    std::size_t size() const noexcept;
    bool empty() const noexcept { return head == nullptr; }

    // Walks to the element: costs its position.
    const Cell& operator[] (std::size_t at) const;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;

    // The elements after the first, the very pairs of this list. Empty for a list of one element or none.
    CellList withoutFirst() const noexcept;

    // cell followed by the elements of rest, which the new list shares.
    static CellList consOnto (const Cell& cell, const CellList& rest);
    // The elements of front, copied, followed by those of back, which the new list shares.
    static CellList joined (const CellList& front, const CellList& back);
    // This list with the element at at replaced by cell: the elements before it copied, those after it shared.
    // Costs the position; at must be below size(), else std::out_of_range is thrown.
    CellList updated (std::size_t at, const Cell& cell) const;

    // True when other's elements are the very last elements of this list, not copies: other is this list or one
    // of its tails. Costs this list's length.
    bool sharesElementsWith (const CellList& other) const noexcept;

private:
    struct Pair;

    // The count cells from from (copied, or moved through move iterators), each in a new pair, followed by the
    // pairs of rest.
    template <typename Iterator>
    static CellList chain (Iterator from, std::size_t count, const CellList& rest);
    // A pair of a cell made from car that leads nowhere yet, held by its one reference.
    template <typename Element>
    static Pair* makePair (Element&& car, std::size_t length);
    static void share (Pair* pair) noexcept;
    static void release (Pair* pair) noexcept;
    static void destroy (Pair* dead) noexcept;

    Pair* head = nullptr;
};

// A value: copies share list pairs, never anything another copy can change (see CellList).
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

    Cell (const Cell&) = default;
    Cell (Cell&&) = default;
    // The source may be an element of this cell's list, which goes with the list's old value: the list is
    // assigned last.
    Cell& operator= (const Cell& other);
    Cell& operator= (Cell&& other) noexcept;
};

struct CellList::Pair
{
    struct Counts
    {
        std::uint32_t references; // the lists and pairs that lead here
        std::uint32_t length;     // of the list that starts here
    };
    union
    {
        Counts counts;
        Pair* nextDead; // once nothing leads here: the chain of pairs being taken apart
    };
    Pair* next;
    Cell car;
};

class CellList::const_iterator
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Cell;
    using difference_type = std::ptrdiff_t;
    using pointer = const Cell*;
    using reference = const Cell&;

    const_iterator() noexcept = default;
    reference operator*() const noexcept { return pair->car; }
    pointer operator->() const noexcept { return &pair->car; }
    const_iterator& operator++() noexcept
    {
        pair = pair->next;
        return *this;
    }
    const_iterator operator++ (int) noexcept
    {
        const const_iterator before = *this;
        pair = pair->next;
        return before;
    }
    bool operator== (const const_iterator& other) const noexcept { return pair == other.pair; }
    bool operator!= (const const_iterator& other) const noexcept { return pair != other.pair; }

private:
    friend class CellList;
    explicit const_iterator (const Pair* at) noexcept : pair (at) {}
    const Pair* pair = nullptr;
};

inline void CellList::share (Pair* pair) noexcept
{
    if (pair != nullptr)
    {
        // Only cells and pairs hold references: 2^32 of them would take over 160 GiB.
        ++pair->counts.references;
    }
}

inline void CellList::release (Pair* pair) noexcept
{
    if (pair != nullptr && --pair->counts.references == 0)
        destroy (pair);
}

inline CellList::CellList (const CellList& other) noexcept : head (other.head) { share (head); }

// other may lie in a pair that only this list holds, which the release frees: its chain is read first.
inline CellList& CellList::operator= (const CellList& other) noexcept
{
    Pair* const incoming = other.head;
    share (incoming);
    release (head);
    head = incoming;
    return *this;
}

inline CellList& CellList::operator= (CellList&& other) noexcept
{
    Pair* const incoming = std::exchange (other.head, nullptr);
    release (head);
    head = incoming;
    return *this;
}

inline Cell& Cell::operator= (const Cell& other)
{
    type = other.type;
    text = other.text;
    proc = other.proc;
    env = other.env;
    list = other.list;
    return *this;
}

inline Cell& Cell::operator= (Cell&& other) noexcept
{
    type = other.type;
    text = std::move (other.text);
    proc = other.proc;
    env = other.env;
    list = std::move (other.list);
    return *this;
}

inline std::size_t CellList::size() const noexcept { return head == nullptr ? 0 : head->counts.length; }
inline CellList::const_iterator CellList::begin() const noexcept { return const_iterator (head); }
inline CellList::const_iterator CellList::end() const noexcept { return const_iterator(); }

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
