#include "interp/Scheme.h"

#include "interp/InterpreterConstants.h"
#include "interp/SchemeStack.h"

#include <cstring>
#include <limits>
#include <utility>

namespace scheme
{

namespace
{
std::uint64_t workDone = 0;
std::uint64_t workLimit = 0;

void chargeWork (std::uint64_t units)
{
    workDone += units;
    if (workLimit != 0 && workDone > workLimit)
        fatalEnd ("evaluation limit reached\n");
}

// Failures leave through these, so the frames of the recursive functions below hold no message texts.
[[noreturn]] void fail (const char* message) { fatalEnd (message); }
[[noreturn]] void tooFewOperands (const char* form)
{
    fatalEnd (std::string ("too few operands for '") + form + "'\n");
}

void evaluateCell (const Cell& x, Environment* env, Cell& value);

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

// The recursion of the evaluator runs through evaluateCell, which writes each value where its caller keeps it. The
// other steps happen in helpers that return before the recursion goes on and are kept out of evaluateCell, so the
// stack each level of nesting takes stays small.

// Evaluates the condition; returns the element to evaluate next. Only "#f" is false.
[[gnu::noinline]] const Cell& chosenBranch (const Cell& x, Environment* env)
{
    const CellList& elements = x.list;
    if (elements.size() < 2)
        tooFewOperands ("if");
    Cell condition;
    evaluateCell (elements[1], env, condition);
    if (condition.text == "#f")
        return elements.size() >= 4 ? elements[3] : nilCell;
    if (elements.size() < 3)
        tooFewOperands ("if");
    return elements[2];
}

// Evaluates all but the last element after the head; returns the last one, which gives the value. A form of the
// head alone returns the head itself, the symbol begin.
[[gnu::noinline]] const Cell& lastOfBegin (const Cell& x, Environment* env)
{
    const CellList& elements = x.list;
    auto element = elements.begin();
    Cell discarded;
    for (std::size_t i = 1; i + 1 < elements.size(); ++i)
        evaluateCell (*++element, env, discarded);
    if (elements.size() > 1)
        ++element;
    return *element;
}

// "define" binds in env itself; "set!" where find finds the name, after the value is evaluated.
[[gnu::noinline]] void bind (const Cell& x, Environment* env, bool define, Cell& value)
{
    const CellList& elements = x.list;
    if (elements.size() < 3)
        tooFewOperands (define ? "define" : "set!");
    evaluateCell (elements[2], env, value);
    const std::string& name = elements[1].text;
    (define ? env : env->find (name))->slot (name) = value;
}

[[gnu::noinline]] void makeLambda (const Cell& x, Environment* env, Cell& lambda)
{
    captureEnvironment (env);
    lambda = x;
    lambda.type = CellType::Lambda;
    lambda.env = env;
}

// Calls the built-in procedure in the last place with the arguments before it.
[[gnu::noinline]] void callBuiltin (Arguments& arguments, Cell& value)
{
    const BuiltinProc procedure = arguments.back().proc;
    arguments.pop_back();
    value = procedure (arguments);
}

// The environment of the call whose body an evaluateCell loop is evaluating: its call ends when the loop goes on to
// a call in tail position, returns, or is unwound by a fatal handler.
class CurrentCall
{
public:
    CurrentCall() = default;
    ~CurrentCall()
    {
        if (env != nullptr)
            endCallEnvironment (env);
    }
    CurrentCall (const CurrentCall&) = delete;
    CurrentCall& operator= (const CurrentCall&) = delete;

    void replaceWith (Environment* next) noexcept
    {
        if (env != nullptr)
            endCallEnvironment (env);
        env = next;
    }

private:
    Environment* env = nullptr;
};

// Forms in tail position (the body of a called lambda, the chosen branch of "if", the last form of "begin") are
// evaluated by this loop rather than by a nested call, so a loop written as a tail call needs no stack in
// proportion to its steps, and each finished call's environment goes as the next one starts.
void evaluateCell (const Cell& form, Environment* env, Cell& value)
{
    if (evaluationStackExhausted())
        fail ("recursion too deep\n");

    const Cell* x = &form;
    // The whole form of the lambda whose body x is in, kept while its call runs, so the body outlives any rebinding
    // of the lambda's name by the arguments or the body itself.
    CellList running;
    CurrentCall call;
    for (;;)
    {
        chargeWork (1);

        if (x->type == CellType::Symbol)
        {
            value = boundCell (x->text, env);
            return;
        }
        if (x->type == CellType::Number)
        {
            value = *x;
            return;
        }
        const CellList& elements = x->list;
        if (elements.empty())
        {
            value = nilCell;
            return;
        }

        switch (specialFormOf (elements[0]))
        {
            case SpecialForm::quote:
                if (elements.size() < 2)
                    tooFewOperands ("quote");
                value = elements[1];
                return;
            case SpecialForm::if_:
                x = &chosenBranch (*x, env);
                continue;
            case SpecialForm::set:
                bind (*x, env, false, value);
                return;
            case SpecialForm::define:
                bind (*x, env, true, value);
                return;
            case SpecialForm::lambda:
                makeLambda (*x, env, value);
                return;
            case SpecialForm::begin:
                x = &lastOfBegin (*x, env);
                continue;
            case SpecialForm::none:
                break;
        }

        // The procedure first, then the arguments in order, each written into its place. The procedure waits in
        // the last place until the arguments are there.
        const std::size_t count = elements.size() - 1;
        Arguments arguments (count + 1);
        auto element = elements.begin();
        evaluateCell (*element, env, arguments[count]);
        for (std::size_t i = 0; i < count; ++i)
            evaluateCell (*++element, env, arguments[i]);

        Cell& procedure = arguments[count];
        if (procedure.type == CellType::Lambda)
        {
            if (procedure.list.size() < 3)
                tooFewOperands ("lambda");
            Environment* const outer = procedure.env;
            running = std::move (procedure.list);
            arguments.pop_back();
            const CellList& lambda = running;
            Environment* callEnvironment = makeCallEnvironment (lambda[1].list, std::move (arguments), outer);
            call.replaceWith (callEnvironment);
            env = callEnvironment;
            x = &lambda[2];
            continue;
        }
        if (procedure.type == CellType::Proc && procedure.proc != nullptr)
        {
            callBuiltin (arguments, value);
            return;
        }
        fail ("not a function\n");
    }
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

void needArguments (const Arguments& arguments, std::size_t count, const char* name)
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

Cell add (const Arguments& c)
{
    needArguments (c, 1, "+");
    std::int32_t sum = integerValue (c[0]);
    for (std::size_t i = 1; i < c.size(); ++i)
        sum = wrap (bits (sum) + bits (integerValue (c[i])));
    return numberCell (sum);
}

Cell subtract (const Arguments& c)
{
    needArguments (c, 1, "-");
    std::int32_t difference = integerValue (c[0]);
    for (std::size_t i = 1; i < c.size(); ++i)
        difference = wrap (bits (difference) - bits (integerValue (c[i])));
    return numberCell (difference);
}

Cell multiply (const Arguments& c)
{
    std::int32_t product = 1;
    for (const Cell& factor : c)
        product = wrap (bits (product) * bits (integerValue (factor)));
    return numberCell (product);
}

Cell divide (const Arguments& c)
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
Cell compareFirst (const Arguments& c, const char* name, Holds holds)
{
    needArguments (c, 1, name);
    const std::int32_t first = integerValue (c[0]);
    for (std::size_t i = 1; i < c.size(); ++i)
        if (!holds (first, integerValue (c[i])))
            return falseCell;
    return trueCell;
}

Cell greater (const Arguments& c)
{
    return compareFirst (c, ">", [] (std::int32_t a, std::int32_t b) { return a > b; });
}
Cell less (const Arguments& c)
{
    return compareFirst (c, "<", [] (std::int32_t a, std::int32_t b) { return a < b; });
}
Cell lessOrEqual (const Arguments& c)
{
    return compareFirst (c, "<=", [] (std::int32_t a, std::int32_t b) { return a <= b; });
}

Cell length (const Arguments& c)
{
    needArguments (c, 1, "length");
    return numberCell (static_cast<std::int32_t> (c[0].list.size()));
}

Cell isNull (const Arguments& c)
{
    needArguments (c, 1, "null?");
    return c[0].list.empty() ? trueCell : falseCell;
}

Cell car (const Arguments& c)
{
    needArguments (c, 1, "car");
    if (c[0].list.empty())
        fatalEnd ("car of an empty list\n");
    return c[0].list[0];
}

// Keeps the type of its argument: the rest of a list is a list, and the rest of a lambda is a lambda.
Cell cdr (const Arguments& c)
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

// cons and append share the list they extend (see CellList); the work charged is the pairs they make.
Cell append (const Arguments& c)
{
    needArguments (c, 2, "append");
    const CellList& front = c[0].list;
    const CellList& back = c[1].list;
    Cell joined (CellType::List);
    joined.list = CellList::joined (front, back);
    chargeWork (back.empty() ? 1 : front.size());
    return joined;
}

Cell cons (const Arguments& c)
{
    needArguments (c, 2, "cons");
    chargeWork (1);
    Cell longer (CellType::List);
    longer.list = CellList::consOnto (c[0], c[1].list);
    return longer;
}

Cell list (const Arguments& c) { return listCell (CellList (c.data(), c.data() + c.size())); }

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
    std::vector<CellList::Items> open;
    for (;;)
    {
        if (tokens.empty())
            fatalEnd ("unexpected end of text\n");

        Cell expression;
        if (!open.empty() && tokens.front() == ")")
        {
            tokens.pop_front();
            expression = Cell (CellType::List);
            expression.list = CellList (std::move (open.back()));
            open.pop_back();
        }
        else
        {
            std::string token = std::move (tokens.front());
            tokens.pop_front();
            if (token == "(")
            {
                open.emplace_back();
                continue;
            }
            expression = makeAtom (token);
        }

        if (open.empty())
            return expression;
        open.back().push_back (std::move (expression));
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
    // The next element of each list being printed, innermost last. No recursion, so printing copes with any
    // nesting the built-ins can make.
    std::vector<CellList::const_iterator> open;

    // Writes an atom, or opens a list and returns true.
    const auto begin = [&text, &open] (const Cell& c)
    {
        chargeWork (1);
        switch (c.type)
        {
            case CellType::List:
                text += '(';
                open.push_back (c.list.begin());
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
        CellList::const_iterator& next = open.back();
        if (next != CellList::const_iterator())
        {
            const Cell& element = *next++;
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

Cell evaluate (Cell x, Environment* env)
{
    struct Evaluation
    {
        const Cell& x;
        Environment* env;
        Cell value;
    } evaluation{ x, env, Cell() };
    runOnEvaluationStack (
        [] (void* context)
        {
            auto& e = *static_cast<Evaluation*> (context);
            evaluateCell (e.x, e.env, e.value);
        },
        &evaluation);
    return std::move (evaluation.value);
}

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
