#include "interp/Regex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace regex
{

const char* regexCursor = nullptr;
int regexErrorCode = regexNoError;
const char* regexSubjectStart = nullptr;
std::size_t regexSearchTries = 0;

namespace
{

struct TreeDeleter
{
    void operator() (RegexNode* node) const noexcept { regexFree (node); }
};

// Owns what a parse routine has built until it hands the tree up, so an abandoned compile leaks nothing.
using Tree = std::unique_ptr<RegexNode, TreeDeleter>;

Tree newNode (std::int32_t kind)
{
    Tree node (new RegexNode{});
    node->kind = kind;
    return node;
}

int groupDepth = 0;

struct GroupLevel
{
    GroupLevel()
    {
        if (++groupDepth > regexMaxGroupDepth)
        {
            --groupDepth;
            throw regexErrorJump;
        }
    }
    ~GroupLevel() { --groupDepth; }
    GroupLevel (const GroupLevel&) = delete;
    GroupLevel& operator= (const GroupLevel&) = delete;
};

bool isClassLetter (char c) { return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W'; }

bool isQuantifier (char c) { return c == '*' || c == '+' || c == '?'; }

Tree parseAlternation();

Tree parseAtom()
{
    const char c = *regexCursor;

    // The terminating zero is never an atom: taking it would step past the end of the pattern.
    if (c == '\0')
        throw regexErrorJump;

    if (c == '(')
    {
        regexExpect ('(');
        const GroupLevel level;
        Tree inner = parseAlternation();
        regexExpect (')');
        return inner;
    }

    if (c == '.')
    {
        regexExpect ('.');
        return newNode (RegexAny);
    }

    if (c == '\\')
    {
        regexExpect ('\\');
        const char escaped = *regexCursor;
        if (escaped == '\0')
            throw regexErrorJump;
        regexExpect (escaped);
        if (isClassLetter (escaped))
            return newNode (escaped);
        Tree literal = newNode (RegexLiteral);
        literal->literal = static_cast<std::uint8_t> (escaped);
        return literal;
    }

    regexExpect (c);
    Tree literal = newNode (RegexLiteral);
    literal->literal = static_cast<std::uint8_t> (c);
    return literal;
}

Tree parseRepeat()
{
    Tree atom = parseAtom();
    const char c = *regexCursor;
    if (!isQuantifier (c))
        return atom;

    regexExpect (c);
    Tree quantified = newNode (c == '*' ? RegexStar : c == '+' ? RegexPlus : RegexOptional);
    quantified->links[1] = atom.release();
    return quantified;
}

bool endsRepeats (char c) { return c == ')' || c == '|' || c == '$' || c == '\0'; }

Tree parseSequence()
{
    bool anchored = false;
    if (*regexCursor == '^')
    {
        regexExpect ('^');
        anchored = true;
    }

    Tree first = parseRepeat();
    // Written either way, so a group's own "^" on this node does not survive a sequence without one.
    first->atStart = anchored ? 1 : 0;

    RegexNode* last = first.get();
    while (!endsRepeats (*regexCursor))
    {
        Tree next = parseRepeat();
        // From the node added last to the end of its link-0 chain: through a group's chain and into the
        // left alternative of an alternation, but not into a quantifier's operand.
        RegexNode* tail = last;
        while (tail->links[0] != nullptr)
            tail = tail->links[0];
        tail->links[0] = next.release();
        last = tail->links[0];
    }

    if (*regexCursor == '$')
    {
        regexExpect ('$');
        last->atEnd = 1;
    }
    return first;
}

Tree parseAlternation()
{
    Tree left = parseSequence();
    while (*regexCursor == '|')
    {
        regexExpect ('|');
        Tree right = parseSequence();
        Tree alternation = newNode (RegexAlternation);
        alternation->links[0] = left.release();
        alternation->links[1] = right.release();
        left = std::move (alternation);
    }
    return left;
}

// Plain ASCII classification: no byte from 128 to 255 is a digit, a letter or white space.
bool isDigit (unsigned char c) { return c >= '0' && c <= '9'; }

bool isSpace (unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isWord (unsigned char c) { return isDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool takesOneByte (std::int32_t kind)
{
    switch (kind)
    {
        case RegexAny:
        case RegexLiteral:
        case 'd':
        case 'D':
        case 's':
        case 'S':
        case 'w':
        case 'W':
            return true;
        default:
            return false;
    }
}

// Whether a node of one of takesOneByte's kinds matches the byte. Never the terminating zero, not even for a
// literal zero, so no match runs past the subject's end.
bool takesByte (const RegexNode& node, unsigned char byte)
{
    if (byte == '\0')
        return false;
    switch (node.kind)
    {
        case RegexAny:
            return true;
        case RegexLiteral:
            return byte == node.literal;
        case 'd':
            return isDigit (byte);
        case 'D':
            return !isDigit (byte);
        case 's':
            return isSpace (byte);
        case 'S':
            return !isSpace (byte);
        case 'w':
            return isWord (byte);
        case 'W':
            return !isWord (byte);
        default:
            return false;
    }
}

// Depth of the matcher's recursion, and whether an attempt went past regexMaxMatchDepth. Once it has, every
// call fails at once until the outermost one returns.
int matchDepth = 0;
bool matchTooDeep = false;

struct MatchLevel
{
    MatchLevel()
    {
        if (matchDepth == 0)
            matchTooDeep = false;
        if (++matchDepth > regexMaxMatchDepth)
            matchTooDeep = true;
    }
    ~MatchLevel() { --matchDepth; }
    MatchLevel (const MatchLevel&) = delete;
    MatchLevel& operator= (const MatchLevel&) = delete;
};

// The shortcuts below stand for matcher calls whose outcome is plain without making them. They are taken only
// where such a call would stay within the depth bound, so they never hide an attempt that goes past it.
bool callWouldFit() { return matchDepth < regexMaxMatchDepth; }

// One unflagged single-byte node: repeating it needs no matcher calls.
bool isByteOperand (const RegexNode* operand)
{
    return operand != nullptr && takesOneByte (operand->kind) && operand->links[0] == nullptr && !operand->atStart &&
           !operand->atEnd;
}

const char* matchStar (const RegexNode* star, const char* position)
{
    const RegexNode* operand = star->links[1];
    const char* p = position;
    if (isByteOperand (operand) && callWouldFit())
    {
        if (operand->kind == RegexAny)
            p += std::strlen (p);
        else
            while (takesByte (*operand, static_cast<unsigned char> (*p)))
                ++p;
    }
    else
    {
        for (;;)
        {
            const char* end = regexMatchHere (operand, p);
            if (end == nullptr || end == p)
                break;
            p = end;
        }
    }

    // Back one byte at a time, not to the ends of earlier operand matches. A single-byte continuation that
    // rejects the byte needs no call.
    const RegexNode* next = star->links[0];
    const bool byteNext = next != nullptr && takesOneByte (next->kind) && callWouldFit();
    for (const char* q = p;; --q)
    {
        if (!byteNext || takesByte (*next, static_cast<unsigned char> (*q)))
            if (const char* result = regexMatchHere (next, q))
                return result;
        if (q == position || matchTooDeep)
            return nullptr;
    }
}

// Tries the left alternative of an alternation. "a|b|c|d" nests to the left, ((a|b)|c)|d, so a long list of
// alternatives would nest as deeply; instead its left spine is walked here and the right alternatives kept
// for trying afterwards, innermost first: the same order as the nested calls, at one level of depth.
const char* matchLeftAlternatives (const RegexNode* left, const char* position)
{
    if (left == nullptr || left->kind != RegexAlternation)
        return regexMatchHere (left, position);

    // Most lists are short: those keep their right alternatives on the stack.
    constexpr std::size_t inlineCount = 16;
    const RegexNode* inlineRights[inlineCount];
    std::vector<const RegexNode*> moreRights;
    std::size_t count = 0;

    const RegexNode* node = left;
    bool spineFails = false;
    for (; node != nullptr && node->kind == RegexAlternation; node = node->links[0])
    {
        if ((node->atStart && position != regexSubjectStart) ||
            (node->atEnd && (position[0] == '\0' || position[1] != '\0')))
        {
            spineFails = true;
            break;
        }
        if (count < inlineCount)
            inlineRights[count] = node->links[1];
        else
            moreRights.push_back (node->links[1]);
        ++count;
    }

    if (!spineFails)
        if (const char* result = regexMatchHere (node, position))
            return result;
    while (count > 0 && !matchTooDeep)
    {
        --count;
        const RegexNode* right = count < inlineCount ? inlineRights[count] : moreRights[count - inlineCount];
        if (const char* result = regexMatchHere (right, position))
            return result;
    }
    return nullptr;
}

// A set of byte values.
class ByteSet
{
public:
    void set (unsigned char byte) { words[byte / 64] |= std::uint64_t (1) << (byte % 64); }
    bool test (unsigned char byte) const { return (words[byte / 64] >> (byte % 64)) & 1; }
    void add (const ByteSet& other)
    {
        for (int i = 0; i < 4; ++i)
            words[i] |= other.words[i];
    }
    void keepOnly (const ByteSet& other)
    {
        for (int i = 0; i < 4; ++i)
            words[i] &= other.words[i];
    }

    // Calls visit (byte) for each byte in the set, in increasing order.
    template <typename Visit>
    void forEach (Visit visit) const
    {
        for (int i = 0; i < 4; ++i)
            for (std::uint64_t word = words[i]; word != 0; word &= word - 1)
                visit (static_cast<unsigned char> (i * 64 + __builtin_ctzll (word)));
    }

    // The one byte in the set, or zero when it holds none or several.
    unsigned char single() const
    {
        int found = -1;
        for (int i = 0; i < 4; ++i)
        {
            const std::uint64_t word = words[i];
            if (word == 0)
                continue;
            if (found >= 0 || (word & (word - 1)) != 0)
                return 0;
            int bit = 0;
            while (((word >> bit) & 1) == 0)
                ++bit;
            found = i * 64 + bit;
        }
        return found < 0 ? 0 : static_cast<unsigned char> (found);
    }

private:
    std::uint64_t words[4] = {};
};

// The bytes a single-byte node of this kind takes, computed once per kind.
const ByteSet& bytesOfKind (std::int32_t kind)
{
    static const auto tables = []
    {
        const std::int32_t kinds[] = { RegexAny, 'd', 'D', 's', 'S', 'w', 'W' };
        std::array<ByteSet, 7> sets{};
        for (std::size_t i = 0; i < sets.size(); ++i)
        {
            RegexNode node{};
            node.kind = kinds[i];
            for (int byte = 1; byte < 256; ++byte)
                if (takesByte (node, static_cast<unsigned char> (byte)))
                    sets[i].set (static_cast<unsigned char> (byte));
        }
        return sets;
    }();
    switch (kind)
    {
        case 'd':
            return tables[1];
        case 'D':
            return tables[2];
        case 's':
            return tables[3];
        case 'S':
            return tables[4];
        case 'w':
            return tables[5];
        case 'W':
            return tables[6];
        default:
            return tables[0];
    }
}

// Adds the bytes at which a match of the tree can begin. False when that cannot be told: the tree can match
// without taking a byte, or lies too deep to look into. The bound keeps the matcher's attempts at the
// positions a search skips far below regexMaxMatchDepth.
constexpr int firstBytesMaxDepth = 64;

bool collectFirstBytes (const RegexNode* node, ByteSet& bytes, int depth)
{
    if (node == nullptr || depth > firstBytesMaxDepth)
        return false;

    switch (node->kind)
    {
        case RegexAlternation:
            return collectFirstBytes (node->links[0], bytes, depth + 1) &&
                   collectFirstBytes (node->links[1], bytes, depth + 1);
        case RegexPlus:
            return collectFirstBytes (node->links[1], bytes, depth + 1);
        case RegexStar:
        case RegexOptional:
            return collectFirstBytes (node->links[1], bytes, depth + 1) &&
                   collectFirstBytes (node->links[0], bytes, depth + 1);
        case RegexLiteral:
            if (node->literal != '\0')
                bytes.set (node->literal);
            return true;
        default:
            // Any other kind but the classes fails on every byte and adds none.
            if (takesOneByte (node->kind))
                bytes.add (bytesOfKind (node->kind));
            return true;
    }
}

// The bytes that every successful attempt of the tree takes as a literal, at its start position or after it (a
// "+" takes its operand once even where the match then ends before that operand's end). Walks the tree as the
// matcher does: the link-0 chain of a sequence, a "+"'s operand, both alternatives of an alternation (whose left
// one holds what follows it in the pattern, by the engine's grouping rule). A tree too deep to look into is
// taken to require nothing more, which is always true.
constexpr int requiredBytesMaxDepth = 64;

ByteSet requiredBytes (const RegexNode* node, int depth)
{
    ByteSet bytes;
    for (; node != nullptr; node = node->links[0])
    {
        switch (node->kind)
        {
            case RegexLiteral:
                if (node->literal != '\0')
                    bytes.set (node->literal);
                break;
            case RegexPlus:
                if (depth < requiredBytesMaxDepth)
                    bytes.add (requiredBytes (node->links[1], depth + 1));
                break;
            case RegexAlternation:
                if (depth < requiredBytesMaxDepth)
                {
                    ByteSet either = requiredBytes (node->links[0], depth + 1);
                    either.keepOnly (requiredBytes (node->links[1], depth + 1));
                    bytes.add (either);
                }
                return bytes;
            default:
                // A star or optional may take its operand no time; a class or "." takes no particular byte.
                break;
        }
    }
    return bytes;
}

// How far into the subject a root anchored by "^" looks for the bytes it needs.
constexpr std::size_t anchoredRequiredByteSpan = 1024;

// The bytes every match needs at its start position or after it: when the rest of the subject lacks any one of
// them, no position there can match. The byte that start positions are already searched for adds nothing and is
// left out. Each part of the subject is looked through for each byte at most once per search, so the checks cost
// time linear in the subject, however many positions are tried.
class RequiredBytesAhead
{
public:
    RequiredBytesAhead (const RegexNode* root, const char* subjectStart, unsigned char searchedFirstByte)
        : subject (subjectStart), known (subjectStart)
    {
        requiredBytes (root, 0).forEach (
            [this, searchedFirstByte] (unsigned char byte)
            {
                if (byte != searchedFirstByte)
                    needed[count++] = Needed{ byte, nullptr, nullptr };
            });
    }

    // False when the subject lacks one of the bytes within its first `bound` bytes and ends there: a root anchored
    // by "^" makes one try only, usually cheap, so a long subject is not searched through for them.
    bool presentNearStart (std::size_t bound) const
    {
        const std::size_t length = ::strnlen (subject, bound);
        if (length == bound)
            return true;
        for (std::size_t i = 0; i < count; ++i)
            if (std::memchr (subject, needed[i].byte, length) == nullptr)
                return false;
        return true;
    }

    // False when no match can start at position or after it. Positions must not decrease from call to call.
    bool presentFrom (const char* position)
    {
        if (count == 0 || (horizon != nullptr && position <= horizon))
            return true;

        // The search reached position through the subject, so no zero lies before it.
        if (known < position)
            known = position;
        horizon = nullptr;
        for (std::size_t i = 0; i < count; ++i)
        {
            Needed& n = needed[i];
            if ((n.seen == nullptr || n.seen < position) && !findFrom (n, position))
                return false;
            if (horizon == nullptr || n.seen < horizon)
                horizon = n.seen;
        }
        return true;
    }

private:
    struct Needed
    {
        unsigned char byte;
        const char* seen;    // the byte's last place in the part of the subject looked through for it
        const char* clearTo; // where that part ends: from seen up to here the byte is absent
    };

    // Sets seen to a place of the byte at position or after it, the last one in the known part of the subject,
    // so it stays ahead of the positions tried for long; lengthens the known part as needed. False when the
    // subject lacks the byte from position on.
    bool findFrom (Needed& n, const char* position)
    {
        const char* from = n.clearTo != nullptr && n.clearTo > position ? n.clearTo : position;
        for (;;)
        {
            if (const void* found = ::memrchr (from, n.byte, static_cast<std::size_t> (known - from)))
            {
                n.seen = static_cast<const char*> (found);
                n.clearTo = known;
                return true;
            }
            n.clearTo = known;
            if (ended)
                return false;
            from = known;
            lengthenKnown();
        }
    }

    // Doubles the part of the subject known to hold no zero, or takes it to the subject's end.
    void lengthenKnown()
    {
        constexpr std::size_t leastStep = 256;
        const std::size_t step = std::max (static_cast<std::size_t> (known - subject), leastStep);
        const std::size_t length = ::strnlen (known, step);
        known += length;
        ended = length < step;
    }

    std::array<Needed, 256> needed; // the first `count` are set: left unset, the rest costs nothing per search
    std::size_t count = 0;
    const char* subject;
    const char* known;             // from subject up to here no byte is zero
    bool ended = false;            // known stands at the terminating zero
    const char* horizon = nullptr; // every needed byte stands at or after each position up to here
};

// The positions a search tries: every one up to and including the terminating zero, or, when the tree cannot
// match without taking a byte, only those whose byte can begin a match. The others would fail at the first
// node, so the first success is the same.
class StartPositions
{
public:
    StartPositions (const RegexNode* root, const char* subject)
        : filtered (collectFirstBytes (root, bytes, 0)),
          single (filtered ? bytes.single() : 0),
          repeated ((root->kind == RegexStar || root->kind == RegexPlus) && !root->atEnd &&
                            isByteOperand (root->links[1])
                        ? root->links[1]
                        : nullptr),
          next (subject)
    {
    }

    // After a failed try at `position` of a root that repeats one byte node, as \w+ does: a try from inside
    // the run of bytes the node took, or from the byte after it, would go back over continuations already
    // tried there. The next try is past that byte.
    void failedAt (const char* position)
    {
        if (repeated == nullptr)
            return;
        const char* p = position;
        if (repeated->kind == RegexAny)
            p += std::strlen (p);
        else
            while (takesByte (*repeated, static_cast<unsigned char> (*p)))
                ++p;
        if (p != position)
            next = *p == '\0' ? nullptr : p + 1;
    }

    // The one byte a match can begin with, when take looks for it; zero otherwise.
    unsigned char searchedByte() const { return single; }

    // The next position to try, or null when none is left.
    const char* take()
    {
        const char* position = next;
        if (position == nullptr)
            return nullptr;
        if (filtered)
        {
            if (single != '\0')
                position = std::strchr (position, static_cast<char> (single));
            else
                while (*position != '\0' && !bytes.test (static_cast<unsigned char> (*position)))
                    ++position;
            if (position == nullptr || *position == '\0')
                return next = nullptr;
        }
        next = *position == '\0' ? nullptr : position + 1;
        return position;
    }

private:
    ByteSet bytes;
    bool filtered;
    unsigned char single;
    const RegexNode* repeated;
    const char* next;
};

} // namespace

void regexExpect (char expected)
{
    if (expected == '\0' || *regexCursor != expected)
        throw regexErrorJump;
    ++regexCursor;
}

RegexNode* regexCompile (const char* pattern)
{
    regexCursor = pattern;
    groupDepth = 0;

    Tree root;
    try
    {
        root = parseAlternation();
    }
    catch (const RegexCompileAbandoned&)
    {
        regexErrorCode = regexSyntaxError;
        return nullptr;
    }

    // A ")" without its "(", or text after a "$" that is neither "|" nor the end.
    if (*regexCursor != '\0')
    {
        regexErrorCode = regexInternalError;
        return nullptr;
    }
    return root.release();
}

const char* regexMatchHere (const RegexNode* node, const char* position)
{
    const MatchLevel level;
    if (matchTooDeep)
        return nullptr;

    // Single-byte nodes go on in this loop rather than by recursion, and so does the last choice of an
    // alternation or optional: only real backtracking points cost stack.
    for (;;)
    {
        if (node == nullptr)
            return position;

        const auto byte = static_cast<unsigned char> (*position);
        if (node->atStart && position != regexSubjectStart)
            return nullptr;
        if (node->atEnd && (byte == '\0' || position[1] != '\0'))
            return nullptr;

        switch (node->kind)
        {
            case RegexAlternation:
                if (const char* result = matchLeftAlternatives (node->links[0], position))
                    return result;
                if (matchTooDeep)
                    return nullptr;
                node = node->links[1];
                continue;

            case RegexPlus:
                if (isByteOperand (node->links[1]) && callWouldFit()
                        ? !takesByte (*node->links[1], byte)
                        : regexMatchHere (node->links[1], position) == nullptr)
                    return nullptr;
                return matchStar (node, position);

            case RegexStar:
                return matchStar (node, position);

            case RegexOptional:
                if (const char* end = regexMatchHere (node->links[1], position))
                    if (const char* result = regexMatchHere (node->links[0], end))
                        return result;
                if (matchTooDeep)
                    return nullptr;
                node = node->links[0];
                continue;

            default:
                if (!takesByte (*node, byte))
                    return nullptr;
                ++position;
                node = node->links[0];
                continue;
        }
    }
}

void regexFree (RegexNode* node)
{
    // Without recursion, so a tree of any depth is released: rotate each link-0 subtree up until the node
    // has none, then release the node and go on with its link 1.
    while (node != nullptr)
    {
        if (RegexNode* left = node->links[0])
        {
            node->links[0] = left->links[1];
            left->links[1] = node;
            node = left;
        }
        else
        {
            RegexNode* right = node->links[1];
            delete node;
            node = right;
        }
    }
}

const char* regexErrorText()
{
    switch (regexErrorCode)
    {
        case regexSyntaxError:
            return "syntax error";
        case regexInternalError:
            return "internal error";
        default:
            return "";
    }
}

int regexSearch (const char* pattern, const char* subject, const char*& start, const char*& end)
{
    regexSearchTries = 0;
    const Tree root (regexCompile (pattern));
    if (root == nullptr)
        return -1;

    regexSubjectStart = subject;

    // A root anchored by "^" fails at once anywhere but the start.
    if (root->atStart)
    {
        if (!RequiredBytesAhead (root.get(), subject, 0).presentNearStart (anchoredRequiredByteSpan))
            return 0;
        ++regexSearchTries;
        const char* result = regexMatchHere (root.get(), subject);
        if (result == nullptr)
            return 0;
        start = subject;
        end = result;
        return 1;
    }

    StartPositions positions (root.get(), subject);
    RequiredBytesAhead required (root.get(), subject, positions.searchedByte());
    for (const char* position = positions.take(); position != nullptr; position = positions.take())
    {
        if (!required.presentFrom (position))
            return 0;
        ++regexSearchTries;
        if (const char* result = regexMatchHere (root.get(), position))
        {
            start = position;
            end = result;
            return 1;
        }
        // Past the depth bound the whole search counts as no match, rather than going on to try the next
        // positions just as deep.
        if (matchTooDeep)
            return 0;
        positions.failedAt (position);
    }
    return 0;
}

int regexMatch (const char* pattern, const char* subject)
{
    const char* start = nullptr;
    const char* end = nullptr;
    return regexSearch (pattern, subject, start, end);
}

} // namespace regex
