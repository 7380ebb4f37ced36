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

// The access ACL of the file to replace, read from the file that was found; an empty one where the file system holds
// no ACLs, nothing where it cannot be read. libacl reads by path: the descriptor's, which needs no permission on the
// file.
std::optional<Acl> accessAclOf (const Target& target)
{
    const Descriptor file (::openat (target.folder.get(), target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {
    };
    if (file.get() < 0 || ::fstat (file.get(), &info) != 0 || info.st_dev != target.existing->st_dev ||
        info.st_ino != target.existing->st_ino)
        return std::nullopt;

    Acl acl (::acl_get_file (("/proc/self/fd/" + std::to_string (file.get())).c_str(), ACL_TYPE_ACCESS));
    if (acl == nullptr && errno != ENOTSUP)
        return std::nullopt;
    return acl;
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

// The old file's access ACL goes to the new one where either has more than the mode shows (the new one may have taken
// entries from the folder's default ACL). Setting it sets the mode's permission bits as well; the mode set after it
// adds the set-ID bits and sets the mask from the group's bits, which are the old mask. Where it cannot be given (a
// user namespace does not map a user or group it names), the permission bits wanted become the narrowest ones for it;
// a new file that then keeps entries of its own is refused.
bool takeAccessAcl (int fd, acl_t acl, mode_t& wanted)
{
    const auto oldHasMore = ::acl_equiv_mode (acl, nullptr) != 0;
    const auto newHasMore = ::acl_extended_fd (fd) != 0;
    if (!oldHasMore && !newHasMore)
        return true;
    if (step (WriteStep::setAcl, [&] { return ::acl_set_fd (fd, acl); }) == 0)
        return true;
    if (newHasMore)
        return false;

    wanted = (wanted & ~(mode_t)ACCESSPERMS) | narrowestModeFor (acl);
    return true;
}

// Owner and group first: changing them clears the set-user-ID and set-group-ID bits, which the mode then sets again.
// An owner or group the system cannot give back (the user may not, a user namespace does not map it, a FUSE or network
// file system keeps none) stays as the new file has it: only the other steps refuse the save. So does one shown as
// unmappedId where that may be anybody: a namespace that maps unmappedId (a rootless container's) would take it for
// its own. The set-user-ID bit then stays off where the owner is not the old one, and the set-group-ID bit where the
// group is not, as cp -p does: one user's set-user-ID program must not become another's. The access ACL, where the
// file system holds them (acl is not empty), comes before the mode.
bool takeOwnerAndMode (int fd, const struct stat& old, acl_t acl)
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
    auto wanted = old.st_mode & modeBits;
    if (!sameId (now.st_uid, old.st_uid, uidMap))
        wanted &= ~(mode_t)S_ISUID;
    if (!sameId (now.st_gid, old.st_gid, gidMap))
        wanted &= ~(mode_t)S_ISGID;

    if (acl != nullptr && !takeAccessAcl (fd, acl, wanted))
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
    std::optional<Acl> acl;
    if (target->existing.has_value() && !(acl = accessAclOf (*target)).has_value())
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
              (!target->existing.has_value() || takeOwnerAndMode (fd, *target->existing, acl->get())) &&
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
