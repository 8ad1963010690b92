/*
 * Supplies the archive's file primitives: safe names and entries, path joining, bounded metadata
 * reads, SHA-256 and identity stamps, durable folder creation, sorted listings, the link guard and
 * the parsing of Analysis numbers. Every rewrite goes through a staged copy: WritePendingAndCommit
 * writes a fresh file at the target name plus kPendingSuffix, and CommitStagedFile then either
 * replaces the target durably or drops the copy when the contents already match. A path built from
 * an entry passes IsSafeArchiveEntry and TArchiveGuard::Place before it is used. Place walks from
 * the root down without following links. Listings are sorted by name with case set aside, so
 * journals and the index come out in the same order everywhere. Failures raise ArchiveError
 * carrying the sentence the user sees.
 */
#include "archive/ArchiveFiles.h"

#include "archive/ArchiveText.h"
#include "platform/Clock.h"
#include "platform/FileDigest.h"
#include "platform/Files.h"
#include "platform/HeldFolders.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

// SanitizeFileName cuts a name after this many code points. It counts UTF-8 lead bytes, so a cut
// never splits a character.
constexpr std::size_t kSafeNameMaxCodePoints = 70;
constexpr int kAnalysisNumberMax = 2000000000;
// ParseAnalysisNumber refuses a value above this before it appends another digit. This bounds the
// digit count: with "Analysis_20000000000", the value after ten digits is 2000000000, which is
// above 200000000, so the result is 0 and the eleventh digit is never added.
constexpr int kAnalysisNumberBeforeLastDigit = kAnalysisNumberMax / 10;
const char kAnalysisPrefix[] = "Analysis_";
// IsSafeArchiveEntry refuses this as an entry's first component, so no saved or staged entry can
// name the staging folder itself.
const char kStagingFolderName[] = "_pending";
// The Analysis folder's own journal and markers: no saved result is ever named like them.
const char* const kControlFiles[] = {"INCOMPLETE.txt", "Pending_Files.txt", "Saved_Files.txt",
                                     "Last_Saved.txt"};

// Covers both path separators, the reserved punctuation and every byte below 32. Bytes of 128 and
// up pass, so the letters of UTF-8 names survive.
bool IsForbiddenNameChar(unsigned char c) {
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return c < 32;
    }
}

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string HexUpper(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Folds the 64-bit device to 32 bits by XOR of its halves, then appends the inode, size and
// modification time as 16 hex digits each, 56 characters in all. A device of 0x0000000100000002,
// for example, folds to "00000003".
std::string StampText(const platform::FileIdentity& identity) {
    const std::uint32_t deviceFolded = static_cast<std::uint32_t>(identity.device ^ (identity.device >> 32));
    std::string stamp = HexUpper(deviceFolded);
    for (std::uint64_t value : {identity.inode, identity.size, identity.modifiedNs}) {
        stamp += HexUpper(static_cast<std::uint32_t>(value >> 32));
        stamp += HexUpper(static_cast<std::uint32_t>(value));
    }
    return stamp;
}

// Both '/' and '\' split, and empty parts are kept, so callers can refuse them: "a//b" gives
// {"a","","b"}, "a/" gives {"a",""} and "" gives {""}.
std::vector<std::string> SplitEntry(const std::string& entry) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : entry) {
        if (c == '/' || c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// Leaves a lone "/" alone, so the root stays the root, while "a//" becomes "a".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Compares against the folder plus '/', so "/x/obs2" is not inside "/x/obs". When the folder is
// "/", every absolute path is inside it.
bool IsInside(const std::string& path, const std::string& folder) {
    if (path == folder)
        return true;
    std::string prefix = folder == "/" ? folder : folder + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// A folder's entries sorted by name with letter case aside, the order in which the file systems the
// archive format grew up on return them, so journals and the index read the same everywhere.
void SortByName(std::vector<platform::FolderEntry>& entries) {
    // Names equal apart from case are ordered by their exact bytes, which keeps the order stable:
    // "A.txt" comes before "a.txt".
    std::sort(entries.begin(), entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
                  const std::string ua = UpperAscii(a.name), ub = UpperAscii(b.name);
                  return ua != ub ? ua < ub : a.name < b.name;
              });
}

// Lists one folder in name order; a listing that fails raises, or leaves the list empty when
// `raise` is false.
bool ListFolderSorted(const std::string& folder, std::vector<platform::FolderEntry>& entries, bool raise) {
    int errorNumber = 0;
    if (!platform::ListFolder(folder, entries, errorNumber)) {
        if (raise)
            throw ArchiveError("Cannot read folder \"" + folder + "\". " +
                               platform::SystemErrorMessage(errorNumber));
        return false;
    }
    SortByName(entries);
    return true;
}

// Recurses into entries of kind Folder and collects entries of kind File, giving each as a path
// relative to the root with '/' between parts. Entries of any other kind are left out. With
// `raise` false, a subfolder that cannot be listed adds nothing and the walk goes on.
void CollectFiles(const std::string& root, const std::string& prefix, std::vector<std::string>& list,
                  bool raise) {
    std::vector<platform::FolderEntry> entries;
    if (!ListFolderSorted(prefix.empty() ? root : JoinPath(root, prefix), entries, raise))
        return;
    for (const platform::FolderEntry& entry : entries) {
        const std::string relative = prefix.empty() ? entry.name : JoinPath(prefix, entry.name);
        if (entry.kind == platform::EntryKind::File)
            list.push_back(relative);
        else if (entry.kind == platform::EntryKind::Folder)
            CollectFiles(root, relative, list, raise);
    }
}

// Matches the "Analysis_" prefix without regard to case and keeps entries of kind Folder only.
std::vector<std::string> AnalysisFolderNames(const std::vector<platform::FolderEntry>& entries) {
    const std::string prefix = kAnalysisPrefix;
    std::vector<std::string> folders;
    for (const platform::FolderEntry& entry : entries)
        if (entry.kind == platform::EntryKind::Folder && entry.name.size() >= prefix.size() &&
            SameText(entry.name.substr(0, prefix.size()), prefix))
            folders.push_back(entry.name);
    return folders;
}

// Removes an old file or link at the name so that the next create starts afresh.
void RemoveOldFile(const std::string& path) {
    platform::EntryKind kind;
    int errorNumber = 0;
    if (!platform::PathKind(path, kind, errorNumber) || kind == platform::EntryKind::Folder)
        return; // the fresh create reports whatever stands in its way
    // A failed delete is not reported here; the create that follows fails with its own error.
    platform::DeleteFile(path, errorNumber);
}

} // namespace

// Replaces forbidden bytes with '_', trims, drops trailing dots and spaces, and cuts to the
// code-point limit. For example, "a:b. " becomes "a_b". A name left empty becomes "UNKNOWN".
std::string SanitizeFileName(const std::string& text) {
    std::string name;
    name.reserve(text.size());
    for (char c : text)
        name += IsForbiddenNameChar(static_cast<unsigned char>(c)) ? '_' : c;
    name = TrimControl(name);
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    if (name.empty())
        return "UNKNOWN";
    std::size_t codePoints = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (IsUtf8Continuation(name[i]))
            continue;
        if (codePoints == kSafeNameMaxCodePoints)
            return name.substr(0, i);
        ++codePoints;
    }
    return name;
}

// A folder that already ends with '/' gets no second separator.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Makes the path absolute against the current directory. lexically_normal removes "." and ".." by
// text alone and resolves no links.
std::string ExpandFileName(const std::string& path) {
    if (path.empty())
        return path;
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return absolute.lexically_normal().string();
}

// Reads at most kArchiveMetadataLimitBytes. A missing file gives an empty string with *present
// false; every other outcome except a completed read raises. *present is set before any throw, so
// it is true even for an entry that is not a regular file.
std::string ReadArchiveMetadata(const std::string& path, bool* present) {
    std::string bytes;
    int errorNumber = 0;
    const platform::BoundedRead read = platform::ReadFileBounded(path, kArchiveMetadataLimitBytes, bytes,
                                                                 errorNumber, platform::ReadFrom::Archive);
    if (present)
        *present = read != platform::BoundedRead::Missing;
    switch (read) {
    case platform::BoundedRead::Done:
        return bytes;
    case platform::BoundedRead::Missing:
        return std::string();
    case platform::BoundedRead::NotRegular:
        throw ArchiveError("Archive metadata is not a regular file: " + path);
    case platform::BoundedRead::TooLarge:
        throw ArchiveError("Archive metadata too large: " + path);
    case platform::BoundedRead::OpenFailed:
        throw ArchiveError("Cannot open file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber));
    case platform::BoundedRead::ReadFailed:
        break;
    }
    throw ArchiveError("Cannot read file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber));
}

namespace {

// Read and None both end in the generic read-error sentence below.
[[noreturn]] void ThrowDigestFailure(platform::Sha256Stage failed, const std::string& path) {
    switch (failed) {
    case platform::Sha256Stage::Open:
        throw ArchiveError("Cannot open input for SHA-256: " + path);
    case platform::Sha256Stage::Identity:
        throw ArchiveError("Cannot read file identity.");
    case platform::Sha256Stage::Unavailable:
        throw ArchiveError("SHA-256 is unavailable.");
    case platform::Sha256Stage::Update:
        throw ArchiveError("SHA-256 update failed.");
    case platform::Sha256Stage::Final:
        throw ArchiveError("SHA-256 finalization failed.");
    case platform::Sha256Stage::Read:
    case platform::Sha256Stage::None:
        break;
    }
    throw ArchiveError("Read error during SHA-256.");
}

// Gives two uppercase hex digits per byte, so a SHA-256 digest yields 64 characters.
std::string DigestText(const platform::Sha256Digest& digest) {
    std::string text;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

// The SHA-256 of an archive file of a save, opened through no link; empty when no regular file of its
// own stands at its name (a link, a FIFO, nothing, or a file with a second name, which shares its content
// with a file that may lie anywhere): that is not the archive's file, whatever it leads to.
std::string ArchiveFileSha256(const std::string& path) {
    platform::Sha256Digest digest{};
    platform::FileIdentity identity;
    platform::Sha256Stage failed = platform::Sha256Stage::None;
    int errorNumber = 0;
    if (platform::Sha256OfFile(path, digest, &identity, failed, errorNumber, platform::ReadFrom::Archive))
        return identity.names > 1 ? std::string() : DigestText(digest);
    // These errors from the open mean that no file of the archive's own stands at the name. Any
    // other failure raises instead of passing for a mismatch.
    const bool notThatFile =
        failed == platform::Sha256Stage::Open &&
        (errorNumber == ELOOP || errorNumber == ENOENT || errorNumber == ENOTDIR || errorNumber == EINVAL);
    if (notThatFile)
        return std::string();
    ThrowDigestFailure(failed, path);
}

} // namespace

// Unlike ArchiveFileSha256, this opens without ReadFrom::Archive. The identity is requested only
// when a stamp is wanted, and it comes from the same call as the digest.
std::string FileSha256(const std::string& path, std::string* identityStamp) {
    platform::Sha256Digest digest{};
    platform::FileIdentity identity;
    platform::Sha256Stage failed = platform::Sha256Stage::None;
    int errorNumber = 0;
    if (!platform::Sha256OfFile(path, digest, identityStamp ? &identity : nullptr, failed, errorNumber))
        ThrowDigestFailure(failed, path);
    if (identityStamp)
        *identityStamp = StampText(identity);
    return DigestText(digest);
}

std::string FileIdentityStamp(const std::string& path) {
    platform::FileIdentity identity;
    bool opened = false;
    int errorNumber = 0;
    // `opened` tells whether the failure came at the open or later, and that choice selects the
    // message.
    if (!platform::InspectFile(path, identity, opened, errorNumber)) {
        if (!opened)
            throw ArchiveError("Cannot inspect input file: " + path);
        throw ArchiveError("Cannot inspect input identity.");
    }
    return StampText(identity);
}

// Creates the missing parents first, recursing until the parent is ".", "/" or the path itself.
// EEXIST is accepted when a folder stands there after all, for example one created meanwhile by
// another process.
void ForceDirectory(const std::string& folder) {
    const std::string path = WithoutTrailingSlash(folder);
    if (path.empty() || platform::FolderExists(path))
        return;
    const std::string parent = platform::FolderOf(path);
    if (parent != path && parent != "." && parent != "/")
        ForceDirectory(parent);
    int errorNumber = 0;
    if (!platform::MakeFolder(path, errorNumber) && !(errorNumber == EEXIST && platform::FolderExists(path)))
        throw ArchiveError("Cannot create directory: " + folder);
}

// Collects the missing folders deepest first; for example, creating a/b/c where only a exists
// records {a/b/c, a/b}. After creating them it syncs a, then a/b; a/b/c holds no new folder, so it
// needs no sync. If any sync fails, the new folders are removed deepest first and the call raises,
// so no folder remains whose entry may not have been made durable.
void ForceDirectoryDurably(const std::string& folder) {
    const std::string path = WithoutTrailingSlash(folder);
    std::vector<std::string> created; // the missing folders, deepest first
    std::string existing = path;
    while (!existing.empty() && !platform::FolderExists(existing)) {
        created.push_back(existing);
        const std::string parent = platform::FolderOf(existing);
        if (parent == existing)
            break;
        existing = parent;
    }
    if (created.empty())
        return;
    ForceDirectory(path);
    // The parent of the first new folder, then every new folder that holds a newer one.
    int errorNumber = 0;
    bool synced = platform::SyncFolder(existing, errorNumber);
    for (std::size_t i = created.size(); synced && i-- > 1;)
        synced = platform::SyncFolder(created[i], errorNumber);
    if (synced)
        return;
    for (const std::string& made : created)
        platform::RemoveFolder(made, errorNumber);
    throw ArchiveError("Cannot create directory: " + folder);
}

// Creates the parent folders, then clears any old file or link at the name so that WriteNewFile
// starts from a fresh file.
void WriteUtf8FileWithFolder(const std::string& path, const std::string& text) {
    ForceDirectory(platform::FolderOf(path));
    RemoveOldFile(path);
    int errorNumber = 0;
    if (!platform::WriteNewFile(path, text, errorNumber))
        throw ArchiveError("Cannot write file \"" + path + "\". " +
                           platform::SystemErrorMessage(errorNumber));
}

void CommitStagedFile(const std::string& staged, const std::string& target) {
    ForceDirectory(platform::FolderOf(target));
    platform::EntryKind kind;
    int errorNumber = 0;
    // A link in the target's place is replaced, never hashed through.
    if (platform::PathKind(target, kind, errorNumber) && kind == platform::EntryKind::File) {
        // Files of different sizes differ: only equal sizes (or sizes that cannot be read) are hashed.
        std::uint64_t targetSize = 0, stagedSize = 0;
        const bool sized = platform::FileSize(target, targetSize, errorNumber) &&
                           platform::FileSize(staged, stagedSize, errorNumber);
        // Both are hashed as the archive's own files: a link put at either name since the check is no
        // file of the archive, so the staged file is committed over whatever stands there.
        const std::string targetSha = (!sized || targetSize == stagedSize) ? ArchiveFileSha256(target) : "";
        // With equal contents, the target is left untouched (its time included) and the staged
        // copy is deleted. An empty digest never matches, so a link or a multiply named file is
        // always replaced.
        if (!targetSha.empty() && targetSha == ArchiveFileSha256(staged)) {
            if (!platform::DeleteFile(staged, errorNumber))
                throw ArchiveError("Cannot remove temporary file.");
            return;
        }
    }
    if (!platform::ReplaceFileDurably(staged, target, errorNumber))
        throw ArchiveError("Cannot commit file: " + target + " (" +
                           platform::SystemErrorMessage(errorNumber) + ").");
}

// The staged copy sits beside the target, in the same folder, for the replace.
void WritePendingAndCommit(const std::string& target, const std::string& text) {
    const std::string staged = target + kPendingSuffix;
    WriteUtf8FileWithFolder(staged, text);
    CommitStagedFile(staged, target);
}

std::string JsonEscape(const std::string& text) {
    std::string json = "\"";
    for (char c : text) {
        unsigned char code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (code < 32) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04X", code);
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// The time comes from platform::CurrentClock, so it follows whatever clock that returns, in the
// form year-month-day hour:minute:second followed by "UTC".
std::string UtcStampText() {
    platform::BrokenDownTime utc = platform::CurrentClock().UtcNow();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", utc.year, utc.month, utc.day,
                  utc.hour, utc.minute, utc.second);
    return text;
}

// Never raises on an unreadable folder; that folder adds nothing to the list.
void ListFiles(const std::string& root, const std::string& prefix, std::vector<std::string>& list) {
    CollectFiles(root, prefix, list, false);
}

void ListFilesOrFail(const std::string& root, const std::string& prefix, std::vector<std::string>& list) {
    CollectFiles(root, prefix, list, true);
}

// Keeps entries of kind Folder only, in the sorted order, and raises if the folder cannot be
// listed.
std::vector<std::string> ListRealFoldersOrFail(const std::string& folder) {
    std::vector<platform::FolderEntry> entries;
    std::vector<std::string> folders;
    ListFolderSorted(folder, entries, true);
    for (const platform::FolderEntry& entry : entries)
        if (entry.kind == platform::EntryKind::Folder)
            folders.push_back(entry.name);
    return folders;
}

// A listing that fails gives an empty list rather than an error.
std::vector<std::string> ListAnalysisFolders(const std::string& observationFolder) {
    std::vector<platform::FolderEntry> entries;
    ListFolderSorted(observationFolder, entries, false);
    return AnalysisFolderNames(entries);
}

std::vector<std::string> ListAnalysisFoldersOrFail(const std::string& observationFolder) {
    std::vector<platform::FolderEntry> entries;
    ListFolderSorted(observationFolder, entries, true);
    return AnalysisFolderNames(entries);
}

std::vector<std::string> ListFolderNamesOrFail(const std::string& folder) {
    std::vector<platform::FolderEntry> entries;
    ListFolderSorted(folder, entries, true);
    std::vector<std::string> names;
    for (const platform::FolderEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

// Refuses absolute paths, any ':' and any ".." anywhere, even inside a name such as "a..b".
bool IsSafeRelativePath(const std::string& text) {
    if (text.empty() || text[0] == '/' || text[0] == '\\')
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ':')
            return false;
        if (text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.')
            return false;
    }
    return true;
}

// "_pending/x" is refused because of its first component. "Saved_Files.txt" is refused as a
// top-level entry, but "Data/Saved_Files.txt" passes, because control names are checked only when
// the entry has a single part.
bool IsSafeArchiveEntry(const std::string& entry) {
    if (!IsSafeRelativePath(entry))
        return false;
    for (char c : entry)
        if (static_cast<unsigned char>(c) < 32)
            return false;
    const std::vector<std::string> parts = SplitEntry(entry);
    for (const std::string& part : parts)
        if (part.empty() || part == ".")
            return false;
    if (SameText(parts.front(), kStagingFolderName))
        return false;
    if (parts.size() == 1)
        for (const char* control : kControlFiles)
            if (SameText(parts.front(), control))
                return false;
    return true;
}

std::string NormalizeArchiveEntry(const std::string& entry) {
    std::string normalized = entry;
    for (char& c : normalized)
        if (c == '\\')
            c = '/';
    return normalized;
}

// ENOENT and ENOTDIR mean nothing stands at the path. Any other error raises, so an unreadable
// path is never taken for a missing one.
bool ExistingEntryKind(const std::string& path, platform::EntryKind& kind) {
    int errorNumber = 0;
    if (platform::PathKind(path, kind, errorNumber))
        return true;
    if (errorNumber == ENOENT || errorNumber == ENOTDIR)
        return false;
    throw ArchiveError("Cannot read file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber));
}

// Any error, including a missing path, counts as not a folder.
bool IsRealFolder(const std::string& path) {
    platform::EntryKind kind;
    int errorNumber = 0;
    return platform::PathKind(path, kind, errorNumber) && kind == platform::EntryKind::Folder;
}

// The root is stored without a trailing slash so that IsInside and the belowRoot offset in Place
// work out.
TArchiveGuard::TArchiveGuard(std::string archiveRoot) : root_(WithoutTrailingSlash(std::move(archiveRoot))) {}

TArchiveGuard::TPlace TArchiveGuard::Place(const std::string& folder, std::string& refusal) const {
    const std::string target = WithoutTrailingSlash(folder);
    if (!IsInside(target, root_)) {
        refusal = InvalidArchivePath(target, "it is not inside " + root_);
        return TPlace::OutOfPlace;
    }
    // For root "/a/obs" and target "/a/obs/Analysis_001/Data", the offset is 7, and the parts
    // checked are "Analysis_001" and "Data".
    const std::size_t belowRoot = root_ == "/" ? 1 : root_.size() + 1;
    // Names below the root are ours (sanitised names, checked entries): an empty, "." or ".." part
    // would make the text and the kernel's walk disagree.
    if (target != root_)
        for (const std::string& part : SplitEntry(target.substr(belowRoot)))
            if (part.empty() || part == "." || part == "..") {
                refusal = InvalidArchivePath(target, "an empty, \".\" or \"..\" name on its way");
                return TPlace::OutOfPlace;
            }
    // Each folder is opened from the root down without following a link: within a save from the tree
    // it holds, where a folder in place stays the one the save works in whatever becomes of its name;
    // outside one from a hold of this root for the check alone.
    int errorNumber = 0;
    std::string stoppedAt = target;
    // A save already holding the tree answers from its hold. NotHeld means no hold covers the
    // target, so the root is held just for this check and released when ownHold goes out of scope
    // at return.
    platform::HeldPlace place = platform::HeldFolderPlace(target, errorNumber, &stoppedAt);
    std::optional<platform::HeldFolderTree> ownHold;
    if (place == platform::HeldPlace::NotHeld) {
        ownHold.emplace(root_);
        place = platform::HeldFolderPlace(target, errorNumber, &stoppedAt);
    }
    switch (place) {
    case platform::HeldPlace::Present:
        return TPlace::Present;
    case platform::HeldPlace::Missing:
        return TPlace::Missing;
    case platform::HeldPlace::OutOfPlace:
        // The reason follows the error: ELOOP means a link, ENOTDIR means a non-folder, and
        // anything else is reported as a ".." part.
        refusal = InvalidArchivePath(stoppedAt, errorNumber == ELOOP ? "a link stands in its place"
                                                : errorNumber == ENOTDIR
                                                    ? "something other than a folder stands in its place"
                                                    : "a \"..\" name on its way");
        return TPlace::OutOfPlace;
    case platform::HeldPlace::Failed:
    case platform::HeldPlace::NotHeld:
        break;
    }
    // Failed, or NotHeld after holding the root, raises instead of passing for either a present or
    // a missing folder.
    throw ArchiveError("Cannot read folder \"" + stoppedAt + "\". " +
                       platform::SystemErrorMessage(errorNumber));
}

// Returns false for a missing folder, so the caller may create it, and raises only for one out of
// place.
bool TArchiveGuard::Require(const std::string& folder) const {
    std::string refusal;
    const TPlace place = Place(folder, refusal);
    if (place == TPlace::OutOfPlace)
        throw ArchiveError(refusal);
    return place == TPlace::Present;
}

// `path` is set even when the entry is refused. The guard checks the entry's parent folder: for
// "Data/x.csv" that is Data, and a missing Data still succeeds. A failed folder read raises from
// Place.
bool TArchiveGuard::TryEntryPath(const std::string& folder, const std::string& entry, std::string& path,
                                 std::string* refusal) const {
    path = JoinPath(folder, NormalizeArchiveEntry(entry));
    std::string why;
    if (!IsSafeArchiveEntry(entry))
        why = InvalidArchivePath(path, "a name no archive entry may have");
    else if (Place(platform::FolderOf(path), why) != TPlace::OutOfPlace)
        return true;
    if (refusal)
        *refusal = why;
    return false;
}

std::string TArchiveGuard::EntryPathOrFail(const std::string& folder, const std::string& entry) const {
    std::string path, refusal;
    if (!TryEntryPath(folder, entry, path, &refusal))
        throw ArchiveError(refusal);
    return path;
}

std::string InvalidArchivePath(const std::string& path, const std::string& why) {
    return "Invalid archive path: " + path + " (" + why + ").";
}

// The guard is rooted at the folder itself, so only the entry's own components are walked.
std::string ArchiveEntryPath(const std::string& folder, const std::string& entry) {
    return TArchiveGuard(folder).EntryPathOrFail(folder, entry);
}

// Deletes only the entries listed as files and leaves the folders in place. A listing or a delete
// that fails raises, so the staging folder is never taken for clean when it is not.
void CleanArchiveStaging(const std::string& folder) {
    std::vector<std::string> files;
    // A folder skipped here would keep an earlier save's files, to be committed by a later listing.
    ListFilesOrFail(folder, "", files);
    for (const std::string& entry : files) {
        int errorNumber = 0;
        if (!platform::DeleteFile(JoinPath(folder, entry), errorNumber))
            throw ArchiveError("Cannot clean archive staging file.");
    }
}

// Examples: "Analysis_007" gives 7 and "Analysis_012_mitigation_on" gives 12, while
// "Analysis_12x", "Analysis_" and "analysis_3" give 0. The prefix match here is case-sensitive,
// and 0 means the name has no number.
int ParseAnalysisNumber(const std::string& folderName) {
    const std::string prefix = kAnalysisPrefix;
    if (folderName.compare(0, prefix.size(), prefix) != 0)
        return 0;
    std::size_t i = prefix.size();
    long long value = 0;
    bool anyDigit = false;
    while (i < folderName.size() && folderName[i] >= '0' && folderName[i] <= '9') {
        if (value > kAnalysisNumberBeforeLastDigit)
            return 0;
        value = value * 10 + (folderName[i] - '0');
        anyDigit = true;
        ++i;
    }
    if (!anyDigit || (i < folderName.size() && folderName[i] != '_') || value > kAnalysisNumberMax)
        return 0;
    return static_cast<int>(value);
}
