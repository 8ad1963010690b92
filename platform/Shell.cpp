/*
 * Resolves a path against the current folder and asks Qt's desktop services to open it as a file
 * URL.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace platform {

bool OpenWithDefaultViewer(const std::string& path) {
    QString absolute = QDir::current().absoluteFilePath(QString::fromStdString(path));
    return QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
}

} // namespace platform
