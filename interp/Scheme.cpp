#include "interp/Scheme.h"

#include "interp/InterpreterConstants.h"

#include <cstring>
#include <limits>
#include <utility>

namespace scheme
{

namespace
{
int evaluationDepth = 0;
std::uint64_t workDone = 0;
std::uint64_t workLimit = 0;

void chargeWork (std::uint64_t units)
{
    workDone += units;
    if (workLimit != 0 && workDone > workLimit)
        fatalEnd ("evaluation limit reached\n");
}

// Counts one level of evaluation for as long as it lives, also when a fatal handler unwinds it; ends the process
// before a level beyond the bound.
class DepthGuard
{
public:
    DepthGuard()
    {
        if (evaluationDepth >= maxEvaluationDepth)
            fatalEnd ("recursion too deep\n");
        ++evaluationDepth;
    }
    ~DepthGuard() { --evaluationDepth; }
    DepthGuard (const DepthGuard&) = delete;
    DepthGuard& operator= (const DepthGuard&) = delete;
};

// Failures leave through these, so the frames of the recursive functions below hold no message texts.
[[noreturn]] void fail (const char* message) { fatalEnd (message); }
[[noreturn]] void tooFewOperands (const char* form)
{
    fatalEnd (std::string ("too few operands for '") + form + "'\n");
}

Cell evaluateCell (const Cell& x, Environment* env);

// What find and slot give for a symbol, in one look-up per scope.
const Cell& boundCell (const std::string& text, Environment* env)
{
    for (Environment* scope = env; scope != nullptr; scope = scope->outer)
    {
        const auto binding = scope->bindings.find (text);
        if (binding != scope->bindings.end())
            return binding->second;
    }
    return env->find (text)->slot (text); // ends the process: nothing binds text
}

enum class SpecialForm
{
    none,
    quote,
    if_,
    set,
    define,
    lambda,
    begin
};

template <std::size_t size>
bool isName (const std::string& text, const char (&name)[size])
{
    return text.size() == size - 1 && std::memcmp (text.data(), name, size - 1) == 0;
}

SpecialForm specialFormOf (const Cell& head)
{
    if (head.type != CellType::Symbol)
        return SpecialForm::none;
    const std::string& name = head.text;
    if (isName (name, "if"))
        return SpecialForm::if_;
    if (isName (name, "define"))
        return SpecialForm::define;
    if (isName (name, "lambda"))
        return SpecialForm::lambda;
    if (isName (name, "quote"))
        return SpecialForm::quote;
    if (isName (name, "set!"))
        return SpecialForm::set;
    if (isName (name, "begin"))
        return SpecialForm::begin;
    return SpecialForm::none;
}

// The recursion of the evaluator runs through evaluateCell and, for calls, evaluateApplication; the other steps
// happen in helpers that return before the recursion goes on, which keeps the frames per level of nesting small.

// Evaluates the condition; returns the element to evaluate next. Only "#f" is false.
const Cell& chosenBranch (const Cell& x, Environment* env)
{
    const CellList& elements = x.list;
    if (elements.size() < 2)
        tooFewOperands ("if");
    if (evaluateCell (elements[1], env).text == "#f")
        return elements.size() >= 4 ? elements[3] : nilCell;
    if (elements.size() < 3)
        tooFewOperands ("if");
    return elements[2];
}

// Evaluates all but the last element after the head; returns the last one, which gives the value. A form of the
// head alone returns the head itself, the symbol begin.
const Cell& lastOfBegin (const Cell& x, Environment* env)
{
    const CellList& elements = x.list;
    for (std::size_t i = 1; i + 1 < elements.size(); ++i)
        evaluateCell (elements[i], env);
    return elements[elements.size() - 1];
}

// "define" binds in env itself; "set!" where find finds the name, after the value is evaluated.
Cell bind (const Cell& x, Environment* env, bool define)
{
    const CellList& elements = x.list;
    if (elements.size() < 3)
        tooFewOperands (define ? "define" : "set!");
    Cell value = evaluateCell (elements[2], env);
    const std::string& name = elements[1].text;
    (define ? env : env->find (name))->slot (name) = value;
    return value;
}

Cell makeLambda (const Cell& x, Environment* env)
{
    Cell lambda = x;
    lambda.type = CellType::Lambda;
    lambda.env = env;
    return lambda;
}

Cell evaluateApplication (const Cell& x, Environment* env)
{
    const CellList& elements = x.list;
    // The procedure is a cell of its own, so its body outlives any rebinding of its name by the arguments or the
    // body itself.
    const Cell procedure = evaluateCell (elements[0], env);

    std::vector<Cell> arguments;
    arguments.reserve (elements.size() - 1);
    for (std::size_t i = 1; i < elements.size(); ++i)
        arguments.push_back (evaluateCell (elements[i], env));

    if (procedure.type == CellType::Lambda)
    {
        const CellList& lambda = procedure.list;
        if (lambda.size() < 3)
            tooFewOperands ("lambda");
        return evaluateCell (lambda[2], makeCallEnvironment (lambda[1].list, std::move (arguments), procedure.env));
    }
    if (procedure.type == CellType::Proc && procedure.proc != nullptr)
        return procedure.proc (arguments);
    fail ("not a function\n");
}

Cell evaluateCell (const Cell& x, Environment* env)
{
    const DepthGuard guard;
    chargeWork (1);

    if (x.type == CellType::Symbol)
        return boundCell (x.text, env);
    if (x.type == CellType::Number)
        return x;
    if (x.list.empty())
        return nilCell;

    switch (specialFormOf (x.list[0]))
    {
        case SpecialForm::quote:
            if (x.list.size() < 2)
                tooFewOperands ("quote");
            return x.list[1];
        case SpecialForm::if_:
            return evaluateCell (chosenBranch (x, env), env);
        case SpecialForm::set:
            return bind (x, env, false);
        case SpecialForm::define:
            return bind (x, env, true);
        case SpecialForm::lambda:
            return makeLambda (x, env);
        case SpecialForm::begin:
            return evaluateCell (lastOfBegin (x, env), env);
        case SpecialForm::none:
            break;
    }
    return evaluateApplication (x, env);
}

// ---- built-ins

// Leading white space, an optional sign and the longest run of digits; no digits read as 0. Values beyond the
// 32-bit range saturate at its ends.
std::int32_t integerValue (const Cell& cell)
{
    const char* p = cell.text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const std::int64_t bound = negative ? -static_cast<std::int64_t> (std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; isDigitChar (*p); ++p)
    {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > bound)
            magnitude = bound;
    }
    return static_cast<std::int32_t> (negative ? -magnitude : magnitude);
}

Cell numberCell (std::int32_t n) { return Cell (CellType::Number, numberToText (n)); }

// Sums, differences and products wrap in two's complement beyond the 32-bit range.
std::int32_t wrap (std::uint32_t n) { return static_cast<std::int32_t> (n); }
std::uint32_t bits (std::int32_t n) { return static_cast<std::uint32_t> (n); }

void needArguments (const std::vector<Cell>& arguments, std::size_t count, const char* name)
{
    if (arguments.size() < count)
        fatalEnd (std::string ("too few arguments for '") + name + "'\n");
}

Cell listCell (CellList elements)
{
    chargeWork (elements.size());
    Cell cell (CellType::List);
    cell.list = std::move (elements);
    return cell;
}

Cell add (const std::vector<Cell>& c)
{
    needArguments (c, 1, "+");
    std::int32_t sum = integerValue (c[0]);
    for (std::size_t i = 1; i < c.size(); ++i)
        sum = wrap (bits (sum) + bits (integerValue (c[i])));
    return numberCell (sum);
}

Cell subtract (const std::vector<Cell>& c)
{
    needArguments (c, 1, "-");
    std::int32_t difference = integerValue (c[0]);
    for (std::size_t i = 1; i < c.size(); ++i)
        difference = wrap (bits (difference) - bits (integerValue (c[i])));
    return numberCell (difference);
}

Cell multiply (const std::vector<Cell>& c)
{
    std::int32_t product = 1;
    for (const Cell& factor : c)
        product = wrap (bits (product) * bits (integerValue (factor)));
    return numberCell (product);
}

Cell divide (const std::vector<Cell>& c)
{
    needArguments (c, 1, "/");
    std::int32_t quotient = integerValue (c[0]);
    for (std::size_t i = 1; i < c.size(); ++i)
    {
        const std::int32_t divisor = integerValue (c[i]);
        if (divisor == 0)
            fatalEnd ("division by zero\n");
        if (divisor == -1 && quotient == std::numeric_limits<std::int32_t>::min())
            fatalEnd ("division overflow\n");
        quotient /= divisor;
    }
    return numberCell (quotient);
}

// The first argument against each later one, not neighbours against each other; stops at the first failure.
template <typename Holds>
Cell compareFirst (const std::vector<Cell>& c, const char* name, Holds holds)
{
    needArguments (c, 1, name);
    const std::int32_t first = integerValue (c[0]);
    for (std::size_t i = 1; i < c.size(); ++i)
        if (!holds (first, integerValue (c[i])))
            return falseCell;
    return trueCell;
}

Cell greater (const std::vector<Cell>& c)
{
    return compareFirst (c, ">", [] (std::int32_t a, std::int32_t b) { return a > b; });
}
Cell less (const std::vector<Cell>& c)
{
    return compareFirst (c, "<", [] (std::int32_t a, std::int32_t b) { return a < b; });
}
Cell lessOrEqual (const std::vector<Cell>& c)
{
    return compareFirst (c, "<=", [] (std::int32_t a, std::int32_t b) { return a <= b; });
}

Cell length (const std::vector<Cell>& c)
{
    needArguments (c, 1, "length");
    return numberCell (static_cast<std::int32_t> (c[0].list.size()));
}

Cell isNull (const std::vector<Cell>& c)
{
    needArguments (c, 1, "null?");
    return c[0].list.empty() ? trueCell : falseCell;
}

Cell car (const std::vector<Cell>& c)
{
    needArguments (c, 1, "car");
    if (c[0].list.empty())
        fatalEnd ("car of an empty list\n");
    return c[0].list[0];
}

// Keeps the type of its argument: the rest of a list is a list, and the rest of a lambda is a lambda.
Cell cdr (const std::vector<Cell>& c)
{
    needArguments (c, 1, "cdr");
    const CellList& elements = c[0].list;
    if (elements.size() < 2)
        return nilCell;
    chargeWork (1);
    Cell rest (c[0].type, c[0].text);
    rest.list = elements.withoutFirst();
    rest.proc = c[0].proc;
    rest.env = c[0].env;
    return rest;
}

Cell append (const std::vector<Cell>& c)
{
    needArguments (c, 2, "append");
    CellList::Items elements;
    elements.reserve (c[0].list.size() + c[1].list.size());
    elements.insert (elements.end(), c[0].list.begin(), c[0].list.end());
    elements.insert (elements.end(), c[1].list.begin(), c[1].list.end());
    return listCell (CellList (std::move (elements)));
}

Cell cons (const std::vector<Cell>& c)
{
    needArguments (c, 2, "cons");
    CellList::Items elements;
    elements.reserve (1 + c[1].list.size());
    elements.push_back (c[0]);
    elements.insert (elements.end(), c[1].list.begin(), c[1].list.end());
    return listCell (CellList (std::move (elements)));
}

Cell list (const std::vector<Cell>& c) { return listCell (CellList (c.data(), c.data() + c.size())); }

} // namespace

TokenQueue tokenize (const char* text)
{
    TokenQueue tokens;
    const char* p = text;
    while (*p != 0)
    {
        while (*p == ' ')
            ++p;
        if (*p == '(' || *p == ')')
        {
            tokens.emplace_back (1, *p);
            ++p;
        }
        else
        {
            const char* start = p;
            while (*p != 0 && *p != ' ' && *p != '(' && *p != ')')
                ++p;
            tokens.emplace_back (start, p);
        }
    }
    return tokens;
}

Cell makeAtom (const std::string& token)
{
    const bool number =
        (!token.empty() && isDigitChar (token[0])) || (token.size() >= 2 && token[0] == '-' && isDigitChar (token[1]));
    return Cell (number ? CellType::Number : CellType::Symbol, token);
}

Cell readExpression (TokenQueue& tokens)
{
    // The lists still open, innermost last. Reading keeps its own stack, so no nesting depth exhausts the
    // process's stack here.
    std::vector<Cell> open;
    for (;;)
    {
        if (tokens.empty())
            fatalEnd ("unexpected end of text\n");

        Cell expression;
        if (!open.empty() && tokens.front() == ")")
        {
            tokens.pop_front();
            expression = std::move (open.back());
            open.pop_back();
        }
        else
        {
            std::string token = std::move (tokens.front());
            tokens.pop_front();
            if (token == "(")
            {
                open.emplace_back (CellType::List);
                continue;
            }
            expression = makeAtom (token);
        }

        if (open.empty())
            return expression;
        open.back().list.push_back (std::move (expression));
    }
}

Cell parseText (const char* text)
{
    TokenQueue tokens = tokenize (text);
    return readExpression (tokens);
}

std::string cellToText (const Cell& cell)
{
    std::string text;
    // The lists being printed, innermost last, with the index of each one's next element. No recursion, so
    // printing copes with any nesting the built-ins can make.
    struct OpenList
    {
        const CellList* elements;
        std::size_t next;
    };
    std::vector<OpenList> open;

    // Writes an atom, or opens a list and returns true.
    const auto begin = [&text, &open] (const Cell& c)
    {
        chargeWork (1);
        switch (c.type)
        {
            case CellType::List:
                text += '(';
                open.push_back ({ &c.list, 0 });
                return true;
            case CellType::Lambda:
                text += "<Lambda>";
                return false;
            case CellType::Proc:
                text += "<Proc>";
                return false;
            default:
                text += c.text;
                return false;
        }
    };

    begin (cell);
    while (!open.empty())
    {
        OpenList& innermost = open.back();
        if (innermost.next < innermost.elements->size())
        {
            const Cell& element = (*innermost.elements)[innermost.next++];
            if (!begin (element))
                text += ' ';
        }
        else
        {
            open.pop_back();
            // Every element is followed by a space; the last one's goes.
            if (text.back() == ' ')
                text.pop_back();
            text += ')';
            if (!open.empty())
                text += ' ';
        }
    }
    return text;
}

Cell evaluate (Cell x, Environment* env) { return evaluateCell (x, env); }

void installBuiltins (Environment& env)
{
    env.slot ("nil") = nilCell;
    env.slot ("#f") = falseCell;
    env.slot ("#t") = trueCell;

    const std::pair<const char*, BuiltinProc> builtins[] = {
        { "append", append }, { "car", car },      { "cdr", cdr }, { "cons", cons },      { "length", length },
        { "list", list },     { "null?", isNull }, { "+", add },   { "-", subtract },     { "*", multiply },
        { "/", divide },      { ">", greater },    { "<", less },  { "<=", lessOrEqual },
    };
    for (const auto& [name, procedure] : builtins)
        env.slot (name) = Cell (procedure);
}

void setWorkLimit (std::uint64_t units) noexcept
{
    workLimit = units;
    workDone = 0;
}

} // namespace scheme
