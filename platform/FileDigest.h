// The identity of a file (device, inode, size, modification time) and the SHA-256 of its content,
// streamed in 1 MiB reads. The archive keys its hash cache on the identity and names observations
// by the digest.
#pragma once

#include "platform/Files.h"

#include <array>
#include <cstdint>
#include <string>

namespace platform {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t modifiedNs = 0; // last modification, nanoseconds since 1970 (st_mtim)
    std::uint64_t names = 0;      // how many names the file has (st_nlink); not part of the identity
};

// Opens the path for its attributes only and reads them from that descriptor. `opened` tells
// whether the open succeeded, so the caller can tell a missing file from a failed inspection.
bool InspectFile(const std::string& path, FileIdentity& identity, bool& opened, int& errorNumber);

using Sha256Digest = std::array<unsigned char, 32>;
enum class Sha256Stage { None, Open, Identity, Unavailable, Read, Update, Final };

// Hashes the whole file with one 1 MiB buffer and the sequential-read hint. When `identity` is
// given it is taken from the descriptor that is hashed, before the first byte is read. On failure
// `failedStage` names the step (and `errorNumber` the errno where the system gave one). An archive
// file (ReadFrom::Archive) is opened through no link, at its name or on its way (ELOOP at Open).
bool Sha256OfFile(const std::string& path, Sha256Digest& digest, FileIdentity* identity,
                  Sha256Stage& failedStage, int& errorNumber, ReadFrom from = ReadFrom::AsGiven);

} // namespace platform
