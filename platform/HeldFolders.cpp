#include "platform/HeldFolders.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

struct HeldTree {
    std::string root;                                 // no trailing '/'
    std::shared_ptr<const FileDescriptor> rootFolder; // null until the root could be opened
    // Below the root, by their path relative to it ("a/b"): each opened once, relative to its parent.
    std::map<std::string, std::shared_ptr<const FileDescriptor>> folders;
};

namespace {

// A save holds its tree on its own thread; another thread's file operations are not its save's.
thread_local std::vector<std::weak_ptr<HeldTree>> heldTrees;

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsBelow(const std::string& path, const std::string& root) {
    if (root == "/")
        return path.size() > 1 && path[0] == '/';
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

// The live tree with the longest root at or above the path; null when none.
std::shared_ptr<HeldTree> TreeOf(const std::string& path, bool rootItself) {
    std::shared_ptr<HeldTree> best;
    for (const std::weak_ptr<HeldTree>& weak : heldTrees) {
        std::shared_ptr<HeldTree> tree = weak.lock();
        if (!tree || !(IsBelow(path, tree->root) || (rootItself && path == tree->root)))
            continue;
        if (!best || tree->root.size() > best->root.size())
            best = tree;
    }
    return best;
}

// The components of the path below the root; false (EINVAL) for ".." or a name the walk and the text
// would read differently.
bool ComponentsBelow(const std::string& path, const std::string& root, std::vector<std::string>& parts,
                     int& errorNumber) {
    parts.clear();
    const std::size_t start = root == "/" ? 1 : root.size() + 1;
    std::string part;
    for (std::size_t i = start; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') {
            part += path[i];
            continue;
        }
        if (part == "..") {
            errorNumber = EINVAL;
            return false;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
    }
    return true;
}

// A folder opened to be held: for reading where it may be read (so that it can be listed and synced
// through), else as a place only (O_PATH), which the *at calls take all the same: a folder the user may
// write but not read is held like any other.
int OpenHeldFolder(int parentFd, const char* name, int flags) {
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return ::openat(parentFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
}

// A held folder that has since been removed (its last name gone) takes no new entries.
bool Removed(const FileDescriptor& folder) {
    struct stat info {};
    return ::fstat(folder.get(), &info) == 0 && info.st_nlink == 0;
}

// The held folders at and below `key` (a path below the root; empty for all) are forgotten.
void ForgetFrom(HeldTree& tree, const std::string& key) {
    const std::string below = key + "/";
    for (auto it = tree.folders.begin(); it != tree.folders.end();) {
        if (key.empty() || it->first == key || it->first.compare(0, below.size(), below) == 0)
            it = tree.folders.erase(it);
        else
            ++it;
    }
}

// The held root. One that could not be opened when the tree was made (it was not there yet) or that
// has been removed since is opened again: a save below it never takes its paths as they are.
std::shared_ptr<const FileDescriptor> RootOf(HeldTree& tree, int& errorNumber) {
    if (tree.rootFolder && !Removed(*tree.rootFolder))
        return tree.rootFolder;
    const int fd = OpenHeldFolder(AT_FDCWD, tree.root.c_str(), 0);
    if (fd < 0) {
        errorNumber = errno;
        return nullptr;
    }
    ForgetFrom(tree, "");
    tree.rootFolder = std::make_shared<const FileDescriptor>(fd);
    return tree.rootFolder;
}

// The folder of the first `count` components, each opened from its parent down. `keep`: the folders
// opened are held for the rest of the save; a read keeps none, so a save that reads through hundreds of
// other observations' folders (the input's search, the index) does not keep them all open. On failure
// `stoppedAt` (when given) tells where the walk stopped: at the folder of that many components (0, the
// root itself).
std::shared_ptr<const FileDescriptor> HoldFolder(HeldTree& tree, const std::vector<std::string>& parts,
                                                 std::size_t count, bool keep, int& errorNumber,
                                                 std::size_t* stoppedAt = nullptr) {
    std::shared_ptr<const FileDescriptor> folder = RootOf(tree, errorNumber);
    if (!folder) {
        if (stoppedAt)
            *stoppedAt = 0;
        return nullptr;
    }
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        key += (i == 0 ? "" : "/") + parts[i];
        auto found = tree.folders.find(key);
        if (found != tree.folders.end()) {
            if (!Removed(*found->second)) {
                folder = found->second;
                continue;
            }
            // Removed and perhaps made again: whatever stands at its name now is walked to afresh, as
            // the removed one was, and is held only if it is a real folder at its place.
            ForgetFrom(tree, key);
        }
        const int fd = OpenHeldFolder(folder->get(), parts[i].c_str(), O_NOFOLLOW);
        if (fd < 0) {
            errorNumber = errno;
            if (stoppedAt)
                *stoppedAt = i + 1;
            // A link gives ENOTDIR with O_DIRECTORY; it is told as the link it is.
            struct stat info {};
            if (errorNumber == ENOTDIR &&
                ::fstatat(folder->get(), parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode))
                errorNumber = ELOOP;
            return nullptr;
        }
        folder = std::make_shared<const FileDescriptor>(fd);
        if (keep)
            tree.folders.emplace(key, folder);
    }
    return folder;
}

// The held folders' key of the components: their path below the root.
std::string KeyOf(const std::vector<std::string>& parts) {
    std::string key;
    for (const std::string& part : parts)
        key += (key.empty() ? "" : "/") + part;
    return key;
}

void Unheld(const std::string& path, AtPath& at) {
    at = AtPath();
    at.dirFd = AT_FDCWD;
    at.name = path;
}

} // namespace

HeldFolderTree::HeldFolderTree(const std::string& root) {
    const std::string path = WithoutTrailingSlash(root);
    if (path.empty() || TreeOf(path, true))
        return; // empty: nothing to hold; covered: the outer tree serves
    tree_ = std::make_shared<HeldTree>();
    tree_->root = path;
    int ignored = 0;
    RootOf(*tree_, ignored); // else at the first operation, which fails as the root does
    heldTrees.push_back(tree_);
}

HeldFoldersPaused::HeldFoldersPaused() {
    paused_.swap(heldTrees);
}

HeldFoldersPaused::~HeldFoldersPaused() {
    paused_.insert(paused_.end(), heldTrees.begin(), heldTrees.end());
    heldTrees.swap(paused_);
}

HeldFolderTree::~HeldFolderTree() {
    tree_.reset();
    heldTrees.erase(std::remove_if(heldTrees.begin(), heldTrees.end(),
                                   [](const std::weak_ptr<HeldTree>& weak) { return weak.expired(); }),
                    heldTrees.end());
}

bool ResolveAt(const std::string& path, HeldUse use, AtPath& at, int& errorNumber) {
    Unheld(path, at);
    const std::string trimmed = WithoutTrailingSlash(path);
    const std::shared_ptr<HeldTree> tree = TreeOf(trimmed, false);
    if (!tree)
        return true;
    std::vector<std::string> parts;
    std::shared_ptr<const FileDescriptor> folder;
    int walkError = 0;
    if (ComponentsBelow(trimmed, tree->root, parts, walkError) && !parts.empty())
        folder = HoldFolder(*tree, parts, parts.size() - 1, use == HeldUse::Change, walkError);
    else if (walkError == 0)
        return true; // the root itself
    if (!folder) {
        if (use == HeldUse::Read)
            return true;
        errorNumber = walkError;
        return false;
    }
    at.folder = folder;
    at.dirFd = folder->get();
    at.name = parts.back();
    at.held = true;
    return true;
}

int OpenAt(const std::string& path, HeldUse use, int flags, int& errorNumber, unsigned mode) {
    AtPath at;
    if (!ResolveAt(path, use, at, errorNumber))
        return -1;
    // A link at the name itself would take a save's write wherever it leads, or give an archive read
    // a file from there.
    if ((use == HeldUse::Change && at.held) || use == HeldUse::ArchiveRead)
        flags |= O_NOFOLLOW;
    const int fd = ::openat(at.dirFd, at.name.c_str(), flags, static_cast<mode_t>(mode));
    if (fd < 0)
        errorNumber = errno;
    return fd;
}

int OpenFileToWrite(const std::string& path, int flags, int& errorNumber, unsigned mode) {
    AtPath at;
    if (!ResolveAt(path, HeldUse::Change, at, errorNumber))
        return -1;
    // The file is truncated only once it is judged: a file found at the name that is not the one to
    // write must keep its content. A FIFO with no reader refuses a non-blocking open for writing (ENXIO)
    // instead of waiting for one.
    const bool truncate = (flags & O_TRUNC) != 0;
    flags = (flags & ~O_TRUNC) | O_NONBLOCK;
    if (at.held)
        flags |= O_NOFOLLOW;
    const int fd = ::openat(at.dirFd, at.name.c_str(), flags, static_cast<mode_t>(mode));
    if (fd < 0) {
        errorNumber = errno == ENXIO ? EEXIST : errno;
        return -1;
    }
    struct stat info {};
    int failure = 0;
    if (::fstat(fd, &info) != 0)
        failure = errno;
    else if (!S_ISREG(info.st_mode))
        failure = EEXIST;
    // Below a held root, a file with a second name (a hard link put there) shares its content with a
    // file that may lie anywhere: writing it would change that file too.
    else if (at.held && info.st_nlink > 1)
        failure = EEXIST;
    else if (truncate && ::ftruncate(fd, 0) != 0)
        failure = errno;
    // Writes to a regular file never wait anyway; the flag goes so that the descriptor is the usual one.
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        failure = errno;
    if (failure == 0)
        return fd;
    ::close(fd);
    errorNumber = failure;
    return -1;
}

int OpenFolder(const std::string& folder, HeldUse use, int& errorNumber) {
    const std::string trimmed = WithoutTrailingSlash(folder);
    if (const std::shared_ptr<HeldTree> tree = TreeOf(trimmed, true)) {
        std::vector<std::string> parts;
        std::shared_ptr<const FileDescriptor> held;
        int walkError = 0;
        if (ComponentsBelow(trimmed, tree->root, parts, walkError))
            held = HoldFolder(*tree, parts, parts.size(), use == HeldUse::Change, walkError);
        if (held) {
            const int fd = ::openat(held->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                errorNumber = errno;
            return fd;
        }
        if (use != HeldUse::Read) {
            errorNumber = walkError;
            return -1;
        }
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        errorNumber = errno;
    return fd;
}

HeldPlace HeldFolderPlace(const std::string& folder, int& errorNumber, std::string* stoppedAt) {
    const std::string trimmed = WithoutTrailingSlash(folder);
    const std::shared_ptr<HeldTree> tree = TreeOf(trimmed, true);
    if (!tree)
        return HeldPlace::NotHeld;
    std::vector<std::string> parts;
    int walkError = 0;
    if (stoppedAt)
        *stoppedAt = trimmed;
    if (!ComponentsBelow(trimmed, tree->root, parts, walkError)) {
        errorNumber = walkError;
        return HeldPlace::OutOfPlace;
    }
    std::size_t passed = 0;
    if (HoldFolder(*tree, parts, parts.size(), true, walkError, &passed))
        return HeldPlace::Present;
    if (stoppedAt) {
        *stoppedAt = tree->root;
        for (std::size_t i = 0; i < passed; ++i)
            *stoppedAt += (stoppedAt->back() == '/' ? "" : "/") + parts[i];
    }
    errorNumber = walkError;
    switch (walkError) {
    case ENOENT:
        return HeldPlace::Missing;
    case ELOOP:
    case ENOTDIR:
        return HeldPlace::OutOfPlace;
    default:
        return HeldPlace::Failed;
    }
}

bool IsHeldFolder(const std::string& path) {
    const std::string trimmed = WithoutTrailingSlash(path);
    const std::shared_ptr<HeldTree> tree = TreeOf(trimmed, true);
    std::vector<std::string> parts;
    int ignored = 0;
    if (!tree || !ComponentsBelow(trimmed, tree->root, parts, ignored))
        return false;
    const std::string key = KeyOf(parts);
    return key.empty() ? tree->rootFolder != nullptr : tree->folders.count(key) > 0;
}

void ForgetHeldFolder(const std::string& folder) {
    const std::string trimmed = WithoutTrailingSlash(folder);
    const std::shared_ptr<HeldTree> tree = TreeOf(trimmed, false);
    std::vector<std::string> parts;
    int ignored = 0;
    if (!tree || !ComponentsBelow(trimmed, tree->root, parts, ignored) || parts.empty())
        return;
    ForgetFrom(*tree, KeyOf(parts));
}

} // namespace platform
