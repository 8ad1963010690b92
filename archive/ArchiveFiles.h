// The observation archive's file primitives: safe names, path joining, bounded metadata reads, the
// SHA-256 and identity stamp of a file, folder creation, writing through a fresh ".pending" file with a
// content-aware commit, the staging clean-up and the checks that keep every archive entry inside its
// folder. Free functions without state; every failure is an ArchiveError carrying the user's sentence.
// Save all and the analysis records are built on them. Paths are written with '/'; archive entries
// are read with '\' or '/'.
#pragma once

#include "platform/Files.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint64_t kArchiveMetadataLimitBytes = 16u * 1024u * 1024u;
inline constexpr char kPendingSuffix[] = ".pending";

// A text as one safe folder-name component: forbidden and control characters become '_', blanks and
// trailing dots go, never empty ("UNKNOWN"), at most 70 characters (code points, never a cut sequence).
std::string SanitizeFileName(const std::string& text);
// The folder with a trailing '/' added when missing, followed by the name.
std::string JoinPath(const std::string& folder, const std::string& name);

// The full path of a file name: relative names are taken from the current folder, "." and ".." parts
// are resolved as text (links are not). An empty name stays empty.
std::string ExpandFileName(const std::string& path);

// The whole file as text; empty when the file does not exist. Regular files of at most 16 MiB only. It
// is read as the archive's own file (platform::ReadFrom::Archive): a link at its name or on its way is
// not that file and reads as missing. `present`, when given, tells whether the file was there.
std::string ReadArchiveMetadata(const std::string& path, bool* present = nullptr);

// SHA-256 of the file as 64 upper-case hexadecimal digits, read 1 MiB at a time. When `identityStamp`
// is given it receives the stamp of the very descriptor that is hashed.
std::string FileSha256(const std::string& path, std::string* identityStamp = nullptr);
// Device, inode, size and modification time in nanoseconds as 56 upper-case hexadecimal digits; a
// cache key: a rewrite in place that keeps all four is not noticed, by design.
std::string FileIdentityStamp(const std::string& path);

// The folder and every missing parent exist afterwards.
void ForceDirectory(const std::string& folder);
// ForceDirectory, and every folder it creates made durable in its parent before it returns, so that a
// power cut cannot take back a folder that files are then committed into. When a sync fails, the
// folders it created go again (the retry creates and syncs them afresh) and it raises "Cannot create
// directory: " + folder.
void ForceDirectoryDurably(const std::string& folder);
// Creates the path's folder, then writes the text into a fresh file (an old file or link at that name
// is removed first, never written through).
void WriteUtf8FileWithFolder(const std::string& path, const std::string& text);
// Equal content: the staged file goes and the target stays untouched. Else the staged file replaces
// the target durably; on failure it stays where it is. Both are hashed as the archive's own files, so a
// link or a file with a second name at the target is never equal and is replaced; the rename refuses a
// staged file with a second name, or anything put at the staged name after it was flushed.
void CommitStagedFile(const std::string& staged, const std::string& target);
// Writes target + ".pending", then commits it onto the target.
void WritePendingAndCommit(const std::string& target, const std::string& text);

// The text as a JSON string in double quotes; control characters as \u00XX, no short escapes.
std::string JsonEscape(const std::string& text);
// The current UTC time as "yyyy-mm-dd hh:nn:ss UTC", always with ':' whatever the region.
std::string UtcStampText();

// Appends the entry (relative to root, joined with '/') of every regular file below root + prefix,
// each folder's entries in name order (letter case aside), as the archive's journals expect them.
// Links are neither listed nor followed; an unreadable folder is skipped.
void ListFiles(const std::string& root, const std::string& prefix, std::vector<std::string>& list);
// ListFiles for lists whose gaps would lose results (the staging folder, its clean-up): a folder that
// cannot be listed raises "Cannot read folder ..." instead of being skipped.
void ListFilesOrFail(const std::string& root, const std::string& prefix, std::vector<std::string>& list);
// The names of the real folders (not links) in a folder, in name order (letter case aside); raises
// "Cannot read folder ..." when the folder cannot be listed, so a failed listing never passes for none.
std::vector<std::string> ListRealFoldersOrFail(const std::string& folder);
// Those of them whose name begins with "Analysis_" (letter case aside).
std::vector<std::string> ListAnalysisFolders(const std::string& observationFolder);
// The same, raising "Cannot read folder ..." when the observation folder cannot be listed.
std::vector<std::string> ListAnalysisFoldersOrFail(const std::string& observationFolder);
// The names of every entry of a folder, in name order; raises when the folder cannot be listed.
std::vector<std::string> ListFolderNamesOrFail(const std::string& folder);
// Not empty, not rooted, no ':' and no "..".
bool IsSafeRelativePath(const std::string& text);
// IsSafeRelativePath, and also no control character, no empty or "." component, none of the Analysis
// folder's own control files and nothing under "_pending".
bool IsSafeArchiveEntry(const std::string& entry);
// The entry with '\' read as '/'.
std::string NormalizeArchiveEntry(const std::string& entry);

// The archive's guard against links: every folder a save joins a name to, writes into or deletes from
// must be a real folder at its own place below the archive root, the root being the only folder that
// may be reached through a link. A folder moved out of the archive and linked back, or a link (dangling
// or not) planted anywhere on the way down from the root, would otherwise take writes and deletes
// outside the archive. The check is the held walk (HeldFolderPlace): each folder opened from the root
// down without following a link, in the tree the save holds, or in a hold of this root for the check.
class TArchiveGuard {
public:
    explicit TArchiveGuard(std::string archiveRoot);

    // "Invalid archive path: <folder> (<why>)." unless the folder lies below the root as text and every
    // folder on the way from the root down to it that exists is a real folder, no link; the folder
    // named is the one where the walk stopped. Folders missing at the end pass (the save creates them).
    // Raises "Cannot read folder ..." with the system's text when the check cannot be made. True when
    // the folder exists.
    bool Require(const std::string& folder) const;
    // The full path of an entry below `folder` (itself at or below the root): false when
    // IsSafeArchiveEntry refuses the entry or a folder on its way is not in place (as Require), with
    // the refusal's text in `refusal` when given, so a caller can skip what an old list names through a
    // link; raises when the check cannot be made.
    bool TryEntryPath(const std::string& folder, const std::string& entry, std::string& path,
                      std::string* refusal = nullptr) const;
    // As TryEntryPath, raising the refusal.
    std::string EntryPathOrFail(const std::string& folder, const std::string& entry) const;

private:
    enum class TPlace { Present, Missing, OutOfPlace };
    // OutOfPlace with the refusal's text.
    TPlace Place(const std::string& folder, std::string& refusal) const;
    std::string root_;
};

// "Invalid archive path: <path> (<why>).": a save refused because of where a path leads.
std::string InvalidArchivePath(const std::string& path, const std::string& why);
// The full path of an entry below `folder`, taken as its own archive root: IsSafeArchiveEntry, then no
// link and nothing but real folders on the way from `folder` to the entry. "Invalid archive path: ..."
// otherwise.
std::string ArchiveEntryPath(const std::string& folder, const std::string& entry);
// What stands at the path, links not followed; false when nothing does. Any other failure raises
// "Cannot read file ..." with the system's text, so that an error never passes for a missing file.
bool ExistingEntryKind(const std::string& path, platform::EntryKind& kind);
// True when the path is a real folder, not a link to one.
bool IsRealFolder(const std::string& path);
// Deletes every file below the folder in listing order; folders stay.
void CleanArchiveStaging(const std::string& folder);
// 1 to 2000000000 for "Analysis_<digits>" optionally followed by '_' and more; else 0.
int ParseAnalysisNumber(const std::string& folderName);
