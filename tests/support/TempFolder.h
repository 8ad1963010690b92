// A fresh temporary folder for one test, removed with everything in it when the test ends.
// ProgramFolderScope also points the program folder at it, so settings and catalogue land there.
#pragma once

#include <string>
#include <vector>

namespace tessoral_test {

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
