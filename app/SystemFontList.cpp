/*
 * Rebuilds the list of scalable font faces that JUCE's Linux font code would find, and resolves a
 * juce::Font to the file and face index it would load. read walks the given folders, by default
 * those from JUCE_FONT_PATH or fonts.conf. It takes each font file's faces either from
 * fontconfig's per-folder caches or by opening the file with FreeType, sorts them in JUCE's order
 * and picks the families that JUCE's default font names resolve to. find calls read again, with
 * the files as the only source, when an answer taken from a cache could be wrong, so each read
 * rebuilds the faces and both counters from scratch.
 */
#include "app/SystemFontList.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <unordered_map>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{

// Tries the usual locations in order and returns the first file that parses as XML, or nothing
// when none does.
std::unique_ptr<juce::XmlElement> findFontsConfFile()
{
    const char* const paths[] = { "/etc/fonts/fonts.conf", "/usr/share/fonts/fonts.conf",
                                  "/usr/local/etc/fonts/fonts.conf", "/usr/share/defaults/fonts/fonts.conf" };

    for (auto* path : paths)
        if (auto xml = juce::parseXML (juce::File (path)))
            return xml;

    return {};
}

bool isFontFile (const juce::File& file)
{
    for (auto* extension : { "ttf", "pfb", "pcf", "otf" })
        if (file.hasFileExtension (extension))
            return true;

    return false;
}

bool isSansSerifFamily (const juce::String& family)
{
    // Matched by substring, so a family such as "DejaVu Sans Mono" counts as sans-serif too.
    for (auto* name : { "Sans", "Verdana", "Arial", "Ubuntu" })
        if (family.containsIgnoreCase (name))
            return true;

    return false;
}

// Regular styles before bold, bold before italic, the rest last.
int styleRank (const juce::String& style)
{
    // Only exact names take the first three ranks. Any name containing Bold ranks 3, so "Bold
    // Italic" ranks 3, "Italic" ranks 4 and "Light" ranks 5.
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

// Three passes, each in the order of choices: first a case-insensitive exact match, which returns
// the choice's own spelling; then a family starting with a choice; then a family containing one.
// For sans families {"Ubuntu", "DejaVu Sans Condensed"}, the second pass picks "DejaVu Sans
// Condensed" on the choice "DejaVu Sans". With no match the first family is taken, and an empty
// list gives an empty name.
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

struct NameHash
{
    size_t operator() (const juce::String& name) const noexcept { return (size_t)name.hashCode64(); }
};

// One face of a font file as FreeType or fontconfig's cache names it. The cache has no fixed-width flag: its spacing,
// measured from the glyphs' advances, stands in for it and only orders otherwise equal faces.
struct FileFace
{
    // The index passed to FT_New_Face for this face within its file.
    int faceIndex;
    juce::String family, style;
    bool scalable, monospaced;
};

struct FreeTypeLibrary
{
    // On failure library stays null, and both openFontFile and fileHasFace check for that before
    // opening a face.
    FreeTypeLibrary()
    {
        if (FT_Init_FreeType (&library) != 0)
            library = nullptr;
    }

    ~FreeTypeLibrary()
    {
        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    FT_Library library = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FreeTypeLibrary)
};

// Every face of the file, as JUCE reads them.
std::vector<FileFace> openFontFile (const FreeTypeLibrary& freeType, const juce::File& file)
{
    std::vector<FileFace> result;
    if (freeType.library == nullptr)
        return result;

    int numFaces = 0;
    // Face 0 is always tried and tells how many faces the file holds, so a collection with three
    // faces is read as indexes 0, 1 and 2. When face 0 cannot be opened, numFaces stays 0 and the
    // loop stops after it.
    for (int faceIndex = 0; faceIndex == 0 || faceIndex < numFaces; ++faceIndex)
    {
        FT_Face face = nullptr;
        // A face that cannot be opened is skipped, and the file's other faces are still read.
        if (FT_New_Face (freeType.library, file.getFullPathName().toUTF8(), faceIndex, &face) != 0)
            continue;

        if (faceIndex == 0)
            numFaces = (int)face->num_faces;

        result.push_back ({ faceIndex, juce::String (face->family_name), juce::String (face->style_name),
                            (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0,
                            (face->face_flags & FT_FACE_FLAG_FIXED_WIDTH) != 0 });
        FT_Done_Face (face);
    }

    return result;
}

// Whether the file's face is still the scalable face of that family and style.
bool fileHasFace (const juce::File& file, int faceIndex, const juce::String& family, const juce::String& style)
{
    // Opens its own library on each call; find calls it only for the one face it is about to
    // return.
    const FreeTypeLibrary freeType;
    if (freeType.library == nullptr)
        return false;

    FT_Face face = nullptr;
    if (FT_New_Face (freeType.library, file.getFullPathName().toUTF8(), faceIndex, &face) != 0)
        return false;

    // Names are compared case-sensitively, and a face without a family or style name never counts
    // as the same.
    const auto same = face->family_name != nullptr && face->style_name != nullptr &&
                      (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0 && family == juce::String (face->family_name) &&
                      style == juce::String (face->style_name);
    FT_Done_Face (face);
    return same;
}

// fontconfig's caches, one per folder, as fc-cache writes them and the desktop's programs read them. Only the cache
// folders are configured: the rest of the configuration (aliases, preferences) plays no part in which faces a file has,
// and reading it would cost more than the caches do.
class FontconfigCaches
{
public:
    explicit FontconfigCaches (const juce::StringArray& cacheFolders) : config (makeConfig (cacheFolders)) {}

    ~FontconfigCaches()
    {
        if (config != nullptr)
            FcConfigDestroy (config);
    }

    // The faces the cache of the file's folder gives it; nothing when that folder has no up-to-date cache or the
    // cache does not describe the file.
    const std::vector<FileFace>* facesOf (const juce::File& file)
    {
        if (config == nullptr)
            return nullptr;

        // Each folder's cache is loaded when the first file in it is asked about, then kept, empty
        // when the folder has none. So each cache is read at most once per read.
        const auto folder = file.getParentDirectory().getFullPathName();
        auto known = folders.find (folder);
        if (known == folders.end())
            known = folders.emplace (folder, load (folder)).first;

        const auto described = known->second.find (file.getFullPathName());
        return described == known->second.end() ? nullptr : &described->second;
    }

private:
    using FolderFaces = std::unordered_map<juce::String, std::vector<FileFace>, NameHash>;

    static FcConfig* makeConfig (const juce::StringArray& given)
    {
        // Each cachedir element is written on one line without an XML header, so the elements can
        // be joined into a single document.
        const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
        juce::String cacheFolders;
        for (const auto& folder : given)
        {
            juce::XmlElement cacheFolder ("cachedir");
            cacheFolder.addTextElement (folder);
            cacheFolders << cacheFolder.toString (format);
        }

        // fonts.conf's own cachedir entries are used only when no cache folders were given.
        if (given.isEmpty())
            if (auto fontsConf = findFontsConfFile())
                for (auto* cacheFolder : fontsConf->getChildWithTagNameIterator ("cachedir"))
                    cacheFolders << cacheFolder->toString (format);

        // Named in an included file instead: the whole configuration finds them.
        if (cacheFolders.isEmpty())
            return FcInitLoadConfig();

        auto* config = FcConfigCreate();
        const auto text = "<fontconfig>" + cacheFolders + "</fontconfig>";
        // A parse failure gives no config. facesOf then returns nothing for any file, so read
        // opens them all.
        if (config != nullptr && FcConfigParseAndLoadFromMemory (
                                     config, reinterpret_cast<const FcChar8*> (text.toRawUTF8()), FcFalse) != FcTrue)
        {
            FcConfigDestroy (config);
            return nullptr;
        }
        return config;
    }

    FolderFaces load (const juce::String& folder) const
    {
        FolderFaces files;
        // A folder without a usable cache gives an empty map, so facesOf finds none of its files
        // and read opens them with FreeType.
        auto* cache = FcDirCacheLoad (reinterpret_cast<const FcChar8*> (folder.toRawUTF8()), config, nullptr);
        if (cache == nullptr)
            return files;

        juce::StringArray undescribed;
        if (auto* set = FcCacheCopySet (cache))
        {
            for (int i = 0; i < set->nfont; ++i)
            {
                auto* pattern = set->fonts[i];
                FcChar8 *path = nullptr, *family = nullptr, *style = nullptr;
                // Defaults for entries that lack the property: face 0 and proportional spacing.
                int index = 0, spacing = FC_PROPORTIONAL;
                FcBool scalable = FcFalse, variable = FcFalse;
                if (FcPatternGetString (pattern, FC_FILE, 0, &path) != FcResultMatch)
                    continue;

                const auto file = juce::String::fromUTF8 (reinterpret_cast<const char*> (path));
                FcPatternGetInteger (pattern, FC_INDEX, 0, &index);
                FcPatternGetBool (pattern, FC_VARIABLE, 0, &variable);
                FcPatternGetInteger (pattern, FC_SPACING, 0, &spacing);

                // A variable font's named instances and its variable whole are fontconfig's own entries; JUCE opens
                // face indexes only, whose names are the default instance's entry.
                if ((index >> 16) != 0 || variable == FcTrue)
                    continue;

                // The file's entry is created here even when this pattern proves unusable; such
                // files are erased at the end.
                auto& faces = files[file];
                const auto named = FcPatternGetString (pattern, FC_FAMILY, 0, &family) == FcResultMatch &&
                                   FcPatternGetString (pattern, FC_STYLE, 0, &style) == FcResultMatch &&
                                   FcPatternGetBool (pattern, FC_SCALABLE, 0, &scalable) == FcResultMatch;
                // An entry without names, or a second entry for the same face index, marks the
                // whole file undescribed. read then opens that file rather than trusting part of
                // its cache.
                const auto twice = std::any_of (faces.begin(), faces.end(),
                                                [index] (const FileFace& f) { return f.faceIndex == index; });
                if (!named || twice)
                    undescribed.add (file);
                else
                    faces.push_back ({ index, juce::String::fromUTF8 (reinterpret_cast<const char*> (family)),
                                       juce::String::fromUTF8 (reinterpret_cast<const char*> (style)),
                                       scalable == FcTrue, spacing == FC_MONO });
            }
            // FcCacheCopySet returns a copy, which must be freed apart from the cache.
            FcFontSetDestroy (set);
        }
        FcDirCacheUnload (cache);

        for (const auto& file : undescribed)
            files.erase (file);
        return files;
    }

    FcConfig* config;
    std::unordered_map<juce::String, FolderFaces, NameHash> folders;

    JUCE_DECLARE_NON_COPYABLE (FontconfigCaches)
};

// A function of a family or style name, worked out once per distinct name: hundreds of font files share a few dozen.
template <typename Result>
class PerName
{
public:
    // Only plain function pointers are taken, such as styleRank and isSansSerifFamily.
    explicit PerName (Result (*toWorkOut) (const juce::String&)) : function (toWorkOut) {}

    Result operator() (const juce::String& name)
    {
        auto known = results.find (name);
        if (known == results.end())
            known = results.emplace (name, function (name)).first;
        return known->second;
    }

private:
    Result (*function) (const juce::String&);
    std::unordered_map<juce::String, Result, NameHash> results;
};

// Each distinct name's place among the others in string order.
template <typename Face>
std::vector<int> placesOfNames (const std::vector<Face>& faces, juce::String Face::*name)
{
    // Equal names share one place, so families {"b", "a", "b"} give {1, 0, 1}, and a tie passes on
    // to the next key.
    std::unordered_map<juce::String, int, NameHash> places;
    for (const auto& face : faces)
        places.emplace (face.*name, 0);

    std::vector<juce::String> names;
    for (const auto& entry : places)
        names.push_back (entry.first);
    std::sort (names.begin(), names.end());
    for (size_t i = 0; i < names.size(); ++i)
        places[names[i]] = (int)i;

    std::vector<int> result;
    for (const auto& face : faces)
        result.push_back (places[face.*name]);
    return result;
}

// JUCE's order: by family, regular styles first, style, sans-serif, monospaced, face index and file. Names are
// compared once per distinct name, so that sorting hundreds of faces mostly compares numbers.
template <typename Face>
void sortAsJuceDoes (std::vector<Face>& faces)
{
    // Places and ranks are worked out before the sort, so the comparator compares integers and
    // flags, with the file path only as the last tie-break.
    const auto familyPlaces = placesOfNames (faces, &Face::family);
    const auto stylePlaces = placesOfNames (faces, &Face::style);
    PerName<int> rank (styleRank);

    struct Key
    {
        int family, styleRank, style;
        bool sansSerif, monospaced;
        int faceIndex;
        const juce::File* file;
        // The face's index in the unsorted vector. It takes no part in the comparison and lets the
        // faces be moved into sorted order.
        size_t position;
    };

    std::vector<Key> keys;
    for (size_t i = 0; i < faces.size(); ++i)
    {
        const auto& face = faces[i];
        keys.push_back ({ familyPlaces[i], rank (face.style), stylePlaces[i], face.sansSerif, face.monospaced,
                          face.faceIndex, &face.file, i });
    }

    std::sort (keys.begin(), keys.end(),
               [] (const Key& a, const Key& b)
               {
                   return std::tie (a.family, a.styleRank, a.style, a.sansSerif, a.monospaced, a.faceIndex, *a.file) <
                          std::tie (b.family, b.styleRank, b.style, b.sansSerif, b.monospaced, b.faceIndex, *b.file);
               });

    std::vector<Face> sorted;
    sorted.reserve (faces.size());
    // Each position appears once among the keys, so each face is moved exactly once.
    for (const auto& key : keys)
        sorted.push_back (std::move (faces[key.position]));
    faces = std::move (sorted);
}

} // namespace

SystemFontList::SystemFontList() : SystemFontList (defaultFolders()) {}

SystemFontList::SystemFontList (const juce::StringArray& foldersToScan, Source source) : folders (foldersToScan)
{
    read (source);
}

// Reads from the given fontconfig cache folders instead of those named in fonts.conf.
SystemFontList::SystemFontList (const juce::StringArray& foldersToScan, const juce::StringArray& cacheFoldersToRead)
    : folders (foldersToScan), cacheFolders (cacheFoldersToRead)
{
    read (Source::fontconfigCache);
}

juce::StringArray SystemFontList::defaultFolders()
{
    juce::StringArray folders;
    // JUCE_FONT_PATH may list several folders separated by semicolons or commas, so "/a;/b,/c"
    // gives three folders; empty entries are dropped.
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

                // An xdg-prefixed dir is relative to XDG_DATA_HOME, or to ~/.local/share when that
                // variable is unset or blank, so "fonts" becomes the fonts folder beneath it.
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

    // Duplicates are compared case-sensitively, and the first occurrence is kept.
    folders.removeDuplicates (false);
    return folders;
}

void SystemFontList::read (Source source)
{
    // Everything is rebuilt, since find may call read again on a list that is already filled.
    faces.clear();
    numFilesOpened = numFilesNamedByCache = 0;

    const FreeTypeLibrary freeType;
    PerName<bool> sansSerif (isSansSerifFamily);
    std::optional<FontconfigCaches> caches;
    // Without caches, every file is opened with FreeType.
    if (source == Source::fontconfigCache)
        caches.emplace (cacheFolders);

    // The files JUCE reads, walked as JUCE walks them (hidden ones too, which fontconfig leaves out).
    for (const auto& folder : folders)
    {
        for (const auto& entry :
             juce::RangedDirectoryIterator (juce::File::getCurrentWorkingDirectory().getChildFile (folder), true))
        {
            const auto file = entry.getFile();
            if (!isFontFile (file))
                continue;

            const auto* cached = caches ? caches->facesOf (file) : nullptr;
            const auto opened = cached == nullptr ? openFontFile (freeType, file) : std::vector<FileFace>();
            // Each font file counts in exactly one of the two counters. find uses
            // numFilesNamedByCache to tell whether any face came from a cache.
            ++(cached != nullptr ? numFilesNamedByCache : numFilesOpened);

            // Only scalable faces are kept, each marked with whether its names came from a cache.
            for (const auto& face : cached != nullptr ? *cached : opened)
                if (face.scalable)
                    faces.push_back ({ file, face.faceIndex, face.family, face.style, face.monospaced,
                                       sansSerif (face.family), cached != nullptr });
        }
    }

    sortAsJuceDoes (faces);
    // When several families match a choice in the same pass, or none matches at all, the first
    // family in sorted order is taken, so the sort must come first.
    pickDefaultFamilies();
}

void SystemFontList::pickDefaultFamilies()
{
    juce::StringArray sans, serif, monospaced;
    for (const auto& face : faces)
    {
        if (face.sansSerif)
            sans.addIfNotAlreadyThere (face.family);
        // Serif means neither sans-serif by name nor monospaced, so "DejaVu Sans Mono" is
        // sans-serif and monospaced but never serif. For cached faces, the monospaced flag comes
        // from fontconfig's spacing.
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
    // A category with no families gives an empty default.
    defaultSans = pickBestFamily (sans, sansChoices);
    defaultSerif = pickBestFamily (serif, serifChoices);
    defaultMonospaced = pickBestFamily (monospaced, monospacedChoices);
}

juce::String SystemFontList::realFamilyName (const juce::String& name) const
{
    // JUCE's placeholder names for its default fonts resolve to the families picked here; any
    // other name passes through unchanged.
    if (name == juce::Font::getDefaultSansSerifFontName())
        return defaultSans;
    if (name == juce::Font::getDefaultSerifFontName())
        return defaultSerif;
    if (name == juce::Font::getDefaultMonospacedFontName())
        return defaultMonospaced;
    return name;
}

std::pair<const SystemFontList::KnownFace*, SystemFontList::Face> SystemFontList::lookUp (const juce::Font& font) const
{
    const auto family = realFamilyName (font.getTypefaceName());

    // Styles are gathered in sorted order, so styles[0] is the family's best-ranked style, for
    // example Regular ahead of Bold.
    juce::StringArray styles;
    for (const auto& face : faces)
        if (face.family == family)
            styles.addIfNotAlreadyThere (face.style);

    if (styles.isEmpty())
        return {};

    // The requested style is checked case-sensitively; failing that, the family's first style is
    // used. The match below ignores case, and an empty style accepts the family's first face.
    const auto style = styles.contains (font.getTypefaceStyle()) ? font.getTypefaceStyle() : styles[0];

    for (const auto& face : faces)
        if (face.family == family && (face.style.equalsIgnoreCase (style) || style.isEmpty()))
            return { &face, Face{ face.file, face.faceIndex, family, style } };

    return {};
}

std::optional<SystemFontList::Face> SystemFontList::find (const juce::Font& font)
{
    // Which families are serif or monospaced hangs on FreeType's fixed-width flag, which fontconfig's cache does not
    // keep.
    const auto name = font.getTypefaceName();
    // Rereads every file before it serves a default serif or monospaced font while any face came
    // from a cache. After that reread no face comes from a cache, so this happens at most once.
    if (numFilesNamedByCache > 0 &&
        (name == juce::Font::getDefaultSerifFontName() || name == juce::Font::getDefaultMonospacedFontName()))
        read (Source::fontFiles);

    auto found = lookUp (font);

    // A cache says what the files were when it was written (a file rewritten in place leaves it looking up to date),
    // and fontconfig might name a face otherwise than FreeType: the file itself decides.
    if (const auto* known = found.first; known != nullptr && known->namedByCache &&
                                         !fileHasFace (known->file, known->faceIndex, known->family, known->style))
    {
        // The cached face did not match its file, so everything is reread from the files and the
        // lookup repeated. The answer then rests on FreeType's names alone.
        read (Source::fontFiles);
        found = lookUp (font);
    }

    if (found.first == nullptr)
        return std::nullopt;

    // The returned Face carries the resolved family and style, not the names that were asked for.
    return found.second;
}

// Copies the faces in sorted order, leaving out the internal flags.
std::vector<SystemFontList::Face> SystemFontList::getFaces() const
{
    std::vector<Face> result;
    for (const auto& face : faces)
        result.push_back ({ face.file, face.faceIndex, face.family, face.style });
    return result;
}
