// The manual's and the README's text as the tests read them.
#pragma once

#include <QFile>
#include <QString>

namespace tessoral_test {

inline QString ReadText(const char* path) {
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace tessoral_test
