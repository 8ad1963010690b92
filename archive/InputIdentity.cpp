#include "archive/InputIdentity.h"

#include "app/NameValueList.h"
#include "archive/ArchiveFiles.h"
#include "archive/ArchiveText.h"
#include "platform/Files.h"
#include "platform/LockFile.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t kSha256TextLength = 64;
int hashCacheLockWaitMs = kHashCacheLockWaitMs;

// One line of the cache with its own line end, so a rewrite keeps every other line byte for byte.
struct CacheLine {
    std::string text;
    std::string end;
};

std::vector<CacheLine> SplitKeepingEnds(const std::string& text) {
    std::vector<CacheLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find_first_of("\r\n", start);
        if (stop == std::string::npos) {
            lines.push_back({text.substr(start), ""});
            break;
        }
        std::size_t next = stop + 1;
        if (text[stop] == '\r' && next < text.size() && text[next] == '\n')
            ++next;
        lines.push_back({text.substr(start, stop - start), text.substr(stop, next - stop)});
        start = next;
    }
    return lines;
}

bool IsSectionLine(const std::string& line, std::string* name) {
    const std::string trimmed = TrimControl(line);
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']')
        return false;
    if (name)
        *name = TrimControl(trimmed.substr(1, trimmed.size() - 2));
    return true;
}

bool IsKeyLine(const std::string& line, const std::string& key, std::string* value) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || !SameText(TrimControl(line.substr(0, equals)), key))
        return false;
    if (value)
        *value = TrimControl(line.substr(equals + 1));
    return true;
}

// The index range [first, last) of the lines of section [SHA256]; first == npos when it is missing.
void FindSection(const std::vector<CacheLine>& lines, std::size_t& first, std::size_t& last) {
    first = std::string::npos;
    last = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (!IsSectionLine(lines[i].text, &name))
            continue;
        if (first != std::string::npos) {
            last = i;
            return;
        }
        if (SameText(name, kHashCacheSection))
            first = i + 1;
    }
}

// A cache that is too large or cannot be read is only a lost cache: it counts as empty, so the input
// is hashed again and the rewrite replaces it.
std::string UsableHashCacheText(const std::string& archiveRoot) {
    try {
        return ReadArchiveMetadata(JoinPath(archiveRoot, kHashCacheFile));
    } catch (const ArchiveError&) {
        return std::string();
    }
}

// False with the errno when the archive root cannot be listed or a temporary file there not deleted: the
// folder the cache is replaced in is failing.
bool RemoveHashCacheTemporaries(const std::string& archiveRoot, int& errorNumber) {
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(archiveRoot, entries, errorNumber))
        return false;
    for (const platform::FolderEntry& entry : entries)
        if (entry.kind == platform::EntryKind::File &&
            platform::IsTempFileName(entry.name, kHashCacheTempPrefix) &&
            !platform::DeleteFile(JoinPath(archiveRoot, entry.name), errorNumber) && errorNumber != ENOENT)
            return false;
    return true;
}

} // namespace

void SetHashCacheLockWaitForTesting(int waitMs) {
    hashCacheLockWaitMs = waitMs;
}

bool IsSha256Text(const std::string& text) {
    if (text.size() != kSha256TextLength)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

std::string HashCacheValue(const std::string& cacheText, const std::string& stamp) {
    const std::vector<CacheLine> lines = SplitKeepingEnds(cacheText);
    std::size_t first = 0, last = 0;
    FindSection(lines, first, last);
    if (first == std::string::npos)
        return std::string();
    for (std::size_t i = first; i < last; ++i) {
        std::string value;
        if (IsKeyLine(lines[i].text, stamp, &value))
            return IsSha256Text(value) ? value : std::string();
    }
    return std::string();
}

std::string WithHashCacheValue(const std::string& cacheText, const std::string& stamp,
                               const std::string& sha256) {
    std::vector<CacheLine> lines = SplitKeepingEnds(cacheText);
    const std::string entry = stamp + "=" + sha256;
    std::size_t first = 0, last = 0;
    FindSection(lines, first, last);
    if (first == std::string::npos) {
        if (!lines.empty() && lines.back().end.empty())
            lines.back().end = "\r\n";
        lines.push_back({std::string("[") + kHashCacheSection + "]", "\r\n"});
        lines.push_back({entry, "\r\n"});
    } else {
        bool replaced = false;
        for (std::size_t i = first; i < last && !replaced; ++i) {
            if (IsKeyLine(lines[i].text, stamp, nullptr)) {
                lines[i].text = entry;
                replaced = true;
            }
        }
        if (!replaced) {
            // After the section's last line that holds anything, so blank lines keep separating sections.
            std::size_t at = first;
            for (std::size_t i = first; i < last; ++i)
                if (!TrimControl(lines[i].text).empty())
                    at = i + 1;
            if (at > 0 && lines[at - 1].end.empty())
                lines[at - 1].end = "\r\n";
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), CacheLine{entry, "\r\n"});
        }
    }
    std::string text;
    for (const CacheLine& line : lines)
        text += line.text + line.end;
    return text;
}

std::string ReadHashCache(const std::string& archiveRoot, const std::string& stamp) {
    return HashCacheValue(UsableHashCacheText(archiveRoot), stamp);
}

void StoreHashCache(const std::string& archiveRoot, const std::string& stamp, const std::string& sha256) {
    const std::string cachePath = JoinPath(archiveRoot, kHashCacheFile);
    const auto writeFailure = [&](int errorNumber) {
        return ArchiveError("Cannot write file \"" + cachePath + "\". " +
                            platform::SystemErrorMessage(errorNumber));
    };
    // Read, change and replace under one lock, or two instances storing at once would each write the
    // cache they read and the later would drop the earlier's entry.
    platform::FolderLock lock;
    int errorNumber = 0;
    if (!lock.Acquire(archiveRoot, hashCacheLockWaitMs, errorNumber))
        throw writeFailure(errorNumber);
    // Holding the lock, no other instance is writing a temporary file: any left is a killed writer's.
    if (!RemoveHashCacheTemporaries(archiveRoot, errorNumber))
        throw writeFailure(errorNumber);
    const std::string text = WithHashCacheValue(UsableHashCacheText(archiveRoot), stamp, sha256);
    std::string tempPath;
    if (!platform::CreateTempFile(archiveRoot, kHashCacheTempPrefix, tempPath, errorNumber))
        throw writeFailure(errorNumber);
    if (!platform::WriteWholeFile(tempPath, text, errorNumber) ||
        !platform::ReplaceFileDurably(tempPath, cachePath, errorNumber)) {
        int ignored = 0;
        platform::DeleteFile(tempPath, ignored);
        throw writeFailure(errorNumber);
    }
}

std::string IdentifyInput(const std::string& inputPath, const std::string& appliedStamp,
                          const std::string& archiveRoot, std::string& inputSha256,
                          std::string& cacheNotStored) {
    cacheNotStored.clear();
    const std::string stamp = FileIdentityStamp(inputPath);
    if (!appliedStamp.empty() && appliedStamp != stamp)
        throw ArchiveError(
            "The original .fil changed since this Analysis was built. Restore the original before saving.");
    inputSha256 = ReadHashCache(archiveRoot, stamp);
    if (!inputSha256.empty())
        return stamp;
    std::string hashedStamp;
    inputSha256 = FileSha256(inputPath, &hashedStamp);
    if (hashedStamp != stamp || FileIdentityStamp(inputPath) != stamp)
        throw ArchiveError("Input changed while hashing; retry after acquisition stops.");
    try {
        StoreHashCache(archiveRoot, stamp, inputSha256);
    } catch (const ArchiveError& failure) {
        // The digest is computed and checked: the cache would only spare the next save this hashing.
        cacheNotStored = failure.what();
    }
    return stamp;
}
