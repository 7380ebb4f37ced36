// The matcher and search rules written out plainly, without the engine's shortcuts (its loops for single
// bytes, its walk of alternation lists, the start positions it skips) and without a depth bound. The tests
// and the fuzz target compare the engine with it; keep its patterns shallow, since it recurses freely.
#pragma once

#include "interp/Regex.h"

namespace regex_reference
{

inline bool inClass (std::int32_t kind, unsigned char c)
{
    const bool digit = c >= '0' && c <= '9';
    const bool space = c == ' ' || (c >= '\t' && c <= '\r');
    const bool word = digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    switch (kind)
    {
        case 'd':
            return digit;
        case 'D':
            return c != 0 && !digit;
        case 's':
            return space;
        case 'S':
            return c != 0 && !space;
        case 'w':
            return word;
        case 'W':
            return c != 0 && !word;
        default:
            return false;
    }
}

inline const char* matchHere (const regex::RegexNode* node, const char* position, const char* subjectStart)
{
    using namespace regex;
    if (node == nullptr)
        return position;
    if (node->atStart && position != subjectStart)
        return nullptr;
    const auto byte = static_cast<unsigned char> (*position);
    if (node->atEnd && (byte == 0 || position[1] != 0))
        return nullptr;

    const RegexNode* next = node->links[0];
    const RegexNode* operand = node->links[1];
    switch (node->kind)
    {
        case RegexAlternation:
            if (const char* result = matchHere (next, position, subjectStart))
                return result;
            return matchHere (operand, position, subjectStart);
        case RegexPlus:
            if (matchHere (operand, position, subjectStart) == nullptr)
                return nullptr;
            [[fallthrough]];
        case RegexStar:
        {
            const char* p = position;
            for (const char* end; (end = matchHere (operand, p, subjectStart)) != nullptr && end != p;)
                p = end;
            for (const char* q = p;; --q)
            {
                if (const char* result = matchHere (next, q, subjectStart))
                    return result;
                if (q == position)
                    return nullptr;
            }
        }
        case RegexOptional:
            if (const char* end = matchHere (operand, position, subjectStart))
                if (const char* result = matchHere (next, end, subjectStart))
                    return result;
            return matchHere (next, position, subjectStart);
        case RegexAny:
            return byte != 0 ? matchHere (next, position + 1, subjectStart) : nullptr;
        case RegexLiteral:
            return byte != 0 && byte == node->literal ? matchHere (next, position + 1, subjectStart) : nullptr;
        default:
            return inClass (node->kind, byte) ? matchHere (next, position + 1, subjectStart) : nullptr;
    }
}

// Every position in turn, the terminating zero's included. 1 with start and end set, or 0.
inline int search (const regex::RegexNode* root, const char* subject, const char*& start, const char*& end)
{
    for (const char* position = subject;; ++position)
    {
        if (const char* result = matchHere (root, position, subject))
        {
            start = position;
            end = result;
            return 1;
        }
        if (*position == '\0')
            return 0;
    }
}

} // namespace regex_reference
