/*
 * Offers, while the program folder has no settings file, to import the per-user Tessoral.ini from
 * the roaming folder. MigrateLegacyPreferences checks the paths and asks the user. ImportOldFile
 * copies the file through a temporary file. FilesIdentical, built on ReadOnlyFile, compares the
 * bytes after each step and once more before the old file may be deleted. Any failure, whether
 * returned as text or thrown by FilesIdentical, is told in one message box, and a temporary file
 * left behind is removed.
 */
#include "app/LegacyPreferences.h"

#include "app/Settings.h"
#include "platform/Dialogs.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemError.h"

#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

const char* const kSettingsFileName = "Tessoral.ini";
const char* const kMigrationTempPrefix = "tsm";
const char* const kPlainBoxTitle = "Tessoral";
constexpr std::size_t kCompareBlockBytes = 4096;

// Owns one descriptor opened read-only. The constructor throws instead of leaving an unopened
// object, so the destructor only ever closes an opened descriptor. Copying is deleted, so the
// descriptor is closed once.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) {
        int error = 0;
        // When TakeFileFault reports a fault for the open step, open is not called and the
        // reported error code goes into errno, so the exception text is built as for a real
        // failure.
        if (platform::TakeFileFault(platform::FileStep::Open, error)) {
            errno = error;
            fd_ = -1;
        } else {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd_ < 0)
            throw std::runtime_error("Cannot open file \"" + path + "\". " +
                                     platform::SystemErrorMessage(errno));
    }
    ~ReadOnlyFile() { ::close(fd_); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Fills up to `size` bytes, fewer only at the end of the file.
    std::size_t ReadBlock(char* buffer, std::size_t size) {
        std::size_t filled = 0;
        while (filled < size) {
            ssize_t got = ::read(fd_, buffer + filled, size - filled);
            // A read interrupted by a signal is retried. Any other error throws with the system's
            // text, and a return of 0 marks the end of the file.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw std::runtime_error(platform::SystemErrorMessage(errno));
            if (got == 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        return filled;
    }
    off_t Size() const {
        // Seeks back to the start after taking the end offset, so the next ReadBlock begins at
        // byte 0. The result is -1 when lseek fails.
        off_t end = ::lseek(fd_, 0, SEEK_END);
        ::lseek(fd_, 0, SEEK_SET);
        return end;
    }

private:
    int fd_;
};

bool SamePath(const std::string& a, const std::string& b) {
    // The comparison ignores letter case, so paths that differ only in case count as the same file
    // and no import is offered.
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

void ShowPlain(const std::string& text) {
    platform::ShowMessage(kPlainBoxTitle, text);
}

// Steps 5.1 to 5.7 of the import; returns the failure text, empty when nothing failed.
std::string ImportOldFile(const std::string& oldPath, const std::string& newPath, std::string& tempPath) {
    int error = 0;
    // The temporary file is made in the new file's folder. A failed create clears tempPath, so the
    // caller has nothing to delete.
    if (!platform::CreateTempFile(platform::FolderOf(newPath), kMigrationTempPrefix, tempPath, error)) {
        tempPath.clear();
        return platform::SystemErrorMessage(error);
    }
    if (!platform::CopyFileOverwrite(oldPath, tempPath, error))
        return platform::SystemErrorMessage(error);
    // FilesIdentical may throw here. tempPath still names the copy then, so the caller removes it.
    if (!FilesIdentical(oldPath, tempPath))
        return "The copied preferences do not match the original.";
    if (!platform::MoveFileNoReplace(tempPath, newPath, error))
        return platform::SystemErrorMessage(error);
    // Once the move has succeeded, tempPath is cleared, so the caller's clean-up cannot delete
    // what is now the new settings file.
    tempPath.clear();
    // Comparing against newPath after the move checks the file actually in place, not only the
    // temporary copy.
    if (!FilesIdentical(oldPath, newPath))
        return "Local verification failed. The old file has been kept.";

    const std::string question =
        "Preferences copied and verified in:\n" + newPath + "\n\nDelete ONLY the old file?\n" + oldPath +
        "\n\nOlder Tessoral installations using that file will lose their saved "
        "preferences.\nChoose No to keep it. This installation will use only the local INI.";
    // No is passed as the default answer. Any answer but Yes keeps the old file, and the import
    // still counts as done, so the empty string is returned.
    if (platform::ShowMessage("Remove old preferences", question, platform::DialogIcon::Question,
                              platform::DialogButtons::YesNo,
                              platform::DialogResult::No) != platform::DialogResult::Yes)
        return "";
    // The old file is compared again because it may have changed while the question was open;
    // deleting it then would lose those changes.
    if (!FilesIdentical(oldPath, newPath)) {
        ShowPlain("The old settings changed. They have NOT been deleted.");
        return "";
    }
    // A failed delete is only told in its own box. The local copy is already in place, so no
    // failure text is returned.
    if (!platform::DeleteFile(oldPath, error))
        ShowPlain("The local copy is ready, but the old INI could not be deleted:\n" + oldPath + "\n" +
                  platform::SystemErrorMessage(error));
    return "";
}

} // namespace

// Example: two 5000-byte files are read in blocks of 4096, then 904, then 0 bytes, and are
// identical when every pair of blocks matched. Different sizes return false without reading. Block
// lengths can still differ if a file changes during the comparison.
bool FilesIdentical(const std::string& firstPath, const std::string& secondPath) {
    ReadOnlyFile first(firstPath);
    ReadOnlyFile second(secondPath);
    if (first.Size() != second.Size())
        return false;
    char firstBlock[kCompareBlockBytes];
    char secondBlock[kCompareBlockBytes];
    for (;;) {
        const std::size_t firstLength = first.ReadBlock(firstBlock, sizeof firstBlock);
        const std::size_t secondLength = second.ReadBlock(secondBlock, sizeof secondBlock);
        if (firstLength != secondLength)
            return false;
        if (firstLength == 0)
            return true;
        for (std::size_t i = 0; i < firstLength; ++i) {
            if (firstBlock[i] != secondBlock[i])
                return false;
        }
    }
}

void MigrateLegacyPreferences() {
    const std::string newPath = SettingsFilePath();
    const std::string roamingFolder = platform::RoamingAppDataFolder();
    // Without a known roaming folder there is no old file to look for.
    if (roamingFolder.empty())
        return;
    const std::string oldPath = platform::JoinPath(roamingFolder, kSettingsFileName);
    // Returns without asking when both paths name the same file, when the new settings file
    // already exists, or when there is no old file.
    if (SamePath(newPath, oldPath) || platform::FileExists(newPath) || !platform::FileExists(oldPath))
        return;

    const std::string offer = "Previous Tessoral preferences were found in:\n" + oldPath +
                              "\n\nImport them into this installation?\n" + newPath +
                              "\n\nNo: start with local defaults. The old file will be kept.";
    // Any answer other than Yes records LegacyImport=Declined in the Settings section. A failed
    // write only shows its message.
    if (platform::ShowMessage("Import Tessoral preferences", offer, platform::DialogIcon::Question,
                              platform::DialogButtons::YesNo) != platform::DialogResult::Yes) {
        std::string message;
        if (!WriteSettingStrings("Settings", {"LegacyImport"}, {"Declined"}, 1, message))
            ShowPlain(message);
        return;
    }

    std::string tempPath;
    std::string failure;
    // An exception thrown during the import becomes the failure text, just like a returned
    // failure.
    try {
        failure = ImportOldFile(oldPath, newPath, tempPath);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // The temporary file is deleted whether the import failed, threw or stopped early; errors from
    // this delete are ignored.
    if (!tempPath.empty()) {
        int ignored = 0;
        platform::DeleteFile(tempPath, ignored);
    }
    // The failure box names both paths. No failure path reaches the delete of the old file, so it
    // is indeed kept.
    if (!failure.empty())
        ShowPlain("Preferences migration was not completed:\n" + failure +
                  "\n\nOld preferences have been kept at:\n" + oldPath + "\nLocal settings path:\n" +
                  newPath);
}
