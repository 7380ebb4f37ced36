#include "common/RegularFile.h"
#include "tests/support/FileOwners.h"
#include "tests/support/FolderEntries.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

class RegularFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    // Not through JUCE, which passes over the socket one test makes and so leaves the folder behind.
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all (folder.getFullPathName().toStdString(), error);
        EXPECT_FALSE (folder.exists()) << error.message();
    }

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

using namespace testing_support;

namespace
{

// Every name in the folder, hidden ones included, sorted.
std::vector<std::string> namesIn (const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

struct stat statOf (const juce::File& file)
{
    struct stat info
    {
    };
    EXPECT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0) << file.getFullPathName();
    return info;
}

bool writeText (const juce::File& file, const std::string& text)
{
    return regularfile::write (file, text.data(), text.size());
}

// The write made by a child process once it has become who the set-up makes it. Its result, or nothing when the
// set-up failed.
template <typename SetUp>
std::optional<bool> writeInAChild (const juce::File& file, const std::string& text, SetUp becomeWho)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (!becomeWho() ? 2 : writeText (file, text) ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child || !WIFEXITED (status) || WEXITSTATUS (status) == 2)
        return std::nullopt;
    return WEXITSTATUS (status) == 0;
}

// The write made by a child process: as someUser, in someGroup and someOtherGroup, when the test runs as root, else
// as this user. Its result, or nothing when the child could not take that identity.
std::optional<bool> writeAsAUser (const juce::File& file, const std::string& text)
{
    return writeInAChild (file, text,
                          []
                          {
                              const gid_t otherGroups[] = { someOtherGroup };
                              return !runningAsRoot() || (::setgroups (1, otherGroups) == 0 &&
                                                          ::setgid (someGroup) == 0 && ::setuid (someUser) == 0);
                          });
}

// Sets the file's ACL of the type from its short text form ("u::rw-,u:4242:r--,g::r--,m::r--,o::---"). Whether it
// could.
bool setAcl (const juce::File& file, const char* text, acl_type_t type = ACL_TYPE_ACCESS)
{
    const auto acl = ::acl_from_text (text);
    const auto set = acl != nullptr && ::acl_set_file (file.getFullPathName().toRawUTF8(), type, acl) == 0;
    ::acl_free (acl);
    return set;
}

// The file's access ACL in short text form, as the mode gives it where the file has none of its own.
std::string accessAclOf (const juce::File& file)
{
    const auto acl = ::acl_get_file (file.getFullPathName().toRawUTF8(), ACL_TYPE_ACCESS);
    if (acl == nullptr)
        return "(unreadable)";
    const auto text = ::acl_to_any_text (acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
    const std::string result = text != nullptr ? text : "(unreadable)";
    ::acl_free (text);
    ::acl_free (acl);
    return result;
}

// Why rows with ACLs are left out, or nothing where the folder's file system holds them and one naming another user
// can be set.
std::optional<std::string> noAclsIn (const juce::File& folder)
{
    const auto probe = folder.getChildFile ("acl-probe");
    if (!probe.create())
        return "no file can be made to try ACLs on";
    const auto held = setAcl (probe, "u::rw-,u:4242:r--,g::---,m::r--,o::---");
    const auto error = errno;
    probe.deleteFile();
    if (held)
        return std::nullopt;
    // A user namespace that does not map the named user refuses it (EINVAL).
    if (error == ENOTSUP)
        return "the temp folder's file system holds no ACLs";
    return "no ACL that names another user can be set here (" + std::string (std::strerror (error)) + ")";
}

// What a child process as the user, in the group alone, may open the file for: "rw", "r-", "-w" or "--". Nothing
// where it cannot take that identity.
std::optional<std::string> accessAs (uid_t user, gid_t group, const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::setgroups (0, nullptr) != 0 || ::setgid (group) != 0 || ::setuid (user) != 0)
            ::_exit (4);
        const auto opens = [&] (int flags)
        {
            const int fd = ::open (path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close (fd);
            return fd >= 0;
        };
        ::_exit ((opens (O_RDONLY) ? 1 : 0) | (opens (O_WRONLY) ? 2 : 0));
    }
    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child || !WIFEXITED (status) || WEXITSTATUS (status) > 3)
        return std::nullopt;
    return std::string ((WEXITSTATUS (status) & 1) != 0 ? "r" : "-") + ((WEXITSTATUS (status) & 2) != 0 ? "w" : "-");
}

// What someUser (in someGroup) and someOtherUser (in someOtherGroup) may open the file for, or nothing where no child
// can become them.
std::optional<std::string> accessOfOthers (const juce::File& file)
{
    const auto user = accessAs (someUser, someGroup, file), otherUser = accessAs (someOtherUser, someOtherGroup, file);
    if (!user.has_value() || !otherUser.has_value())
        return std::nullopt;
    return "user " + *user + ", other user " + *otherUser;
}

} // namespace

TEST_F (RegularFileTest, WriteKeepsTheModeOwnerAndGroupOfTheFileItReplaces)
{
    enum class Given
    {
        no,
        away,           // to another owner and group where this process may, else to another group of ours
        toAnotherGroup, // someOtherGroup where this process may, else another group of ours
    };
    struct Row
    {
        const char* what;
        mode_t mode;
        Given given;
        const char* acl = nullptr; // the file's access ACL, which its mode then shows
        const char* folderDefaultAcl = nullptr;
    };
    const Row rows[] = {
        { "private", 0600, Given::no },
        { "the group writes too", 0664, Given::no },
        { "only others read", 0604, Given::no },
        { "the group reads, another group", 0640, Given::away },
        { "set-user-ID, given away", 04750, Given::away },
        { "set-group-ID, given away", 02770, Given::away },
        { "set-user-ID, our own", 04700, Given::no },
        // The mode shows the ACL's mask as the group's bits: without the ACL the owning group would get them.
        { "an ACL that gives a named user what the mode shows as the group's", 0660, Given::toAnotherGroup,
          "u::rw-,u:4242:rw-,g::---,m::rw-,o::---" },
        { "a set-group-ID file whose ACL gives a named group more than the owning group", 02770, Given::toAnotherGroup,
          "u::rwx,g::r-x,g:4242:rwx,m::rwx,o::---" },
        // The new file is made in the folder, but takes nothing of its default ACL.
        { "a file without an ACL of its own in a folder whose default ACL names another user", 0640, Given::no,
          "u::rw-,g::r--,o::---", "u::rwx,u:4242:rw-,g::r-x,m::rwx,o::---" },
    };

    const auto noAcls = noAclsIn (folder);
    std::string leftOut;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        if ((row.acl != nullptr || row.folderDefaultAcl != nullptr) && noAcls.has_value())
        {
            leftOut += std::string ("; ") + row.what + ": " + *noAcls;
            continue;
        }
        if (row.folderDefaultAcl != nullptr)
        {
            ASSERT_TRUE (setAcl (folder, row.folderDefaultAcl, ACL_TYPE_DEFAULT));
        }
        const auto file = folder.getChildFile ("map.routa");
        const auto path = file.getFullPathName().toRawUTF8();
        ASSERT_TRUE (writeText (file, "old"));
        // Where nothing can be given away, the row still checks the mode.
        if ((row.given == Given::away && giveAway (path) == GivenTo::nobody) ||
            (row.given == Given::toAnotherGroup && !giveToAnotherGroup (path)))
            leftOut += std::string ("; ") + row.what + ": no other owner, nor another group of ours, can be given here";
        ASSERT_EQ (::chmod (path, row.mode), 0);
        if (row.acl != nullptr)
        {
            ASSERT_TRUE (setAcl (file, row.acl));
        }
        const auto before = statOf (file);
        ASSERT_EQ (before.st_mode & 07777, row.mode);
        const auto aclBefore = accessAclOf (file);
        const auto accessBefore = accessOfOthers (file);

        // Until it has the old file's owner and mode, the new content is the user's alone.
        std::optional<mode_t> whileWriting;
        regularfile::setWriteStepHookForTesting (
            [&] (regularfile::WriteStep step)
            {
                for (const auto& name : namesIn (folder))
                    if (step == regularfile::WriteStep::writeBytes && name != "map.routa")
                        whileWriting = statOf (folder.getChildFile (name)).st_mode & 07777;
                return 0;
            });
        const auto written = writeText (file, "new");
        regularfile::setWriteStepHookForTesting (nullptr);
        ASSERT_TRUE (written);
        EXPECT_EQ (whileWriting, std::optional<mode_t> (0600));

        const auto after = statOf (file);
        EXPECT_NE (after.st_ino, before.st_ino) << "a new file took the name";
        EXPECT_EQ (file.loadFileAsString(), "new");
        EXPECT_EQ (after.st_mode & 07777, row.mode);
        EXPECT_EQ (after.st_uid, before.st_uid);
        EXPECT_EQ (after.st_gid, before.st_gid);
        EXPECT_EQ (accessAclOf (file), aclBefore);
        // Nobody may do more, or less, with the file than before.
        if (accessBefore.has_value())
        {
            EXPECT_EQ (accessOfOthers (file), accessBefore);
        }
        else if (row.acl != nullptr || row.folderDefaultAcl != nullptr)
            leftOut += std::string ("; ") + row.what + ": who else may open the file, as no child can become another";
        EXPECT_EQ (namesIn (folder), std::vector<std::string> ({ "map.routa" }));
        ASSERT_TRUE (file.deleteFile());
        if (row.folderDefaultAcl != nullptr)
        {
            ASSERT_EQ (::acl_delete_def_file (folder.getFullPathName().toRawUTF8()), 0);
        }
    }
    if (!leftOut.empty())
        GTEST_SKIP() << "left out" << leftOut;
}

TEST_F (RegularFileTest, WriteAsAUserRefusesWhatTheyMayNotWriteAndKeepsSetIdBitsOnlyForTheOldOwnerAndGroup)
{
    // A user (as root: someUser in a child, in someGroup and someOtherGroup) writes files owned by them or by someone
    // else (someOtherUser, in a group of their own). "Someone else" can only be made as root.
    constexpr gid_t notTheirGroup = 4444, anothersOwnGroup = notTheirGroup;
    constexpr uid_t theirGroupMate = 4545; // in someGroup alone
    struct Row
    {
        const char* what;
        bool theirs;
        gid_t group;
        mode_t mode, modeAfter;
        bool written, groupKept;
        // Where the file system holds ACLs, when not modeAfter: the mode shows the mask of the entries that keep the
        // old owner's and group's access.
        std::optional<mode_t> modeAfterWithAcls = std::nullopt;
        const char* acl = nullptr; // the old file's access ACL, which its mode then shows
        // What the old owner, the user and a member of the user's group alone may open the new file for, where the
        // file system holds ACLs and, when not the same, where it holds none.
        const char* access = nullptr;
        const char* accessWithoutAcls = nullptr;
    };
    const Row rows[] = {
        { "their own file", true, someGroup, 0644, 0644, true, true },
        { "their own file, write only", true, someGroup, 0200, 0200, true, true },
        { "their own read-only file", true, someGroup, 0444, 0444, false, true },
        { "their own file their group may write but they may not", true, someGroup, 0464, 0464, false, true },
        { "another's file they may read", false, someOtherGroup, 0644, 0644, false, true },
        { "another's file their group may write", false, someGroup, 0664, 0664, true, true },
        { "another's file their other group may write", false, someOtherGroup, 0664, 0664, true, true },
        // The old group is denied what the others get, and any member of their group may be in it. Without ACLs the
        // old group's members are among the others, who then get no more than it did.
        { "another's file of a group not theirs that everybody may write", false, notTheirGroup, 0606, 0600, true,
          false, 0666 },
        // A set-user-ID bit stays only with the owner it was set for, a set-group-ID bit only with the group.
        { "their own set-ID file of their other group", true, someOtherGroup, 06775, 06775, true, true },
        { "their own set-ID file of a group not theirs", true, notTheirGroup, 06775, 04755, true, false, 04775 },
        { "their own set-group-ID file of a group not theirs", true, notTheirGroup, 02775, 0755, true, false, 0775 },
        { "their own set-user-ID file of a group not theirs", true, notTheirGroup, 04755, 04755, true, false },
        { "another's set-ID file their group may write", false, someGroup, 06775, 02775, true, true },
        { "another's set-user-ID file their group may write", false, someGroup, 04775, 0775, true, true },
        { "another's set-group-ID file their other group may write", false, someOtherGroup, 02775, 02775, true, true },
        { "another's set-ID file of a group not theirs that everybody may write", false, notTheirGroup, 06777, 0777,
          true, false },
        // The new file is the user's, in their group: it gives nobody more than before, and keeps the old owner's
        // and group's access where the file system holds ACLs.
        { "another's file of a group not theirs, which they may write through its ACL", false, notTheirGroup, 0660,
          0660, true, false, std::nullopt, "u::rw-,u:4242:rw-,g::r--,m::rw-,o::---",
          "old owner rw, user rw, group mate --" },
        { "another's file of a group not theirs that everybody may write but only its owner and group read", false,
          notTheirGroup, 0662, 0222, true, false, 0262, nullptr, "old owner rw, user -w, group mate -w",
          "old owner -w, user -w, group mate -w" },
        // The old owner's entry widens the mask, which would widen what the named user's entry gives.
        { "another's file of a group not theirs whose ACL's mask narrows what it gives a member of their group", false,
          notTheirGroup, 0642, 0222, true, false, 0262, "u::rw-,u:4545:rw-,g::---,m::r--,o::-w-",
          "old owner rw, user -w, group mate r-" },
        { "a team file: another's, of their group, that its owner and group may read and write", false, someGroup, 0660,
          0660, true, true, std::nullopt, nullptr, "old owner rw, user rw, group mate rw",
          "old owner --, user rw, group mate rw" },
    };
    const auto accessOfEach = [] (const juce::File& file) -> std::optional<std::string>
    {
        const auto oldOwner = accessAs (someOtherUser, anothersOwnGroup, file),
                   user = accessAs (someUser, someGroup, file), mate = accessAs (theirGroupMate, someGroup, file);
        if (!oldOwner.has_value() || !user.has_value() || !mate.has_value())
            return std::nullopt;
        return "old owner " + *oldOwner + ", user " + *user + ", group mate " + *mate;
    };

    if (runningAsRoot() && !mayGiveFilesAway())
        GTEST_SKIP() << cannotGiveFilesAway << ", and root may write what the rows' user may not";

    const auto in = folder.getChildFile ("shared");
    ASSERT_TRUE (in.createDirectory());
    ASSERT_EQ (::chmod (in.getFullPathName().toRawUTF8(), 0777), 0);
    const auto noAcls = noAclsIn (in);
    std::string leftOut;
    int rowsRun = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Only root can give the file to another or to a group not the user's.
        if ((!row.theirs || !row.groupKept) && !runningAsRoot())
            continue;
        if (row.acl != nullptr && noAcls.has_value())
        {
            leftOut += std::string ("; ") + row.what + ": " + *noAcls;
            continue;
        }

        const auto file = in.getChildFile ("map.routa");
        ASSERT_TRUE (writeText (file, "old"));
        if (runningAsRoot())
        {
            ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), row.theirs ? someUser : someOtherUser, row.group),
                       0);
        }
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), row.mode), 0);
        if (row.acl != nullptr)
        {
            ASSERT_TRUE (setAcl (file, row.acl));
        }
        const auto before = statOf (file);
        ASSERT_EQ (before.st_mode & 07777, row.mode);

        const auto written = writeAsAUser (file, "new");
        if (!written.has_value())
            GTEST_SKIP() << "a child process cannot take another user's identity here";
        ++rowsRun;

        EXPECT_EQ (*written, row.written);
        const auto after = statOf (file);
        EXPECT_EQ (after.st_mode & 07777,
                   noAcls.has_value() ? row.modeAfter : row.modeAfterWithAcls.value_or (row.modeAfter));
        if (row.access != nullptr)
        {
            const auto access = accessOfEach (file);
            if (access.has_value())
            {
                EXPECT_EQ (*access,
                           noAcls.has_value() && row.accessWithoutAcls != nullptr ? row.accessWithoutAcls : row.access);
            }
            else
                leftOut += std::string ("; ") + row.what + ": who may open the file, as no child can become another";
        }
        // A user cannot give a file away: one they replace becomes theirs, in the old group where they are in it.
        EXPECT_EQ (after.st_uid, row.written && !row.theirs ? someUser : before.st_uid);
        EXPECT_EQ (after.st_gid, row.groupKept ? before.st_gid : someGroup);
        if (!row.written)
        {
            EXPECT_EQ (after.st_ino, before.st_ino);
            EXPECT_EQ (after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
        EXPECT_EQ (namesIn (in), std::vector<std::string> ({ "map.routa" }));
        // Readable to this test whatever the row's mode (the file is its own unless it runs as root).
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
        EXPECT_EQ (file.loadFileAsString(), row.written ? "new" : "old");
        ASSERT_TRUE (file.deleteFile());
    }
    EXPECT_GE (rowsRun, 4);
    if (!leftOut.empty())
        GTEST_SKIP() << "left out" << leftOut;
}

TEST_F (RegularFileTest, WriteAsRootRefusesOnlyAFileNobodyMayWrite)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "root may write what a user may not";
    // Another's file where root may give one away, else root's own, which it may write whatever the mode too.
    const auto owner = mayGiveFilesAway() ? someOtherUser : ::geteuid();
    const auto group = mayGiveFilesAway() ? someOtherGroup : ::getegid();

    const struct
    {
        mode_t mode;
        bool written;
    } rows[] = { { 0600, true },  { 0060, true },  { 0002, true },  { 0444, false },
                 { 0400, false }, { 0000, false }, { 04555, false } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String::toHexString ((int)row.mode).toStdString());
        const auto file = folder.getChildFile ("map.routa");
        ASSERT_TRUE (writeText (file, "old"));
        ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), owner, group), 0);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), row.mode), 0);

        EXPECT_EQ (writeText (file, "new"), row.written);
        EXPECT_EQ (file.loadFileAsString(), row.written ? "new" : "old");
        const auto after = statOf (file);
        EXPECT_EQ (after.st_mode & 07777, row.mode);
        EXPECT_EQ (after.st_uid, owner);
        EXPECT_EQ (after.st_gid, group);
        EXPECT_EQ (namesIn (folder), std::vector<std::string> ({ "map.routa" }));
        ASSERT_TRUE (file.deleteFile());
    }
}

namespace
{

using regularfile::WriteStep;

} // namespace

namespace regularfile
{

void PrintTo (WriteStep step, std::ostream* out)
{
    const char* names[] = { "createFile", "writeBytes", "setOwner", "setAcl",
                            "setMode",    "syncFile",   "replace",  "syncFolder" };
    *out << names[(int)step];
}

} // namespace regularfile

namespace
{

// Makes the steps fail with `error` the first `times` times one of them comes (every time for -1) and records the
// steps seen.
class FailingStep
{
public:
    FailingStep (std::vector<WriteStep> failing, int error, int times)
    {
        regularfile::setWriteStepHookForTesting (
            [this, failing, error, times] (WriteStep seen)
            {
                steps.push_back (seen);
                if (std::find (failing.begin(), failing.end(), seen) == failing.end() ||
                    (times >= 0 && failed >= times))
                    return 0;
                ++failed;
                return error;
            });
    }
    ~FailingStep() { regularfile::setWriteStepHookForTesting (nullptr); }

    std::vector<WriteStep> steps;
    int failed = 0;
};

// Writes the text and gives the hidden name the write used, as a listing of the folder shows it meanwhile.
std::optional<std::string> hiddenNameOfAWrite (const juce::File& file, const std::string& text)
{
    std::string hidden;
    regularfile::setWriteStepHookForTesting (
        [&] (WriteStep step)
        {
            if (step == WriteStep::writeBytes)
                for (const auto& name : namesIn (file.getParentDirectory()))
                    if (name != file.getFileName().toStdString())
                        hidden = name;
            return 0;
        });
    const auto written = writeText (file, text);
    regularfile::setWriteStepHookForTesting (nullptr);
    if (!written || hidden.empty())
        return std::nullopt;
    return hidden;
}

// The numbers JUCE's system generator gives after `seen`, which it gave (juce_Random.cpp: a 48-bit linear congruential
// generator, whose nextInt is the upper 32 bits of its next state, and nextInt64 two of those). The 16 bits of the
// state that the first half leaves out are found by trying each against the second half.
std::vector<uint64_t> juceNumbersAfter (uint64_t seen, int count)
{
    constexpr uint64_t stateBits = ((uint64_t)1 << 48) - 1;
    const auto next = [] (uint64_t state) { return (state * 0x5DEECE66Dull + 11) & stateBits; };
    std::vector<uint64_t> numbers;

    for (uint64_t low = 0; low < ((uint64_t)1 << 16); ++low)
    {
        auto state = next (((seen >> 32) << 16) | low);
        if ((state >> 16) != (seen & 0xffffffffu))
            continue;
        for (int i = 0; i < count; ++i)
        {
            const auto high = (state = next (state)) >> 16;
            numbers.push_back ((high << 32) | ((state = next (state)) >> 16));
        }
    }
    return numbers;
}

// Makes getrandom fail in this process, as a sandbox that does not let it through does. Whether it could.
bool withoutGetrandom()
{
    sock_filter filter[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{ (unsigned short)std::size (filter), filter };
    return ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

TEST_F (RegularFileTest, WriteFailingAtAnyStepLeavesTheOldFileWholeAndNoOtherFile)
{
    const auto all = -1;
    // What else a row's write meets.
    enum class Setting
    {
        plain,
        // The old file given away: to another owner and group where this process may, else to another group of ours.
        givenAway,
        // Another user has taken every hidden name JUCE's generator gives after the one the old file's save used, as
        // the folder's listing showed it: as many as a write tries.
        foretoldNamesTaken,
        // A sandbox refuses getrandom: written by a child process.
        noKernelRandom,
    };
    struct Row
    {
        const char* what;
        std::vector<WriteStep> failing;
        int error, times;
        mode_t oldMode;
        bool written, replaced; // replaced: the name holds the new content
        Setting setting = Setting::plain;
        std::optional<mode_t> modeAfter = std::nullopt; // when not the old mode
        const char* acl = nullptr;                      // the old file's access ACL, which its mode then shows
        const char* folderDefaultAcl = nullptr;
        std::optional<mode_t> modeAfterWithAcls = std::nullopt; // where the file system holds them, when not modeAfter
    };
    const Row rows[] = {
        { "no failure", {}, 0, 0, 0640, true, true },
        { "the folder refuses a new file", { WriteStep::createFile }, EACCES, all, 0640, false, false },
        { "a hidden name taken twice", { WriteStep::createFile }, EEXIST, 2, 0640, true, true },
        { "every hidden name taken", { WriteStep::createFile }, EEXIST, all, 0640, false, false },
        { "the disk is full", { WriteStep::writeBytes }, ENOSPC, all, 0640, false, false },
        { "an interrupted write", { WriteStep::writeBytes }, EINTR, 3, 0640, true, true },
        { "owner and group may not be given", { WriteStep::setOwner }, EPERM, all, 0640, true, true },
        // The set-ID bits go by what the new file has, not by which call failed.
        { "owner and group refused but already the old ones", { WriteStep::setOwner }, EPERM, all, 06750, true, true },
        { "the owner may not be given", { WriteStep::setOwner }, EPERM, 1, 0640, true, true },
        // An owner or group the system cannot give is left as the new file has it.
        { "the namespace maps neither owner nor group", { WriteStep::setOwner }, EINVAL, all, 0640, true, true },
        { "the namespace does not map the owner", { WriteStep::setOwner }, EINVAL, 1, 0640, true, true },
        { "a FUSE file system without owners", { WriteStep::setOwner }, ENOSYS, all, 0640, true, true },
        { "a network file system without owners", { WriteStep::setOwner }, EOPNOTSUPP, all, 0640, true, true },
        { "a network file system that denies owners", { WriteStep::setOwner }, EACCES, all, 0640, true, true },
        { "the owner cannot be set", { WriteStep::setOwner }, EIO, all, 0640, true, true },
        { "the mode cannot be set", { WriteStep::setMode }, EPERM, all, 0640, false, false },
        { "the mode cannot be set but is already the old one", { WriteStep::setMode }, EPERM, all, 0600, true, true },
        // An ACL not given leaves bits that give nobody more than it did: the group's apply to the named users in the
        // owning group, the others' to all other named users and groups.
        { "an ACL not given that gives a named user what the mode shows as the group's",
          { WriteStep::setAcl },
          EINVAL,
          all,
          0660,
          true,
          true,
          Setting::plain,
          0600,
          "u::rw-,u:4242:rw-,g::---,m::rw-,o::---" },
        { "an ACL not given that gives a named user less than the others",
          { WriteStep::setAcl },
          EINVAL,
          all,
          0644,
          true,
          true,
          Setting::plain,
          0600,
          "u::rw-,u:4242:---,g::r--,m::r--,o::r--" },
        { "an ACL not given that gives a named group less than the others",
          { WriteStep::setAcl },
          EINVAL,
          all,
          0666,
          true,
          true,
          Setting::plain,
          0664,
          "u::rw-,g::rw-,g:4242:r--,m::rw-,o::rw-" },
        // What the new file took from the folder's default ACL would give more than the old file did.
        { "the entries a new file took from the folder's default ACL cannot be dropped",
          { WriteStep::setAcl },
          EIO,
          all,
          0640,
          false,
          false,
          Setting::plain,
          std::nullopt,
          "u::rw-,g::r--,o::---",
          "u::rwx,u:4242:rw-,g::r-x,m::rwx,o::---" },
        // Any other failure to give the ACL refuses the save.
        { "the file system has no room for the ACL",
          { WriteStep::setAcl },
          ENOSPC,
          all,
          0660,
          false,
          false,
          Setting::plain,
          std::nullopt,
          "u::rw-,u:4242:rw-,g::---,m::rw-,o::---" },
        { "the file system fails to write the ACL",
          { WriteStep::setAcl },
          EIO,
          all,
          0660,
          false,
          false,
          Setting::plain,
          std::nullopt,
          "u::rw-,u:4242:rw-,g::---,m::rw-,o::---" },
        { "the file system takes no ACL of more than the mode, though the old file has one",
          { WriteStep::setAcl },
          ENOTSUP,
          all,
          0660,
          false,
          false,
          Setting::plain,
          std::nullopt,
          "u::rw-,u:4242:rw-,g::---,m::rw-,o::---" },
        // Where the old file had no ACL of its own, such a file system is one without ACLs: the entries that would
        // keep the old owner's and group's access become the bits that give nobody more.
        { "neither owner nor group given back, on a file system that takes no ACL of more than the mode",
          { WriteStep::setOwner, WriteStep::setAcl },
          ENOTSUP,
          all,
          0640,
          true,
          true,
          Setting::givenAway,
          0600 },
        // Fixed modes, and no set-group-ID bit wanted where the group is not given back; where the file system holds
        // ACLs, the mode shows the mask of the entries that keep the old owner's and group's access.
        { "neither owner nor group given back, and modes fixed at the one wanted",
          { WriteStep::setOwner, WriteStep::setMode },
          EPERM,
          all,
          02660,
          true,
          true,
          Setting::givenAway,
          0600,
          nullptr,
          nullptr,
          0660 },
        { "the file does not reach the disk", { WriteStep::syncFile }, EIO, all, 0640, false, false },
        { "the rename fails", { WriteStep::replace }, EXDEV, all, 0640, false, false },
        // The name already holds the new content, but the save may not survive a crash.
        { "the folder does not reach the disk", { WriteStep::syncFolder }, EIO, all, 0640, false, true },
        { "a file system that does not sync folders", { WriteStep::syncFolder }, EINVAL, all, 0640, true, true },
        // A hidden name tells nothing of the next; without the kernel's random bits there is none.
        { "the hidden names the last one foretells taken", {}, 0, 0, 0640, true, true, Setting::foretoldNamesTaken },
        { "the kernel gives no random bits", {}, 0, 0, 0640, false, false, Setting::noKernelRandom },
    };
    constexpr int triesOfAWrite = 100;

    // The foretelling holds for a generator of JUCE's own.
    juce::Random generator (0x5eed5eed5eedLL);
    const auto first = (uint64_t)generator.nextInt64();
    ASSERT_EQ (juceNumbersAfter (first, 2),
               (std::vector<uint64_t>{ (uint64_t)generator.nextInt64(), (uint64_t)generator.nextInt64() }));

    const std::string content (100000, 'n');
    const auto noAcls = noAclsIn (folder);
    std::string leftOut;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        if (row.acl != nullptr && noAcls.has_value())
        {
            leftOut += std::string ("; ") + row.what + ": " + *noAcls;
            continue;
        }
        const auto file = folder.getChildFile ("map.routa");
        // The save that makes the old file shows its hidden name to anyone who lists the folder meanwhile.
        const auto oldHiddenName = hiddenNameOfAWrite (file, "old");
        ASSERT_TRUE (oldHiddenName.has_value());
        if (row.setting == Setting::givenAway && giveAway (file.getFullPathName().toRawUTF8()) == GivenTo::nobody)
        {
            leftOut += std::string ("; ") + row.what + ": no other owner, nor another group of ours, can be given here";
            ASSERT_TRUE (file.deleteFile());
            continue;
        }
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), row.oldMode), 0);
        if (row.acl != nullptr)
        {
            ASSERT_TRUE (setAcl (file, row.acl));
            ASSERT_EQ (statOf (file).st_mode & 07777, row.oldMode);
        }
        if (row.folderDefaultAcl != nullptr)
        {
            ASSERT_TRUE (setAcl (folder, row.folderDefaultAcl, ACL_TYPE_DEFAULT));
        }
        const auto aclBefore = accessAclOf (file);

        std::vector<std::string> taken;
        if (row.setting == Setting::foretoldNamesTaken)
        {
            const auto randomAt = oldHiddenName->size() - 16;
            const auto seen = std::stoull (oldHiddenName->substr (randomAt), nullptr, 16);
            for (const auto number : juceNumbersAfter (seen, triesOfAWrite))
            {
                char random[17];
                std::snprintf (random, sizeof (random), "%016llx", (unsigned long long)number);
                taken.push_back (oldHiddenName->substr (0, randomAt) + random);
                ASSERT_TRUE (folder.getChildFile (taken.back()).create());
            }
        }

        std::optional<bool> written;
        std::vector<WriteStep> steps;
        {
            FailingStep failing (row.failing, row.error, row.times);
            written = row.setting == Setting::noKernelRandom ? writeInAChild (file, content, withoutGetrandom)
                                                             : writeText (file, content);
            steps = failing.steps;
            if (!row.failing.empty())
            {
                EXPECT_GT (failing.failed, 0);
            }
        }
        if (!written.has_value())
        {
            leftOut += std::string ("; ") + row.what + ": no process may be kept from getrandom here";
            ASSERT_TRUE (file.deleteFile());
            continue;
        }

        EXPECT_EQ (*written, row.written);
        EXPECT_EQ (file.loadFileAsString().toStdString(), row.replaced ? content : "old");
        const auto modeAfter = noAcls.has_value()      ? row.modeAfter
                               : row.modeAfterWithAcls ? row.modeAfterWithAcls
                                                       : row.modeAfter;
        EXPECT_EQ (statOf (file).st_mode & 07777, row.replaced ? modeAfter.value_or (row.oldMode) : row.oldMode);
        // An ACL not given: the new file has none.
        if (row.acl != nullptr && row.replaced)
        {
            EXPECT_EQ (::acl_extended_file (file.getFullPathName().toRawUTF8()), 0);
        }
        else if (row.acl != nullptr)
        {
            EXPECT_EQ (accessAclOf (file), aclBefore);
        }
        if (row.folderDefaultAcl != nullptr)
        {
            ASSERT_EQ (::acl_delete_def_file (folder.getFullPathName().toRawUTF8()), 0);
        }
        auto names = taken;
        names.push_back ("map.routa");
        std::sort (names.begin(), names.end());
        EXPECT_EQ (namesIn (folder), names);
        for (const auto& name : taken)
            ASSERT_TRUE (folder.getChildFile (name).deleteFile());
        if (row.written)
        {
            // Every step taken, the folder synced last; an ACL only where the old or new file has more than the mode,
            // or where it names the old owner or group, not given back.
            steps.erase (std::unique (steps.begin(), steps.end()), steps.end());
            auto expected = std::vector<WriteStep> ({ WriteStep::createFile, WriteStep::writeBytes, WriteStep::setOwner,
                                                      WriteStep::setMode, WriteStep::syncFile, WriteStep::replace,
                                                      WriteStep::syncFolder });
            if (row.acl != nullptr || (row.setting == Setting::givenAway && !noAcls.has_value()))
                expected.insert (expected.begin() + 3, WriteStep::setAcl);
            EXPECT_EQ (steps, expected);
        }
        ASSERT_TRUE (file.deleteFile());
    }

    // A new file: nothing to take owner and mode from, the folder synced all the same.
    FailingStep watching ({}, 0, 0);
    ASSERT_TRUE (writeText (folder.getChildFile ("new.routa"), "new"));
    EXPECT_EQ (watching.steps,
               std::vector<WriteStep> ({ WriteStep::createFile, WriteStep::writeBytes, WriteStep::syncFile,
                                         WriteStep::replace, WriteStep::syncFolder }));
    if (!leftOut.empty())
        GTEST_SKIP() << "left out" << leftOut;
}

TEST_F (RegularFileTest, WriteStoppedByARealFileSizeLimitLeavesTheOldFileWhole)
{
    // A process limit on file sizes binds root too; the child ignores the signal so that the write fails instead.
    const auto file = folder.getChildFile ("map.routa");
    ASSERT_TRUE (writeText (file, "old"));

    const pid_t child = ::fork();
    if (child == 0)
    {
        ::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit{ 1000, 1000 };
        if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
            ::_exit (2);
        ::_exit (writeText (file, std::string (5000, 'n')) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);

    EXPECT_EQ (file.loadFileAsString(), "old");
    EXPECT_EQ (namesIn (folder), std::vector<std::string> ({ "map.routa" }));
}

TEST_F (RegularFileTest, WriteSavesEveryNameTheFolderTakesNewOrExisting)
{
    const auto limit = (size_t)::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    ASSERT_GE (limit, 255u);
    const std::string e = "\xc3\xa9"; // two bytes of UTF-8

    struct Row
    {
        std::string name;
        bool existing;
    };
    std::vector<Row> rows;
    for (const auto size : { (size_t)1, (size_t)237, (size_t)238, (size_t)242, limit - 1, limit })
        for (const auto existing : { false, true })
            rows.push_back ({ std::string (size, 'm'), existing });
    // Cut to fit, the hidden name ends where a character starts.
    std::string wide;
    while (wide.size() + e.size() <= limit)
        wide += e;
    wide.resize (limit, 'm');
    rows.push_back ({ wide, false });
    rows.push_back ({ "m" + wide.substr (0, limit - 1), true });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.name.size()) + (row.existing ? " bytes, existing" : " bytes, new"));
        ASSERT_LE (row.name.size(), limit);
        const auto file = folder.getChildFile (juce::String::fromUTF8 (row.name.c_str()));
        if (row.existing)
        {
            // Not through JUCE, whose own temporary name does not fit beside a long one.
            std::ofstream (file.getFullPathName().toStdString()) << "old";
            ASSERT_EQ (file.loadFileAsString(), "old");
        }

        // The hidden file as it is while the bytes are written.
        std::vector<std::string> whileWriting;
        regularfile::setWriteStepHookForTesting (
            [&] (WriteStep step)
            {
                if (step == WriteStep::writeBytes && whileWriting.empty())
                    whileWriting = namesIn (folder);
                return 0;
            });
        const auto written = writeText (file, "new");
        regularfile::setWriteStepHookForTesting (nullptr);

        EXPECT_TRUE (written);
        EXPECT_EQ (file.loadFileAsString(), "new");
        EXPECT_EQ (namesIn (folder), std::vector<std::string> ({ row.name }));

        ASSERT_EQ (whileWriting.size(), row.existing ? 2u : 1u);
        const auto hidden = whileWriting[0] == row.name ? whileWriting.back() : whileWriting[0];
        EXPECT_EQ (hidden[0], '.');
        EXPECT_LE (hidden.size(), limit);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (hidden.c_str(), (int)hidden.size())) << hidden;
        // As much of the name as fits, so a hidden file left by a crash says what it was for.
        const auto kept = std::min (row.name.size(), (size_t)8);
        EXPECT_EQ (hidden.substr (1, kept), row.name.substr (0, kept));
        ASSERT_TRUE (file.deleteFile());
    }

    // One byte more is refused by the folder, and leaves nothing.
    EXPECT_FALSE (writeText (folder.getChildFile (juce::String::repeatedString ("m", (int)limit + 1)), "new"));
    EXPECT_TRUE (namesIn (folder).empty());
}

namespace
{

// Writes the line to a file of /proc. Whether it could.
bool putLine (const std::string& path, const std::string& line)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write (fd, line.data(), line.size()) == (ssize_t)line.size();
    if (fd >= 0)
        ::close (fd);
    return ok;
}

// The id shown for every user and group a user namespace does not map, and what a save may be made as there.
constexpr id_t shownForUnmapped = 65534;

// The write made by a child process in a user namespace of its own that maps this process's user and group alone, to
// the id `as` there (by default root, as `unshare -r` starts a program), or that maps nobody (`unshare -U`: the child
// itself shows as shownForUnmapped). Its result, or nothing where this machine allows no such namespace.
std::optional<bool> writeInAUserNamespace (const juce::File& file, const std::string& text, std::optional<id_t> as = 0)
{
    const auto user = std::to_string (::geteuid()), group = std::to_string (::getegid());
    const auto inside = as.has_value() ? std::to_string (*as) : std::string();
    return writeInAChild (file, text,
                          [&]
                          {
                              return ::unshare (CLONE_NEWUSER) == 0 &&
                                     (!as.has_value() || (putLine ("/proc/self/setgroups", "deny") &&
                                                          putLine ("/proc/self/uid_map", inside + " " + user + " 1") &&
                                                          putLine ("/proc/self/gid_map", inside + " " + group + " 1")));
                          });
}

// Where writeInARootlessContainer cannot run, why.
std::optional<std::string> noRootlessContainer()
{
    if (!runningAsRoot() || !mayGiveFilesAway())
        return std::string ("only root of the first namespace writes a rootless container's maps");
    return std::nullopt;
}

// The write made by a child process, in someGroup besides its own, as root of a user namespace whose maps its parent
// writes as a rootless container's are: this process's user and group as root, and 65536 subordinate ids (outside
// from 100000) after it, the id shown for those not mapped among them. Its result, or nothing where no such namespace
// can be made.
std::optional<bool> writeInARootlessContainer (const juce::File& file, const std::string& text)
{
    int ready[2], go[2];
    if (::pipe (ready) != 0)
        return std::nullopt;
    if (::pipe (go) != 0)
    {
        ::close (ready[0]);
        ::close (ready[1]);
        return std::nullopt;
    }
    const gid_t groups[] = { someGroup };
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (ready[0]);
        ::close (go[1]);
        char mapped = 0;
        const bool inside = ::setgroups (1, groups) == 0 && ::unshare (CLONE_NEWUSER) == 0;
        if (::write (ready[1], inside ? "1" : "0", 1) != 1 || !inside || ::read (go[0], &mapped, 1) != 1 ||
            mapped != '1')
            ::_exit (2);
        ::_exit (writeText (file, text) ? 0 : 1);
    }
    ::close (ready[1]);
    ::close (go[0]);

    char inside = 0;
    const auto proc = "/proc/" + std::to_string (child);
    const auto map = [] (id_t ours) { return "0 " + std::to_string (ours) + " 1\n1 100000 65536\n"; };
    const bool mapped = child > 0 && ::read (ready[0], &inside, 1) == 1 && inside == '1' &&
                        putLine (proc + "/uid_map", map (::geteuid())) &&
                        putLine (proc + "/gid_map", map (::getegid()));
    const bool told = child > 0 && ::write (go[1], mapped ? "1" : "0", 1) == 1;
    ::close (ready[0]);
    ::close (go[1]);

    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child || !told || !mapped || !WIFEXITED (status) ||
        WEXITSTATUS (status) == 2)
        return std::nullopt;
    return WEXITSTATUS (status) == 0;
}

} // namespace

TEST_F (RegularFileTest, WriteInAUserNamespaceLeavesAnOwnerOrGroupItDoesNotMapAsTheNewFileHasIt)
{
    // The namespace's root is this process's user: a file it may write is saved whoever owns it, and an owner or group
    // the namespace does not map (shown as shownForUnmapped there) cannot be given back, nor a set-ID bit set for it.
    enum class Whose
    {
        ours,
        anotherUsers, // someUser's, in someGroup
        oursInAnotherGroup,
        anotherUsersInOurGroup,
    };
    // How the namespace maps ids.
    enum class Maps
    {
        oursAlone,
        // Ours as root and subordinate ids after it, shownForUnmapped among them, as a rootless container's: another
        // user or group is unmapped all the same, and shows as an id the namespace could give the new file.
        asARootlessContainer,
    };
    struct Row
    {
        const char* what;
        Whose whose;
        mode_t mode, modeAfter;
        bool written;
        id_t weAre = 0; // the id of our user and group in the namespace
        Maps maps = Maps::oursAlone;
        bool inTheirFolder = false; // in a folder of the file's owner and group that they alone may write
        const char* acl = nullptr;  // the old file's access ACL, which its mode then shows
    };
    // Our group, which the new file then has, gets no more than the others had: an entry naming the old group could
    // not be given.
    const Row rows[] = {
        { "another user's file everybody may write", Whose::anotherUsers, 0666, 0666, true },
        { "a file of ours in a group the namespace does not map", Whose::oursInAnotherGroup, 0660, 0600, true },
        // The namespace's root has no rights over a file of an owner it does not map.
        { "another user's file only its owner may write", Whose::anotherUsers, 0644, 0644, false },
        { "a set-ID file of ours in a group the namespace does not map", Whose::oursInAnotherGroup, 06775, 04755,
          true },
        { "a set-group-ID file of ours in a group the namespace does not map", Whose::oursInAnotherGroup, 02775, 0755,
          true },
        { "a set-user-ID file of ours in a group the namespace does not map", Whose::oursInAnotherGroup, 04755, 04755,
          true },
        { "another user's set-ID file in our group", Whose::anotherUsersInOurGroup, 06775, 02775, true },
        { "another user's set-ID file everybody may write", Whose::anotherUsers, 06777, 0777, true },
        // Mapped to the id shown for those not mapped, the new file takes the owner and group the old one shows, and
        // is ours all the same.
        { "another user's set-ID file everybody may write, saved as the id shown for those not mapped",
          Whose::anotherUsers, 06777, 0777, true, shownForUnmapped },
        // The new file stays ours rather than going to the container's own user or group shownForUnmapped.
        { "another user's file their group may write, in their folder, saved in a rootless container",
          Whose::anotherUsers, 0660, 0600, true, 0, Maps::asARootlessContainer, true },
        { "a file of ours in a group the namespace does not map, saved in a rootless container",
          Whose::oursInAnotherGroup, 0660, 0600, true, 0, Maps::asARootlessContainer },
        // An ACL that names a user the namespace does not map cannot be given: the new file gets none, and only the
        // bits that give nobody more than it did.
        { "a file of ours whose ACL names a user the namespace does not map", Whose::ours, 0660, 0600, true, 0,
          Maps::oursAlone, false, "u::rw-,u:4242:rw-,g::---,m::rw-,o::---" },
        { "another user's file everybody may write but a user its ACL names, which the namespace does not map",
          Whose::anotherUsers, 0666, 0600, true, 0, Maps::oursAlone, false, "u::rw-,u:4343:---,g::rw-,m::rw-,o::rw-" },
    };

    const auto shared = folder.getChildFile ("shared"), theirs = folder.getChildFile ("theirs");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_TRUE (theirs.createDirectory());
    const auto theirFolder = mayGiveFilesAway() &&
                             ::chown (theirs.getFullPathName().toRawUTF8(), someUser, someGroup) == 0 &&
                             ::chmod (theirs.getFullPathName().toRawUTF8(), 0770) == 0;
    const auto noAcls = noAclsIn (folder);
    const auto noContainer = noRootlessContainer();
    std::string leftOut;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto leaveOut = [&] (const std::string& why) { leftOut += std::string ("; ") + row.what + ": " + why; };
        if (row.acl != nullptr && noAcls.has_value())
        {
            leaveOut (*noAcls);
            continue;
        }
        if (row.maps == Maps::asARootlessContainer && noContainer.has_value())
        {
            leaveOut (*noContainer);
            continue;
        }
        if (row.inTheirFolder && !theirFolder)
        {
            leaveOut (cannotGiveFilesAway);
            continue;
        }
        const auto in = row.inTheirFolder ? theirs : shared;
        const auto file = in.getChildFile ("map.routa");
        const auto path = file.getFullPathName().toRawUTF8();
        ASSERT_TRUE (writeText (file, "old"));
        bool given = false;
        switch (row.whose)
        {
            case Whose::ours:
                given = true;
                break;
            case Whose::anotherUsers:
                given = mayGiveFilesAway() && ::chown (path, someUser, someGroup) == 0;
                break;
            case Whose::oursInAnotherGroup:
                given = giveToAnotherGroup (path);
                break;
            case Whose::anotherUsersInOurGroup:
                given = mayGiveFilesAway() && ::chown (path, someUser, (gid_t)-1) == 0;
                break;
        }
        if (!given)
        {
            leaveOut (row.whose != Whose::oursInAnotherGroup ? cannotGiveFilesAway
                                                             : "no group of ours can be given here");
            ASSERT_TRUE (file.deleteFile());
            continue;
        }
        ASSERT_EQ (::chmod (path, row.mode), 0);
        if (row.acl != nullptr)
        {
            ASSERT_TRUE (setAcl (file, row.acl));
        }
        const auto before = statOf (file);
        ASSERT_EQ (before.st_mode & 07777, row.mode);

        const auto written = row.maps == Maps::asARootlessContainer ? writeInARootlessContainer (file, "new")
                                                                    : writeInAUserNamespace (file, "new", row.weAre);
        if (!written.has_value())
            GTEST_SKIP() << "this machine allows no user namespace";

        EXPECT_EQ (*written, row.written);
        const auto after = statOf (file);
        EXPECT_EQ (after.st_mode & 07777, row.modeAfter);
        EXPECT_EQ (file.loadFileAsString(), row.written ? "new" : "old");
        if (row.written)
        {
            EXPECT_EQ (after.st_uid, ::geteuid());
            EXPECT_EQ (after.st_gid, ::getegid());
            if (!noAcls.has_value())
            {
                EXPECT_EQ (::acl_extended_file (path), 0);
            }
        }
        else
        {
            EXPECT_EQ (after.st_ino, before.st_ino);
            EXPECT_EQ (after.st_uid, before.st_uid);
        }
        EXPECT_EQ (namesIn (in), std::vector<std::string> ({ "map.routa" }));
        ASSERT_TRUE (file.deleteFile());
    }
    if (!leftOut.empty())
        GTEST_SKIP() << "left out" << leftOut;
}

namespace
{

// Who a row's shared folder or link belongs to: the user who saves, the one who plants a link, or a third.
enum class Owner
{
    us,
    planter,
    third
};

uid_t uidOf (Owner owner)
{
    return owner == Owner::us ? ::geteuid() : owner == Owner::planter ? someUser : someOtherUser;
}

// Where the user saves from.
enum class Saver
{
    here,
    // A user namespace that maps nobody (`unshare -U`): the user shows as shownForUnmapped, as every other user does.
    inANamespaceMappingNobody,
    // One that maps the user to shownForUnmapped alone.
    inANamespaceMappingUsToTheUnmappedId,
};

} // namespace

TEST_F (RegularFileTest, WriteFollowsALinkInASharedFolderOnlyWhereTheKernelsRuleWould)
{
    // Each row's folder holds "shared", with the row's mode and owner, and "private" (ours, 0755) with the user's
    // private file "mine.routa". The row's links are made in them ("/" before a target: from the row's folder), and
    // the user saves under `saved`. The rule is kept whatever the machine's setting of it.
    struct Link
    {
        const char* at;
        const char* to;
        Owner owner;
    };
    struct Row
    {
        const char* what;
        mode_t sharedMode;
        Owner sharedOwner;
        std::vector<Link> links;
        const char* saved;
        bool followed;
        Saver saver = Saver::here;
    };
    const Row rows[] = {
        { "our own link in a shared folder of ours",
          01777,
          Owner::us,
          { { "shared/x.routa", "../private/mine.routa", Owner::us } },
          "shared/x.routa",
          true },
        { "our own link in a third's shared folder",
          01777,
          Owner::third,
          { { "shared/x.routa", "/private/mine.routa", Owner::us } },
          "shared/x.routa",
          true },
        { "another's link in a shared folder of ours",
          01777,
          Owner::us,
          { { "shared/x.routa", "../private/mine.routa", Owner::planter } },
          "shared/x.routa",
          false },
        { "another's link in a third's shared folder",
          01777,
          Owner::third,
          { { "shared/x.routa", "/private/mine.routa", Owner::planter } },
          "shared/x.routa",
          false },
        { "the shared folder owner's link",
          01777,
          Owner::planter,
          { { "shared/x.routa", "/private/mine.routa", Owner::planter } },
          "shared/x.routa",
          true },
        { "another's link in a folder everybody may write that is not sticky",
          0777,
          Owner::third,
          { { "shared/x.routa", "../private/mine.routa", Owner::planter } },
          "shared/x.routa",
          true },
        { "another's link in a sticky folder that only its owner and group may write",
          01775,
          Owner::third,
          { { "shared/x.routa", "../private/mine.routa", Owner::planter } },
          "shared/x.routa",
          true },
        // Each link of a chain is checked in its own folder.
        { "our own links, one after the other, in a shared folder",
          01777,
          Owner::us,
          { { "shared/x.routa", "link", Owner::us }, { "shared/link", "../private/mine.routa", Owner::us } },
          "shared/x.routa",
          true },
        { "our own link to another's link in a shared folder",
          01777,
          Owner::third,
          { { "private/x.routa", "../shared/link", Owner::us },
            { "shared/link", "../private/mine.routa", Owner::planter } },
          "private/x.routa",
          false },
        { "another's link in a shared folder to our own link",
          01777,
          Owner::third,
          { { "shared/x.routa", "/private/link", Owner::planter }, { "private/link", "mine.routa", Owner::us } },
          "shared/x.routa",
          false },
        { "the shared folder owner's link to a third's link in a folder of ours",
          01777,
          Owner::planter,
          { { "shared/x.routa", "../private/link", Owner::planter }, { "private/link", "mine.routa", Owner::third } },
          "shared/x.routa",
          true },
        // A link within the path is followed, as the kernel follows it: the user chose the folder it leads to.
        { "another's link to a folder within the path",
          01777,
          Owner::third,
          { { "shared/maps", "../private", Owner::planter } },
          "shared/maps/mine.routa",
          true },
        // Where the user shows as every user the namespace does not map, no link in a shared folder is known to be
        // theirs.
        { "another's link in a shared folder of ours, saved from a namespace that maps nobody",
          01777,
          Owner::us,
          { { "shared/x.routa", "../private/mine.routa", Owner::planter } },
          "shared/x.routa",
          false,
          Saver::inANamespaceMappingNobody },
        { "another's link in a shared folder of ours, saved from a namespace that maps us to the id shown for those "
          "not mapped",
          01777,
          Owner::us,
          { { "shared/x.routa", "../private/mine.routa", Owner::planter } },
          "shared/x.routa",
          false,
          Saver::inANamespaceMappingUsToTheUnmappedId },
        { "our own link in a shared folder of ours, saved from a namespace that maps nobody",
          01777,
          Owner::us,
          { { "shared/x.routa", "../private/mine.routa", Owner::us } },
          "shared/x.routa",
          false,
          Saver::inANamespaceMappingNobody },
    };

    std::string leftOut;
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.what);
        const auto others =
            row.sharedOwner != Owner::us ||
            std::any_of (row.links.begin(), row.links.end(), [] (const Link& link) { return link.owner != Owner::us; });
        if (others && !mayGiveFilesAway())
        {
            leftOut += std::string ("; ") + row.what + ": " + cannotGiveFilesAway;
            continue;
        }

        const auto in = folder.getChildFile (juce::String ((int)i));
        const auto shared = in.getChildFile ("shared"), own = in.getChildFile ("private");
        const auto mine = own.getChildFile ("mine.routa");
        ASSERT_TRUE (shared.createDirectory());
        ASSERT_TRUE (own.createDirectory());
        ASSERT_EQ (::chmod (own.getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_TRUE (writeText (mine, "old"));
        ASSERT_EQ (::chmod (mine.getFullPathName().toRawUTF8(), 0600), 0);
        for (const auto& link : row.links)
        {
            const auto at = in.getChildFile (link.at).getFullPathName();
            const auto to = link.to[0] == '/' ? in.getFullPathName() + link.to : juce::String (link.to);
            ASSERT_EQ (::symlink (to.toRawUTF8(), at.toRawUTF8()), 0);
            ASSERT_EQ (::lchown (at.toRawUTF8(), uidOf (link.owner), (gid_t)-1), 0);
        }
        ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), uidOf (row.sharedOwner), (gid_t)-1), 0);
        ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), row.sharedMode), 0);

        const auto saved = in.getChildFile (row.saved);
        auto expected = testing_support::entriesOf (in);
        const auto mineBefore = statOf (mine);
        if (row.followed)
            std::replace (expected.begin(), expected.end(), std::string ("private/mine.routa = old"),
                          std::string ("private/mine.routa = new"));

        // Not asked about either: a link not followed is no file to overwrite.
        std::optional<bool> written;
        if (row.saver == Saver::here)
        {
            EXPECT_EQ (regularfile::isRegular (saved), row.followed);
            written = writeText (saved, "new");
        }
        else
            written = writeInAUserNamespace (
                saved, "new",
                row.saver == Saver::inANamespaceMappingNobody ? std::nullopt : std::optional<id_t> (shownForUnmapped));
        if (!written.has_value())
        {
            leftOut += std::string ("; ") + row.what + ": this machine allows no user namespace";
            continue;
        }
        EXPECT_EQ (*written, row.followed);
        EXPECT_EQ (testing_support::entriesOf (in), expected);
        EXPECT_EQ (statOf (mine).st_mode & 07777, 0600u);
        if (!row.followed)
        {
            EXPECT_EQ (statOf (mine).st_ino, mineBefore.st_ino);
        }
    }
    if (!leftOut.empty())
        GTEST_SKIP() << "left out" << leftOut;
}
