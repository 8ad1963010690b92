// The program folder: where the settings file, the local catalogue and the archive live.
// It is the executable's folder; tests point it at a temporary folder.
#pragma once

#include <string>

namespace platform {

// Absolute path of the program folder, without a trailing separator.
std::string ProgramFolder();

// Joins a folder and a name with exactly one '/' between them.
std::string JoinPath(const std::string& folder, const std::string& name);

// Tests: use this folder instead of the executable's; an empty path restores the default.
void SetProgramFolderForTesting(const std::string& folder);

} // namespace platform
