/*
 * Implements the lazily kerned typeface on FreeType. create opens the face and sets the ascent.
 * Each character that reaches see, through measuring, glyph positions or JUCE asking for a glyph,
 * has its outline turned into a path at font height 1. It then gets kerning pairs with the
 * characters seen before it. seen and loadedByCode are guarded by lock, so each character is
 * loaded once and each ordered pair is looked up once.
 */
#include "app/LazyKerningTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

struct LazyKerningTypeface::FreeTypeFace
{
    // The face is freed before the library that made it; a member left null by a failed init or
    // open is skipped.
    ~FreeTypeFace()
    {
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

namespace
{

// FreeType's outline, scaled to a font height of 1, as the path JUCE builds from it.
bool outlineToPath (juce::Path& path, const FT_Outline& outline, float scaleX)
{
    // FreeType's y grows upward and JUCE's downward, so y is scaled by the negated factor.
    const auto scaleY = -scaleX;
    const auto* contours = outline.contours;
    const auto* tags = outline.tags;
    const auto* points = outline.points;

    for (int c = 0; c < outline.n_contours; ++c)
    {
        // contours holds each contour's last point index, so a contour starts one past the
        // previous end; contours {3, 9} gives points 0–3 and 4–9.
        const int startPoint = (c == 0) ? 0 : contours[c - 1] + 1;
        const int endPoint = contours[c];

        for (int p = startPoint; p <= endPoint; ++p)
        {
            const auto x = scaleX * (float)points[p].x;
            const auto y = scaleY * (float)points[p].y;

            if (p == startPoint)
            {
                // A contour that starts off the curve begins at its last point, or halfway to it
                // when that point is off the curve too.
                if (FT_CURVE_TAG (tags[p]) == FT_CURVE_TAG_CONIC)
                {
                    auto x2 = scaleX * (float)points[endPoint].x;
                    auto y2 = scaleY * (float)points[endPoint].y;

                    if (FT_CURVE_TAG (tags[endPoint]) != FT_CURVE_TAG_ON)
                    {
                        x2 = (x + x2) * 0.5f;
                        y2 = (y + y2) * 0.5f;
                    }

                    path.startNewSubPath (x2, y2);
                }
                else
                {
                    path.startNewSubPath (x, y);
                }
            }

            if (FT_CURVE_TAG (tags[p]) == FT_CURVE_TAG_ON)
            {
                if (p != startPoint)
                    path.lineTo (x, y);
            }
            else if (FT_CURVE_TAG (tags[p]) == FT_CURVE_TAG_CONIC)
            {
                const int nextIndex = (p == endPoint) ? startPoint : p + 1;
                auto x2 = scaleX * (float)points[nextIndex].x;
                auto y2 = scaleY * (float)points[nextIndex].y;

                // Two conic controls in a row imply an on-curve point at their midpoint; an
                // on-curve next point is the curve's end and is consumed by ++p.
                if (FT_CURVE_TAG (tags[nextIndex]) == FT_CURVE_TAG_CONIC)
                {
                    x2 = (x + x2) * 0.5f;
                    y2 = (y + y2) * 0.5f;
                }
                else
                {
                    ++p;
                }

                path.quadraticTo (x, y, x2, y2);
            }
            else if (FT_CURVE_TAG (tags[p]) == FT_CURVE_TAG_CUBIC)
            {
                const int next1 = p + 1;
                const int next2 = (p == (endPoint - 1)) ? startPoint : (p + 2);

                // A cubic needs two control points and then an on-curve point; anything else drops
                // the whole glyph, and loadGlyph reports it as not loaded.
                if (p >= endPoint || FT_CURVE_TAG (tags[next1]) != FT_CURVE_TAG_CUBIC ||
                    FT_CURVE_TAG (tags[next2]) != FT_CURVE_TAG_ON)
                    return false;

                const auto x2 = scaleX * (float)points[next1].x;
                const auto y2 = scaleY * (float)points[next1].y;
                const auto x3 = scaleX * (float)points[next2].x;
                const auto y3 = scaleY * (float)points[next2].y;

                path.cubicTo (x, y, x2, y2, x3, y3);
                // Skips the second control and the end point that the curve has used; when the end
                // wraps to the start, this ends the contour's loop.
                p += 2;
            }
        }

        path.closeSubPath();
    }

    return true;
}

} // namespace

juce::Typeface::Ptr LazyKerningTypeface::create (const juce::File& file, int faceIndex, const juce::String& name,
                                                 const juce::String& style)
{
    auto face = std::make_unique<FreeTypeFace>();
    if (FT_Init_FreeType (&face->library) != 0)
    {
        face->library = nullptr;
        return nullptr;
    }

    if (FT_New_Face (face->library, file.getFullPathName().toUTF8(), faceIndex, &face->face) != 0)
    {
        face->face = nullptr;
        return nullptr;
    }

    // With no Unicode map the font's first map is used; a font with no map at all keeps none.
    if (FT_Select_Charmap (face->face, FT_ENCODING_UNICODE) != 0 && face->face->num_charmaps > 0)
        FT_Set_Charmap (face->face, face->face->charmaps[0]);

    const auto* ft = face->face;
    // Ascent as a share of the full height: ascender 800 and descender -200 give 0.8.
    const auto ascent = (float)ft->ascender / (float)(ft->ascender - ft->descender);

    juce::Typeface::Ptr typeface (new LazyKerningTypeface (std::move (face)));
    static_cast<LazyKerningTypeface*> (typeface.get())->setCharacteristics (name, style, ascent, L' ');
    return typeface;
}

LazyKerningTypeface::LazyKerningTypeface (std::unique_ptr<FreeTypeFace> faceToUse) : face (std::move (faceToUse)) {}

LazyKerningTypeface::~LazyKerningTypeface() = default;

float LazyKerningTypeface::getStringWidth (const juce::String& text)
{
    seeAll (text);
    return CustomTypeface::getStringWidth (text);
}

void LazyKerningTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                             juce::Array<float>& xOffsets)
{
    // Every character first, so that each one's kerning with the next is in place when the text is measured.
    seeAll (text);
    CustomTypeface::getGlyphPositions (text, glyphs, xOffsets);
}

bool LazyKerningTypeface::loadGlyphIfPossible (juce::juce_wchar character) { return see (character); }

void LazyKerningTypeface::seeAll (const juce::String& text)
{
    for (auto t = text.getCharPointer(); !t.isEmpty();)
        see (t.getAndAdvance());
}

bool LazyKerningTypeface::see (juce::juce_wchar character)
{
    const juce::ScopedLock sl (lock);

    // A character seen before, loaded or not, returns its earlier result without asking FreeType
    // again.
    if (const auto known = loadedByCode.find (character); known != loadedByCode.end())
        return known->second;

    // A character the map lacks gets the font's missing-glyph shape (glyph 0), as in JUCE's typeface.
    const auto glyphIndex = (unsigned int)FT_Get_Char_Index (face->face, (FT_ULong)character);
    const Character added{ character, glyphIndex, loadGlyph (character, glyphIndex) };
    seen.push_back (added);
    loadedByCode[character] = added.loaded;

    if ((face->face->face_flags & FT_FACE_FLAG_KERNING) != 0)
    {
        // JUCE's typeface kerns a loaded character against every character in the font's map; these are the pairs
        // among those seen.
        for (const auto& left : seen)
            addKerning (left, added);

        // The left loop already paired the new character with itself, so that pair is not added
        // twice.
        for (const auto& right : seen)
            if (right.code != character)
                addKerning (added, right);
    }

    return added.loaded;
}

bool LazyKerningTypeface::loadGlyph (juce::juce_wchar character, unsigned int glyphIndex)
{
    auto* ft = face->face;
    // Unscaled, unhinted outline in font units; a load error or a glyph that is not an outline
    // leaves the character without a glyph.
    if (FT_Load_Glyph (ft, glyphIndex,
                       FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0 ||
        ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    const auto scale = 1.0f / (float)(ft->ascender - ft->descender);
    juce::Path shape;
    if (!outlineToPath (shape, ft->glyph->outline, scale))
        return false;

    // The advance uses the outline's height-1 units: 500 units with a full height of 1000 gives
    // 0.5.
    addGlyph (character, shape, (float)ft->glyph->metrics.horiAdvance * scale);
    return true;
}

void LazyKerningTypeface::addKerning (const Character& left, const Character& right)
{
    // The left character must have a glyph to carry the pair, and a right character missing from
    // the map has no kerning to look up.
    if (!left.loaded || right.glyphIndex == 0)
        return;

    auto* ft = face->face;
    FT_Vector kerning;
    // Zero kerning adds no pair; the amount is scaled like the outlines.
    if (FT_Get_Kerning (ft, left.glyphIndex, right.glyphIndex, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
        addKerningPair (left.code, right.code, (float)kerning.x / (float)(ft->ascender - ft->descender));
}
