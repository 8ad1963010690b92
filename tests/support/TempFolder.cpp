/*
 * Names test folders "tessoral-<kind>-<pid>-XXXXXX", so a folder's creator can be read back from
 * its name. TemporaryFoldersOf scans the temporary folder and /dev/shm for such names whose pid is
 * in a given set, and RemoveTemporaryFoldersOf deletes what it finds. TempFolder makes one such
 * folder for the current process and removes it on destruction. ProgramFolderScope points the
 * program folder at that folder for its own lifetime.
 */
#include "tests/support/TempFolder.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace tessoral_test {

namespace {

constexpr char kMemoryFolderParent[] = "/dev/shm";
constexpr std::size_t kUniqueLength = 6; // mkdtemp's XXXXXX
// The kinds of folder the tests make: TempFolder's and the archive tests' folders in memory.
constexpr const char* kFolderKinds[] = {"test", "commit"};

// The process id in a folder name "tessoral-<kind>-<pid>-XXXXXX"; 0 for a name without one (another
// program's, or an older test build's).
pid_t OwnerOfFolder(const std::string& name) {
    // For "tessoral-test-1234-abc123", the '-' before the last six characters is at 18, the
    // previous '-' is at 13, and the digits between them give 1234.
    if (name.size() < kUniqueLength + 3 || name[name.size() - kUniqueLength - 1] != '-')
        return 0;
    const std::size_t end = name.size() - kUniqueLength - 1;
    const std::size_t start = name.rfind('-', end - 1);
    // Adjacent dashes leave no digits to parse.
    if (start == std::string::npos || end == start + 1)
        return 0;
    pid_t pid = 0;
    const auto [stop, error] = std::from_chars(name.data() + start + 1, name.data() + end, pid);
    // Trailing non-digits, or a value out of pid_t's range, give 0.
    return error == std::errc() && stop == name.data() + end ? pid : 0;
}

} // namespace

std::string MakeTemporaryFolder(const std::string& parent, const std::string& kind, pid_t owner) {
    const std::string pattern = parent + "/tessoral-" + kind + "-" + std::to_string(owner) + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp replaces the XXXXXX in place, so it needs this writable, NUL-terminated copy of the
    // pattern.
    if (!mkdtemp(name.data()))
        throw std::runtime_error("cannot create a temporary folder");
    return name.data();
}

std::vector<std::string> TemporaryFoldersOf(const std::set<pid_t>& owners) {
    std::vector<std::string> found;
    for (const std::string& parent : {QDir::tempPath().toStdString(), std::string(kMemoryFolderParent)}) {
        std::error_code error;
        // The error_code overload skips a parent that is missing or unreadable instead of
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
            const std::string name = entry.path().filename().string();
            const pid_t owner = OwnerOfFolder(name);
            for (const char* kind : kFolderKinds)
                if (name.rfind(std::string("tessoral-") + kind + "-", 0) == 0 && owner > 0 &&
                    owners.count(owner) && entry.is_directory(error))
                    found.push_back(entry.path().string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

void RemoveTemporaryFoldersOf(pid_t pid) {
    for (const std::string& path : TemporaryFoldersOf({pid})) {
        std::error_code error;
        // Errors are swallowed, and the loop goes on to the next folder.
        std::filesystem::remove_all(path, error);
    }
}

TempFolder::TempFolder() : path_(MakeTemporaryFolder(QDir::tempPath().toStdString(), "test", ::getpid())) {}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ProgramFolderScope::ProgramFolderScope() {
    platform::SetProgramFolderForTesting(folder_.Path());
}

ProgramFolderScope::~ProgramFolderScope() {
    // Runs before folder_ is destroyed, so the override is cleared while the folder still exists.
    platform::SetProgramFolderForTesting("");
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened yields an empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FolderEntryNames(const std::string& path) {
    std::vector<std::string> names;
    // Unlike the scan in TemporaryFoldersOf, this overload throws filesystem_error when the folder
    // cannot be read.
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tessoral_test
