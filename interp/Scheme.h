// The Scheme-like interpreter: reads a text into a cell, evaluates it in an environment, prints a cell as text.
// A caller prepares one global environment with installBuiltins, then for each text: parseText, evaluate,
// cellToText. Failures end the process with a one-line message on standard output (see fatalEnd).
// One thread at a time: the interpreter keeps its working state in process-wide variables.
#pragma once

#include "interp/SchemeCell.h"

#include <cstdint>
#include <deque>
#include <string>

namespace scheme
{

using TokenQueue = std::deque<std::string>;

// Only the space separates tokens; "(" and ")" are tokens of their own. A text that ends in spaces yields one
// empty token at its end.
TokenQueue tokenize (const char* text);

// A Number when the token starts with a digit, or with "-" and a digit; otherwise a Symbol. The text is the token.
Cell makeAtom (const std::string& token);

// Removes the tokens of one expression from the front of the queue. A ")" read where an expression starts is a
// symbol named ")". Running out of tokens (an empty text, more "(" than ")") ends the process.
Cell readExpression (TokenQueue& tokens);

// The first expression of the text; the tokens after it are dropped.
Cell parseText (const char* text);

std::string cellToText (const Cell& cell);

// The value of x in env. Evaluation runs on a stack of its own (SchemeStack.h): nesting and recursion deeper than
// it holds end the process with "recursion too deep". A call in tail position (the body of a called lambda, the
// chosen branch of "if", the last form of "begin") adds no depth. Reading, printing, copying and destroying cells
// use no stack in proportion to the nesting.
Cell evaluate (Cell x, Environment* env);

// Binds "nil", "#f", "#t" and the fourteen built-in procedures in env, replacing earlier bindings of those names.
void installBuiltins (Environment& env);

// An optional bound on the work that follows: evaluation steps, list elements the built-ins build or copy, and
// cells printed. Passing it ends the process like any other failure. Zero means no bound, the default. Setting a bound
// restarts the count. The fuzzer sets one, since a short text can ask for endless or exponential work.
void setWorkLimit (std::uint64_t units) noexcept;

} // namespace scheme
