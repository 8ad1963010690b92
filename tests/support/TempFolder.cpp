#include "tests/support/TempFolder.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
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

} // namespace

std::string TemporaryFolderPattern(const std::string& parent, const std::string& kind) {
    return parent + "/tessoral-" + kind + "-" + std::to_string(::getpid()) + "-XXXXXX";
}

std::set<std::string> TestTemporaryFolders() {
    std::set<std::string> found;
    for (const std::string& parent : {QDir::tempPath().toStdString(), std::string(kMemoryFolderParent)}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(parent, error))
            for (const char* kind : kFolderKinds)
                if (entry.path().filename().string().rfind(std::string("tessoral-") + kind + "-", 0) == 0 &&
                    entry.is_directory(error))
                    found.insert(entry.path().string());
    }
    return found;
}

void RemoveTemporaryFoldersOf(pid_t pid) {
    const std::string owner = "-" + std::to_string(pid) + "-";
    for (const std::string& path : TestTemporaryFolders()) {
        const std::string name = std::filesystem::path(path).filename().string();
        const std::size_t at = name.rfind(owner);
        if (at != std::string::npos && at + owner.size() + kUniqueLength == name.size()) {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    }
}

std::vector<std::string> TemporaryFoldersLeftBehind(const std::set<std::string>& before) {
    std::vector<std::string> left;
    for (const std::string& path : TestTemporaryFolders()) {
        if (before.count(path))
            continue;
        // "tessoral-<kind>-<pid>-XXXXXX": a folder whose process runs is still in use.
        const std::string name = std::filesystem::path(path).filename().string();
        const std::size_t end = name.size() >= kUniqueLength + 1 ? name.size() - kUniqueLength - 1 : 0;
        const std::size_t start = end > 0 ? name.rfind('-', end - 1) : std::string::npos;
        pid_t pid = 0;
        if (start != std::string::npos && end > start + 1 && name[end] == '-') {
            try {
                pid = static_cast<pid_t>(std::stol(name.substr(start + 1, end - start - 1)));
            } catch (const std::exception&) {
                pid = 0;
            }
        }
        // A folder without an id is another program's, or an older test build's: nobody to ask.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            left.push_back(path);
    }
    return left;
}

TempFolder::TempFolder() {
    std::string pattern = TemporaryFolderPattern(QDir::tempPath().toStdString(), "test");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = name.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ProgramFolderScope::ProgramFolderScope() {
    platform::SetProgramFolderForTesting(folder_.Path());
}

ProgramFolderScope::~ProgramFolderScope() {
    platform::SetProgramFolderForTesting("");
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FolderEntryNames(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tessoral_test
