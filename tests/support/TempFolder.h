// A fresh temporary folder for one test, removed with everything in it when the test ends.
// ProgramFolderScope also points the program folder at it, so settings and catalogue land there.
#pragma once

#include <string>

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

} // namespace tessoral_test
