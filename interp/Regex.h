// A small backtracking regular-expression engine over zero-terminated byte strings: a recursive-descent
// compiler that builds a tree of RegexNodes and a recursive matcher that tries the tree at one position.
// The state lives in process-wide variables: one thread at a time, not reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regex
{

// Node kinds. The six classes use the character codes of their letters: 'd', 'D', 's', 'S', 'w', 'W'.
constexpr std::int32_t RegexAlternation = 255;
constexpr std::int32_t RegexStar = 256;
constexpr std::int32_t RegexPlus = 257;
constexpr std::int32_t RegexOptional = 258;
constexpr std::int32_t RegexAny = 259;
constexpr std::int32_t RegexLiteral = 260;

// Error codes of regexErrorCode.
constexpr int regexNoError = 0;
constexpr int regexSyntaxError = 1;
constexpr int regexInternalError = 2;

// Deepest group nesting a pattern may have; a deeper one fails to compile with regexSyntaxError.
constexpr int regexMaxGroupDepth = 1000;

// Deepest nesting of backtracking attempts the matcher follows. A search whose attempt would go deeper gives
// no match (0), so a pattern of thousands of quantifiers in a row cannot exhaust the stack. Literals, classes
// and "." cost no depth, a quantifier or a list of alternatives one level, however long the list.
constexpr int regexMaxMatchDepth = 2000;

// Created zero-filled. Link 0 is the continuation (the next node of the sequence), except in an alternation,
// where links 0 and 1 are the left and right alternatives. Link 1 of a star, plus or optional is its operand.
struct RegexNode
{
    std::int32_t kind;
    std::uint8_t literal;
    std::uint8_t atStart; // "^": matches only at regexSubjectStart
    std::uint8_t atEnd;   // "$": must begin at the subject's last byte
    RegexNode* links[2];
};

// What regexExpect throws when the expected byte is missing. regexCompile catches it, so a compile is
// abandoned from any depth, and the unwinding releases the nodes built so far.
struct RegexCompileAbandoned
{
};
inline constexpr RegexCompileAbandoned regexErrorJump{};

// The compiler's position in the pattern.
extern const char* regexCursor;

// Code of the last failed compile: 0 until one fails, never cleared by a later success.
extern int regexErrorCode;

// Start of the subject being matched; "^" compares positions with it. The entry points set it.
extern const char* regexSubjectStart;

// How many positions the last call of an entry point tried the pattern at: 0 when it skipped them all, or when
// the pattern did not compile. A measure of a search's work that does not depend on the machine's speed.
extern std::size_t regexSearchTries;

// The root of the pattern's tree, or null after an error (regexErrorCode then says which).
RegexNode* regexCompile (const char* pattern);

// Steps the cursor over `expected`; when another byte stands there, throws regexErrorJump. Only the
// compiler's own parse calls it.
void regexExpect (char expected);

// The position just after a match of `node` at `position`, or null. regexSubjectStart must be set.
const char* regexMatchHere (const RegexNode* node, const char* position);

// Releases a tree; null is allowed.
void regexFree (RegexNode* node);

// "" for code 0, "syntax error" for 1, "internal error" for 2.
const char* regexErrorText();

// 1 when the subject holds a match, 0 when not, -1 when the pattern does not compile.
int regexMatch (const char* pattern, const char* subject);

// As regexMatch; on 1 the leftmost match's first byte and the position after its last byte are stored in
// start and end. On 0 or -1 they are left alone.
int regexSearch (const char* pattern, const char* subject, const char*& start, const char*& end);

} // namespace regex
