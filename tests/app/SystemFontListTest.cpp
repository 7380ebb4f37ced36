// The font list read through fontconfig's caches against the same list read by opening every font file, as JUCE
// does: the same faces in the same order and the same answers, on this machine's fonts and in folders whose cache is
// fresh, missing, out of date or blind to a hidden file.
#include "app/SystemFontList.h"
#include "tests/support/TempFolder.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using Source = SystemFontList::Source;

std::vector<std::string> describe (const std::vector<SystemFontList::Face>& faces)
{
    std::vector<std::string> lines;
    for (const auto& face : faces)
        lines.push_back (
            (face.file.getFullPathName() + " " + juce::String (face.faceIndex) + " " + face.name + " / " + face.style)
                .toStdString());
    return lines;
}

std::string describe (const std::optional<SystemFontList::Face>& face)
{
    return face ? describe (std::vector<SystemFontList::Face>{ *face }).front() : "nothing";
}

// The installed file of a DejaVu face (fonts-dejavu-core is one of the build's packages).
juce::File installedFile (const juce::String& family, const juce::String& style)
{
    static SystemFontList installed (SystemFontList::defaultFolders(), Source::fontFiles);
    const auto face = installed.find (juce::Font (family, style, 15.0f));
    return face && face->name == family && face->style == style ? face->file : juce::File();
}

juce::Font sans() { return juce::Font (15.0f, juce::Font::plain); }

// A folder of copies of installed font files; writeCache does what fc-cache does for it. The folder goes, and its
// cache with it, at the end.
class FontFolder
{
public:
    FontFolder() : folder (testing_support::uniqueTempChild ("routa-fonts")) { folder.createDirectory(); }

    ~FontFolder()
    {
        if (auto* config = FcInitLoadConfig())
        {
            FcDirCacheUnlink (path(), config);
            FcConfigDestroy (config);
        }
        folder.deleteRecursively();
    }

    juce::File add (const juce::String& name, const juce::String& family, const juce::String& style)
    {
        const auto copy = folder.getChildFile (name);
        const auto source = installedFile (family, style);
        EXPECT_TRUE (source.existsAsFile() && source.copyFileTo (copy)) << family << " " << style;
        return copy;
    }

    bool writeCache() const
    {
        auto* config = FcInitLoadConfig();
        if (config == nullptr)
            return false;
        if (auto* cache = FcDirCacheRead (path(), FcTrue, config))
            FcDirCacheUnload (cache);

        // Read back, as the editor will read it.
        auto* written = FcDirCacheLoad (path(), config, nullptr);
        if (written != nullptr)
            FcDirCacheUnload (written);
        FcConfigDestroy (config);
        return written != nullptr;
    }

    juce::StringArray folders() const { return juce::StringArray (folder.getFullPathName()); }

    const juce::File folder;

private:
    const FcChar8* path() const { return reinterpret_cast<const FcChar8*> (folder.getFullPathName().toRawUTF8()); }
};

// Rewrites the file's bytes in place: its folder's cache still looks up to date.
void overwriteInPlace (const juce::File& file, const juce::File& with)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (with.loadFileAsData (bytes));
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    out.setPosition (0);
    out.truncate();
    out.write (bytes.getData(), bytes.getSize());
}

} // namespace

TEST (SystemFontList, TheCacheAndTheFilesGiveTheSameFacesAndAnswersOnThisMachine)
{
    SystemFontList cached;
    SystemFontList opened (SystemFontList::defaultFolders(), Source::fontFiles);

    EXPECT_GT (cached.getNumFilesNamedByCache(), 0) << "fontconfig's caches named none of the installed fonts";
    EXPECT_EQ (opened.getNumFilesNamedByCache(), 0);
    ASSERT_FALSE (opened.getFaces().empty());
    EXPECT_EQ (describe (cached.getFaces()), describe (opened.getFaces()));

    // Every installed family and the default sans-serif one, in styles it has and does not have: each answer from
    // the cache is the files' answer, and its file confirmed it (nothing had to be opened again).
    juce::StringArray families (juce::Font::getDefaultSansSerifFontName());
    for (const auto& face : opened.getFaces())
        families.addIfNotAlreadyThere (face.name);

    const auto openedBefore = cached.getNumFilesOpened();
    for (const auto& family : families)
        for (auto* style : { "Regular", "Book", "Bold", "Italic", "Oblique", "Bold Oblique", "No Such Style" })
        {
            const juce::Font font (family, style, 15.0f);
            EXPECT_EQ (describe (cached.find (font)), describe (opened.find (font))) << family << " " << style;
        }
    EXPECT_EQ (cached.getNumFilesOpened(), openedBefore);
}

TEST (SystemFontList, OnlyTheFilesTheCacheDoesNotDescribeAreOpened)
{
    struct Row
    {
        const char* what;
        std::function<void (FontFolder&)> prepare;
        int opened, namedByCache;
    };

    // Three faces of DejaVu Sans, one of DejaVu Serif, one monospaced.
    const auto addFonts = [] (FontFolder& fonts)
    {
        fonts.add ("Sans.ttf", "DejaVu Sans", "Book");
        fonts.add ("Sans-Bold.ttf", "DejaVu Sans", "Bold");
        fonts.add ("Sans-Oblique.ttf", "DejaVu Sans", "Oblique");
        fonts.add ("Serif.ttf", "DejaVu Serif", "Book");
        fonts.add ("Mono.ttf", "DejaVu Sans Mono", "Book");
    };

    const Row rows[] = {
        { "a fresh cache",
          [&] (FontFolder& fonts)
          {
              addFonts (fonts);
              ASSERT_TRUE (fonts.writeCache());
          },
          0, 5 },
        { "no cache", [&] (FontFolder& fonts) { addFonts (fonts); }, 5, 0 },
        { "a hidden file, which fontconfig leaves out and JUCE reads",
          [&] (FontFolder& fonts)
          {
              addFonts (fonts);
              fonts.add (".Hidden-Bold.ttf", "DejaVu Serif", "Bold");
              ASSERT_TRUE (fonts.writeCache());
          },
          1, 5 },
        { "a file added after the cache was written",
          [&] (FontFolder& fonts)
          {
              addFonts (fonts);
              ASSERT_TRUE (fonts.writeCache());
              fonts.add ("Serif-Bold.ttf", "DejaVu Serif", "Bold");
              // As the clock would have moved on by then.
              fonts.folder.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
          },
          6, 0 },
        { "a folder inside, with no cache of its own",
          [&] (FontFolder& fonts)
          {
              addFonts (fonts);
              ASSERT_TRUE (fonts.folder.getChildFile ("more").createDirectory());
              fonts.add ("more/Serif-Bold.ttf", "DejaVu Serif", "Bold");
              ASSERT_TRUE (fonts.writeCache()); // of the folder itself only, as fc-cache writes one per folder
          },
          1, 5 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        FontFolder fonts;
        row.prepare (fonts);

        SystemFontList cached (fonts.folders());
        const SystemFontList opened (fonts.folders(), Source::fontFiles);
        EXPECT_EQ (cached.getNumFilesOpened(), row.opened);
        EXPECT_EQ (cached.getNumFilesNamedByCache(), row.namedByCache);
        EXPECT_EQ (describe (cached.getFaces()), describe (opened.getFaces()));
        EXPECT_EQ (describe (cached.find (sans())),
                   describe (SystemFontList (fonts.folders(), Source::fontFiles).find (sans())));
        EXPECT_EQ (cached.getNumFilesOpened(), row.opened) << "a face named by the cache did not match its file";
    }
}

TEST (SystemFontList, AFileRewrittenSinceTheCacheWasWrittenIsBelievedOverTheCache)
{
    FontFolder fonts;
    const auto book = fonts.add ("Sans.ttf", "DejaVu Sans", "Book");
    fonts.add ("Sans-Bold.ttf", "DejaVu Sans", "Bold");
    ASSERT_TRUE (fonts.writeCache());
    overwriteInPlace (book, installedFile ("DejaVu Serif", "Book"));

    SystemFontList cached (fonts.folders());
    ASSERT_EQ (cached.getNumFilesNamedByCache(), 2) << "the cache no longer looks up to date";

    // The cache still says Sans.ttf is DejaVu Sans Book; the file says DejaVu Serif.
    const auto answer = cached.find (juce::Font ("DejaVu Sans", "Book", 15.0f));
    EXPECT_EQ (cached.getNumFilesOpened(), 2);
    EXPECT_EQ (describe (cached.getFaces()), describe (SystemFontList (fonts.folders(), Source::fontFiles).getFaces()));
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->file.getFileName().toStdString(), "Sans-Bold.ttf");
    EXPECT_EQ (answer->style.toStdString(), "Bold") << "DejaVu Sans now has only its bold face here";
}

TEST (SystemFontList, TheDefaultSerifAndMonospacedFamiliesAreChosenFromTheFiles)
{
    for (const auto& family : { juce::Font::getDefaultSerifFontName(), juce::Font::getDefaultMonospacedFontName() })
    {
        SCOPED_TRACE (family.toStdString());
        FontFolder fonts;
        fonts.add ("Sans.ttf", "DejaVu Sans", "Book");
        fonts.add ("Serif.ttf", "DejaVu Serif", "Book");
        fonts.add ("Mono.ttf", "DejaVu Sans Mono", "Book");
        ASSERT_TRUE (fonts.writeCache());

        SystemFontList cached (fonts.folders());
        ASSERT_EQ (cached.getNumFilesOpened(), 0);

        // Which families count as monospaced, and so which as serif, is FreeType's fixed-width flag.
        const juce::Font font (family, "Regular", 15.0f);
        const auto answer = cached.find (font);
        EXPECT_EQ (cached.getNumFilesOpened(), 3);
        EXPECT_EQ (describe (answer), describe (SystemFontList (fonts.folders(), Source::fontFiles).find (font)));
        EXPECT_TRUE (answer.has_value());
    }
}
