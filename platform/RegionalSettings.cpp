#include "platform/RegionalSettings.h"

#include <mutex>
#include <optional>

namespace platform {
namespace {
std::mutex localeLock;
std::optional<QLocale> localeOverride;
} // namespace

QLocale RegionalLocale() {
    std::lock_guard<std::mutex> guard(localeLock);
    return localeOverride ? *localeOverride : QLocale::system();
}

std::string DecimalSeparator() {
    return RegionalLocale().decimalPoint().toStdString();
}

std::string TimeSeparator() {
    // Qt has no separate query; the short time format shows it between hours and minutes.
    QString format = RegionalLocale().timeFormat(QLocale::ShortFormat);
    for (qsizetype i = 0; i + 1 < format.size(); ++i) {
        if ((format[i] == 'h' || format[i] == 'H') && format[i + 1] != 'h' && format[i + 1] != 'H')
            return format.mid(i + 1, 1).toStdString();
    }
    return ":";
}

std::string DateSeparator() {
    // As for the time: the character after the first day, month or year field of the short format.
    QString format = RegionalLocale().dateFormat(QLocale::ShortFormat);
    auto isField = [](QChar c) { return c == 'd' || c == 'M' || c == 'y'; };
    for (qsizetype i = 0; i + 1 < format.size(); ++i) {
        if (isField(format[i]) && !isField(format[i + 1]))
            return format[i + 1].isPunct() ? format.mid(i + 1, 1).toStdString() : "/";
    }
    return "/";
}

void SetRegionalLocaleForTesting(const QLocale& locale) {
    std::lock_guard<std::mutex> guard(localeLock);
    localeOverride = locale;
}

void ResetRegionalLocaleForTesting() {
    std::lock_guard<std::mutex> guard(localeLock);
    localeOverride.reset();
}

} // namespace platform
