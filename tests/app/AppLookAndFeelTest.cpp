// The application's typefaces against JUCE's own for the same fonts: the same face, outlines, advances and kerning,
// whatever order the characters are first drawn in, and the editor and about box painted pixel for pixel the same.
#include "EditorState.h"

#include "app/AboutComponent.h"
#include "app/AppLookAndFeel.h"
#include "app/ContentComponent.h"
#include "app/LazyKerningTypeface.h"
#include "app/SystemFontList.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{

// Gives characters 32 to 126, space through tilde, 95 in all, in code order.
juce::String printableAscii()
{
    juce::String text;
    for (juce::juce_wchar c = 32; c < 127; ++c)
        text += juce::String::charToString (c);
    return text;
}

// Both typefaces measure the text alike and have the same outline for each of its characters.
::testing::AssertionResult drawAlike (juce::Typeface& ours, juce::Typeface& juces, const juce::String& text)
{
    juce::Array<int> ourGlyphs, juceGlyphs;
    juce::Array<float> ourOffsets, juceOffsets;
    ours.getGlyphPositions (text, ourGlyphs, ourOffsets);
    juces.getGlyphPositions (text, juceGlyphs, juceOffsets);

    // Offsets are compared as exact floats, so even a rounding difference in kerning fails here.
    if (ourGlyphs != juceGlyphs || ourOffsets != juceOffsets)
    {
        auto failure = ::testing::AssertionFailure() << "positions differ for \"" << text << "\":";
        // Prints over the longer array; juce::Array's operator[] yields 0 past the end, so missing
        // entries print as 0.
        for (int i = 0; i < juce::jmax (ourOffsets.size(), juceOffsets.size()); ++i)
            failure << " " << ourOffsets[i] << "/" << juceOffsets[i];
        return failure;
    }

    if (ours.getStringWidth (text) != juces.getStringWidth (text))
        return ::testing::AssertionFailure() << "widths differ for \"" << text << "\"";

    // Both glyph arrays are equal by now, so walking ours also walks JUCE's.
    for (auto glyph : ourGlyphs)
    {
        juce::Path ourPath, jucePath;
        const auto ourFound = ours.getOutlineForGlyph (glyph, ourPath);
        const auto juceFound = juces.getOutlineForGlyph (glyph, jucePath);
        // A glyph that one face has and the other lacks fails even when both paths are empty.
        if (ourFound != juceFound || ourPath != jucePath)
            return ::testing::AssertionFailure() << "outline of glyph " << glyph << " differs in \"" << text << "\"";
    }

    return ::testing::AssertionSuccess();
}

// Null when the font list has no face for the font; otherwise create is called again on every
// call, which the fresh-typeface loop below relies on.
juce::Typeface::Ptr ourTypefaceFor (SystemFontList& fonts, const juce::Font& font)
{
    const auto face = fonts.find (font);
    return face ? LazyKerningTypeface::create (face->file, face->faceIndex, face->name, face->style) : nullptr;
}

// Paints the component with JUCE's own default look and feel, then with the application's, each time with no
// typeface cached.
template <typename Make>
std::pair<juce::Image, juce::Image> paintedBothWays (Make make)
{
    // Clears the cache so JUCE's snapshot does not reuse a typeface cached by an earlier test.
    juce::Typeface::clearTypefaceCache();
    auto component = make();
    const auto withJuce = component->createComponentSnapshot (component->getLocalBounds(), false);

    AppLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    juce::Typeface::clearTypefaceCache();
    // Builds the component again after the look and feel is installed, so nothing from the first
    // build carries over.
    component = make();
    const auto withOurs = component->createComponentSnapshot (component->getLocalBounds(), false);
    // Reset before lookAndFeel is destroyed at return, so the default never points at a dead
    // object.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // Drops the application's typefaces so later tests start with JUCE's.
    juce::Typeface::clearTypefaceCache();

    return { withJuce, withOurs };
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    // -1 can never be a count, so a size mismatch also fails EXPECT_EQ against 0.
    if (a.getBounds() != b.getBounds())
        return -1;

    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

} // namespace

// Four families by seven styles give 28 cases; "No Such Style" checks that our fallback picks the
// same face as JUCE.
TEST (AppTypefaces, TheSameFaceAsJuceForEachDefaultFamilyAndStyle)
{
    SystemFontList fonts;

    for (const auto& family : { juce::Font::getDefaultSansSerifFontName(), juce::Font::getDefaultSerifFontName(),
                                juce::Font::getDefaultMonospacedFontName(), juce::String ("DejaVu Sans") })
    {
        for (auto* style : { "Regular", "Bold", "Italic", "Bold Italic", "Book", "Oblique", "No Such Style" })
        {
            const juce::Font font (family, style, 15.0f);
            const auto juces = juce::Font::getDefaultTypefaceForFont (font);
            const auto ours = ourTypefaceFor (fonts, font);
            const auto what = family + " " + style;

            ASSERT_NE (ours, nullptr) << what;
            EXPECT_NE (dynamic_cast<LazyKerningTypeface*> (ours.get()), nullptr) << what;
            EXPECT_EQ (ours->getName(), juces->getName()) << what;
            EXPECT_EQ (ours->getStyle(), juces->getStyle()) << what;
            EXPECT_EQ (ours->getAscent(), juces->getAscent()) << what;
            // The appended letter pairs are common kerning pairs, so the kerned advances get
            // compared as well as the plain ones.
            EXPECT_TRUE (drawAlike (*ours, *juces, printableAscii() + "AVAWToTyLTYo")) << what;

            juce::Path letter;
            EXPECT_TRUE (ours->getOutlineForGlyph ('A', letter) && !letter.isEmpty()) << what;
        }
    }
}

TEST (AppTypefaces, KerningOfEveryPairOfCharactersAsJucesWhateverOrderTheyComeIn)
{
    const juce::Font font (15.0f, juce::Font::plain);
    const auto juces = juce::Font::getDefaultTypefaceForFont (font);
    SystemFontList fonts;

    // Each pair on a typeface of its own meets both characters new; one typeface for all meets most pairs with one
    // character seen long before the other.
    juce::StringArray characters;
    for (juce::juce_wchar c = 32; c < 127; ++c)
        characters.add (juce::String::charToString (c));
    for (auto* other : { "\xc3\xa9", "\xc3\x9f", "\xe2\x82\xac", "\xe2\x86\x92", "\xe2\x99\xaa", "\xef\xbf\xbe" })
        characters.add (juce::String::fromUTF8 (other)); // é ß € → ♪ and a character no font has

    const auto shared = ourTypefaceFor (fonts, font);
    ASSERT_NE (shared, nullptr);

    // 95 printable characters plus 6 others give 101 × 101 = 10201 pairs, all measured on one
    // shared typeface.
    int kernedPairs = 0;
    for (const auto& first : characters)
    {
        for (const auto& second : characters)
        {
            const auto pair = first + second;
            ASSERT_TRUE (drawAlike (*shared, *juces, pair));

            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            shared->getGlyphPositions (pair, glyphs, offsets);
            // Kerned when the second glyph does not start exactly at the first character's width,
            // e.g. an offset of 8.7 after a width of 9.2.
            if (offsets[1] != shared->getStringWidth (first))
                ++kernedPairs;
        }
    }
    // Guards the test itself: with no kerned pairs, the loop above would have compared only
    // advances.
    EXPECT_GT (kernedPairs, 100) << "the font kerns: the pairs above tested kerning, not only advances";

    for (auto* pair : { "AV", "VA", "To", "oT", "LT", "TL", "Yo", "\xc3\xa9T" })
    {
        // A new typeface per pair, so both characters reach it for the first time together.
        const auto fresh = ourTypefaceFor (fonts, font);
        EXPECT_TRUE (drawAlike (*fresh, *juces, juce::String::fromUTF8 (pair)));
    }
}

TEST (AppTypefaces, AFamilyNotInstalledIsLeftToJuce)
{
    AppLookAndFeel lookAndFeel;
    const juce::Font font ("No Such Family", "Regular", 15.0f);

    // An unknown family still gets a typeface, but JUCE's own kind rather than a
    // LazyKerningTypeface.
    const auto typeface = lookAndFeel.getTypefaceForFont (font);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (dynamic_cast<LazyKerningTypeface*> (typeface.get()), nullptr);
    EXPECT_FALSE (SystemFontList().find (font).has_value());

    // With no fonts at all, even the default family is JUCE's to find.
    const auto empty = testing_support::uniqueTempChild ("routa-no-fonts");
    ASSERT_TRUE (empty.createDirectory());
    // The list is built from only this empty folder, so it has no face even for the default font.
    EXPECT_FALSE (SystemFontList (juce::StringArray (empty.getFullPathName())).find (juce::Font (15.0f)).has_value());
    empty.deleteRecursively();
}

// Empty fixture: it only brings in EditorStateTest's setup and resetEditorState.
class AppLookAndFeelPaintTest : public EditorStateTest
{
};

TEST_F (AppLookAndFeelPaintTest, TheEditorAndTheAboutBoxLookTheSameAsWithJucesTypefaces)
{
    const auto [juceEditor, ourEditor] = paintedBothWays (
        []
        {
            // Reset inside the factory, so the JUCE build and the application build start from the
            // same editor state.
            resetEditorState();
            return std::make_unique<ContentComponent>();
        });
    EXPECT_EQ (differingPixels (juceEditor, ourEditor), 0);

    // The about box is checked the same way, pixel for pixel.
    const auto [juceAbout, ourAbout] = paintedBothWays ([] { return std::make_unique<AboutComponent>(); });
    EXPECT_EQ (differingPixels (juceAbout, ourAbout), 0);
}
