/*
 * Tests the reader and printer. tokenize splits text into a queue of tokens, readExpression takes
 * one expression off the front of that queue, parseText reads only the first expression of a whole
 * text, and cellToText prints a cell back as text. Input that ends the interpreter is checked in a
 * child process through EXPECT_SCHEME_FATAL.
 */
#include "SchemeTestSupport.h"

#include <string>
#include <vector>

using namespace scheme;

namespace
{
// Copies the queue into a vector so it can be compared with, and printed beside, an expected list
// of tokens.
std::vector<std::string> tokensOf (const char* text)
{
    const TokenQueue tokens = tokenize (text);
    return std::vector<std::string> (tokens.begin(), tokens.end());
}

// Wraps inner in depth opening and depth closing parentheses; for example, nested (2, "x") gives
// "((x))".
std::string nested (int depth, const std::string& inner)
{
    return std::string (static_cast<std::size_t> (depth), '(') + inner +
           std::string (static_cast<std::size_t> (depth), ')');
}
} // namespace

TEST (SchemeReader, OnlyTheSpaceSeparatesTokensAndTrailingSpacesLeaveOneEmptyToken)
{
    using Tokens = std::vector<std::string>;
    // Only the space character separates tokens, so a tab stays inside "a\tb" and newlines become
    // tokens of their own. Leading spaces are dropped, but any run of trailing spaces leaves one
    // empty token, and "" gives no tokens at all.
    const std::pair<const char*, Tokens> cases[] = {
        { "(+ 1 2)", Tokens{ "(", "+", "1", "2", ")" } },
        { "(a\tb)", Tokens{ "(", "a\tb", ")" } },
        { "a  ", Tokens{ "a", "" } },
        { "  ", Tokens{ "" } },
        { "", Tokens{} },
        { "a(b)c", Tokens{ "a", "(", "b", ")", "c" } },
        { "((", Tokens{ "(", "(" } },
        { "\n(x)\r\n", Tokens{ "\n", "(", "x", ")", "\r\n" } },
        { "  lead", Tokens{ "lead" } },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (tokensOf (text), expected) << '"' << text << '"';
}

TEST (SchemeReader, AnAtomIsANumberWhenItStartsWithADigitOrMinusAndADigit)
{
    // The check looks only at the first one or two characters. "12abc" and "0x1F" are numbers,
    // while "--1", "+5" and ".5" are symbols because the character after the sign is not a digit,
    // or there is no minus.
    const std::pair<const char*, CellType> cases[] = {
        { "42", CellType::Number },  { "-7", CellType::Number },   { "12abc", CellType::Number },
        { "3.5", CellType::Number }, { "0x1F", CellType::Number }, { "-", CellType::Symbol },
        { "", CellType::Symbol },    { "-x", CellType::Symbol },   { "+5", CellType::Symbol },
        { ".5", CellType::Symbol },  { "#t", CellType::Symbol },   { "\xd9\xa3", CellType::Symbol },
        { "--1", CellType::Symbol }, { ")", CellType::Symbol },
    };
    for (const auto& [token, type] : cases)
    {
        const Cell atom = makeAtom (token);
        EXPECT_EQ (atom.type, type) << '"' << token << '"';
        EXPECT_EQ (atom.text, token);
        EXPECT_TRUE (atom.list.empty());
    }
}

TEST (SchemeReader, ReadsOneExpressionAndLeavesTheRestOfTheQueue)
{
    // The queue holds every token of the text. The first readExpression call consumes the whole
    // list, including its closing ")", and leaves only "4" and ")" behind.
    TokenQueue tokens = tokenize ("(1 (a\tb) ()) 4 )");
    const Cell first = readExpression (tokens);
    ASSERT_EQ (first.type, CellType::List);
    ASSERT_EQ (first.list.size(), 3u);
    EXPECT_EQ (first.list[0].type, CellType::Number);
    ASSERT_EQ (first.list[1].list.size(), 1u);
    EXPECT_EQ (first.list[1].list[0].type, CellType::Symbol);
    EXPECT_EQ (first.list[1].list[0].text, "a\tb");
    EXPECT_EQ (first.list[2].type, CellType::List);
    EXPECT_TRUE (first.list[2].list.empty());

    EXPECT_EQ (readExpression (tokens).text, "4");
    // A ")" where an expression starts is a symbol.
    const Cell close = readExpression (tokens);
    EXPECT_EQ (close.type, CellType::Symbol);
    EXPECT_EQ (close.text, ")");
    EXPECT_TRUE (tokens.empty());

    // parseText drops what follows the first expression.
    EXPECT_EQ (cellToText (parseText ("(a) (b) ((")), "(a)");
}

TEST (SchemeReader, EmptyTextOrMoreOpeningThanClosingParenthesesEndTheProcess)
{
    // In both texts the queue runs out before an expression is complete. The child process must
    // print exactly this line and exit with code 1.
    EXPECT_SCHEME_FATAL (parseText (""), "unexpected end of text\n");
    EXPECT_SCHEME_FATAL (parseText ("(+ 1 (2)"), "unexpected end of text\n");
    EXPECT_SCHEME_FATAL (
        {
            TokenQueue tokens;
            readExpression (tokens);
        },
        "unexpected end of text\n");
}

TEST (SchemePrinter, PrintsListsWithSingleSpacesAndProceduresByKind)
{
    SchemeSession session;
    // Runs of spaces yield no extra tokens, so the printed list has single spaces between its
    // elements.
    EXPECT_EQ (cellToText (parseText ("(1  (a   b) () -7 12abc)")), "(1 (a b) () -7 12abc)");
    EXPECT_EQ (session.run ("car"), "<Proc>");
    EXPECT_EQ (session.run ("(lambda (x) x)"), "<Lambda>");
    EXPECT_EQ (cellToText (Cell (CellType::List)), "()");
    EXPECT_EQ (cellToText (Cell (CellType::Symbol, "#f")), "#f");

    // The separator after the last element goes, even when that element prints as nothing.
    Cell list (CellType::List);
    list.list = CellList{ Cell (CellType::Symbol, "a"), Cell (CellType::Symbol, "") };
    EXPECT_EQ (cellToText (list), "(a )");
}

TEST (SchemeReader, AnyNestingDepthReadsAndPrintsBack)
{
    // With 200000 levels, this test expects reading and printing back to handle nesting to any
    // depth.
    const std::string text = nested (200000, "x");
    EXPECT_EQ (cellToText (parseText (text.c_str())), text);

    // Quoted, it evaluates without descending into it.
    SchemeSession session;
    const std::string quoted = "(quote " + text + ")";
    EXPECT_EQ (session.run (quoted), text);
}
