// The scalable fonts installed on this system, and which font file JUCE on Linux draws a given Font with. JUCE keeps
// that list to itself; this one is built by the same rules (the same folders, the same order, the same choice of the
// default sans-serif, serif and monospaced families), so a typeface made from its answer is the one JUCE would make.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

class SystemFontList
{
public:
    // Scans the folders JUCE scans: those in JUCE_FONT_PATH, else the <dir> entries of the fontconfig file.
    SystemFontList();

    // Scans the given folders only.
    explicit SystemFontList (const juce::StringArray& folders);

    // One face of a font file, with the family and style name JUCE gives the typeface made from it.
    struct Face
    {
        juce::File file;
        int faceIndex = 0;
        juce::String name, style;
    };

    // The face JUCE would draw the font with: its family (a default-family placeholder stands for the family JUCE
    // picks) in the font's style, or the family's first style when it has no such style. Nothing when the family has
    // no face here.
    std::optional<Face> find (const juce::Font& font) const;

    static juce::StringArray defaultFolders();

private:
    struct KnownFace
    {
        juce::File file;
        int faceIndex;
        juce::String family, style;
        bool monospaced, sansSerif;
    };

    void scan (const juce::StringArray& folders);
    juce::String realFamilyName (const juce::String& name) const;

    std::vector<KnownFace> faces;
    juce::String defaultSans, defaultSerif, defaultMonospaced;
};
