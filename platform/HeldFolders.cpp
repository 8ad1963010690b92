#include "platform/HeldFolders.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <vector>

namespace platform {

struct HeldTree {
    std::string root; // no trailing '/'
    std::shared_ptr<const FileDescriptor> rootFolder;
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

// The folder of the first `count` components, each opened from its parent down. `keep`: the folders
// opened are held for the rest of the save; a read keeps none, so a save that reads through hundreds of
// other observations' folders (the input's search, the index) does not keep them all open.
std::shared_ptr<const FileDescriptor> HoldFolder(HeldTree& tree, const std::vector<std::string>& parts,
                                                 std::size_t count, bool keep, int& errorNumber) {
    std::shared_ptr<const FileDescriptor> folder = tree.rootFolder;
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        key += (i == 0 ? "" : "/") + parts[i];
        auto found = tree.folders.find(key);
        if (found != tree.folders.end()) {
            folder = found->second;
            continue;
        }
        const int fd =
            ::openat(folder->get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            errorNumber = errno;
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    tree_ = std::make_shared<HeldTree>();
    tree_->root = path;
    tree_->rootFolder = std::make_shared<const FileDescriptor>(fd);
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

HeldPlace HeldFolderPlace(const std::string& folder, int& errorNumber) {
    const std::string trimmed = WithoutTrailingSlash(folder);
    const std::shared_ptr<HeldTree> tree = TreeOf(trimmed, true);
    if (!tree)
        return HeldPlace::NotHeld;
    std::vector<std::string> parts;
    int walkError = 0;
    if (!ComponentsBelow(trimmed, tree->root, parts, walkError))
        return HeldPlace::OutOfPlace;
    if (HoldFolder(*tree, parts, parts.size(), true, walkError))
        return HeldPlace::Present;
    switch (walkError) {
    case ENOENT:
        return HeldPlace::Missing;
    case ELOOP:
    case ENOTDIR:
        return HeldPlace::OutOfPlace;
    default:
        errorNumber = walkError;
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
    return key.empty() || tree->folders.count(key) > 0;
}

void ForgetHeldFolder(const std::string& folder) {
    const std::string trimmed = WithoutTrailingSlash(folder);
    const std::shared_ptr<HeldTree> tree = TreeOf(trimmed, false);
    std::vector<std::string> parts;
    int ignored = 0;
    if (!tree || !ComponentsBelow(trimmed, tree->root, parts, ignored) || parts.empty())
        return;
    const std::string key = KeyOf(parts);
    const std::string below = key + "/";
    for (auto it = tree->folders.begin(); it != tree->folders.end();) {
        if (it->first == key || it->first.compare(0, below.size(), below) == 0)
            it = tree->folders.erase(it);
        else
            ++it;
    }
}

} // namespace platform
