/*
 * Replaces the local catalogue file with a fresh one built from the downloaded catalogue package.
 * RunAtnfUpdate wraps UpdateOrThrow, which first clears the leftovers of dead updates and creates
 * three temporary files held by TTessoralAtnfTemps. It then downloads the package with
 * DownloadArchive, extracts psrcat.db with ExtractTarMember and parses it with
 * ParseNativeDatabase. Finally it serialises the catalogue, parses that text back and moves it
 * over the target. Every failure is a CatalogueError, which RunAtnfUpdate turns into a result
 * message, and the temporaries' destructor deletes whatever files are still named on every way
 * out.
 */
#include "catalogue/AtnfUpdate.h"

#include "catalogue/AtnfError.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "catalogue/NativeAtnfDatabase.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/OwnedTempFiles.h"
#include "platform/RunProcess.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace TessoralAtnf {
namespace {

// Every temporary file starts with this prefix, and RemoveOrphanedTempFiles looks for the same
// prefix, so the two uses must stay equal.
constexpr char kTempPrefix[] = "ZQT";
constexpr char kNestedMember[] = "psrcat_tar/psrcat.db";
constexpr char kTopLevelMember[] = "psrcat.db";
// A parsed package with fewer rows than this is refused before it can replace a full catalogue.
constexpr std::size_t kMinimumRows = 100;

constexpr char kUserAgent[] = "Tessoral ATNF catalogue";
constexpr long kConnectTimeoutSeconds = 20;
constexpr long kReceiveTimeoutSeconds = 20;
constexpr long kDownloadTimeoutSeconds = 120;
// Time limit and kill wait for the tar run, in milliseconds; the stop check in ExtractTarMember is
// consulted at each 100 ms wait slice.
constexpr std::uint32_t kTarTimeLimitMs = 30000;
constexpr std::uint32_t kTarKillWaitMs = 5000;
constexpr std::uint32_t kTarWaitSliceMs = 100;

constexpr char kNoTempFolder[] = "Cannot find temporary directory.";
constexpr char kClientFailed[] = "Cannot initialize libcurl for ATNF download.";
constexpr char kDownloadCancelled[] = "ATNF download cancelled.";
constexpr char kDownloadTooLong[] = "ATNF download exceeded two minutes.";
constexpr char kReadFailed[] = "ATNF network read failed.";
constexpr char kEmptyDownload[] = "ATNF returned an empty download.";
constexpr char kTooLarge[] = "ATNF download exceeds 64 MiB.";
constexpr char kDatabaseTooLarge[] = "ATNF file size is invalid (limit 64 MiB).";
constexpr char kNoExtractionOutput[] = "Cannot create extraction output.";
constexpr char kTarNotStarted[] = "Cannot start tar for ATNF extraction.";
constexpr char kNoDatabase[] =
    "Downloaded ATNF archive is invalid or psrcat.db was not found. Existing catalogue retained.";
constexpr char kTooFewRows[] =
    "ATNF package contains unexpectedly few pulsars; refusing to replace the catalogue.";
constexpr char kValidationFailed[] = "ATNF extract validation failed.";
constexpr char kUpdateCancelled[] = "ATNF update cancelled.";
constexpr char kUnexpected[] = "Unexpected ATNF catalogue update error.";

// Marked noreturn, so the switch cases in DownloadArchive need no break after it.
[[noreturn]] void Fail(const std::string& message) {
    throw CatalogueError(message);
}

bool Cancelled(const std::atomic<std::int32_t>& cancel) {
    return cancel.load() != 0;
}

// Example: "/tmp" becomes "/tmp/", "/tmp/" is returned as is, and an empty folder becomes "/".
std::string WithTrailingSlash(const std::string& folder) {
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// The root keeps its slash because the size must exceed 1: "/tmp/" gives "/tmp", but "/" stays
// "/".
std::string WithoutTrailingSlash(const std::string& folder) {
    return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

// The update fails instead of guessing a folder when the standard library cannot name one.
std::string UserTempFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error || folder.empty())
        Fail(kNoTempFolder);
    return WithTrailingSlash(folder.string());
}

// The message a file stream gives when its file cannot be created or written.
std::string FileWriteMessage(const std::string& path, int errorNumber) {
    return "Cannot write file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber);
}

std::string TarMissingMessage(const std::string& tarPath) {
    return "tar is unavailable. This catalogue updater requires the tar utility at " + tarPath +
           " (Debian package tar).";
}

} // namespace

// The platform call takes the folder without its trailing slash, while the error text shows the
// folder as it was given.
std::string CreateTempFile(const std::string& folder) {
    std::string path;
    int errorNumber = 0;
    if (!platform::CreateOwnedTempFile(WithoutTrailingSlash(folder), kTempPrefix, path, errorNumber))
        Fail("Cannot create ATNF temporary file in " + folder + ". Check folder write permission. " +
             platform::SystemErrorText(errorNumber));
    return path;
}

void DownloadArchive(const std::string& archivePath, const std::atomic<std::int32_t>& cancel,
                     const AtnfUpdateOptions& options) {
    platform::HttpOptions http;
    http.connectTimeoutSeconds = kConnectTimeoutSeconds;
    http.receiveTimeoutSeconds = kReceiveTimeoutSeconds;
    http.totalTimeoutSeconds = kDownloadTimeoutSeconds;
    http.maxBodyBytes = options.maxPackageBytes;
    // The lambda refers to cancel, which outlives it because DownloadToFile returns before this
    // function does.
    http.cancelRequested = [&cancel] { return Cancelled(cancel); };
    http.userAgent = kUserAgent;

    platform::HttpResult result = platform::Http::DownloadToFile(options.packageUrl, archivePath, http);
    // Each failure kind maps to its own user text; because Fail throws, no case falls through to
    // the next.
    switch (result.failure) {
    case platform::HttpFailure::None:
        break;
    case platform::HttpFailure::Client:
        Fail(kClientFailed);
    case platform::HttpFailure::File:
        Fail(FileWriteMessage(archivePath, result.systemError));
    case platform::HttpFailure::Connect:
        Fail("ATNF download failed. system error " + std::to_string(result.systemError) + " (" +
             result.error + ")");
    case platform::HttpFailure::Status:
        Fail("ATNF server returned HTTP " + std::to_string(result.status) +
             ". Existing local catalogue retained.");
    case platform::HttpFailure::Transfer:
        Fail(kReadFailed);
    case platform::HttpFailure::TooLarge:
        Fail(kTooLarge);
    case platform::HttpFailure::TimedOut:
        Fail(kDownloadTooLong);
    case platform::HttpFailure::Cancelled:
        Fail(kDownloadCancelled);
    }
    // A transfer that succeeds with zero bytes is still refused, because an empty file cannot hold
    // the archive.
    if (result.bodyBytes == 0)
        Fail(kEmptyDownload);
}

bool ExtractTarMember(const std::string& tarPath, const std::string& archivePath,
                      const std::string& outputPath, const std::string& member,
                      const std::atomic<std::int32_t>& cancel, std::uint64_t maxOutputBytes) {
    platform::ProcessOptions options;
    options.timeLimitMs = kTarTimeLimitMs;
    options.killWaitMs = kTarKillWaitMs;
    options.sliceMs = kTarWaitSliceMs;
    bool tooLarge = false;
    // Runs during tar's wait. It records whether the output passed the limit, so the check after
    // the run can tell an oversize kill from a cancel; an output file whose size cannot be read
    // counts as not too large.
    options.stopRequested = [&] {
        std::uint64_t size = 0;
        int ignored = 0;
        tooLarge = platform::FileSize(outputPath, size, ignored) && size > maxOutputBytes;
        return tooLarge || Cancelled(cancel);
    };
    // -O: the member goes to standard output, that is into outputPath; tar finds the gzip layer itself.
    platform::ProcessResult run =
        platform::RunProcess(tarPath, {"-xOf", archivePath, member}, outputPath, options);
    if (run.outcome == platform::ProcessOutcome::OutputUnavailable)
        Fail(kNoExtractionOutput);
    if (run.outcome == platform::ProcessOutcome::StartFailed)
        Fail(kTarNotStarted);
    // Checked again after tar ends, because output written during the last slice can pass the
    // limit without the stop check seeing it.
    std::uint64_t size = 0;
    int ignored = 0;
    const bool sized = platform::FileSize(outputPath, size, ignored);
    if (tooLarge || (sized && size > maxOutputBytes))
        Fail(kDatabaseTooLarge);
    // A link, a folder or an empty file under the member's name extracts to nothing, and tar calls
    // that success: it holds no database, just as a missing member does not.
    return run.exitCode == 0 && sized && size > 0;
}

namespace {

std::string ReplaceRefusedMessage(const std::string& targetPath, int errorNumber) {
    return "Cannot replace " + targetPath + ". Check permissions or file locks. " +
           platform::SystemErrorText(errorNumber);
}

AtnfUpdateResult UpdateOrThrow(const std::string& targetPath, const std::atomic<std::int32_t>& cancel,
                               const AtnfUpdateOptions& options, TTessoralAtnfTemps& temps) {
    // A folder given in the options gets a trailing slash; otherwise the system temporary folder
    // is used.
    std::string tempFolder =
        options.tempFolder.empty() ? UserTempFolder() : WithTrailingSlash(options.tempFolder);
    // The new catalogue is created in the target's own folder, so ReplaceFileDurably moves it
    // within one volume.
    const std::string catalogueFolder = WithTrailingSlash(platform::FolderOf(targetPath));
    // What an update that was killed left (a partial package, a database, a new catalogue) goes now;
    // a file whose update still runs in another process stays.
    platform::RemoveOrphanedTempFiles(WithoutTrailingSlash(tempFolder), kTempPrefix);
    platform::RemoveOrphanedTempFiles(WithoutTrailingSlash(catalogueFolder), kTempPrefix);
    // The temporary files exist before the tar check, so even that failure leaves them to the
    // destructor of temps; each path is set only once its file has been created.
    temps.ArchivePath = CreateTempFile(tempFolder);
    temps.DatabasePath = CreateTempFile(tempFolder);
    temps.NewCataloguePath = CreateTempFile(catalogueFolder);

    if (!platform::FileExists(options.tarPath))
        Fail(TarMissingMessage(options.tarPath));

    DownloadArchive(temps.ArchivePath, cancel, options);

    // The nested member is tried first, and when it yields nothing the top-level name is tried
    // with the same output file. One of them must produce a non-empty file, or the update stops
    // and the existing catalogue stays untouched.
    if (!ExtractTarMember(options.tarPath, temps.ArchivePath, temps.DatabasePath, kNestedMember, cancel,
                          options.maxDatabaseBytes) &&
        !ExtractTarMember(options.tarPath, temps.ArchivePath, temps.DatabasePath, kTopLevelMember, cancel,
                          options.maxDatabaseBytes))
        Fail(kNoDatabase);

    Catalog catalog;
    {
        // LoadLocalAtnfText applies the same non-empty and 64 MiB limits to the extracted database
        // as to the local file. The text goes out of scope here, so it is freed before
        // serialising.
        std::string text = LoadLocalAtnfText(temps.DatabasePath);
        std::string error;
        if (!ParseNativeDatabase(text, catalog, error))
            Fail(error);
    }
    if (catalog.rows.size() < kMinimumRows)
        Fail(kTooFewRows);

    // The new text is read back with the parser the program uses on start-up, and must give the
    // same row count (3000 rows written must read as 3000) before the target is touched.
    std::string newText = SerializeCatalog(catalog);
    Catalog check;
    std::string checkError;
    if (!ParseLocalAtnfCatalog(newText, check, checkError) || check.rows.size() != catalog.rows.size())
        Fail(kValidationFailed);

    // Written and synced before the move, so a crash after it cannot leave a half-written catalogue.
    int errorNumber = 0;
    if (!platform::WriteWholeFile(temps.NewCataloguePath, newText, errorNumber))
        Fail(FileWriteMessage(temps.NewCataloguePath, errorNumber));
    // This is the last cancel check; after it, the move goes ahead even if cancel is set.
    if (Cancelled(cancel))
        Fail(kUpdateCancelled);

    // A rename replaces a read-only file as easily as any other: the target's own permission bits
    // decide, and the new catalogue keeps them.
    unsigned permissions = 0;
    bool writable = true;
    // Applies only when the target's permissions can be read. A non-writable target refuses the
    // update with EACCES; otherwise its bits are copied onto the new file before the move.
    if (platform::FilePermissions(targetPath, permissions, writable, errorNumber)) {
        if (!writable)
            Fail(ReplaceRefusedMessage(targetPath, EACCES));
        if (!platform::SetFilePermissions(temps.NewCataloguePath, permissions, errorNumber))
            Fail(ReplaceRefusedMessage(targetPath, errorNumber));
    }
    if (!platform::ReplaceFileDurably(temps.NewCataloguePath, targetPath, errorNumber)) {
        // A failure after the rename (syncing the folder) leaves the new catalogue in place: the
        // update happened, and calling it failed would send the user after a problem that is not there.
        if (platform::FileExists(temps.NewCataloguePath))
            Fail(ReplaceRefusedMessage(targetPath, errorNumber));
    }
    // The file now lives under the target's name, so the destructor must not delete anything for
    // this path.
    temps.NewCataloguePath.clear();

    AtnfUpdateResult result;
    result.success = true;
    // Example: version 2.0 with 3000 rows gives "ATNF version 2.0: 3000 pulsars saved in "
    // followed by the target path.
    result.message = "ATNF version " + catalog.version + ": " + std::to_string(catalog.rows.size()) +
                     " pulsars saved in " + targetPath;
    return result;
}

} // namespace

// temps lives inside the try, so its destructor deletes the leftover files before the result is
// returned, on success and on every error. Exceptions other than CatalogueError get the generic
// text.
AtnfUpdateResult RunAtnfUpdate(const std::string& targetPath, const std::atomic<std::int32_t>& cancel,
                               const AtnfUpdateOptions& options) {
    AtnfUpdateResult result;
    try {
        TTessoralAtnfTemps temps;
        result = UpdateOrThrow(targetPath, cancel, options, temps);
    } catch (const CatalogueError& error) {
        result.success = false;
        result.message = error.what();
    } catch (...) {
        result.success = false;
        result.message = kUnexpected;
    }
    return result;
}

} // namespace TessoralAtnf

// Deletion errors are ignored; an empty path means its file was never created or now lives under
// the target's name.
TTessoralAtnfTemps::~TTessoralAtnfTemps() {
    for (const std::string* path : {&ArchivePath, &DatabasePath, &NewCataloguePath}) {
        int ignored = 0;
        if (!path->empty())
            platform::DeleteFile(*path, ignored);
    }
}
