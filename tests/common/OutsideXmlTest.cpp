#include "common/OutsideXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::unique_ptr<juce::XmlElement> parseText (const std::string& text, size_t maxBytes = 1 << 20)
{
    return outsidexml::parse (text.data(), text.size(), maxBytes);
}

std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

} // namespace

TEST (OutsideXml, RefusesWhatJucesParserHangsOnOrReadsPastAndEverythingMalformed)
{
    const std::string refused[] = {
        "<a><??>b",             // JUCE's parser loops for ever
        "<a>&#x",               // JUCE's parser reads past the end
        "<a>&<b>&#x;",          // the same, ending well-formed
        "",                     //
        "   ",                  //
        "<a>",                  // never closed
        "<a></b>",              //
        "<a/><b/>",             // two roots
        "<a x=\"1\" x=\"2\"/>", // repeated attribute
        "<a>&unknown;</a>",     // no entity but the predefined ones
        "<a>&#0;</a>",          // not a character
        "<!DOCTYPE a><a/>",     // any DOCTYPE, even without declarations
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>",
        "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>",
        std::string ("<a>\0</a>", 8), // a zero byte inside the text
        "\xff\xfe<a/>",               // a byte-order mark that does not fit the bytes
    };

    for (const auto& text : refused)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (parseText (text), nullptr);
    }
}

TEST (OutsideXml, BuildsTheTreeJucesParserBuildsForWellFormedText)
{
    const char* const documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<map mode=\"cubase\" name=\"Cubase/Logic (MCP)\">\r\n"
        "  <controls>\r\n    <control id=\"1\" kind=\"button\" chan=\"1\" value=\"106\"/>\r\n  "
        "</controls>\r\n</map>\r\n",
        "<firmwares z=\"last\" a=\"first\"><fw pid=\" 26\" name=\"A &amp; B\" version=\"1.2\" fw=\"x/y.bin\"/>"
        "<other pid=\"26abc\"><nested deep=\"yes\"/></other></firmwares>",
        "<a>text &lt;&gt;&amp;&quot;&apos; &#65;&#x42;<b/>tail</a>",
        "<a><!-- comment --><?pi data?><b>  </b><![CDATA[raw <text>]]></a>",
        "<a name=\"caf\xc3\xa9 \xe2\x82\xac\"/>",
    };

    for (const auto* text : documents)
    {
        SCOPED_TRACE (text);
        const auto ours = parseText (text);
        const auto juces = juce::parseXML (juce::String::fromUTF8 (text));
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (juces, nullptr);
        EXPECT_TRUE (ours->isEquivalentTo (juces.get(), false));
        EXPECT_EQ (ours->toString(), juces->toString());
    }
}

TEST (OutsideXml, DecodesReferencesAndKeepsAttributeOrder)
{
    const auto xml = parseText ("<a z=\"1\" b=\"&lt;&#x41;&#66;\"><t>x &amp; y</t></a>");
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "z");
    EXPECT_EQ (xml->getAttributeValue (1), "<AB");
    EXPECT_EQ (xml->getChildByName ("t")->getAllSubText(), "x & y");
}

TEST (OutsideXml, BoundsSizeAndDepth)
{
    const std::string small = "<a>" + std::string (100, ' ') + "</a>";
    EXPECT_NE (parseText (small, small.size()), nullptr);
    EXPECT_EQ (parseText (small, small.size() - 1), nullptr);

    EXPECT_NE (parseText (nested (outsidexml::maxDepth)), nullptr);
    EXPECT_EQ (parseText (nested (outsidexml::maxDepth + 1)), nullptr);
    // Far deeper than any stack could take if the tree were built and freed recursively.
    EXPECT_EQ (parseText (nested (200000)), nullptr);
}
