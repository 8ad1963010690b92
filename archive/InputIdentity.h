// The identity of Save all's input file: its identity stamp, checked against the one recorded when the
// Analysis was built, and its SHA-256, taken from the archive's hash cache "Archive_HashCache.ini" or
// computed and stored there. Plain files, no widgets; every failure is an ArchiveError, but a cache that
// cannot be stored only costs the next save its hashing and is returned to the caller instead.
#pragma once

#include <string>

inline constexpr char kHashCacheFile[] = "Archive_HashCache.ini";
inline constexpr char kHashCacheSection[] = "SHA256";
// The prefix of the hash cache's temporary file (platform::CreateTempFile) in the archive root while it
// is rewritten.
inline constexpr char kHashCacheTempPrefix[] = "Archive_HashCache.ini.";
// How long a store waits for another instance to finish its rewrite of the cache (at most 16 MiB read
// and written).
inline constexpr int kHashCacheLockWaitMs = 10000;

// Tests: the store's wait for the cache lock, so a lock held past it needs no ten-second test.
void SetHashCacheLockWaitForTesting(int waitMs);

// 64 upper-case hexadecimal digits: the only SHA-256 text the archive takes from a file.
bool IsSha256Text(const std::string& text);

// The cached SHA-256 of the stamp in section [SHA256] of the cache text; empty when absent or when the
// value is not a SHA-256 text.
std::string HashCacheValue(const std::string& cacheText, const std::string& stamp);
// The cache text with the stamp's key set to `sha256` in section [SHA256] (the section added when
// missing); every other line stays as it was.
std::string WithHashCacheValue(const std::string& cacheText, const std::string& stamp,
                               const std::string& sha256);

// Reads the cache of the archive root (ReadArchiveMetadata) and returns the stamp's SHA-256 or empty;
// a cache that is too large or unreadable counts as empty, as does a link at its name (never read through).
std::string ReadHashCache(const std::string& archiveRoot, const std::string& stamp);
// Rewrites the whole cache through a unique temporary file in the archive root, replaced durably over
// the cache, so another instance's reader sees the old or the new file, never a part. The archive root
// is locked from the read to the replacement, so instances storing at once keep each other's entries;
// temporary files that killed writers left are removed under that lock, and a cache that is too large
// or unreadable is replaced by one holding only the new entry.
void StoreHashCache(const std::string& archiveRoot, const std::string& stamp, const std::string& sha256);

// Stamp of the input, the "input_stamp" recorded with the Analysis compared, then the SHA-256 from the
// cache or hashed. `inputSha256` keeps a computed digest even when the check after hashing fails, and is
// stored in the cache only when the input did not change while it was hashed. A store that fails (the
// cache locked past the wait, not writable, a folder at its name) does not fail the identity: its message
// is left in `cacheNotStored`, empty otherwise. Returns the stamp.
std::string IdentifyInput(const std::string& inputPath, const std::string& appliedStamp,
                          const std::string& archiveRoot, std::string& inputSha256,
                          std::string& cacheNotStored);
