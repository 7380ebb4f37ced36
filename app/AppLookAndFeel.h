// The application's default look and feel: JUCE's own, but its typefaces come from the same font files through
// LazyKerningTypeface, which draws the same text and loads it many times faster at start-up.
#pragma once

#include "app/SystemFontList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AppLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    AppLookAndFeel();
    ~AppLookAndFeel() override;

    // The typeface JUCE would make for the font, read lazily; JUCE's own for a font whose face is not found.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    // Read when the first typeface is asked for.
    std::unique_ptr<SystemFontList> fonts;

    JUCE_DECLARE_NON_COPYABLE (AppLookAndFeel)
};
