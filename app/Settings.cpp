/*
 * Reads and writes the settings file in the program folder. Reads load the whole file without a
 * lock, and a missing or unreadable file gives the defaults. WriteSettingStrings runs
 * ReplaceSettings, which locks, merges the new values into the current file's entries, writes them
 * to a temporary file, reads that back to verify it and moves it into place. Whatever the outcome,
 * it then deletes any leftover temporary file and releases the lock.
 */
#include "app/Settings.h"

#include "platform/Files.h"
#include "platform/LockFile.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemError.h"

namespace {

const char* const kSettingsFileName = "Tessoral.ini";
const char* const kLockSuffix = ".lock";
const char* const kTempPrefix = "tsi";

// Steps 2 to 7 of a write; returns the failure text, empty on success. `tempPath` is left set while the
// temporary file exists under its own name.
std::string ReplaceSettings(const std::string& settingsPath, platform::LockFile& lock, std::string& tempPath,
                            const std::string& section, const std::vector<std::string>& keys,
                            const std::vector<std::string>& values, int count) {
    int error = 0;
    // When the lock is refused, nothing has been written and tempPath is still empty.
    if (!lock.Acquire(settingsPath + kLockSuffix, error))
        return "Cannot lock settings file: " + platform::SystemErrorMessage(error);

    TMemIniFile ini;
    // An existing file that cannot be read must not be replaced by one holding only the new entries.
    if (!LoadIniFile(settingsPath, ini, error))
        return "Cannot read settings file: " + platform::SystemErrorMessage(error);
    // The check comes after the read but before any temporary file exists; for example, a count of
    // 3 with only two keys fails here.
    if (count < 0 || static_cast<std::size_t>(count) > keys.size() ||
        static_cast<std::size_t>(count) > values.size())
        return "Settings verification failed.";
    for (int i = 0; i < count; ++i)
        ini.WriteString(section, keys[i], values[i]);

    if (!platform::CreateTempFile(platform::FolderOf(settingsPath), kTempPrefix, tempPath, error)) {
        // Cleared so that the caller does not try to delete a file that was never created.
        tempPath.clear();
        return "Cannot create settings file: " + platform::SystemErrorMessage(error);
    }
    if (!platform::WriteWholeFile(tempPath, ini.Text(), error))
        return "Cannot write settings file: " + platform::SystemErrorMessage(error);

    // Reading the temporary file back finds values the INI text cannot hold unchanged before the
    // real settings file is touched.
    TMemIniFile written;
    if (!LoadIniFile(tempPath, written, error))
        return "Settings verification failed.";
    for (int i = 0; i < count; ++i) {
        if (!written.ValueExists(section, keys[i]) || written.ReadString(section, keys[i], "") != values[i])
            return "Settings verification failed.";
    }

    if (!platform::ReplaceFileDurably(tempPath, settingsPath, error))
        return "Cannot replace settings file: " + platform::SystemErrorMessage(error);
    // After the move the temporary name no longer exists, so clearing it keeps the caller from
    // deleting anything.
    tempPath.clear();
    return "";
}

} // namespace

std::string SettingsFilePath() {
    return platform::JoinPath(platform::ProgramFolder(), kSettingsFileName);
}

TMemIniFile ReadSettingsFile() {
    TMemIniFile ini;
    int error = 0;
    // The error is ignored: a missing or unreadable file leaves ini empty, so every reader falls
    // back to its default.
    LoadIniFile(SettingsFilePath(), ini, error);
    return ini;
}

std::string ReadSettingString(const std::string& section, const std::string& key,
                              const std::string& defaultValue) {
    return ReadSettingsFile().ReadString(section, key, defaultValue);
}

bool WriteSettingStrings(const std::string& section, const std::vector<std::string>& keys,
                         const std::vector<std::string>& values, int count, std::string& message) {
    message.clear();
    const std::string settingsPath = SettingsFilePath();
    platform::LockFile lock;
    std::string tempPath;
    const std::string failure = ReplaceSettings(settingsPath, lock, tempPath, section, keys, values, count);
    // Reached after any failure that follows the temporary file's creation, such as a failed write
    // or verification, so no temporary file stays behind.
    if (!tempPath.empty()) {
        int ignored = 0;
        platform::DeleteFile(tempPath, ignored);
    }
    lock.Release();
    if (failure.empty())
        return true;
    message = "Cannot save preferences to:\n" + settingsPath + "\n\n" + failure +
              "\nUse a writable program folder. No alternative location was used.";
    return false;
}
