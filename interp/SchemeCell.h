// The Scheme-like interpreter's values: cells (symbols, numbers, lists, procedures) and the environments that bind
// symbol texts to them, plus the one place where the interpreter ends the process on a failure.
#pragma once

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

// A built-in procedure: reads the evaluated arguments, returns a new cell.
using BuiltinProc = Cell (*) (const std::vector<Cell>& arguments);

// The elements of a cell's list. A value like std::vector<Cell>, but copies and tails share the elements until one
// of them is changed, so passing lists, procedures and whole program bodies around, and walking a list with cdr,
// cost no deep copy. Destroying a deeply nested list does not recurse, so no nesting depth exhausts the stack here.
class CellList
{
public:
    using Items = std::vector<Cell>;

    CellList() = default;
    CellList (std::initializer_list<Cell> cells);
    CellList (const Cell* first, const Cell* last);
    explicit CellList (Items&& cells);
    CellList (const CellList&) = default;
    CellList (CellList&&) noexcept = default;
    CellList& operator= (const CellList&) = default;
    CellList& operator= (CellList&&) noexcept = default;
    ~CellList()
    {
        if (items != nullptr && items.use_count() == 1)
            releaseNested();
    }

    std::size_t size() const noexcept { return items == nullptr ? 0 : items->size() - start; }
    bool empty() const noexcept { return size() == 0; }

    const Cell& operator[] (std::size_t index) const { return (*items)[start + index]; }
    const Cell* begin() const noexcept;
    const Cell* end() const noexcept;

    // The elements after the first, sharing them with this list. Only for a list that is not empty.
    CellList withoutFirst() const;

    // Writing access; makes the elements this list's own first.
    Cell& operator[] (std::size_t index);
    void push_back (const Cell& cell);
    void push_back (Cell&& cell);
    void reserve (std::size_t count);

    // True when both lists read elements of the very same storage (no copy was made yet).
    bool sharesElementsWith (const CellList& other) const noexcept { return items != nullptr && items == other.items; }

private:
    Items& own();
    void releaseNested() noexcept;

    std::shared_ptr<Items> items;
    std::size_t start = 0; // the first element of items that belongs to this list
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
    std::map<std::string, Cell, ByteWiseLess> bindings;
    Environment* outer = nullptr;
    // Set once a lambda form was evaluated here or in a scope inside this one: a Lambda cell may point here.
    bool captured = false;

    // The global environment: empty, no outer one. Its creator owns it.
    Environment() = default;

    // The environment of one call: binds each parameter's text to the argument at its position, a repeated name
    // to the later argument, and ignores surplus arguments. Fewer arguments than parameters end the process.
    Environment (const CellList& parameters, std::vector<Cell> arguments, Environment* outerEnvironment);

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
Environment* makeCallEnvironment (const CellList& parameters, std::vector<Cell>&& arguments, Environment* outer);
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
// throws, to go on with its next input); the process still ends if it does return.
using FatalHandler = void (*) (const std::string& message);
FatalHandler setFatalHandler (FatalHandler handler) noexcept;
[[noreturn]] void fatalEnd (const std::string& message);

} // namespace scheme
