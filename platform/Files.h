// Whole-file reads and writes, temporary names, durable replacement and moves.
// Every call returns false with an errno value on failure; nothing here throws.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Size in bytes; false when the file cannot be examined.
bool FileSize(const std::string& path, std::uint64_t& size, int& errorNumber);

bool ReadWholeFile(const std::string& path, std::string& bytes, int& errorNumber);

// Creates and truncates `path`, writes `bytes`, flushes them to the disk.
bool WriteWholeFile(const std::string& path, const std::string& bytes, int& errorNumber);

// Creates a new empty file with a unique name "<prefix>XXXXXX.tmp" in `folder`.
bool CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path, int& errorNumber);

// Moves `source` over `target` so that a crash leaves either the old or the new target:
// fsync the source, rename it over the target, fsync the folder.
bool ReplaceFileDurably(const std::string& source, const std::string& target, int& errorNumber);

// Moves `source` to `target` only when no `target` exists (EEXIST otherwise), durably.
bool MoveFileNoReplace(const std::string& source, const std::string& target, int& errorNumber);

// Copies `source` over `target` (created or truncated) and flushes it.
bool CopyFileOverwrite(const std::string& source, const std::string& target, int& errorNumber);

bool DeleteFile(const std::string& path, int& errorNumber);

// Folder part of a path ("." when the path has none).
std::string FolderOf(const std::string& path);

} // namespace platform
