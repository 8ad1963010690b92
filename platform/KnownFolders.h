// The user's Documents folder and the roaming application-data folder (~/.config).
// Tests redirect both to temporary folders.
#pragma once

#include <string>

namespace platform {

// Without a trailing separator; empty when it cannot be determined. Documents is the home folder
// when the account has no Documents folder.
std::string DocumentsFolder();
std::string RoamingAppDataFolder();

void SetDocumentsFolderForTesting(const std::string& folder);
void SetRoamingAppDataFolderForTesting(const std::string& folder);

} // namespace platform
