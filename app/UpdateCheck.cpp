/*
 * Runs the update check. CheckForUpdates removes any old local copy of the version file, downloads
 * a new one into the program folder under time and size limits, reads it and deletes it.
 * FindPublishedVersion then decodes the bytes and scans them for the VERSION= line. The outcome is
 * always a text for the user. UpdateCheckStamp and UpdateCheckAddress build the request address,
 * whose query carries a time stamp.
 */
#include "app/UpdateCheck.h"

#include "app/Version.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemError.h"

#include <QString>
#include <QStringList>
#include <cstdio>

namespace {

// The version file is a few lines; anything much larger is not one.
constexpr std::uint64_t kVersionFileLimitBytes = 1024 * 1024;
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kTotalTimeoutSeconds = 30;

// Picks the encoding from a byte-order mark: UTF-8 with the mark skipped, UTF-16 in either byte
// order decoded by hand, and anything else read as UTF-8.
QString DecodeText(const std::string& bytes) {
    auto startsWith = [&bytes](const char* mark, std::size_t length) {
        return bytes.size() >= length && bytes.compare(0, length, mark, length) == 0;
    };
    if (startsWith("\xEF\xBB\xBF", 3))
        return QString::fromUtf8(bytes.data() + 3, static_cast<qsizetype>(bytes.size() - 3));
    if (startsWith("\xFF\xFE", 2) || startsWith("\xFE\xFF", 2)) {
        bool little = bytes[0] == '\xFF';
        QString text;
        // Each pair of bytes after the two-byte mark forms one UTF-16 unit, and an odd trailing
        // byte is dropped; for example, little-endian bytes 0x41 0x00 give unit 0x0041.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            auto low = static_cast<unsigned char>(bytes[little ? i : i + 1]);
            auto high = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
            text.append(QChar(static_cast<char16_t>(high << 8 | low)));
        }
        return text;
    }
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Blanks and control characters at both ends go, as the file's authors never meant them.
QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    // Every character at or below the space, control characters included, counts as blank; an
    // all-blank text gives an empty string.
    while (first < last && text[first].unicode() <= ' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= ' ')
        --last;
    return text.mid(first, last - first);
}

std::string Digits(int value, int width) {
    char buffer[16];
    // %0*d pads with zeros to the width; for example, month 3 with width 2 gives "03", and a value
    // wider than the width is not cut.
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

} // namespace

std::string UpdateCheckStamp(const platform::BrokenDownTime& t) {
    return Digits(t.year, 4) + Digits(t.month, 2) + Digits(t.day, 2) + Digits(t.hour, 2) +
           Digits(t.minute, 2) + Digits(t.second, 2) + Digits(t.milliseconds, 3);
}

std::string UpdateCheckAddress(const std::string& serverBase, const std::string& stamp) {
    std::string base = serverBase;
    // Trailing slashes are dropped so that exactly one slash, from kVersionFilePath, separates the
    // base from the file; for example, a base ending in "//" loses both.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + kVersionFilePath + "?check=" + stamp;
}

std::optional<std::string> FindPublishedVersion(const std::string& fileBytes) {
    static const QString kKey = "VERSION=";
    QString text = DecodeText(fileBytes);
    // CR LF and lone CR line ends both become LF before the split, so no line keeps a carriage
    // return.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    for (const QString& line : text.split('\n')) {
        QString trimmed = TrimBlanks(line);
        if (!trimmed.startsWith(kKey))
            continue;
        QString value = TrimBlanks(trimmed.mid(kKey.size()));
        // Only the first VERSION= line counts: an empty value there gives nothing, even if a later
        // line has a value.
        if (value.isEmpty())
            return std::nullopt;
        return value.toStdString();
    }
    return std::nullopt;
}

std::string CheckForUpdates(const std::string& serverBase, const std::string& programFolder,
                            const std::string& stamp, const std::string& installedVersion) {
    std::string localFile = platform::JoinPath(programFolder, kVersionFileName);
    int errorNumber = 0;
    // Any earlier copy is removed first; a failed delete is not reported.
    if (platform::FileExists(localFile))
        platform::DeleteFile(localFile, errorNumber);

    platform::HttpOptions options;
    options.connectTimeoutSeconds = kConnectTimeoutSeconds;
    options.totalTimeoutSeconds = kTotalTimeoutSeconds;
    options.maxBodyBytes = kVersionFileLimitBytes;
    platform::HttpResult download =
        platform::Http::DownloadToFile(UpdateCheckAddress(serverBase, stamp), localFile, options);
    if (!download.ok) {
        // A partial download is removed before the connection message is returned.
        if (platform::FileExists(localFile))
            platform::DeleteFile(localFile, errorNumber);
        return "Error connecting to the web site.\nPlease check your Internet connection and try again.";
    }

    std::string bytes;
    int readError = 0;
    bool read = platform::ReadWholeFile(localFile, bytes, readError);
    // Deleted before the read result is checked, so the file goes on both paths.
    platform::DeleteFile(localFile, errorNumber);
    if (!read)
        return "Error while reading the Tessoral version file:\n" + platform::SystemErrorMessage(readError);

    std::optional<std::string> published = FindPublishedVersion(bytes);
    if (!published)
        return "The Tessoral version file is invalid.\nThe VERSION entry was not found.";
    // The versions are compared as exact strings, and any difference takes the "newer version"
    // message.
    if (*published == installedVersion)
        return "You have the latest version of Tessoral " + installedVersion + ".";
    return "A newer version of Tessoral is available.\n\nInstalled version: " + installedVersion +
           "\nAvailable version: " + *published + "\n\nPlease download it from:\n" + kMakerWebAddress;
}
