/*
 * Resolves each font to a typeface: the system font list is built on the first request, a face it
 * finds is loaded through LazyKerningTypeface, and JUCE's own lookup covers any face not found or
 * not created.
 */
#include "app/AppLookAndFeel.h"

#include "app/LazyKerningTypeface.h"

AppLookAndFeel::AppLookAndFeel() = default;

AppLookAndFeel::~AppLookAndFeel() = default;

juce::Typeface::Ptr AppLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (fonts == nullptr)
        fonts = std::make_unique<SystemFontList>();

    if (const auto face = fonts->find (font))
        if (auto typeface = LazyKerningTypeface::create (face->file, face->faceIndex, face->name, face->style))
            return typeface;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}
