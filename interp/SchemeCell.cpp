#include "interp/SchemeCell.h"

#include "interp/SchemeStack.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace scheme
{

CellList::CellList (std::initializer_list<Cell> cells)
{
    if (cells.size() != 0)
        items = std::make_shared<Items> (cells);
}

CellList::CellList (const Cell* first, const Cell* last)
{
    if (first != last)
        items = std::make_shared<Items> (first, last);
}

CellList::CellList (Items&& cells)
{
    if (!cells.empty())
        items = std::make_shared<Items> (std::move (cells));
}

void CellList::releaseNested() noexcept
{
    // All of the storage dies, also the elements before start.
    bool nested = false;
    for (const Cell& cell : *items)
        if (cell.list.items != nullptr)
        {
            nested = true;
            break;
        }
    if (!nested)
        return;

    // Take the element lists of every list that dies with this one out of their cells before their vectors are
    // destroyed, so a destructor never meets a nested list it would have to destroy itself.
    std::vector<std::shared_ptr<Items>> pending;
    pending.push_back (std::move (items));
    while (!pending.empty())
    {
        std::shared_ptr<Items> next = std::move (pending.back());
        pending.pop_back();
        if (next.use_count() == 1)
            for (Cell& cell : *next)
                if (cell.list.items != nullptr)
                    pending.push_back (std::move (cell.list.items));
    }
}

const Cell* CellList::begin() const noexcept { return items == nullptr ? nullptr : items->data() + start; }
const Cell* CellList::end() const noexcept { return items == nullptr ? nullptr : items->data() + items->size(); }

CellList CellList::withoutFirst() const
{
    CellList rest;
    if (size() > 1)
    {
        rest.items = items;
        rest.start = start + 1;
    }
    return rest;
}

CellList::Items& CellList::own()
{
    if (items == nullptr)
        items = std::make_shared<Items>();
    else if (items.use_count() != 1 || start != 0)
    {
        items = std::make_shared<Items> (begin(), end());
        start = 0;
    }
    return *items;
}

Cell& CellList::operator[] (std::size_t index) { return own()[index]; }
void CellList::push_back (const Cell& cell) { own().push_back (cell); }
void CellList::push_back (Cell&& cell) { own().push_back (std::move (cell)); }
void CellList::reserve (std::size_t count) { own().reserve (count); }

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
    if (fatalHandler != nullptr)
        fatalHandler (message);
    std::fwrite (message.data(), 1, message.size(), stdout);
    std::fflush (stdout);
    beforeProcessEnd();
    std::exit (1);
}

} // namespace scheme
