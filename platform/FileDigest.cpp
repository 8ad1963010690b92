/*
 * Reads a file's identity with fstat on the same descriptor it opens, and streams the content
 * through OpenSSL's EVP SHA-256. Both functions ask the fault seam before each open, inspect and
 * read step, so a test can fail any of them. Both open through OpenAt with a HeldUse chosen per
 * call.
 */
#include "platform/FileDigest.h"

#include "platform/FileDescriptor.h"
#include "platform/FileFaults.h"
#include "platform/HeldFolders.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Upper bound of the read buffer: a file of 1 MiB or more is hashed in 1 MiB reads.
constexpr std::size_t kHashBlockBytes = 1 << 20;
// Lower bound of the read buffer, 4 KiB, used for any file under 4 KiB.
constexpr std::size_t kSmallestHashBlockBytes = 1 << 12;

// modifiedNs joins seconds and nanoseconds: st_mtim of 1 s and 500000000 ns gives 1500000000.
FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modifiedNs = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ULL +
                          static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    identity.names = static_cast<std::uint64_t>(info.st_nlink);
    return identity;
}

// Lets unique_ptr free the EVP context on every early return of Sha256OfFile.
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

bool InspectFile(const std::string& path, FileIdentity& identity, bool& opened, int& errorNumber) {
    opened = false;
    if (TakeFileFault(FileStep::Open, errorNumber, 0, path))
        return false;
    // O_PATH yields a descriptor that fstat can use without opening the content for reading.
    FileDescriptor fd(OpenAt(path, HeldUse::Read, O_PATH | O_CLOEXEC, errorNumber));
    if (fd.get() < 0)
        return false;
    // Set before the Inspect fault and fstat, so a failure after this point reports opened true.
    opened = true;
    if (TakeFileFault(FileStep::Inspect, errorNumber, 0, path))
        return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        errorNumber = errno;
        return false;
    }
    identity = IdentityOf(info);
    return true;
}

bool Sha256OfFile(const std::string& path, Sha256Digest& digest, FileIdentity* identity,
                  Sha256Stage& failedStage, int& errorNumber, ReadFrom from) {
    // Both outputs are reset, so a failure that gives no errno (Unavailable, Update, Final) leaves
    // errorNumber 0.
    failedStage = Sha256Stage::None;
    errorNumber = 0;
    if (TakeFileFault(FileStep::Open, errorNumber, 0, path)) {
        failedStage = Sha256Stage::Open;
        return false;
    }
    // Non-blocking, so a FIFO put in place of an input can never hang the program.
    const HeldUse use = from == ReadFrom::Archive ? HeldUse::ArchiveRead : HeldUse::Read;
    FileDescriptor fd(OpenAt(path, use, O_RDONLY | O_NONBLOCK | O_CLOEXEC, errorNumber));
    if (fd.get() < 0) {
        failedStage = Sha256Stage::Open;
        return false;
    }
    struct stat info {};
    // A taken fault has already set errorNumber. Otherwise fstat failed, and errno is copied
    // below.
    if (TakeFileFault(FileStep::Inspect, errorNumber, 0, path) || ::fstat(fd.get(), &info) != 0) {
        if (errorNumber == 0)
            errorNumber = errno;
        failedStage = Sha256Stage::Identity;
        return false;
    }
    // Only a regular file has a content to name; a FIFO or device in its place is not opened further.
    if (!S_ISREG(info.st_mode)) {
        errorNumber = EINVAL;
        failedStage = Sha256Stage::Open;
        return false;
    }
    // The identity describes the descriptor being hashed, taken before any read.
    if (identity)
        *identity = IdentityOf(info);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    // Failure to create or initialise the context leaves errorNumber 0.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        failedStage = Sha256Stage::Unavailable;
        return false;
    }
    // A small file needs no 1 MiB buffer: clearing one costs more than hashing the file, and the archive
    // hashes dozens of small files at every save.
    const std::uint64_t sizeHint = static_cast<std::uint64_t>(info.st_size) + 1;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(
        std::clamp<std::uint64_t>(sizeHint, kSmallestHashBlockBytes, kHashBlockBytes)));
    for (;;) {
        if (TakeFileFault(FileStep::Read, errorNumber, 0, path)) {
            failedStage = Sha256Stage::Read;
            return false;
        }
        ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            // The retry goes back to the top of the loop, so the Read fault and the observers see
            // the step again.
            if (errno == EINTR)
                continue;
            errorNumber = errno;
            failedStage = Sha256Stage::Read;
            return false;
        }
        // End of file. A file that grew after fstat is hashed to its new end.
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
            failedStage = Sha256Stage::Update;
            return false;
        }
    }
    unsigned int length = 0;
    // A SHA-256 digest is 32 bytes; any other length is treated as a Final failure.
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        failedStage = Sha256Stage::Final;
        return false;
    }
    return true;
}

} // namespace platform
