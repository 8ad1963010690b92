#include "platform/KnownFolders.h"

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
    std::lock_guard<std::mutex> guard(overrideLock);
    return documentsOverride ? *documentsOverride : StandardFolder(QStandardPaths::DocumentsLocation);
}

std::string RoamingAppDataFolder() {
    std::lock_guard<std::mutex> guard(overrideLock);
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
