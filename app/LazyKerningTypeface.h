// A typeface read from a font file with FreeType exactly as JUCE's own Linux typeface reads it (the same outlines,
// advances, ascent and kerning), except for when it reads the kerning. JUCE's typeface, for each character it loads,
// looks up the kerning against every character the font has (thousands), which made the editor's first paint slow;
// this one looks it up only between the characters drawn so far, each pair once, before any text is measured. The
// kerning of every text drawn is the same as JUCE's.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <unordered_map>
#include <vector>

class LazyKerningTypeface final : public juce::CustomTypeface
{
public:
    // Null when FreeType cannot read that face of the file. The name and style are the typeface's own, as JUCE names
    // the typeface it makes for a font.
    static juce::Typeface::Ptr create (const juce::File& file, int faceIndex, const juce::String& name,
                                       const juce::String& style);

    ~LazyKerningTypeface() override;

    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    struct FreeTypeFace;
    struct Character
    {
        juce::juce_wchar code;
        unsigned int glyphIndex; // 0 when the font's character map lacks it
        bool loaded;
    };

    explicit LazyKerningTypeface (std::unique_ptr<FreeTypeFace> face);

    // Loads the character's glyph on first sight and adds the kerning pairs it forms with the characters seen before;
    // true when the typeface has a glyph for it.
    bool see (juce::juce_wchar character);
    void seeAll (const juce::String& text);
    bool loadGlyph (juce::juce_wchar character, unsigned int glyphIndex);
    void addKerning (const Character& left, const Character& right);

    std::unique_ptr<FreeTypeFace> face;
    std::vector<Character> seen;
    std::unordered_map<juce::juce_wchar, bool> loadedByCode;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (LazyKerningTypeface)
};
