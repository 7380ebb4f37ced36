/*
 * Builds a JUCE element tree from outside bytes with Expat. parse wires Expat's callbacks to a
 * TreeBuilder, which keeps a stack of open elements and a buffer of pending text. A DOCTYPE, an
 * entity declaration or nesting past maxDepth calls refuse: it sets a failed flag and stops the
 * parser, so no tree comes back.
 */
#include "common/OutsideXml.h"

#include <expat.h>

#include <climits>
#include <string>
#include <vector>

namespace outsidexml
{
namespace
{

class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser p) : parser (p) {}

    // Moves the root out, so a second call gets null; null as well after a refusal.
    std::unique_ptr<juce::XmlElement> takeRoot() { return failed ? nullptr : std::move (root); }

    void refuse()
    {
        // Set before stopping, so callbacks Expat still delivers after the stop return early.
        failed = true;
        XML_StopParser (parser, XML_FALSE);
    }

    static void XMLCALL onStart (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (self)->start (name, attributes);
    }

    static void XMLCALL onEnd (void* self, const XML_Char*) { static_cast<TreeBuilder*> (self)->end(); }

    static void XMLCALL onText (void* self, const XML_Char* text, int length)
    {
        // Expat may hand one run of text over in several pieces that are not null-terminated, so
        // the length is used and the pieces collect until flushText.
        static_cast<TreeBuilder*> (self)->text.append (text, (size_t)length);
    }

    static void XMLCALL onDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (self)->refuse();
    }

    // Only reachable through a DTD, which is refused; kept so nothing is ever expanded.
    static void XMLCALL onEntityDeclaration (void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                             const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (self)->refuse();
    }

private:
    // Expat may still deliver a callback or two after a stop; they must find nothing to do.
    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if (failed)
            return;

        flushText();

        // open.size() is the current depth: with maxDepth 64, 64 nested elements pass and the 65th
        // start is refused.
        if ((int)open.size() >= maxDepth)
        {
            refuse();
            return;
        }

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        // Expat gives attributes as a null-terminated array of name and value pairs.
        for (auto** attribute = attributes; attribute[0] != nullptr; attribute += 2)
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute[0])),
                                   juce::String::fromUTF8 (attribute[1]));

        // The tree owns the element once it is moved below; open only holds pointers into it.
        auto* raw = element.get();
        if (open.empty())
            root = std::move (element);
        else
            open.back()->addChildElement (element.release());

        open.push_back (raw);
    }

    void end()
    {
        if (failed || open.empty())
            return;

        // Flushed before the pop, so the text goes to the element being closed.
        flushText();
        open.pop_back();
    }

    // Text that is only white space is dropped, as JUCE's parser drops it.
    void flushText()
    {
        if (!open.empty() && !text.empty())
        {
            auto content = juce::String::fromUTF8 (text.data(), (int)text.size());
            if (content.containsNonWhitespaceChars())
                open.back()->addTextElement (content);
        }
        text.clear();
    }

    XML_Parser parser;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open;
    std::string text;
    bool failed = false;
};

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};

} // namespace

std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size, size_t maxBytes)
{
    // XML_Parse takes an int length, so larger sizes are refused.
    if (size > maxBytes || size > (size_t)INT_MAX || (data == nullptr && size > 0))
        return nullptr;

    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate (nullptr));
    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder (parser.get());
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::onStart, TreeBuilder::onEnd);
    XML_SetCharacterDataHandler (parser.get(), TreeBuilder::onText);
    XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::onDoctype);
    XML_SetEntityDeclHandler (parser.get(), TreeBuilder::onEntityDeclaration);
    // External parameter entities are never read.
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // XML_TRUE marks this as the only chunk, so the whole text is parsed in this one call.
    if (XML_Parse (parser.get(), static_cast<const char*> (data), (int)size, XML_TRUE) != XML_STATUS_OK)
        return nullptr;

    return builder.takeRoot();
}

} // namespace outsidexml
