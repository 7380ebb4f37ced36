// The scalable fonts installed on this system, and which font file JUCE on Linux draws a given Font with. JUCE keeps
// that list to itself; this one is built by the same rules (the same folders and files, the same order, the same choice
// of the default sans-serif, serif and monospaced families), so a typeface made from its answer is the one JUCE would
// make. JUCE opens every font file to learn its faces' names, which costs the first paint more the more fonts a user
// has; this list takes the names from fontconfig's cache of each folder, kept by the desktop, and opens only the files
// that cache does not describe.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <utility>
#include <vector>

class SystemFontList
{
public:
    // Where the faces' names are read from.
    enum class Source
    {
        fontconfigCache, // fontconfig's cache of each folder; a file it does not describe is opened
        fontFiles        // every font file opened, as JUCE does
    };

    // The folders JUCE scans: those in JUCE_FONT_PATH, else the <dir> entries of the fontconfig file.
    SystemFontList();

    // The given folders only.
    explicit SystemFontList (const juce::StringArray& folders, Source source = Source::fontconfigCache);

    // The given folders, named by the fontconfig caches kept in the given cache folders (not those the fontconfig
    // file names), so that a test can keep caches of its own.
    SystemFontList (const juce::StringArray& folders, const juce::StringArray& cacheFolders);

    // One face of a font file, with the family and style name JUCE gives the typeface made from it.
    struct Face
    {
        juce::File file;
        int faceIndex = 0;
        juce::String name, style;
    };

    // The face JUCE would draw the font with: its family (a default-family placeholder stands for the family JUCE
    // picks) in the font's style, or the family's first style when it has no such style. Nothing when the family has
    // no face here. A face named by fontconfig's cache is checked against its file; when they differ, or when the
    // answer hangs on what only the files tell, every file is opened and the answer is the files'.
    std::optional<Face> find (const juce::Font& font);

    // Every scalable face, in the order JUCE keeps them.
    std::vector<Face> getFaces() const;

    // How many font files were opened to read their faces, and how many fontconfig's cache named instead.
    int getNumFilesOpened() const { return numFilesOpened; }
    int getNumFilesNamedByCache() const { return numFilesNamedByCache; }

    static juce::StringArray defaultFolders();

private:
    struct KnownFace
    {
        juce::File file;
        int faceIndex;
        juce::String family, style;
        bool monospaced, sansSerif;
        bool namedByCache;
    };

    void read (Source source);
    // The families JUCE draws its default sans-serif, serif and monospaced names with, from the faces read.
    void pickDefaultFamilies();
    juce::String realFamilyName (const juce::String& name) const;
    // The face and the name and style JUCE gives the typeface; no face when the family has none here.
    std::pair<const KnownFace*, Face> lookUp (const juce::Font& font) const;

    juce::StringArray folders;
    juce::StringArray cacheFolders; // none: those the fontconfig file names
    std::vector<KnownFace> faces;
    juce::String defaultSans, defaultSerif, defaultMonospaced;
    int numFilesOpened = 0, numFilesNamedByCache = 0;
};
