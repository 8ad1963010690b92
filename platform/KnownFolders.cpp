/*
 * One mutex guards two optional test overrides. Each getter returns its override when set, and
 * otherwise Qt's writable standard location.
 */
#include "platform/KnownFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>
#include <optional>

namespace platform {
namespace {
std::mutex overrideLock;
std::optional<std::string> documentsOverride;
std::optional<std::string> roamingOverride;

std::string StandardFolder(QStandardPaths::StandardLocation location) {
    return QStandardPaths::writableLocation(location).toStdString();
}
} // namespace

std::string DocumentsFolder() {
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(overrideLock);
        // The lock covers only reading the override; the folder check below runs outside it.
        folder = documentsOverride ? *documentsOverride : StandardFolder(QStandardPaths::DocumentsLocation);
    }
    // Many accounts (a server, a fresh install without a desktop) have no Documents folder: files
    // offered there could not even be created.
    if (folder.empty() || !QFileInfo(QString::fromStdString(folder)).isDir())
        return QDir::homePath().toStdString();
    return folder;
}

std::string RoamingAppDataFolder() {
    std::lock_guard<std::mutex> guard(overrideLock);
    // Unlike Documents, this value is returned even when empty or absent on disk.
    return roamingOverride ? *roamingOverride : StandardFolder(QStandardPaths::GenericConfigLocation);
}

void SetDocumentsFolderForTesting(const std::string& folder) {
    std::lock_guard<std::mutex> guard(overrideLock);
    documentsOverride = folder;
}

void SetRoamingAppDataFolderForTesting(const std::string& folder) {
    std::lock_guard<std::mutex> guard(overrideLock);
    roamingOverride = folder;
}

} // namespace platform
