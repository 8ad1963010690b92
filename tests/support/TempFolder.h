// A fresh temporary folder for one test, removed with everything in it when the test ends.
// ProgramFolderScope also points the program folder at it, so settings and catalogue land there.
#pragma once

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tessoral_test {

// Makes a fresh folder "tessoral-<kind>-<owner>-XXXXXX" in `parent` and returns its path: the owner's
// process id in the name lets the folders of a child killed before its clean-up be found. Throws when it
// cannot.
std::string MakeTemporaryFolder(const std::string& parent, const std::string& kind, pid_t owner);
// The temporary folders of test processes ("tessoral-test-..." and "tessoral-commit-..." in the
// temporary folder and /dev/shm) that stand now and name one of `owners`: their paths, sorted.
std::vector<std::string> TemporaryFoldersOf(const std::set<pid_t>& owners);
// Removes the temporary folders, with everything in them, that the process `pid` made: a child killed
// before its clean-up ran leaves them.
void RemoveTemporaryFoldersOf(pid_t pid);

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class ProgramFolderScope {
public:
    ProgramFolderScope();
    ~ProgramFolderScope();
    const std::string& Path() const { return folder_.Path(); }
    std::string File(const std::string& name) const { return folder_.File(name); }

private:
    TempFolder folder_;
};

// Whole-file helpers for assertions.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The names in a folder, sorted; what a failed write must not leave behind shows up here.
std::vector<std::string> FolderEntryNames(const std::string& path);

} // namespace tessoral_test
