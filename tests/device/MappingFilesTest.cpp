/*
 * Checks saving and loading of single mapping files through KestromPlus. Saves are compared byte
 * for byte with golden files in ROUTA_TEST_DATA_DIR. A load replaces the stored mapping for the
 * file's mode, makes it current, and writes only the current layer of that mode's set in the
 * image. Refused files, failed saves, pipes, devices and oversized files must leave the model
 * exactly as it was, and ModelState captures that state before and after. Every file is written in
 * the fixture's scratch folder.
 */
#include "DeviceModelFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/stat.h>

namespace
{

juce::File dataFile (const char* name) { return juce::File (ROUTA_TEST_DATA_DIR).getChildFile (name); }

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::String textProperty (const juce::ValueTree& tree, const juce::Identifier& name)
{
    return tree.getProperty (name).toString();
}

// Everything a load may change.
struct ModelState
{
    // The modes tree is kept as serialised XML, so any change anywhere in it shows; current is a
    // ValueTree, whose == compares identity, so replacing it with an equal copy still counts as a
    // change.
    explicit ModelState (const KestromPlus& model)
        : image (mappingImage),
          modes (KestromPlusTestAccess::modesTree (model).createXml()->toString()),
          current (model.getMapping().getTree())
    {
    }

    bool operator== (const ModelState& other) const
    {
        return image == other.image && modes == other.modes && current == other.current;
    }

    decltype (mappingImage) image;
    juce::String modes;
    juce::ValueTree current;
};

} // namespace

class MappingFilesTest : public DeviceModelTest
{
protected:
    juce::File scratchFile (const char* name) const { return scratch.getChildFile (name); }
};

TEST_F (MappingFilesTest, SavedDefaultMappingMatchesTheGoldenFileByteForByte)
{
    currentLayer = 1; // the factory values of layer 2 are those the stored mappings start from
    KestromPlus model;
    const auto file = scratchFile ("saved.routa");

    // The target starts out longer than the mapping, so an exact match also shows the save
    // replaced the whole file rather than writing over its start.
    ASSERT_TRUE (file.replaceWithText ("older and longer content than the mapping"));
    ASSERT_TRUE (model.saveMapping (file).wasOk());

    EXPECT_EQ (bytesOf (file), bytesOf (dataFile ("cubase-layer2-default.routa"))) << file.loadFileAsString();
}

TEST_F (MappingFilesTest, SaveThenLoadPutsTheFileInPlaceOfTheStoredMapping)
{
    currentLayer = 1;
    KestromPlus model;
    seedImageFromFactory();
    const auto saved = scratchFile ("saved.routa");
    ASSERT_TRUE (model.saveMapping (saved).wasOk());

    // The old cubase child and the set-1, layer-1 block are changed, and live is made current, so
    // the load has visible work to undo on both.
    const auto modes = KestromPlusTestAccess::modesTree (model);
    const auto oldCubase = modes.getChild (1);
    oldCubase.getChildWithName ("controls").getChild (0).setProperty (MappingIds::chan, 9, nullptr);
    auto& block = mappingImage[1][1];
    // 0x55 marks which bytes the load rewrites and which it leaves alone.
    for (size_t b = 6; b < 93; ++b)
        block[b] = 0x55;
    model.setMode (ControlMode (2));
    const auto untouched = mappingImage;

    const auto result = model.loadMapping (saved);

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_EQ (modes.getNumChildren(), 4);
    EXPECT_NE (modes.getChild (1), oldCubase);
    EXPECT_EQ (model.getMapping().getTree(), modes.getChild (1));
    EXPECT_EQ (textProperty (modes, "current"), "cubase");
    EXPECT_EQ (model.getMode().getValue(), 1);
    EXPECT_EQ (textProperty (modes.getChild (2), MappingIds::mode), "live");

    // The file's channels and numbers (factory layer 2) went into block [1][1] only; bytes 90 to 92 kept theirs.
    for (size_t b = 6; b < 90; ++b)
        EXPECT_EQ (block[b], factoryDefaultBlocks[1][b]) << "byte " << b;
    for (size_t b = 90; b < 93; ++b)
        EXPECT_EQ (block[b], 0x55);
    // Everything except block [1][1] must equal the image from before the load.
    auto others = mappingImage;
    others[1][1] = untouched[1][1];
    EXPECT_EQ (others, untouched);

    const auto savedAgain = scratchFile ("saved-again.routa");
    ASSERT_TRUE (model.saveMapping (savedAgain).wasOk());
    // Saving after the load gives the same bytes as the first save, so the round trip loses
    // nothing.
    EXPECT_EQ (bytesOf (savedAgain), bytesOf (saved));
}

// A user-define file writes to set 0 at the current layer, 2; every other byte of the image stays
// as seeded.
TEST_F (MappingFilesTest, LoadFillsOnlyTheCurrentLayerOfTheModesSet)
{
    KestromPlus model;
    seedImageFromFactory();
    currentLayer = 2;
    const auto before = mappingImage;

    ASSERT_TRUE (model.loadMapping (dataFile ("user-define.routa")).wasOk());

    EXPECT_EQ (model.getMode().getValue(), 0);
    EXPECT_EQ (model.getMapping().getTree(), KestromPlusTestAccess::modesTree (model).getChild (0));

    // The file gives control id the channel (id mod 16) + 1 and the number id + 80.
    auto expected = before;
    // Channels are stored minus one: id 9 has channel 10, stored as 9 at byte 5 + 9, and number 89
    // at byte 47 + 9.
    for (int id = 1; id <= 42; ++id)
    {
        expected[0][2][(size_t)(5 + id)] = (std::uint8_t) (id % 16);
        expected[0][2][(size_t)(47 + id)] = (std::uint8_t) (id + 80);
    }
    EXPECT_EQ (mappingImage, expected);
}

// A capitalised mode that matches only after lower-casing goes to live's place, 2; a file with no
// mode goes to cubase's place, 1. In both, the stored id and name are rewritten to the mode's own.
// Both modes write set 1, layer 0 after the reset.
TEST_F (MappingFilesTest, ModeMatchedOnlyAfterLowerCasingOrMissingTakesTheStoredMappingsPlace)
{
    struct Case
    {
        const char* file;
        int mode, position;
        const char* firstLine;
    };
    const Case cases[] = {
        { "mode-capitalised.routa", 2, 2, "<map mode=\"live\" name=\"Live/Samplitude (MCP)\">" },
        { "mode-missing.routa", 1, 1, "<map mode=\"cubase\" name=\"Cubase/Logic (MCP)\">" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        resetDeviceState();
        KestromPlus model;
        const auto modes = KestromPlusTestAccess::modesTree (model);
        const ControlMode mode (c.mode);

        // Loading twice checks that a second load replaces the child instead of adding a fifth
        // one.
        for (int load = 0; load < 2; ++load)
            ASSERT_TRUE (model.loadMapping (dataFile (c.file)).wasOk());

        ASSERT_EQ (modes.getNumChildren(), 4);
        const auto stored = modes.getChild (c.position);
        EXPECT_EQ (textProperty (stored, MappingIds::mode), mode.getIdString());
        EXPECT_EQ (textProperty (stored, MappingIds::name), mode.getDisplayName());
        EXPECT_EQ (textProperty (modes, "current"), mode.getIdString());
        EXPECT_EQ (model.getMapping().getTree(), stored);
        EXPECT_EQ (mappingImage[1][0][6 + 8], 9); // id 9: channel 10
        EXPECT_EQ (mappingImage[1][0][48 + 8], 89);

        // Reachable again after switching away and back, and saved like any other mapping.
        model.setMode (ControlMode (0));
        model.setMode (mode);
        EXPECT_EQ (model.getMapping().getTree(), stored);
        const auto saved = scratchFile ("saved.routa");
        ASSERT_TRUE (model.saveMapping (saved).wasOk());
        juce::StringArray lines;
        lines.addLines (saved.loadFileAsString());
        // The map line of the new save carries the mode's lower-case id and its display name, not
        // what the loaded file had.
        EXPECT_EQ (lines[2], c.firstLine);
    }
}

TEST_F (MappingFilesTest, FilesThisProgramCouldNotHaveWrittenAreRefusedAndChangeNothing)
{
    const char* const files[] = {
        "bad/not-xml.routa",
        "bad/wrong-root.routa",
        "bad/no-controls.routa", // would leave the editor bound to nothing
        "bad/41-controls.routa",
        "bad/repeated-id.routa",
        "bad/id-43.routa",
        "bad/chan-0.routa", // would put FF into the block
        "bad/chan-17.routa",
        "bad/chan-not-a-number.routa",
        "bad/value-200.routa", // would put C8 into the block
        "bad/value-negative.routa",
        "bad/value-missing.routa",
        "bad/text-in-controls.routa",
        "bad/external-doctype.routa",                 // outside.dtd beside it would make it a valid mapping
        "bad/recursive-entity.routa",                 // overflows the stack of JUCE's parser
        "bad/processing-instruction-then-text.routa", // JUCE's parser loops on it for ever
        "bad/hex-reference-at-end.routa",             // JUCE's parser reads past the end of it
        "bad/entity-name-then-markup.routa",          // the same, in a file that ends well-formed
        "bad/does-not-exist.routa",
        "bad",
    };

    // The state is made distinct, seeded image, mode live and layer 1, so any partial load would
    // show in the comparison.
    KestromPlus model;
    seedImageFromFactory();
    model.setMode (ControlMode (2));
    currentLayer = 1;
    const ModelState before (model);

    for (const auto* name : files)
    {
        SCOPED_TRACE (name);
        // The last two names are a missing file and a folder; every case gives the same message.
        const auto result = model.loadMapping (dataFile (name));
        EXPECT_EQ (result.getErrorMessage(), "Could not load mapping data");
        EXPECT_TRUE (ModelState (model) == before);
    }
}

TEST_F (MappingFilesTest, SaveFailuresWriteNothing)
{
    KestromPlus model;
    const auto contentFile = scratchFile ("folder").getChildFile ("keep.txt");
    ASSERT_TRUE (contentFile.create() && contentFile.replaceWithText ("kept"));

    struct Case
    {
        juce::File target;
        const char* message;
    };
    // Both cases fail with the same message; the missing folder is not created, and the existing
    // folder keeps its single file with its text.
    const Case cases[] = {
        { scratchFile ("missing-folder").getChildFile ("a.routa"), "Failed to write mapping file" },
        { scratchFile ("folder"), "Failed to write mapping file" }, // a folder in the way is not replaced
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.getFullPathName().toStdString());
        EXPECT_EQ (model.saveMapping (c.target).getErrorMessage(), c.message);
    }
    EXPECT_FALSE (scratchFile ("missing-folder").exists());
    EXPECT_EQ (contentFile.loadFileAsString(), "kept");
    EXPECT_EQ (scratchFile ("folder").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    model.setMode (ControlMode (7)); // no stored mapping, so no current one
    const auto target = scratchFile ("none.routa");
    // With no current mapping the save fails with a message of its own, before any file is
    // created.
    EXPECT_EQ (model.saveMapping (target).getErrorMessage(), "Could not save current mapping to disk");
    EXPECT_FALSE (target.exists());
}

TEST_F (MappingFilesTest, OnlyRegularFilesAreReadSoAPipeOrDeviceCannotBlockTheEditor)
{
    const auto fifo = scratchFile ("pipe.routa");
    // A FIFO, made with mkfifo, and a symbolic link to the golden file.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = scratchFile ("link.routa");
    ASSERT_TRUE (dataFile ("cubase-layer2-default.routa").createSymbolicLink (link, true));

    KestromPlus model;
    const ModelState before (model);

    // Opening the pipe for reading would wait for a writer for ever; /dev/zero never ends.
    for (const auto& file : { fifo, juce::File ("/dev/zero"), juce::File ("/dev/null") })
    {
        SCOPED_TRACE (file.getFullPathName().toStdString());
        EXPECT_EQ (model.loadMapping (file).getErrorMessage(), "Could not load mapping data");
        EXPECT_TRUE (ModelState (model) == before);
    }

    // A link to a mapping is still a mapping.
    EXPECT_TRUE (model.loadMapping (link).wasOk());
}

// Padding the golden file with spaces keeps it well-formed XML, so only its size decides the
// outcome: one byte over the limit is refused and leaves the state unchanged, and exactly at the
// limit it loads.
TEST_F (MappingFilesTest, AFileLargerThanTheLimitIsRefusedAndOneAtTheLimitLoads)
{
    const auto golden = bytesOf (dataFile ("cubase-layer2-default.routa"));

    // The golden mapping followed by white space up to the given size.
    auto padded = [&] (size_t size, const char* name)
    {
        juce::MemoryBlock bytes (golden);
        // setSize with false does not clear the new bytes, so memset fills the whole tail with
        // spaces.
        bytes.setSize (size, false);
        std::memset (static_cast<char*> (bytes.getData()) + golden.getSize(), ' ', size - golden.getSize());
        const auto file = scratchFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };

    KestromPlus model;
    model.setMode (ControlMode (0));
    const ModelState before (model);

    EXPECT_EQ (model.loadMapping (padded (mappingFileSizeLimit + 1, "over.routa")).getErrorMessage(),
               "Could not load mapping data");
    EXPECT_TRUE (ModelState (model) == before);

    EXPECT_TRUE (model.loadMapping (padded (mappingFileSizeLimit, "at.routa")).wasOk());
    EXPECT_EQ (model.getMode().getIdString(), "cubase");
}

TEST_F (MappingFilesTest, AttributesThisProgramDoesNotWriteAreDroppedOnLoad)
{
    currentLayer = 1;
    auto text = dataFile ("cubase-layer2-default.routa").loadFileAsString();
    // Adds a 5000-character attribute to map, one to controls and one to a control; none of them
    // is kept.
    text = text.replace ("<map mode=\"cubase\"",
                         "<map huge=\"" + juce::String::repeatedString ("x", 5000) + "\" mode=\"cubase\"")
               .replace ("<controls>", "<controls colour=\"red\">")
               .replace ("<control id=\"7\"", "<control note=\"kept?\" id=\"7\"");
    const auto file = scratchFile ("extra.routa");
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));

    KestromPlus model;
    ASSERT_TRUE (model.loadMapping (file).wasOk());

    const auto settings = KestromPlusTestAccess::modesTree (model).createXml()->toString();
    for (const auto* unknown : { "huge", "colour", "note=" })
        EXPECT_FALSE (settings.contains (unknown)) << unknown;

    // What is left is exactly the mapping this program writes.
    const auto saved = scratchFile ("resaved.routa");
    ASSERT_TRUE (model.saveMapping (saved).wasOk());
    // After the extras are dropped, saving again gives exactly the golden bytes.
    EXPECT_EQ (bytesOf (saved), bytesOf (dataFile ("cubase-layer2-default.routa")));
}
