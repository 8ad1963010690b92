// Temporary files that name the process writing them: "<prefix><process id in hex>-<unique>.tmp". A
// later run removes the ones whose process is gone (a run that was killed) and never one whose process
// still lives. Used by the catalogue update for its downloads and its new catalogue file.
#pragma once

#include <string>

namespace platform {

// Creates a new empty file so named in `folder`; false with the errno when it cannot.
bool CreateOwnedTempFile(const std::string& folder, const std::string& prefix, std::string& path,
                         int& errorNumber);

// Deletes every regular file of `folder` named so with `prefix` whose process no longer runs. A folder
// that cannot be listed or a file that cannot be deleted is left for a later run: leftovers are no
// reason to stop the run that found them.
void RemoveOrphanedTempFiles(const std::string& folder, const std::string& prefix);

} // namespace platform
