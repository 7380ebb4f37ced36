#include "common/RegularFile.h"

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

namespace regularfile
{

std::optional<juce::MemoryBlock> read (const juce::File& file, size_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;

    struct stat info
    {
    };
    std::optional<juce::MemoryBlock> result;

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        // Read straight into the block; it grows past the size the file had when it was opened only if the file
        // grows meanwhile.
        juce::MemoryBlock bytes (info.st_size > 0 ? std::min ((size_t)info.st_size, maxBytes) : (size_t)0);
        size_t used = 0;
        bool failed = false;

        while (used < maxBytes)
        {
            if (used == bytes.getSize())
                bytes.setSize (std::min (maxBytes, std::max ((size_t)4096, used * 2)));

            const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + used, bytes.getSize() - used);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                failed = true;
            if (got <= 0)
                break;
            used += (size_t)got;
        }

        bytes.setSize (used);
        if (!failed)
            result = std::move (bytes);
    }

    ::close (fd);
    return result;
}

namespace
{

// New files get the mode JUCE gives its own (less the umask); a replacement is private until it has the old file's.
constexpr mode_t newFileMode = 0644;
constexpr mode_t replacementMode = 0600;
constexpr mode_t modeBits = 07777;
constexpr mode_t anyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int maxNameTries = 100;
// The hidden name adds two dots and 16 hex digits to what it keeps of the target's name.
constexpr size_t hiddenNameExtra = 18;

std::function<int (WriteStep)>& stepHook()
{
    static std::function<int (WriteStep)> hook;
    return hook;
}

// Makes a system call for one step of a write, unless a test makes the step fail.
template <typename Call>
auto step (WriteStep which, Call call) -> decltype (call())
{
    if (const auto& hook = stepHook(); hook != nullptr)
        if (const int error = hook (which); error != 0)
        {
            errno = error;
            return -1;
        }
    return call();
}

// Owns a file descriptor.
class Descriptor
{
public:
    explicit Descriptor (int descriptor = -1) : fd (descriptor) {}
    Descriptor (Descriptor&& other) noexcept : fd (std::exchange (other.fd, -1)) {}
    Descriptor& operator= (Descriptor&& other) noexcept
    {
        std::swap (fd, other.fd);
        return *this;
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int get() const { return fd; }

private:
    int fd;
};

struct Target
{
    Descriptor folder; // opened only to name files in it
    std::string name;
    std::optional<struct stat> existing; // what the file is, when there is one to replace
};

// As many links as the kernel follows for one path.
constexpr int maxLinks = 40;
// The owner the kernel shows for an id the user namespace does not map; two such may be different users.
constexpr uid_t unmappedId = 65534;

// Whether this process's user namespace maps every id (one range of all of them, as the first namespace does), as its
// uid_map or gid_map says.
bool mapsEveryId (const char* mapPath)
{
    const Descriptor fd (::open (mapPath, O_RDONLY | O_CLOEXEC));
    char text[256] = {};
    const auto size = fd.get() >= 0 ? ::read (fd.get(), text, sizeof (text) - 1) : -1;
    unsigned long long inside = 0, outside = 0, count = 0;
    int end = 0;
    return size > 0 && std::sscanf (text, "%llu %llu %llu %n", &inside, &outside, &count, &end) == 3 &&
           text[end] == '\0' && count == 4294967295ull;
}

constexpr const char* uidMap = "/proc/self/uid_map";
constexpr const char* gidMap = "/proc/self/gid_map";

// Whether an id as shown is one user's or group's. Where the namespace leaves ids unmapped, they all show as
// unmappedId, which may then stand for anybody.
bool isOneId (id_t id, const char* mapPath) { return id != unmappedId || mapsEveryId (mapPath); }

// Whether two ids as shown are the same one.
bool sameId (id_t shown, id_t other, const char* mapPath) { return shown == other && isOneId (other, mapPath); }

// The kernel's protected-symlinks rule, kept whatever the machine's setting: in a sticky folder that everybody may
// write, a link is followed only when it belongs to the one who follows it or to the folder's owner. Otherwise anybody
// could plant one there under the name of the user's file and have the save write wherever it points. A user
// namespace that does not map this user shows it as unmappedId, as it shows every other user it does not map.
bool mayFollow (const struct stat& link, const struct stat& folder)
{
    return sameId (link.st_uid, ::geteuid(), uidMap) || (folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) ||
           (link.st_uid == folder.st_uid && link.st_uid != unmappedId);
}

std::optional<std::string> linkText (int folder, const std::string& name)
{
    std::string text (PATH_MAX, '\0');
    const auto size = ::readlinkat (folder, name.c_str(), text.data(), text.size());
    if (size <= 0 || (size_t)size >= text.size())
        return std::nullopt;
    text.resize ((size_t)size);
    return text;
}

// What the name stands for: itself where nothing has it, else the regular file it is or its links lead to; nothing
// for anything else. Each link at the end of the path is checked as the kernel checks it, in the folder it is in; the
// links within a folder's path are followed as the kernel follows them. Names are looked up in folders held open, so
// a folder swapped meanwhile cannot send the write elsewhere.
std::optional<Target> writableTarget (const juce::File& file)
{
    auto path = file.getFullPathName().toStdString();
    Descriptor folder;

    for (int links = 0;; ++links)
    {
        const auto slash = path.rfind ('/');
        const auto folderPath = slash == std::string::npos ? std::string() : path.substr (0, slash + 1);
        auto name = slash == std::string::npos ? path : path.substr (slash + 1);
        if (name.empty())
            return std::nullopt; // only a folder can end with a slash

        // "/." after the folder's name: a link there is followed as one within a path, not as the last name.
        const auto base = folder.get() >= 0 ? folder.get() : AT_FDCWD;
        Descriptor next (::openat (base, (folderPath + ".").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (next.get() < 0)
            return std::nullopt;
        folder = std::move (next);

        struct stat info
        {
        };
        if (::fstatat (folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            // A new file only under the name the user gave, never where a link leads to nothing.
            if (errno == ENOENT && links == 0)
                return Target{ std::move (folder), std::move (name), std::nullopt };
            return std::nullopt;
        }
        if (S_ISREG (info.st_mode))
            return Target{ std::move (folder), std::move (name), info };

        struct stat folderInfo
        {
        };
        if (!S_ISLNK (info.st_mode) || links == maxLinks || ::fstat (folder.get(), &folderInfo) != 0 ||
            !mayFollow (info, folderInfo))
            return std::nullopt;

        const auto text = linkText (folder.get(), name);
        if (!text.has_value())
            return std::nullopt;
        path = *text; // relative to the link's folder, as the kernel reads it
    }
}

// A file the user made read-only stays as it is. Root may write any file, so for root only a file nobody may write
// counts as read-only.
bool userMayReplace (const Target& target)
{
    return (target.existing->st_mode & anyWrite) != 0 &&
           ::faccessat (target.folder.get(), target.name.c_str(), W_OK, 0) == 0;
}

// Random bits from the kernel, so that no name seen in a shared folder tells the next one, as JUCE's generator
// would (64 bits of its output give its state away). Nothing when the kernel gives none.
std::optional<unsigned long long> unforeseeableBits()
{
    unsigned long long bits = 0;
    auto* bytes = reinterpret_cast<unsigned char*> (&bits);
    size_t got = 0;

    while (got < sizeof (bits))
    {
        const auto given = ::getrandom (bytes + got, sizeof (bits) - got, 0);
        if (given < 0 && errno == EINTR)
            continue;
        if (given <= 0)
            return std::nullopt;
        got += (size_t)given;
    }
    return bits;
}

// A hidden name beside the target that fits the folder's limit however long the target's name is: as much of that
// name as fits, cut where a character starts, and a random part. Nothing without random bits: a name others could
// foresee lets them take it first.
std::optional<std::string> hiddenNameFor (const std::string& name, size_t nameLimit)
{
    const auto bits = unforeseeableBits();
    if (!bits.has_value())
        return std::nullopt;

    auto keep = std::min (name.size(), nameLimit > hiddenNameExtra ? nameLimit - hiddenNameExtra : 0);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char> (name[keep]) & 0xC0) == 0x80)
        --keep;

    char random[17];
    std::snprintf (random, sizeof (random), "%016llx", *bits);
    return "." + name.substr (0, keep) + "." + random;
}

size_t nameLimitOf (int folder)
{
    const auto limit = ::fpathconf (folder, _PC_NAME_MAX);
    return limit > 0 ? (size_t)limit : (size_t)NAME_MAX;
}

bool writeAll (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    size_t done = 0;

    while (done < size)
    {
        const auto written = step (WriteStep::writeBytes, [&] { return ::write (fd, bytes + done, size - done); });
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += (size_t)written;
    }
    return true;
}

// Owns an ACL of libacl's.
struct AclFree
{
    void operator() (void* acl) const { ::acl_free (acl); }
};
using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// What is known of the file to replace: its access ACL (an empty one where the file system holds none) and what this
// process may do with it, as the others' bits of a mode.
struct OldFile
{
    Acl acl;
    mode_t saverHad;
};

// Read from the file that was found; nothing where its ACL cannot be read. libacl reads by path: the descriptor's,
// which needs no permission on the file.
std::optional<OldFile> oldFileOf (const Target& target)
{
    const Descriptor file (::openat (target.folder.get(), target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {
    };
    if (file.get() < 0 || ::fstat (file.get(), &info) != 0 || info.st_dev != target.existing->st_dev ||
        info.st_ino != target.existing->st_ino)
        return std::nullopt;

    const auto path = "/proc/self/fd/" + std::to_string (file.get());
    Acl acl (::acl_get_file (path.c_str(), ACL_TYPE_ACCESS));
    if (acl == nullptr && errno != ENOTSUP)
        return std::nullopt;

    // As the kernel decides it for this process, through the ACL as well.
    const auto may = [&] (int what) { return ::faccessat (AT_FDCWD, path.c_str(), what, AT_EACCESS) == 0; };
    const auto had = (may (R_OK) ? S_IROTH : 0) | (may (W_OK) ? S_IWOTH : 0) | (may (X_OK) ? S_IXOTH : 0);
    return OldFile{ std::move (acl), (mode_t)had };
}

mode_t permissionBits (acl_entry_t entry)
{
    acl_permset_t permset = nullptr;
    if (::acl_get_permset (entry, &permset) != 0)
        return 0;
    return (::acl_get_perm (permset, ACL_READ) == 1 ? S_IROTH : 0) |
           (::acl_get_perm (permset, ACL_WRITE) == 1 ? S_IWOTH : 0) |
           (::acl_get_perm (permset, ACL_EXECUTE) == 1 ? S_IXOTH : 0);
}

// The permission bits that give nobody more than the ACL did once it is gone: the group's then apply to every member
// of the owning group, named users among them, and the others' to everybody else, named users and groups among them.
mode_t narrowestModeFor (acl_t acl)
{
    mode_t owner = 0, group = 0, other = 0, mask = S_IRWXO;
    // The least any named user, and any named user or group, is given before the mask.
    mode_t namedUsers = S_IRWXO, named = S_IRWXO;
    bool anyNamed = false, unknown = false;
    acl_entry_t entry = nullptr;

    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry (acl, which, &entry) == 1; which = ACL_NEXT_ENTRY)
    {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        const auto bits = ::acl_get_tag_type (entry, &tag) == 0 ? permissionBits (entry) : 0;
        switch (tag)
        {
            case ACL_USER_OBJ:
                owner = bits;
                break;
            case ACL_GROUP_OBJ:
                group = bits;
                break;
            case ACL_OTHER:
                other = bits;
                break;
            case ACL_MASK:
                mask = bits;
                break;
            case ACL_USER:
                namedUsers &= bits;
                named &= bits;
                anyNamed = true;
                break;
            case ACL_GROUP:
                named &= bits;
                anyNamed = true;
                break;
            default: // an entry of unknown reach
                unknown = true;
        }
    }
    if (unknown)
        return owner << 6;
    // The mask limits the owning group and the named entries only.
    return (owner << 6) | ((group & namedUsers & mask) << 3) | (anyNamed ? other & named & mask : other);
}

// An entry of an access ACL: its kind, whom it names (a named user's or group's) and its permission bits, as the
// others' bits of a mode.
struct AclEntry
{
    acl_tag_t tag;
    id_t id;
    mode_t bits;
};

// The entries of the ACL; nothing where one cannot be read or is of a kind of unknown reach.
std::optional<std::vector<AclEntry>> entriesOf (acl_t acl)
{
    std::vector<AclEntry> entries;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry (acl, which, &entry) == 1; which = ACL_NEXT_ENTRY)
    {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (::acl_get_tag_type (entry, &tag) != 0)
            return std::nullopt;
        id_t id = 0;
        if (tag == ACL_USER || tag == ACL_GROUP)
        {
            auto* const qualifier = static_cast<id_t*> (::acl_get_qualifier (entry));
            if (qualifier == nullptr)
                return std::nullopt;
            id = *qualifier;
            ::acl_free (qualifier);
        }
        else if (tag != ACL_USER_OBJ && tag != ACL_GROUP_OBJ && tag != ACL_MASK && tag != ACL_OTHER)
            return std::nullopt;
        entries.push_back ({ tag, id, permissionBits (entry) });
    }
    return entries;
}

// The entries a mode stands for where the file system holds no ACLs.
std::vector<AclEntry> entriesOf (mode_t mode)
{
    return { { ACL_USER_OBJ, 0, (mode >> 6) & S_IRWXO },
             { ACL_GROUP_OBJ, 0, (mode >> 3) & S_IRWXO },
             { ACL_OTHER, 0, mode & S_IRWXO } };
}

// The entries every access ACL has: the owner's, the owning group's and the others', and its mask where it has one.
struct BaseEntries
{
    mode_t owner = 0, group = 0, other = 0;
    std::optional<mode_t> mask;
};

BaseEntries baseEntriesOf (const std::vector<AclEntry>& entries)
{
    BaseEntries base;
    for (const auto& entry : entries)
        switch (entry.tag)
        {
            case ACL_USER_OBJ:
                base.owner = entry.bits;
                break;
            case ACL_GROUP_OBJ:
                base.group = entry.bits;
                break;
            case ACL_MASK:
                base.mask = entry.bits;
                break;
            case ACL_OTHER:
                base.other = entry.bits;
                break;
            default:
                break;
        }
    return base;
}

// The permission bits a file with these entries shows: the mask's in the group's place where there is one.
mode_t modeShownBy (const std::vector<AclEntry>& entries)
{
    const auto base = baseEntriesOf (entries);
    return (base.owner << 6) | (base.mask.value_or (base.group) << 3) | base.other;
}

Acl aclOf (const std::vector<AclEntry>& entries)
{
    acl_t acl = ::acl_init ((int)entries.size());
    auto made = acl != nullptr;
    for (const auto& wanted : entries)
    {
        acl_entry_t entry = nullptr;
        acl_permset_t permset = nullptr;
        made = made && ::acl_create_entry (&acl, &entry) == 0 && ::acl_set_tag_type (entry, wanted.tag) == 0 &&
               ((wanted.tag != ACL_USER && wanted.tag != ACL_GROUP) || ::acl_set_qualifier (entry, &wanted.id) == 0) &&
               ::acl_get_permset (entry, &permset) == 0 && ::acl_clear_perms (permset) == 0 &&
               ((wanted.bits & S_IROTH) == 0 || ::acl_add_perm (permset, ACL_READ) == 0) &&
               ((wanted.bits & S_IWOTH) == 0 || ::acl_add_perm (permset, ACL_WRITE) == 0) &&
               ((wanted.bits & S_IXOTH) == 0 || ::acl_add_perm (permset, ACL_EXECUTE) == 0) &&
               ::acl_set_permset (entry, permset) == 0;
    }
    Acl owned (acl);
    return made ? std::move (owned) : nullptr;
}

// Where the new file's owner or group is not the old file's.
struct NewOwners
{
    bool ownerChanged, groupChanged;
    uid_t newOwner;
    // The old owner and group, where an ACL entry may name them: the file system holds ACLs and the id is one's.
    std::optional<uid_t> oldOwner;
    std::optional<gid_t> oldGroup;
    mode_t saverHad; // what the saver, the new owner where it changed, could do with the old file
};

// The entries that give nobody more than the old ones did where the owner or group changed, and where entries may
// name them, keep the old owner's and the old group's access. The owner's entry, once the old owner's, gives the
// saver what they had. The new group's members get no more than the least any group entry gave, which bounds those
// who were in one of those groups, nor than the others' bits, which bound those who were not. The old owner and
// group get named entries; where the old group cannot be named, its members are among the others, who then get no
// more than it had. The mask limits the owning group and the named entries, so it becomes what they give together:
// each old entry loses the bits the new mask would newly let through, the new ones hold only what they give.
std::vector<AclEntry> entriesForNewOwners (const std::vector<AclEntry>& old, const NewOwners& change)
{
    const auto base = baseEntriesOf (old);
    const auto owner = base.owner, group = base.group, other = base.other, mask = base.mask.value_or (S_IRWXO);

    auto leastOfGroups = group & mask;
    auto oldGroupHad = group & mask;
    for (const auto& entry : old)
        if (entry.tag == ACL_GROUP)
        {
            leastOfGroups &= entry.bits & mask;
            // The old group's own entry, which it matched besides the owning group's, joins the one it gets.
            if (change.groupChanged && entry.id == change.oldGroup)
                oldGroupHad |= entry.bits & mask;
        }
    const auto groupGives = change.groupChanged ? other & leastOfGroups : group & mask;

    // Each named entry, and what it gives; the new owner's own serves them no more.
    struct Named
    {
        AclEntry entry;
        mode_t gives;
        bool added;
    };
    std::vector<Named> named;
    for (const auto& entry : old)
        if ((entry.tag == ACL_USER &&
             !(change.ownerChanged && (entry.id == change.newOwner || entry.id == change.oldOwner))) ||
            (entry.tag == ACL_GROUP && !(change.groupChanged && entry.id == change.oldGroup)))
            named.push_back ({ entry, entry.bits & mask, false });
    if (change.ownerChanged && change.oldOwner.has_value())
        named.push_back ({ { ACL_USER, *change.oldOwner, owner }, owner, true });
    if (change.groupChanged && change.oldGroup.has_value())
        named.push_back ({ { ACL_GROUP, *change.oldGroup, oldGroupHad }, oldGroupHad, true });

    auto newMask = groupGives;
    for (const auto& entry : named)
        newMask |= entry.gives;
    const auto keepHidden = (mask | ~newMask) & S_IRWXO;

    std::vector<AclEntry> entries{
        { ACL_USER_OBJ, 0, change.ownerChanged ? change.saverHad : owner },
        { ACL_GROUP_OBJ, 0, change.groupChanged || named.empty() ? groupGives : group & keepHidden },
        { ACL_OTHER, 0, change.groupChanged && !change.oldGroup.has_value() ? other & group & mask : other },
    };
    for (const auto& entry : named)
        entries.push_back (
            { entry.entry.tag, entry.entry.id, entry.added ? entry.gives : entry.entry.bits & keepHidden });
    if (!named.empty())
        entries.push_back ({ ACL_MASK, 0, newMask });
    return entries;
}

// The ACL goes to the new file where either has more than the mode shows (the new one may have taken entries from the
// folder's default ACL). Setting it sets the mode's permission bits as well; the mode set after it adds the set-ID bits
// and sets the mask from the group's bits, which are the ACL's mask. Where a user namespace does not map a user or
// group it names (EINVAL), the permission bits wanted become the narrowest ones for it; so they do where the file
// system takes no ACL of more than a mode (ENOTSUP) while the old file had none of its own. A new file that then keeps
// entries of its own is refused, as is any other failure: the ACL was not given.
bool takeAccessAcl (int fd, acl_t acl, bool oldHadOwnAcl, mode_t& wanted)
{
    const auto aclHasMore = ::acl_equiv_mode (acl, nullptr) != 0;
    const auto newHasMore = ::acl_extended_fd (fd) != 0;
    if (!aclHasMore && !newHasMore)
        return true;
    if (step (WriteStep::setAcl, [&] { return ::acl_set_fd (fd, acl); }) == 0)
        return true;
    if (newHasMore || !(errno == EINVAL || (errno == ENOTSUP && !oldHadOwnAcl)))
        return false;

    wanted = (wanted & ~(mode_t)ACCESSPERMS) | narrowestModeFor (acl);
    return true;
}

// Owner and group first: changing them clears the set-user-ID and set-group-ID bits, which the mode then sets again.
// An owner or group the system cannot give back (the user may not, a user namespace does not map it, a FUSE or network
// file system keeps none) stays as the new file has it: only the other steps refuse the save. So does one shown as
// unmappedId where that may be anybody: a namespace that maps unmappedId (a rootless container's) would take it for
// its own. The set-user-ID bit then stays off where the owner is not the old one, and the set-group-ID bit where the
// group is not, as cp -p does: one user's set-user-ID program must not become another's; and the permissions become
// those of entriesForNewOwners. The access ACL, where the file system holds them (acl is not empty), comes before the
// mode.
bool takeOwnerAndMode (int fd, const struct stat& old, const OldFile& oldFile)
{
    const auto owner = isOneId (old.st_uid, uidMap) ? old.st_uid : (uid_t)-1;
    const auto group = isOneId (old.st_gid, gidMap) ? old.st_gid : (gid_t)-1;
    if (step (WriteStep::setOwner, [&] { return ::fchown (fd, owner, group); }) != 0)
    {
        // Each on its own: a user may give the file a group of theirs, a user namespace may map only one of the two.
        step (WriteStep::setOwner, [&] { return ::fchown (fd, owner, (gid_t)-1); });
        step (WriteStep::setOwner, [&] { return ::fchown (fd, (uid_t)-1, group); });
    }

    // From what the new file has, not from which call failed: a call may fail where the file has the id already.
    struct stat now
    {
    };
    if (::fstat (fd, &now) != 0)
        return false;
    const auto acl = oldFile.acl.get();
    const NewOwners change{ !sameId (now.st_uid, old.st_uid, uidMap),
                            !sameId (now.st_gid, old.st_gid, gidMap),
                            now.st_uid,
                            acl != nullptr && owner != (uid_t)-1 ? std::optional<uid_t> (owner) : std::nullopt,
                            acl != nullptr && group != (gid_t)-1 ? std::optional<gid_t> (group) : std::nullopt,
                            oldFile.saverHad };
    auto wanted = old.st_mode & modeBits;
    if (change.ownerChanged)
        wanted &= ~(mode_t)S_ISUID;
    if (change.groupChanged)
        wanted &= ~(mode_t)S_ISGID;

    Acl newAcl;
    if (change.ownerChanged || change.groupChanged)
    {
        const auto oldEntries = acl != nullptr ? entriesOf (acl) : entriesOf (old.st_mode);
        if (!oldEntries.has_value())
            return false;
        const auto entries = entriesForNewOwners (*oldEntries, change);
        wanted = (wanted & ~(mode_t)ACCESSPERMS) | modeShownBy (entries);
        if (acl != nullptr && (newAcl = aclOf (entries)) == nullptr)
            return false;
    }

    if (acl != nullptr &&
        !takeAccessAcl (fd, newAcl != nullptr ? newAcl.get() : acl, ::acl_equiv_mode (acl, nullptr) != 0, wanted))
        return false;

    if (step (WriteStep::setMode, [&] { return ::fchmod (fd, wanted); }) == 0)
        return true;

    // A file system with fixed modes (FAT) refuses, which loses nothing where the new file has the wanted mode anyway.
    return ::fstat (fd, &now) == 0 && (now.st_mode & modeBits) == wanted;
}

// Until the folder is on the disk the rename is not: a crash soon after could bring the old file back.
bool syncFolder (int folder)
{
    const Descriptor fd (::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == EACCES; // a folder the user may write into but not read cannot be synced

    // EINVAL: a file system that does not sync folders.
    return step (WriteStep::syncFolder, [&] { return ::fsync (fd.get()); }) == 0 || errno == EINVAL;
}

} // namespace

bool isRegular (const juce::File& file)
{
    const auto target = writableTarget (file);
    return target.has_value() && target->existing.has_value();
}

bool write (const juce::File& file, const void* data, size_t size)
{
    const auto target = writableTarget (file);
    if (!target.has_value() || (target->existing.has_value() && !userMayReplace (*target)))
        return false;

    // Where the old file's ACL cannot be read, nobody can tell whether its mode alone would give more than it did.
    std::optional<OldFile> oldFile;
    if (target->existing.has_value() && !(oldFile = oldFileOf (*target)).has_value())
        return false;

    // A hidden name of its own beside the target, so the rename stays within one file system.
    const auto folder = target->folder.get();
    const auto nameLimit = nameLimitOf (folder);
    const auto mode = target->existing.has_value() ? replacementMode : newFileMode;
    std::string temporaryName;
    int fd = -1;

    for (int i = 0; i < maxNameTries && fd < 0; ++i)
    {
        const auto hiddenName = hiddenNameFor (target->name, nameLimit);
        if (!hiddenName.has_value())
            return false;
        temporaryName = *hiddenName;
        fd = step (WriteStep::createFile,
                   [&] {
                       return ::openat (folder, temporaryName.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
                   });
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    // Complete, with the old file's owner and mode, and flushed to the disk before it takes the old file's place.
    auto ok = writeAll (fd, data, size) &&
              (!target->existing.has_value() || takeOwnerAndMode (fd, *target->existing, *oldFile)) &&
              step (WriteStep::syncFile, [&] { return ::fsync (fd); }) == 0;
    ok = ::close (fd) == 0 && ok;
    ok = ok && step (WriteStep::replace,
                     [&] { return ::renameat (folder, temporaryName.c_str(), folder, target->name.c_str()); }) == 0;

    if (!ok)
    {
        ::unlinkat (folder, temporaryName.c_str(), 0);
        return false;
    }
    return syncFolder (folder);
}

void setWriteStepHookForTesting (std::function<int (WriteStep)> hook) { stepHook() = std::move (hook); }

} // namespace regularfile
