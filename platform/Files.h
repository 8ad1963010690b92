// Whole-file reads and writes, temporary names, durable replacement and moves.
// Every call returns false with an errno value on failure; nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Size in bytes; false when the file cannot be examined.
bool FileSize(const std::string& path, std::uint64_t& size, int& errorNumber);

// The file's permission bits (the low twelve of its mode), and whether they let this process
// replace its content: any write bit for root, who could write past them, else write access.
// A file that nobody may write stays read-only for root too.
bool FilePermissions(const std::string& path, unsigned& permissions, bool& writable, int& errorNumber);
bool SetFilePermissions(const std::string& path, unsigned permissions, int& errorNumber);

// A regular file only, opened without blocking: anything else at the name (a FIFO) fails with EINVAL.
bool ReadWholeFile(const std::string& path, std::string& bytes, int& errorNumber);

// Creates and truncates `path`, writes `bytes`, flushes them to the disk.
bool WriteWholeFile(const std::string& path, const std::string& bytes, int& errorNumber);

// Creates a new empty file with a unique name "<prefix>XXXXXX.tmp" in `folder`.
bool CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path,
                    int& errorNumber);
inline constexpr char kTempFileSuffix[] = ".tmp";
// Whether `name` (no folder) may be one CreateTempFile made with `prefix`: the prefix, something, the
// suffix. A later run uses it to find what a killed writer left.
bool IsTempFileName(const std::string& name, const std::string& prefix);

// Moves `source` over `target` so that a crash leaves either the old or the new target:
// fsync the source, rename it over the target, fsync the folder.
bool ReplaceFileDurably(const std::string& source, const std::string& target, int& errorNumber);

// Moves `source` to `target` only when no `target` exists (EEXIST otherwise), durably.
bool MoveFileNoReplace(const std::string& source, const std::string& target, int& errorNumber);

// Copies `source` over `target` (created or truncated) and flushes it. The source is read as
// ReadWholeFile reads: a regular file only, never waited on.
bool CopyFileOverwrite(const std::string& source, const std::string& target, int& errorNumber);

bool DeleteFile(const std::string& path, int& errorNumber);

// Folder part of a path ("." when the path has none).
std::string FolderOf(const std::string& path);

// Creates `path` afresh, refusing an existing file or link there (EEXIST), writes `bytes`, flushes them.
bool WriteNewFile(const std::string& path, const std::string& bytes, int& errorNumber);

enum class BoundedRead { Done, Missing, NotRegular, TooLarge, OpenFailed, ReadFailed };

// How a read reaches its file. AsGiven: the path as it stands, links followed (a recording and its
// records may lie anywhere, in a linked folder too). Archive: a file of the archive itself, read to
// decide where a save writes or what it copies into the archive: below a held root only through the
// held folders, and never through a link, on the way or at the name. A link where that file should be
// is not that file: it reads as Missing, as does a folder on its way that is out of place.
enum class ReadFrom { AsGiven, Archive };

// A file opened once for reading and judged by that descriptor, which every later read or copy uses:
// nothing put at its name after the judgement can be read in its place.
class ReadableFile {
public:
    ReadableFile() = default;
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // Opens without blocking (a FIFO is refused, never waited on). Done only for a regular file;
    // Missing when nothing (or, for an archive file, a link) stands there; NotRegular; OpenFailed
    // with the errno.
    BoundedRead Open(const std::string& path, ReadFrom from, int& errorNumber);
    // The whole file when it holds at most `limit` bytes. Reads at most limit + 1 bytes, so a file that
    // grows meanwhile cannot exceed the limit.
    BoundedRead ReadBounded(std::uint64_t limit, std::string& bytes, int& errorNumber);
    // Copies the rest of the file over `target` (created or truncated) and flushes it.
    bool CopyTo(const std::string& target, int& errorNumber);
    // Where the opened file lies now, every link resolved.
    bool RealPath(std::string& resolved, int& errorNumber) const;

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Reads a regular file of at most `limit` bytes (ReadableFile::Open, then ReadBounded).
BoundedRead ReadFileBounded(const std::string& path, std::uint64_t limit, std::string& bytes,
                            int& errorNumber, ReadFrom from = ReadFrom::AsGiven);

// What a path is, as lstat sees it: a link is reported as a link, never followed.
enum class EntryKind { File, Folder, Link, Other };
struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
};
// False with ENOENT when nothing is there.
bool PathKind(const std::string& path, EntryKind& kind, int& errorNumber);
// The entries of a folder without "." and "..", in the order the file system returns them.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, int& errorNumber);
// The absolute path with every link resolved.
bool RealPath(const std::string& path, std::string& resolved, int& errorNumber);

bool MakeFolder(const std::string& folder, int& errorNumber);
bool RemoveFolder(const std::string& folder, int& errorNumber);
// Makes the folder's entries (a rename or delete in it) durable.
bool SyncFolder(const std::string& folder, int& errorNumber);

} // namespace platform
