// XML that came from outside (a mapping file, a server's reply), read with
// Expat into JUCE's structures. JUCE's own parser can hang or read past the
// end of its text on a few hostile bytes, so no outside text goes through it.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace outsidexml
{

// Deeper documents are refused: JUCE's trees are built, compared and freed
// recursively, and nothing we read nests more than a few levels.
inline constexpr int maxDepth = 64;

// Parses the text into an element tree. Null for malformed text, a DOCTYPE,
// entities other than the five predefined ones and character references,
// nesting deeper than maxDepth, and text longer than maxBytes. Text between
// elements that is not all white space becomes text elements, as JUCE's parser
// makes them; comments and processing instructions are skipped.
std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size, size_t maxBytes);

} // namespace outsidexml
