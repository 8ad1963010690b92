// Hands a document to the desktop's default viewer, as the file manager would open it.
// Used by the help button (the manual) and the archive's "Open results folder".
#pragma once

#include <string>

namespace platform {

// A relative path is taken from the process's current folder. False when nothing could open it.
bool OpenWithDefaultViewer(const std::string& path);

} // namespace platform
