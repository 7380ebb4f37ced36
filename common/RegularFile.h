// Reading and writing a file the user chose without trusting what it is.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace regularfile
{

// At most maxBytes bytes of the file, or nothing when it is not a regular file
// (a folder, a FIFO, a socket, a device) or cannot be read. The type check and
// the read use the same opened file, and opening never waits for a writer.
std::optional<juce::MemoryBlock> read (const juce::File& file, size_t maxBytes);

// Whether write would replace a regular file under the name: it is one, or a symbolic link that write follows ends
// at one.
bool isRegular (const juce::File& file);

// Makes the bytes the whole content of the file: a new file where nothing has the name, else the regular file the
// name is or a link leads to (the link stays a link). A link in a sticky folder that everybody may write is followed
// only when it belongs to this user or to the folder's owner, as the kernel's protected-symlinks rule has it, and
// whatever the machine's setting of that rule. Anything else (a folder, a link to nothing or to a folder, a link not
// followed, a FIFO, a socket, a device) is refused and left as it was, and so is a file the user may not write: one
// without write permission for them, or, for root, who may write anything, one without write permission for anyone.
// The bytes go to a new file beside the one they replace, under a hidden name whose random part comes from the
// kernel, so that no name another user saw tells the next (where the kernel gives none, the write is refused). It gets
// the old file's mode and access ACL and, as far as the system lets the process give them, its owner and group, and
// then takes its place, so a failure leaves the old content whole and no new file behind. An owner or group shown as
// the id of those a user namespace does not map is none to give back there (unless the namespace maps every id), and a
// link in a shared folder shown so is not this user's. The set-user-ID bit is kept only where the old owner could be
// given back, the set-group-ID bit only where the old group could. Where the owner or group is not given back, the new
// file gives nobody more than the old one did: the new owner what they could do with it, the new group no more than
// the others and any group entry got; where the file system holds ACLs, entries that name them keep the old owner's
// and group's access, and the mask they widen is kept from widening what the other entries give. Where the ACL cannot
// be given because a user namespace does not map an id it names, or because the file system takes none beyond the mode
// and the old file had none of its own, the new file gets none and only the permission bits that give nobody more than
// the ACL did; any other failure to give it refuses the write, as does an old ACL that cannot be read. Other hard links
// to the old file keep the old content. After the replacement the folder is synced; when that fails, the name already
// has the new content, but the result is false: the save may not survive a crash.
bool write (const juce::File& file, const void* data, size_t size);

// The steps of a write, in their order.
enum class WriteStep
{
    createFile,
    writeBytes,
    setOwner,
    setAcl,
    setMode,
    syncFile,
    replace,
    syncFolder
};

// For tests: called before each step of every later write (writeBytes once per system call); a non-zero error
// number it returns makes that step fail with it, as a full disk or a refusing file system would. An empty function
// ends it. Set it only while no write runs.
void setWriteStepHookForTesting (std::function<int (WriteStep)> hook);

} // namespace regularfile
