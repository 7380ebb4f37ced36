// Small routines on zero-terminated character strings. Every new buffer comes
// from the C allocator and the caller releases it with free.
#pragma once

namespace zelvik
{

// first followed by each further string up to the null pointer that ends the
// list. Returns first itself (no new buffer) when the others add no character
// or the allocation fails: compare before releasing the result.
char* joinCStrings (const char* first, ...) __attribute__ ((sentinel));

// joinCStrings over four or five strings; the ending null pointer comes from here.
char* concatCStrings (const char* a, const char* b, const char* c, const char* d);
char* concatCStrings (const char* a, const char* b, const char* c, const char* d, const char* e);

// The number of float values after first (not inspected) before the first one
// equal to 0.0 (-0.0 ends the list too; a NaN counts as a value). The values
// travel as doubles, as every float through "...".
int countArgsUntilZero (int first, ...);

// A new buffer with the first count characters of text (all of them when it
// is shorter). A negative count counts as 0.
char* leftCString (const char* text, int count);

// A new buffer with the last count characters of text; a count beyond the
// text's length gives the whole text.
char* rightCString (const char* text, int count);

// A new buffer with count characters of text from position start on (fewer
// at the end of the text); a start beyond the text's end gives an empty text.
char* midCString (const char* text, int start, int count);

} // namespace zelvik
