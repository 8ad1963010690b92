#include "platform/OwnedTempFiles.h"

#include "platform/Files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr char kOwnerEnd = '-';
constexpr std::size_t kMaxOwnerDigits = 8; // a process id fits in 32 bits

std::string OwnerTag(pid_t pid) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%x", static_cast<unsigned>(pid));
    return tag;
}

// The process id a name made by CreateOwnedTempFile carries; 0 for any other name.
pid_t OwnerOf(const std::string& name, const std::string& prefix) {
    if (!IsTempFileName(name, prefix))
        return 0;
    const std::string suffix = kTempFileSuffix;
    unsigned long pid = 0;
    std::size_t at = prefix.size();
    for (; at < name.size() && at - prefix.size() < kMaxOwnerDigits; ++at) {
        const char c = name[at];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        pid = pid * 16 + static_cast<unsigned long>(digit);
    }
    // At least one digit, the separator, and a unique part before the suffix.
    if (at == prefix.size() || at >= name.size() - suffix.size() || name[at] != kOwnerEnd ||
        at + 1 >= name.size() - suffix.size())
        return 0;
    return static_cast<pid_t>(pid);
}

// A process that exists, whoever owns it, may be the writer: only a missing one is known to be gone.
bool ProcessRuns(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

bool CreateOwnedTempFile(const std::string& folder, const std::string& prefix, std::string& path,
                         int& errorNumber) {
    return CreateTempFile(folder, prefix + OwnerTag(::getpid()) + kOwnerEnd, path, errorNumber);
}

void RemoveOrphanedTempFiles(const std::string& folder, const std::string& prefix) {
    std::vector<FolderEntry> entries;
    int errorNumber = 0;
    if (!ListFolder(folder, entries, errorNumber))
        return;
    for (const FolderEntry& entry : entries) {
        const pid_t owner = OwnerOf(entry.name, prefix);
        if (entry.kind == EntryKind::File && owner > 0 && owner != ::getpid() && !ProcessRuns(owner))
            DeleteFile((folder.empty() ? std::string(".") : folder) + "/" + entry.name, errorNumber);
    }
}

} // namespace platform
