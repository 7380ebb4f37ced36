// The regular-expression engine: its documented quirks, the cases its rules make surprising, the error code's
// life across calls and the bounds that keep deep patterns from exhausting the stack.
#include "interp/Regex.h"
#include "tests/interp/RegexReference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace regex;

namespace
{

struct SearchCase
{
    const char* pattern;
    const char* subject;
    int result;
    int start; // byte offsets of the match, when result is 1
    int end;
    const char* errorText; // regexErrorText() afterwards, the code having been 0 before
};

void checkSearch (const SearchCase& c)
{
    SCOPED_TRACE (std::string ("pattern \"") + c.pattern + "\" on \"" + c.subject + "\"");
    regexErrorCode = regexNoError;

    const char* const untouched = "untouched";
    const char* start = untouched;
    const char* end = untouched;
    EXPECT_EQ (regexSearch (c.pattern, c.subject, start, end), c.result);
    if (c.result == 1)
    {
        EXPECT_EQ (start - c.subject, c.start);
        EXPECT_EQ (end - c.subject, c.end);
    }
    else
    {
        EXPECT_EQ (start, untouched);
        EXPECT_EQ (end, untouched);
    }
    EXPECT_STREQ (regexErrorText(), c.errorText);
    EXPECT_EQ (regexMatch (c.pattern, c.subject), c.result);
}

// The behaviour the engine keeps on purpose, however odd.
const SearchCase documentedCases[] = {
    { "a*b", "xaaab", 1, 1, 5, "" },
    { "a*", "", 1, 0, 0, "" }, // the match at the terminating zero
    { "abc", "ab", 0, 0, 0, "" },
    { "b", "ab", 1, 1, 2, "" },
    { "^b", "ab", 0, 0, 0, "" },
    { "a$", "ba", 1, 1, 2, "" },
    { "a$", "ab", 0, 0, 0, "" },
    // "$" sits on the star, which must begin at the last byte.
    { "ba*$", "ba", 1, 0, 2, "" },
    { "ba*$", "b", 0, 0, 0, "" },
    { "ba*$", "baa", 0, 0, 0, "" },
    // "$" sits on the group's a.
    { "(ab)$", "ab", 0, 0, 0, "" },
    { "(ab)$", "xab", 0, 0, 0, "" },
    // The outer sequence rewrites the "^" flag the group set on its first node.
    { "(^a)", "ba", 1, 1, 2, "" },
    { "x(^a)", "xa", 0, 0, 0, "" },
    { "(^a|b)", "ca", 0, 0, 0, "" },
    { "(^a|b)", "a", 1, 0, 1, "" },
    // c is linked after the left alternative only.
    { "(a|b)c", "ac", 1, 0, 2, "" },
    { "(a|b)c", "bc", 1, 0, 1, "" },
    // The star steps back single bytes; plus then behaves as a star.
    { "(ab)*b", "ab", 1, 0, 2, "" },
    { "a+a", "a", 1, 0, 1, "" },
    // A second quantifier, and a quantifier where an atom is expected, are literals.
    { "a**", "aa*", 1, 0, 3, "" },
    { "a**", "aa", 0, 0, 0, "" },
    { "*a", "*a", 1, 0, 2, "" },
    { "\\d+", "x42y", 1, 1, 3, "" },
    { "a.c", "abc", 1, 0, 3, "" },
    { "a.c", "ac", 0, 0, 0, "" },
    { "\\.", "a.b", 1, 1, 2, "" },
    { "\\.", "ab", 0, 0, 0, "" },
    { "(ab", "ab", -1, 0, 0, "syntax error" },
    { "()", "", -1, 0, 0, "syntax error" },
    { "a)b", "a)b", -1, 0, 0, "internal error" },
    { "a$b", "a", -1, 0, 0, "internal error" },
};

TEST (Regex, DocumentedCases)
{
    for (const auto& c : documentedCases)
        checkSearch (c);
}

// Every node kind, class, anchor and quantifier in the combinations the rules make surprising.
const SearchCase ownCases[] = {
    // Classes are plain ASCII: no byte from 128 to 255 is a digit, a letter or white space.
    { "\\d", "\xB2", 0, 0, 0, "" },
    { "\\D", "\xB2", 1, 0, 1, "" },
    { "\\w", "\xE9\xC0", 0, 0, 0, "" },
    { "\\W", "\xE9", 1, 0, 1, "" },
    { "\\s", "\xA0\x85", 0, 0, 0, "" },
    { "\\S", "\xA0", 1, 0, 1, "" },
    { "\\s+", "a \t\n\v\f\rb", 1, 1, 7, "" },
    { "\\w+", "-a_9-", 1, 1, 4, "" },
    { ".", "\xFF", 1, 0, 1, "" },
    { "\xE9+", "a\xE9\xE9", 1, 1, 3, "" },
    { "\\\xFF", "\xFF", 1, 0, 1, "" },
    // Nothing takes the terminating zero.
    { "\\D", "", 0, 0, 0, "" },
    { "\\S", "", 0, 0, 0, "" },
    { "\\W", "", 0, 0, 0, "" },
    { "a.", "a", 0, 0, 0, "" },
    // A backslash before any other byte makes a literal of it.
    { "\\n", "a\nb", 0, 0, 0, "" },
    { "\\n", "n", 1, 0, 1, "" },
    { "\\\\", "a\\b", 1, 1, 2, "" },
    { "\\*", "a*", 1, 1, 2, "" },
    { "\\(", "(", 1, 0, 1, "" },
    { "[a]", "a", 0, 0, 0, "" }, // no bracket classes: "[" and "]" are literals
    { "[a]", "x[a]", 1, 1, 4, "" },
    // Alternation: a|b|c is (a|b)|c, so a group's continuation follows a alone.
    { "a|b|c", "c", 1, 0, 1, "" },
    { "(a|b|c)d", "cd", 1, 0, 1, "" },
    { "(a|b|c)d", "ad", 1, 0, 2, "" },
    { "x(a|b)y", "xby", 1, 0, 2, "" },
    { "(a|ab)c", "abc", 1, 0, 2, "" },
    { "a|b", "cb", 1, 1, 2, "" },
    // An anchor on an inner alternation holds for all of its alternatives.
    { "(^(a|b)|c)d", "xb", 0, 0, 0, "" },
    { "(^(a|b)|c)d", "b", 1, 0, 1, "" },
    { "(^(a|b)|c)d", "xc", 1, 1, 2, "" },
    { "(^(a|b)|c)d", "ad", 1, 0, 2, "" },
    // ")", "|" and "$" as the first atom of a sequence are literals.
    { "a||b", "|b", 1, 0, 2, "" },
    { "|", "a|", 1, 1, 2, "" },
    { ")", ")", 1, 0, 1, "" },
    { "(|)", "|", 1, 0, 1, "" },
    { "$", "a$", 1, 1, 2, "" },
    { "$$", "$x", 0, 0, 0, "" },
    { "$$", "x$", 1, 1, 2, "" },
    // "^" anchors only the first node of its own sequence and is a literal anywhere else.
    { "^a|b", "cb", 1, 1, 2, "" },
    { "^a|b", "ca", 0, 0, 0, "" },
    { "a|^b", "cb", 0, 0, 0, "" },
    { "a^", "a^", 1, 0, 2, "" },
    { "^^", "^", 1, 0, 1, "" },
    { "^^", "a^", 0, 0, 0, "" },
    { "^*", "*", 1, 0, 1, "" },
    { "^a*", "baa", 1, 0, 0, "" },
    // "$" requires the flagged node to begin at the last byte, even a star.
    { "a*$", "aaa", 1, 2, 3, "" },
    { "a*$", "", 0, 0, 0, "" },
    { "a*$", "b", 1, 0, 0, "" },
    { "(a|b)$", "xa", 1, 1, 2, "" },
    { "(a|b)$", "ax", 0, 0, 0, "" },
    { "(a$)b", "ab", 0, 0, 0, "" },
    { "ab$", "abab", 1, 2, 4, "" },
    // Quantifiers.
    { "a*+", "aa", 0, 0, 0, "" },
    { "a*+", "a+", 1, 0, 2, "" },
    { "a+?", "aa?", 1, 0, 3, "" },
    { "a+?", "aa", 0, 0, 0, "" },
    { "+a", "+a", 1, 0, 2, "" },
    { "?", "?", 1, 0, 1, "" },
    { "(*)", "a*", 1, 1, 2, "" },
    { "a?", "", 1, 0, 0, "" },
    { "a?a", "a", 1, 0, 1, "" },
    { "a?ab", "ab", 1, 0, 2, "" },
    { "\\d?\\d", "5", 1, 0, 1, "" },
    { "(ab)*ba", "abab", 1, 0, 3, "" },
    { "(ab)*a", "abab", 1, 0, 3, "" },
    { "(ab)+", "aab", 1, 1, 3, "" },
    { "a+", "baa", 1, 1, 3, "" },
    { "a+", "", 0, 0, 0, "" },
    { "a+a+", "aa", 1, 0, 2, "" },
    { "(a|b)*c", "abbac", 1, 0, 5, "" },
    { "(a*)*b", "aab", 1, 0, 3, "" },
    { ".*x", "axbx", 1, 0, 4, "" },
    { "x*", "y", 1, 0, 0, "" },
    // No byte left for a sequence's first atom: a syntax error, never a read past the pattern's end.
    { "", "", -1, 0, 0, "syntax error" },
    { "^", "", -1, 0, 0, "syntax error" },
    { "a|", "a", -1, 0, 0, "syntax error" },
    { "||", "|", -1, 0, 0, "syntax error" },
    { "(", "", -1, 0, 0, "syntax error" },
    { "(a|)", "a", -1, 0, 0, "syntax error" },
    { "a\\", "a\\", -1, 0, 0, "syntax error" },
    { "(^)", ")", -1, 0, 0, "syntax error" },
    { "a$$", "a", -1, 0, 0, "internal error" },
    { "$)", "$)", -1, 0, 0, "internal error" },
};

TEST (Regex, OwnCases)
{
    for (const auto& c : ownCases)
        checkSearch (c);
}

// Frees the tree at the end of a test, whatever the test's outcome.
struct CompiledTree
{
    explicit CompiledTree (const char* pattern) : root (regexCompile (pattern)) {}
    ~CompiledTree() { regexFree (root); }
    CompiledTree (const CompiledTree&) = delete;
    CompiledTree& operator= (const CompiledTree&) = delete;
    RegexNode* root;
};

void expectNode (const RegexNode* node, std::int32_t kind, int literal, int atStart, int atEnd)
{
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->kind, kind);
    EXPECT_EQ (node->literal, literal);
    EXPECT_EQ (node->atStart, atStart);
    EXPECT_EQ (node->atEnd, atEnd);
}

TEST (Regex, AlternationsGroupToTheLeftAndLinkAfterTheLeftAlternative)
{
    const CompiledTree tree ("(a|b|c)d");
    const RegexNode* outer = tree.root;
    expectNode (outer, RegexAlternation, 0, 0, 0);
    const RegexNode* inner = outer->links[0];
    expectNode (inner, RegexAlternation, 0, 0, 0);
    expectNode (outer->links[1], RegexLiteral, 'c', 0, 0);
    EXPECT_EQ (outer->links[1]->links[0], nullptr);

    const RegexNode* a = inner->links[0];
    expectNode (a, RegexLiteral, 'a', 0, 0);
    expectNode (a->links[0], RegexLiteral, 'd', 0, 0);
    expectNode (inner->links[1], RegexLiteral, 'b', 0, 0);
    EXPECT_EQ (inner->links[1]->links[0], nullptr);
}

TEST (Regex, AnchorFlagsSitWhereTheSequencesPutThem)
{
    {
        const CompiledTree tree ("x(^a)");
        expectNode (tree.root, RegexLiteral, 'x', 0, 0);
        expectNode (tree.root->links[0], RegexLiteral, 'a', 1, 0);
    }
    {
        const CompiledTree tree ("(^a)");
        expectNode (tree.root, RegexLiteral, 'a', 0, 0);
    }
    {
        const CompiledTree tree ("ba*$");
        const RegexNode* star = tree.root->links[0];
        expectNode (star, RegexStar, 0, 0, 1);
        expectNode (star->links[1], RegexLiteral, 'a', 0, 0);
        EXPECT_EQ (star->links[0], nullptr);
    }
    {
        const CompiledTree tree ("(ab)*$");
        expectNode (tree.root, RegexStar, 0, 0, 1);
        expectNode (tree.root->links[1], RegexLiteral, 'a', 0, 0);
        expectNode (tree.root->links[1]->links[0], RegexLiteral, 'b', 0, 0);
    }
}

TEST (Regex, QuantifiersAndClassesBuildTheirKinds)
{
    const CompiledTree tree ("a**.\\W\\d+\\s?\\D\\S\\w");
    const RegexNode* node = tree.root;
    expectNode (node, RegexStar, 0, 0, 0);
    expectNode (node->links[1], RegexLiteral, 'a', 0, 0);
    const std::vector<std::int32_t> kinds = { RegexLiteral, RegexAny, 'W', RegexPlus, RegexOptional, 'D', 'S', 'w' };
    for (const auto kind : kinds)
    {
        node = node->links[0];
        ASSERT_NE (node, nullptr);
        EXPECT_EQ (node->kind, kind);
    }
    EXPECT_EQ (node->links[0], nullptr);
    expectNode (tree.root->links[0], RegexLiteral, '*', 0, 0);
    expectNode (tree.root->links[0]->links[0]->links[0]->links[0]->links[1], 'd', 0, 0, 0);
}

TEST (Regex, MatchHereComparesWithTheSubjectStartItIsGiven)
{
    const CompiledTree tree ("^ab");
    const char* subject = "xab";
    regexSubjectStart = subject;
    EXPECT_EQ (regexMatchHere (tree.root, subject + 1), nullptr);
    regexSubjectStart = subject + 1;
    EXPECT_EQ (regexMatchHere (tree.root, subject + 1), subject + 3);
    EXPECT_EQ (regexMatchHere (nullptr, subject + 2), subject + 2);
}

TEST (Regex, ErrorCodeLastsUntilTheNextFailedCompile)
{
    regexErrorCode = regexNoError;
    EXPECT_STREQ (regexErrorText(), "");

    EXPECT_EQ (regexMatch ("(ab", "ab"), -1);
    EXPECT_EQ (regexErrorCode, regexSyntaxError);

    EXPECT_EQ (regexMatch ("ab", "ab"), 1);
    EXPECT_EQ (regexMatch ("ab", "xy"), 0);
    RegexNode* root = regexCompile ("a|b");
    EXPECT_NE (root, nullptr);
    regexFree (root);
    EXPECT_EQ (regexErrorCode, regexSyntaxError);
    EXPECT_STREQ (regexErrorText(), "syntax error");

    EXPECT_EQ (regexCompile ("a)"), nullptr);
    EXPECT_EQ (regexErrorCode, regexInternalError);
    EXPECT_EQ (regexMatch ("x", "x"), 1);
    EXPECT_STREQ (regexErrorText(), "internal error");

    EXPECT_EQ (regexMatch ("", "x"), -1);
    EXPECT_STREQ (regexErrorText(), "syntax error");
}

// Under the sanitizer build the leak checker fails this test if an abandoned compile keeps any node.
TEST (Regex, AbandonedCompilesReleaseWhatTheyBuilt)
{
    const char* const failing[] = {
        "abc(def|ghi)*(jk", "a*b+c?(d|e)|(f|g", "(((a|b)c)d", "x|y|z|", "ab(cd)\\", "abc|def)x", "a(b|c)$d",
    };
    for (const char* pattern : failing)
    {
        SCOPED_TRACE (pattern);
        regexErrorCode = regexNoError;
        EXPECT_EQ (regexCompile (pattern), nullptr);
        EXPECT_NE (regexErrorCode, regexNoError);
    }

    std::string deep (3 * regexMaxGroupDepth, '(');
    deep += "ab|cd";
    regexErrorCode = regexNoError;
    EXPECT_EQ (regexCompile (deep.c_str()), nullptr);
    EXPECT_EQ (regexErrorCode, regexSyntaxError);
}

// The engine's shortcuts (single-byte loops, the walk of alternation lists, skipped start positions) must find
// what the plain rules find, in every combination of these.
// Searches the subject and expects the match the plain rules give, or -1 where the pattern does not compile.
void expectSearchAsThePlainRules (const char* pattern, const char* subject)
{
    const CompiledTree tree (pattern);
    const char* start = nullptr;
    const char* end = nullptr;
    const int result = regexSearch (pattern, subject, start, end);
    if (tree.root == nullptr)
    {
        EXPECT_EQ (result, -1);
        return;
    }

    const char* expectedStart = nullptr;
    const char* expectedEnd = nullptr;
    EXPECT_EQ (result, regex_reference::search (tree.root, subject, expectedStart, expectedEnd));
    EXPECT_EQ (start, expectedStart);
    EXPECT_EQ (end, expectedEnd);
}

TEST (Regex, SearchAgreesWithThePlainRules)
{
    // The last rows need a byte in every match, as the engine groups: "(ab)+a" the "b" its "+" takes, which may
    // lie past the match; "a(b|cd)e" is "abe" or "acd"; "(a|b)+c" needs only "c".
    const char* const patterns[] = {
        "b",       "abc",         "a|b|c",     "(a|b)c",     "a*b",           "a+b",         "a?b",
        "\\d+",    "\\D\\d",      "\\s\\S",    "\\w+@",      "\\W",           ".c",          "^b",
        "^a|c",    "(^a|b)",      "x(^a)",     "a$",         "ba*$",          "(a|b)*$",     "(ab)+",
        "a*",      "(a*)*b",      "b|a*",      "c?a",        "\xE9",          "\\\xFF+",     "a**",
        "*b",      "(^a)*b",      "(a$)*",     "(a|b|c|d)e", "((a|b)|c|d)*c", "(^(a|b)|c)d", "((a|b)$|c)",
        ".*b",     "\\w*\\d",     "\\S+\\s",   "a+a+b",      "(a|ab)(c|bcd)", "a?a?aa",      "(b|a)+$",
        "x*y*z*",  "(a|)",        "\\w+=\\d+", "\\w*b",      ".*c",           ".+",          "a*$",
        "b+$",     "\\D*\\d",     "(ab)*b",    "(ab)+a",     "a(b|cd)e",      "(a|b)+c",     "(xa|xb)",
        "a+(b|c)", "\\w+ \\w+ q", "^a+b",      "^(a|b)c",    "^a*$",          "(ab)+c",      "a.*bc",
        "^(ab)+c",
    };
    const char* const subjects[] = {
        "",    "a",        "b",      "ab",         "ba",        "cab",        "abc",  "xaaab", "x42 y",
        "a@b", "\xE9\xFF", "\nb\n",  "aaaa",       "bcab",      "xa",         "abcd", "ce",    "dc",
        "aab", "ab1 ",     "bab",    "abcde",      "k1=23 ab=", "a=b k=9",    "abab", "aba b", "xacd",
        "abe", "=1 ab",    "k=x y=", "a b c quux", "a b c qu",  "quux a b c", "xbxa", "aabc",
    };
    for (const char* pattern : patterns)
        for (const char* subject : subjects)
        {
            SCOPED_TRACE (std::string ("pattern \"") + pattern + "\" on \"" + subject + "\"");
            expectSearchAsThePlainRules (pattern, subject);
        }
}

std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST (Regex, LongSubjectsWithAndWithoutAByteEveryMatchNeedsAgreeWithThePlainRules)
{
    // An anchored pattern's subject is searched for the byte only near its start; an unanchored one's throughout.
    const std::string as = repeated ("a", 2000);
    const struct
    {
        const char* pattern;
        std::string subject;
    } rows[] = {
        { "^a*b", as },
        { "^a*b", as + "b" },
        { "^a*b", as.substr (0, 1000) },
        { "^a*b", as.substr (0, 1023) + "b" },
        { "a*b", as },
        { "a*b", as + "b" },
        { "\\w+=\\d+", as + "=" },
        { "\\w+=\\d+", "=1 " + as },
        { "\\w+=\\d+", as + "=1" },
        { "\\w+ \\w+ \\w+ quux", as + " b c qu" },
        { "\\w+ \\w+ \\w+ quux", as + " b c quux" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.pattern) + " on " + std::to_string (row.subject.size()) + " bytes");
        ASSERT_NE (CompiledTree (row.pattern).root, nullptr);
        expectSearchAsThePlainRules (row.pattern, row.subject.c_str());
    }
}

// Where the rest of the subject lacks any byte every match needs, not only the rarest of them, no position there is
// tried: each try would go through the rest of the subject, so trying them all would take time quadratic in its
// length. Counted in tries rather than time; the results must still be the plain rules' ones.
TEST (Regex, NoPositionIsTriedWhereTheRestOfTheSubjectLacksANeededByte)
{
    const std::string abs = repeated ("ab", 1000);
    const struct
    {
        const char* pattern;
        std::string subject;
        std::size_t maxTries;
    } rows[] = {
        // The missing byte is not the rarest of those needed: "b" is rarer than "c" and "e".
        { "(ab)+c", abs, 0 },
        { "(ab)+e", abs, 0 },
        { "a.*bc", std::string (2000, 'a') + "b", 0 },
        { "(ab)+z", abs, 0 },
        // A needed byte only before the positions a match could begin at, or only early on.
        { "(ab)+c", "c" + abs, 0 },
        { "(ab)+c", repeated ("ab", 10) + "ac" + abs, 21 },
        { "(ab)+c", abs + "c", 1 },
        // The first position tried lies far into the subject.
        { "x(ab)+c", abs + "xabab", 0 },
        { "x(ab)+c", abs + "xababc", 1 },
        // A root anchored by "^" looks through its subject's first 1,024 bytes only.
        { "^(ab)+c", repeated ("ab", 500), 0 },
        { "^(ab)+c", repeated ("ab", 600), 1 },
        // By the engine's grouping, (a|b)c matches "ac" or "b", so no match needs the "c".
        { "(a|b)c", abs, 2 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.pattern) + " on " + std::to_string (row.subject.size()) + " bytes");
        ASSERT_NE (CompiledTree (row.pattern).root, nullptr);
        expectSearchAsThePlainRules (row.pattern, row.subject.c_str());
        EXPECT_LE (regexSearchTries, row.maxTries);
    }
}

TEST (Regex, GroupNestingIsBoundedAndDeeperPatternsAreSyntaxErrors)
{
    const auto nested = [] (int depth) { return std::string (depth, '(') + "a" + std::string (depth, ')'); };

    const char* start = nullptr;
    const char* end = nullptr;
    const char* subject = "ba";
    EXPECT_EQ (regexSearch (nested (regexMaxGroupDepth).c_str(), subject, start, end), 1);
    EXPECT_EQ (start, subject + 1);
    EXPECT_EQ (end, subject + 2);

    regexErrorCode = regexNoError;
    EXPECT_EQ (regexMatch (nested (regexMaxGroupDepth + 1).c_str(), subject), -1);
    EXPECT_EQ (regexErrorCode, regexSyntaxError);

    regexErrorCode = regexNoError;
    EXPECT_EQ (regexMatch (nested (200000).c_str(), subject), -1);
    EXPECT_EQ (regexErrorCode, regexSyntaxError);
}

TEST (Regex, MatchesDeeperThanTheBoundCountAsNoMatch)
{
    // Each star nests one attempt inside the one before.
    const std::string shallow = repeated ("b*", regexMaxMatchDepth - 10) + "a";
    const std::string deep = repeated ("b*", regexMaxMatchDepth + 10) + "a";
    EXPECT_EQ (regexMatch (shallow.c_str(), "ca"), 1);
    EXPECT_EQ (regexMatch (deep.c_str(), "ca"), 0);
    // An optional whose operand matches nests its continuation; one that does not costs nothing.
    EXPECT_EQ (regexMatch (repeated ("a?", 100000).c_str(), std::string (100000, 'a').c_str()), 0);
    EXPECT_EQ (regexMatch (repeated ("a?", 100000).c_str(), "b"), 1);

    // The bound is per search: the next one starts afresh.
    EXPECT_EQ (regexMatch (shallow.c_str(), "a"), 1);
}

TEST (Regex, LongPatternsAndSubjectsUseNoDeepRecursion)
{
    // A long list of alternatives nests to the left, yet is tried without nesting.
    std::string words;
    for (int i = 0; i < 3 * regexMaxMatchDepth; ++i)
        words += (i == 0 ? "w" : "|w") + std::to_string (i);
    const std::string wordSubject = "say w" + std::to_string (3 * regexMaxMatchDepth - 1) + " now";
    EXPECT_EQ (regexMatch (words.c_str(), wordSubject.c_str()), 1);
    EXPECT_EQ (regexMatch (("(" + words + ")x").c_str(), "w0x"), 1);
    EXPECT_EQ (regexMatch (("(^(" + words + ")|x)").c_str(), "say w7"), 0);
    EXPECT_EQ (regexMatch (("(^(" + words + ")|x)").c_str(), "w7 say"), 1);

    const std::string letters = repeated ("ab", 200000);
    const char* start = nullptr;
    const char* end = nullptr;

    // Literals cost no depth, however many, and the tree of a long pattern is released without recursion.
    EXPECT_EQ (regexSearch (letters.c_str(), ("x" + letters).c_str(), start, end), 1);
    EXPECT_EQ (end - start, static_cast<long> (letters.size()));

    const std::string subject = repeated ("ab", 1 << 19) + "c";
    const long length = static_cast<long> (subject.size());
    const char* const s = subject.c_str();
    for (const char* pattern : { "(a|b)*c", "(ab)*c", ".*c", "\\w+", "a+(ba)*bc" })
    {
        SCOPED_TRACE (pattern);
        ASSERT_EQ (regexSearch (pattern, s, start, end), 1);
        EXPECT_EQ (start, s);
        EXPECT_EQ (end - s, length);
    }
}

} // namespace
