#include "app/SystemFontList.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{

std::unique_ptr<juce::XmlElement> findFontsConfFile()
{
    const char* const paths[] = { "/etc/fonts/fonts.conf", "/usr/share/fonts/fonts.conf",
                                  "/usr/local/etc/fonts/fonts.conf", "/usr/share/defaults/fonts/fonts.conf" };

    for (auto* path : paths)
        if (auto xml = juce::parseXML (juce::File (path)))
            return xml;

    return {};
}

bool isSansSerifFamily (const juce::String& family)
{
    for (auto* name : { "Sans", "Verdana", "Arial", "Ubuntu" })
        if (family.containsIgnoreCase (name))
            return true;

    return false;
}

// Regular styles before bold, bold before italic, the rest last.
int styleRank (const juce::String& style)
{
    if (style == "Regular")
        return 0;
    if (style == "Roman")
        return 1;
    if (style == "Book")
        return 2;
    if (style.containsIgnoreCase ("Bold"))
        return 3;
    if (style.containsIgnoreCase ("Italic"))
        return 4;
    return 5;
}

template <typename Choices>
juce::String pickBestFamily (const juce::StringArray& names, const Choices& choices)
{
    for (auto* choice : choices)
        if (names.contains (choice, true))
            return choice;

    for (auto* choice : choices)
        for (auto& name : names)
            if (name.startsWithIgnoreCase (choice))
                return name;

    for (auto* choice : choices)
        for (auto& name : names)
            if (name.containsIgnoreCase (choice))
                return name;

    return names[0];
}

} // namespace

SystemFontList::SystemFontList() : SystemFontList (defaultFolders()) {}

SystemFontList::SystemFontList (const juce::StringArray& folders)
{
    scan (folders);

    juce::StringArray sans, serif, monospaced;
    for (const auto& face : faces)
    {
        if (face.sansSerif)
            sans.addIfNotAlreadyThere (face.family);
        if (!(face.sansSerif || face.monospaced))
            serif.addIfNotAlreadyThere (face.family);
        if (face.monospaced)
            monospaced.addIfNotAlreadyThere (face.family);
    }

    const char* const sansChoices[] = { "Verdana",         "Bitstream Vera Sans", "Luxi Sans",
                                        "Liberation Sans", "DejaVu Sans",         "Sans" };
    const char* const serifChoices[] = { "Bitstream Vera Serif", "Times",        "Nimbus Roman",
                                         "Liberation Serif",     "DejaVu Serif", "Serif" };
    const char* const monospacedChoices[] = {
        "DejaVu Sans Mono", "Bitstream Vera Sans Mono", "Sans Mono", "Liberation Mono", "Courier", "DejaVu Mono", "Mono"
    };
    defaultSans = pickBestFamily (sans, sansChoices);
    defaultSerif = pickBestFamily (serif, serifChoices);
    defaultMonospaced = pickBestFamily (monospaced, monospacedChoices);
}

juce::StringArray SystemFontList::defaultFolders()
{
    juce::StringArray folders;
    folders.addTokens (juce::String (juce::CharPointer_UTF8 (std::getenv ("JUCE_FONT_PATH"))), ";,", "");
    folders.removeEmptyStrings (true);

    if (folders.isEmpty())
    {
        if (auto fontsConf = findFontsConfFile())
        {
            for (auto* dir : fontsConf->getChildWithTagNameIterator ("dir"))
            {
                auto path = dir->getAllSubText().trim();
                if (path.isEmpty())
                    continue;

                if (dir->getStringAttribute ("prefix") == "xdg")
                {
                    auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
                    if (dataHome.trimStart().isEmpty())
                        dataHome = "~/.local/share";

                    path = juce::File (dataHome).getChildFile (path).getFullPathName();
                }

                folders.add (path);
            }
        }
    }

    if (folders.isEmpty())
        folders.add ("/usr/X11R6/lib/X11/fonts");

    folders.removeDuplicates (false);
    return folders;
}

void SystemFontList::scan (const juce::StringArray& folders)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return;

    for (const auto& folder : folders)
    {
        for (const auto& entry :
             juce::RangedDirectoryIterator (juce::File::getCurrentWorkingDirectory().getChildFile (folder), true))
        {
            const auto file = entry.getFile();
            if (!file.hasFileExtension ("ttf;pfb;pcf;otf"))
                continue;

            int numFaces = 0;
            for (int faceIndex = 0; faceIndex == 0 || faceIndex < numFaces; ++faceIndex)
            {
                FT_Face face = nullptr;
                if (FT_New_Face (library, file.getFullPathName().toUTF8(), faceIndex, &face) != 0)
                    continue;

                if (faceIndex == 0)
                    numFaces = (int)face->num_faces;

                if ((face->face_flags & FT_FACE_FLAG_SCALABLE) != 0)
                {
                    const juce::String family (face->family_name);
                    faces.push_back ({ file, faceIndex, family, juce::String (face->style_name),
                                       (face->face_flags & FT_FACE_FLAG_FIXED_WIDTH) != 0,
                                       isSansSerifFamily (family) });
                }

                FT_Done_Face (face);
            }
        }
    }

    FT_Done_FreeType (library);

    std::sort (faces.begin(), faces.end(),
               [] (const KnownFace& a, const KnownFace& b)
               {
                   const auto key = [] (const KnownFace& f) {
                       return std::make_tuple (f.family, styleRank (f.style), f.style, f.sansSerif, f.monospaced,
                                               f.faceIndex, f.file);
                   };
                   return key (a) < key (b);
               });
}

juce::String SystemFontList::realFamilyName (const juce::String& name) const
{
    if (name == juce::Font::getDefaultSansSerifFontName())
        return defaultSans;
    if (name == juce::Font::getDefaultSerifFontName())
        return defaultSerif;
    if (name == juce::Font::getDefaultMonospacedFontName())
        return defaultMonospaced;
    return name;
}

std::optional<SystemFontList::Face> SystemFontList::find (const juce::Font& font) const
{
    const auto family = realFamilyName (font.getTypefaceName());

    juce::StringArray styles;
    for (const auto& face : faces)
        if (face.family == family)
            styles.addIfNotAlreadyThere (face.style);

    if (styles.isEmpty())
        return std::nullopt;

    const auto style = styles.contains (font.getTypefaceStyle()) ? font.getTypefaceStyle() : styles[0];

    for (const auto& face : faces)
        if (face.family == family && (face.style.equalsIgnoreCase (style) || style.isEmpty()))
            return Face{ face.file, face.faceIndex, family, style };

    return std::nullopt;
}
