/*
 * Resolves the program folder: a test override set under the lock wins, then the running Qt
 * application's executable folder, and "." before any QCoreApplication exists. JoinPath builds
 * paths beneath it.
 */
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <mutex>

namespace platform {
namespace {
std::mutex folderLock;
std::string folderOverride;
} // namespace

std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> guard(folderLock);
        if (!folderOverride.empty())
            return folderOverride;
    }
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath().toStdString();
    return ".";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

void SetProgramFolderForTesting(const std::string& folder) {
    std::lock_guard<std::mutex> guard(folderLock);
    folderOverride = folder;
    // Strips trailing separators but keeps a lone "/": "/tmp/x//" becomes "/tmp/x".
    while (folderOverride.size() > 1 && folderOverride.back() == '/')
        folderOverride.pop_back();
}

} // namespace platform
