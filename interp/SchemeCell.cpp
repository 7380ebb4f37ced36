#include "interp/SchemeCell.h"

#include "interp/SchemeStack.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace scheme
{

template <typename Element>
CellList::Pair* CellList::makePair (Element&& car, std::size_t length)
{
    void* const block = memory::allocate (sizeof (Pair));
    Pair* const pair = static_cast<Pair*> (block);
    try
    {
        new (&pair->car) Cell (std::forward<Element> (car));
    }
    catch (...)
    {
        memory::release (block, sizeof (Pair));
        throw;
    }
    pair->counts = { 1, static_cast<std::uint32_t> (length) };
    pair->next = nullptr;
    return pair;
}

void CellList::destroy (Pair* dead) noexcept
{
    // The pairs that die with this one join the chain instead of being destroyed from inside a destructor, so no
    // length or nesting recurses.
    dead->nextDead = nullptr;
    while (dead != nullptr)
    {
        Pair* const pair = dead;
        dead = pair->nextDead;
        for (Pair* const led : { pair->car.list.head, pair->next })
            if (led != nullptr && --led->counts.references == 0)
            {
                led->nextDead = dead;
                dead = led;
            }
        pair->car.list.head = nullptr;
        pair->car.~Cell();
        memory::release (pair, sizeof (Pair));
    }
}

template <typename Iterator>
CellList CellList::chain (Iterator from, std::size_t count, const CellList& rest)
{
    // A list's length is 32-bit, as the interpreter's numbers are.
    std::size_t length = count + rest.size();
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();

    // The list holds each pair as it is made, so a copy that throws leaves nothing behind.
    CellList list;
    Pair** link = &list.head;
    for (; count > 0; --count, --length, ++from)
    {
        *link = makePair (*from, length);
        link = &(*link)->next;
    }
    *link = rest.head;
    share (rest.head);
    return list;
}

CellList::CellList (std::initializer_list<Cell> cells) : CellList (chain (cells.begin(), cells.size(), {})) {}

CellList::CellList (const Cell* from, const Cell* to)
    : CellList (chain (from, static_cast<std::size_t> (to - from), {}))
{
}

CellList::CellList (Items&& cells) : CellList (chain (std::make_move_iterator (cells.begin()), cells.size(), {})) {}

const Cell& CellList::operator[] (std::size_t at) const
{
    const Pair* pair = head;
    for (; at > 0; --at)
        pair = pair->next;
    return pair->car;
}

CellList CellList::withoutFirst() const noexcept
{
    CellList rest;
    if (head != nullptr)
    {
        rest.head = head->next;
        share (rest.head);
    }
    return rest;
}

CellList CellList::consOnto (const Cell& cell, const CellList& rest) { return chain (&cell, 1, rest); }

CellList CellList::joined (const CellList& front, const CellList& back)
{
    return back.empty() ? front : chain (front.begin(), front.size(), back);
}

CellList CellList::updated (std::size_t at, const Cell& cell) const
{
    if (at >= size())
        throw std::out_of_range ("CellList::updated: no element at that position");
    const Pair* replaced = head;
    for (std::size_t i = 0; i < at; ++i)
        replaced = replaced->next;
    CellList after;
    after.head = replaced->next;
    share (after.head);
    return chain (begin(), at, consOnto (cell, after));
}

bool CellList::sharesElementsWith (const CellList& other) const noexcept
{
    const std::size_t length = size();
    const std::size_t otherLength = other.size();
    if (otherLength == 0 || otherLength > length)
        return false;
    const Pair* pair = head;
    for (std::size_t skipped = length - otherLength; skipped > 0; --skipped)
        pair = pair->next;
    return pair == other.head;
}

Environment::Environment (const CellList& parameters, Arguments arguments, Environment* outerEnvironment)
    : outer (outerEnvironment)
{
    if (arguments.size() < parameters.size())
        fatalEnd ("too few arguments\n");
    auto argument = arguments.begin();
    for (const Cell& parameter : parameters)
        bindings.insert_or_assign (parameter.text, std::move (*argument++));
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
