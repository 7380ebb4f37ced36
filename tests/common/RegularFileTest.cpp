#include "common/RegularFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

class RegularFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder = testing_support::uniqueTempChild ("regular-file");
};

TEST_F (RegularFileTest, ReadsARegularFileUpToTheBound)
{
    const auto file = folder.getChildFile ("data.bin");
    juce::MemoryBlock content (600000);
    for (size_t i = 0; i < content.getSize(); ++i)
        content[i] = (char)(i % 251);
    ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));

    const auto whole = regularfile::read (file, content.getSize() + 10);
    ASSERT_TRUE (whole.has_value());
    EXPECT_EQ (*whole, content);

    const auto cut = regularfile::read (file, 1001);
    ASSERT_TRUE (cut.has_value());
    EXPECT_EQ (*cut, juce::MemoryBlock (content.getData(), 1001));

    const auto empty = folder.getChildFile ("empty");
    ASSERT_TRUE (empty.create());
    const auto none = regularfile::read (empty, 100);
    ASSERT_TRUE (none.has_value());
    EXPECT_EQ (none->getSize(), 0u);
}

TEST_F (RegularFileTest, RefusesEverythingThatIsNotARegularFileWithoutWaiting)
{
    const auto fifo = folder.getChildFile ("fifo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto socketFile = folder.getChildFile ("socket");
    const int fd = socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", socketFile.getFullPathName().toRawUTF8());
    ASSERT_EQ (bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    for (const auto& file : { fifo, socketFile, folder, folder.getChildFile ("missing"), juce::File ("/dev/zero") })
    {
        SCOPED_TRACE (file.getFullPathName().toStdString());
        EXPECT_FALSE (regularfile::read (file, 1000).has_value());
    }
    close (fd);
}

TEST_F (RegularFileTest, WriteReplacesTheFileWholeThroughANewOne)
{
    const auto file = folder.getChildFile ("map.routa");
    ASSERT_TRUE (file.replaceWithText ("the old content"));

    // A reader that opened the old file keeps reading it whole: the new content went to another file, which then
    // took the name.
    juce::FileInputStream reader (file);
    ASSERT_TRUE (reader.openedOk());
    const juce::String content ("the new content, longer than the old");
    ASSERT_TRUE (regularfile::write (file, content.toRawUTF8(), content.getNumBytesAsUTF8()));

    EXPECT_EQ (reader.readEntireStreamAsString(), "the old content");
    EXPECT_EQ (file.loadFileAsString(), content);
    EXPECT_TRUE (regularfile::isRegular (file));

    // Refused, a folder in the way is left as it was; neither write leaves a file of its own behind.
    const auto inTheWay = folder.getChildFile ("folder.routa");
    ASSERT_TRUE (inTheWay.createDirectory());
    EXPECT_FALSE (regularfile::write (inTheWay, content.toRawUTF8(), content.getNumBytesAsUTF8()));
    EXPECT_FALSE (regularfile::isRegular (inTheWay));
    EXPECT_TRUE (inTheWay.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}
