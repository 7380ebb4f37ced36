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

const FcChar8* fcPath (const juce::File& file)
{
    return reinterpret_cast<const FcChar8*> (file.getFullPathName().toRawUTF8());
}

// A fontconfig configuration that names only the given cache folder.
FcConfig* configWithCacheFolder (const juce::File& cacheFolder)
{
    juce::XmlElement cacheDir ("cachedir");
    cacheDir.addTextElement (cacheFolder.getFullPathName());
    const auto text = "<fontconfig>" + cacheDir.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) +
                      "</fontconfig>";

    auto* config = FcConfigCreate();
    if (config != nullptr &&
        FcConfigParseAndLoadFromMemory (config, reinterpret_cast<const FcChar8*> (text.toRawUTF8()), FcFalse) != FcTrue)
    {
        FcConfigDestroy (config);
        return nullptr;
    }
    return config;
}

// Whether the machine's own cache folders hold a cache of the folder: no test may write one there.
bool machineCachesDescribe (const juce::File& folder)
{
    auto* config = FcInitLoadConfig();
    if (config == nullptr)
        return false;
    auto* cache = FcDirCacheLoad (fcPath (folder), config, nullptr);
    if (cache != nullptr)
        FcDirCacheUnload (cache);
    FcConfigDestroy (config);
    return cache != nullptr;
}

// fontconfig's caches in a cache folder of the test's own: write does for a font folder what fc-cache does, and
// neither the machine's caches nor their state play a part. The cache folder goes at the end.
class PrivateCaches
{
public:
    PrivateCaches() : cacheFolder (testing_support::uniqueTempChild ("routa-font-caches"))
    {
        cacheFolder.createDirectory();
    }

    ~PrivateCaches() { cacheFolder.deleteRecursively(); }

    ::testing::AssertionResult write (const juce::File& fontFolder) const
    {
        auto* config = configWithCacheFolder (cacheFolder);
        if (config == nullptr)
            return ::testing::AssertionFailure() << "no fontconfig configuration";
        if (auto* cache = FcDirCacheRead (fcPath (fontFolder), FcTrue, config))
            FcDirCacheUnload (cache);

        // Read back, as the editor will read it.
        auto* written = FcDirCacheLoad (fcPath (fontFolder), config, nullptr);
        if (written != nullptr)
            FcDirCacheUnload (written);
        FcConfigDestroy (config);

        if (written == nullptr)
            return ::testing::AssertionFailure() << "no cache written for " << fontFolder.getFullPathName();
        if (machineCachesDescribe (fontFolder))
            return ::testing::AssertionFailure() << "a cache was written into the machine's cache folders";
        return ::testing::AssertionSuccess();
    }

    juce::StringArray folders() const { return juce::StringArray (cacheFolder.getFullPathName()); }

    const juce::File cacheFolder;
};

// A folder of copies of installed font files; writeCache does what fc-cache does for it, into caches of its own. The
// folder and its caches go at the end.
class FontFolder
{
public:
    FontFolder() : folder (testing_support::uniqueTempChild ("routa-fonts")) { folder.createDirectory(); }

    ~FontFolder() { folder.deleteRecursively(); }

    juce::File add (const juce::String& name, const juce::String& family, const juce::String& style)
    {
        const auto copy = folder.getChildFile (name);
        const auto source = installedFile (family, style);
        EXPECT_TRUE (source.existsAsFile() && source.copyFileTo (copy)) << family << " " << style;
        return copy;
    }

    ::testing::AssertionResult writeCache() const { return caches.write (folder); }

    juce::StringArray folders() const { return juce::StringArray (folder.getFullPathName()); }

    // The list as the editor reads it, the faces' names from this folder's caches where they describe the files.
    SystemFontList fromCaches() const { return SystemFontList (folders(), caches.folders()); }

    const juce::File folder;

private:
    const PrivateCaches caches;
};

// The machine's font folders, every file in them linked from a folder of the test's own at the same place, and each
// folder given a fresh cache of its own: the machine's fonts as the editor meets them once fc-cache has run, whatever
// state the machine's caches are in.
class MirroredFonts
{
public:
    MirroredFonts() : root (testing_support::uniqueTempChild ("routa-mirrored-fonts"))
    {
        const auto machine = SystemFontList::defaultFolders();
        for (int i = 0; i < machine.size(); ++i)
        {
            const auto from = juce::File::getCurrentWorkingDirectory().getChildFile (machine[i]);
            const auto to = root.getChildFile (juce::String (i));
            to.createDirectory();
            mirrors.add (to.getFullPathName());

            // The files the editor walks, as it walks them.
            for (const auto& entry : juce::RangedDirectoryIterator (from, true))
            {
                const auto link = to.getChildFile (entry.getFile().getRelativePathFrom (from));
                link.getParentDirectory().createDirectory();
                EXPECT_TRUE (entry.getFile().createSymbolicLink (link, false)) << link.getFullPathName();
                ++numFiles;
            }
        }

        // One cache per folder, as fc-cache writes them.
        juce::Array<juce::File> folders;
        for (const auto& mirror : mirrors)
        {
            folders.add (juce::File (mirror));
            for (const auto& entry : juce::RangedDirectoryIterator (
                     juce::File (mirror), true, "*", juce::File::findDirectories | juce::File::ignoreHiddenFiles))
                folders.add (entry.getFile());
        }
        for (const auto& folder : folders)
            EXPECT_TRUE (caches.write (folder));
    }

    ~MirroredFonts() { root.deleteRecursively(); }

    juce::StringArray folders() const { return mirrors; }
    SystemFontList fromCaches() const { return SystemFontList (folders(), caches.folders()); }

    int numFiles = 0;

private:
    const juce::File root;
    juce::StringArray mirrors;
    const PrivateCaches caches;
};

// Every family among the faces and the default sans-serif one, in styles they have and do not have: each answer of
// the list under test is the answer of the files.
void expectTheFilesAnswers (SystemFontList& underTest, SystemFontList& files)
{
    juce::StringArray families (juce::Font::getDefaultSansSerifFontName());
    for (const auto& face : files.getFaces())
        families.addIfNotAlreadyThere (face.name);

    for (const auto& family : families)
        for (auto* style : { "Regular", "Book", "Bold", "Italic", "Oblique", "Bold Oblique", "No Such Style" })
        {
            const juce::Font font (family, style, 15.0f);
            EXPECT_EQ (describe (underTest.find (font)), describe (files.find (font))) << family << " " << style;
        }
}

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
    const MirroredFonts machine;
    ASSERT_GT (machine.numFiles, 0);
    auto cached = machine.fromCaches();
    SystemFontList opened (machine.folders(), Source::fontFiles);

    EXPECT_GT (cached.getNumFilesNamedByCache(), 0) << "the caches named none of the installed fonts";
    EXPECT_EQ (opened.getNumFilesNamedByCache(), 0);
    ASSERT_FALSE (opened.getFaces().empty());
    EXPECT_EQ (describe (cached.getFaces()), describe (opened.getFaces()));

    // Each answer from the cache is the files' answer, and its file confirmed it (nothing had to be opened again).
    const auto openedBefore = cached.getNumFilesOpened();
    expectTheFilesAnswers (cached, opened);
    EXPECT_EQ (cached.getNumFilesOpened(), openedBefore);
}

// The machine's own caches may be fresh, out of date or missing: the answers are the files' all the same.
TEST (SystemFontList, WhateverStateTheMachinesCachesAreInTheAnswersAreTheFiles)
{
    SystemFontList machine;
    SystemFontList opened (SystemFontList::defaultFolders(), Source::fontFiles);
    ASSERT_FALSE (opened.getFaces().empty());
    expectTheFilesAnswers (machine, opened);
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

        auto cached = fonts.fromCaches();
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

    auto cached = fonts.fromCaches();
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

        auto cached = fonts.fromCaches();
        ASSERT_EQ (cached.getNumFilesOpened(), 0);

        // Which families count as monospaced, and so which as serif, is FreeType's fixed-width flag.
        const juce::Font font (family, "Regular", 15.0f);
        const auto answer = cached.find (font);
        EXPECT_EQ (cached.getNumFilesOpened(), 3);
        EXPECT_EQ (describe (answer), describe (SystemFontList (fonts.folders(), Source::fontFiles).find (font)));
        EXPECT_TRUE (answer.has_value());
    }
}
