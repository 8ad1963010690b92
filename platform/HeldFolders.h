// Folders held open for the file operations of a save. A check of a path and the use of that path are two
// moments, and a name can be swapped for a link between them; so while a HeldFolderTree lives, every
// operation of this layer that its thread makes on a path below the tree's root goes through descriptors:
// each folder on the way is opened from the root down, relative to its parent and without following a
// link, and the create, write, rename, delete, folder creation or folder sync is made relative to the
// folder that holds the last name (openat, renameat, unlinkat, mkdirat). A folder a change or a check
// goes through is held once and stays the one worked in, whatever is done to its name later, until it is
// removed (then the folder at its name, if any, is walked to afresh); a read keeps nothing open. A folder
// that may be written but not read is held as a place (O_PATH): its *at calls work, and listing or
// syncing it fails as the kernel says. A link met on the way refuses the change (ELOOP). Used by the file
// layer (Files.cpp, FileDigest.cpp, LockFile.cpp, OutputFile.cpp); the archive holds its root for the length
// of a save.
#pragma once

#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct HeldTree;

class HeldFolderTree {
public:
    // Holds `root` (itself reached through links, as a program folder may be). A root that cannot be
    // opened yet is opened at the first operation below it; until it can be, every change below it
    // fails with the root's errno, never taking its path as it stands. A tree that this thread already
    // holds at or above `root` serves instead.
    explicit HeldFolderTree(const std::string& root);
    ~HeldFolderTree();
    HeldFolderTree(const HeldFolderTree&) = delete;
    HeldFolderTree& operator=(const HeldFolderTree&) = delete;

private:
    std::shared_ptr<HeldTree> tree_;
};

// While it lives, this thread holds no tree: what runs while a save lets window messages run (a timer
// ending a recording, a scheduled start) is not the save, and takes its paths as they are.
class HeldFoldersPaused {
public:
    HeldFoldersPaused();
    ~HeldFoldersPaused();
    HeldFoldersPaused(const HeldFoldersPaused&) = delete;
    HeldFoldersPaused& operator=(const HeldFoldersPaused&) = delete;

private:
    std::vector<std::weak_ptr<HeldTree>> paused_;
};

// A path as an *at call takes it: below a held root, the held folder of its last name and that name;
// anywhere else AT_FDCWD and the path itself.
struct AtPath {
    std::shared_ptr<const FileDescriptor> folder; // keeps the held folder open while it is used
    int dirFd = AT_FDCWD;
    std::string name;
    bool held = false;
};

// How a failed walk below a held root ends. A change goes nowhere but where the walk leads, so it
// fails; a read may fall back to the path as it stands (the file a user records into the program
// folder through a linked folder is still read), since it changes nothing. An archive read is a read
// of the archive's own file, which decides what a save writes or copies into the archive: it keeps no
// folder open, as a read, but fails as a change does, and never goes through a link at the name
// either (ELOOP), so no link can stand in for that file.
enum class HeldUse { Change, Read, ArchiveRead };

// False with the errno when the path lies below a held root and a folder on its way cannot be held
// (ELOOP for a link, ENOTDIR, ENOENT, EINVAL for "." or ".." below the root); for a read, such a
// failure gives the path as it stands instead.
bool ResolveAt(const std::string& path, HeldUse use, AtPath& at, int& errorNumber);
// The path's last name opened (openat) relative to its folder, held or not, with `flags` and `mode`
// (and never through a link at the name for a change in a held folder, nor for an archive read
// anywhere); -1 with the errno.
int OpenAt(const std::string& path, HeldUse use, int flags, int& errorNumber, unsigned mode = 0);
// An open descriptor of the folder itself (for listing or syncing): below a held root, a fresh
// descriptor of the held folder; else the folder opened by its path. -1 with the errno on failure.
int OpenFolder(const std::string& folder, HeldUse use, int& errorNumber);
// Where a folder stands in this thread's held tree. Present: it is held (opened from the root down, no
// link on the way), so it is the folder every later operation on it works in. Missing: a name on the
// way is absent. OutOfPlace: a link (dangling or not) or something other than a folder stands on the
// way, or a name is "..". Failed: the walk could not be made. NotHeld: no tree holds the path. Unless
// Present or NotHeld, the errno tells why (ELOOP for a link, ENOTDIR, ENOENT, EINVAL for "..") and
// `stoppedAt` (when given) the path at which the walk stopped.
enum class HeldPlace { NotHeld, Present, Missing, OutOfPlace, Failed };
HeldPlace HeldFolderPlace(const std::string& folder, int& errorNumber, std::string* stoppedAt = nullptr);
// True when this thread's tree holds the folder at `path` already: for the save's view of a folder's
// entries, that name is the held folder, whatever lstat would find there now.
bool IsHeldFolder(const std::string& path);
// The held folders at and below `folder` are forgotten: it was removed, and a folder made later under
// its name is another one.
void ForgetHeldFolder(const std::string& folder);
// A file a change creates or rewrites, opened as OpenAt opens it for a change (`flags` with O_WRONLY or
// O_RDWR, O_CREAT, O_TRUNC as wanted) but without ever blocking: a FIFO or device planted at the name
// would hold the open until someone reads it, or take the bytes. Only a regular file is kept; anything
// else at the name refuses the write with EEXIST, as a fresh create (O_EXCL) would, and so does, below a
// held root, a file with more than one name (a hard link). O_TRUNC empties only the file kept. -1 with
// the errno.
int OpenFileToWrite(const std::string& path, int flags, int& errorNumber, unsigned mode);

} // namespace platform
