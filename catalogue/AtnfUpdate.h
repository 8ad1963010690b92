// The steps of a catalogue update: temporary files, download of the catalogue package, extraction
// of psrcat.db with the system's tar, parse, verified rewrite of the local catalogue file. The
// update worker runs them on its own thread; tests call them directly.
#pragma once

#include "catalogue/AtnfService.h"
#include "catalogue/LocalAtnfCatalog.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace TessoralAtnf {

inline constexpr char kSystemTarPath[] = "/usr/bin/tar";
inline constexpr std::uint64_t kAtnfPackageSizeLimit = 64ull * 1024 * 1024;

// Where the update gets its package and its tools. The defaults are the real ones; tests point
// the package address at a local server and the temporary folder at their own.
struct AtnfUpdateOptions {
    std::string packageUrl = std::string(kAtnfServiceHost) + kAtnfPackagePath;
    std::string tarPath = kSystemTarPath;
    std::string tempFolder; // empty: the user's temporary folder
    std::uint64_t maxPackageBytes = kAtnfPackageSizeLimit;
    // The extracted database, watched while tar writes it: a small package can unpack to any size.
    std::uint64_t maxDatabaseBytes = kAtnfFileSizeLimit;
};

struct AtnfUpdateResult {
    bool success = false;
    std::string message; // the success sentence or the failure's text
};

// A new empty file "ZQT<process id in hex>-<unique>.tmp" in `folder` (given with its trailing '/'), so a
// later update can tell a killed update's leftover from a running one's file; throws
// CatalogueError naming the folder when it cannot be created.
std::string CreateTempFile(const std::string& folder);

// GET of the package into the file at `archivePath`; throws CatalogueError with the user's text.
void DownloadArchive(const std::string& archivePath, const std::atomic<std::int32_t>& cancel,
                     const AtnfUpdateOptions& options);

// Runs tar to write `member` of the archive into `outputPath`; true when tar exits with 0 and wrote
// something (a member that is a link or empty holds no database). A tar run that overstays its time or meets
// a cancel is killed and counts as false. Throws CatalogueError when the output cannot be opened, tar cannot
// be started, or the output grows past `maxOutputBytes` (tar is then killed at its next wait slice).
bool ExtractTarMember(const std::string& tarPath, const std::string& archivePath,
                      const std::string& outputPath, const std::string& member,
                      const std::atomic<std::int32_t>& cancel,
                      std::uint64_t maxOutputBytes = kAtnfFileSizeLimit);

// The whole update of the catalogue file at `targetPath`. Never throws; every failure leaves the
// target as it was, and no temporary file survives the call. It first removes the temporary files of
// updates whose process is gone, in the temporary folder and beside the catalogue.
AtnfUpdateResult RunAtnfUpdate(const std::string& targetPath, const std::atomic<std::int32_t>& cancel,
                               const AtnfUpdateOptions& options = {});

} // namespace TessoralAtnf

// The three temporary files of one update; each path stays empty until its file exists. The
// destructor deletes the ones still named, so every way out of an update cleans up.
struct TTessoralAtnfTemps {
    TTessoralAtnfTemps() = default;
    ~TTessoralAtnfTemps();
    TTessoralAtnfTemps(const TTessoralAtnfTemps&) = delete;
    TTessoralAtnfTemps& operator=(const TTessoralAtnfTemps&) = delete;

    std::string ArchivePath;      // the downloaded package, in the temporary folder
    std::string DatabasePath;     // the extracted psrcat.db, in the temporary folder
    std::string NewCataloguePath; // the new catalogue file, beside the target so the move stays on one volume
};
