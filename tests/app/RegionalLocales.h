// The regional settings the formatting and settings tests run under: the C locale and de_DE, whose
// decimal separator is ','. RegionalScope sets both the Qt locale that the program formats with and,
// where the system has it, the C library's LC_NUMERIC, which the code must not depend on.
#pragma once

#include "platform/RegionalSettings.h"

#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace tessoral_test {

struct RegionalCase {
    const char* name;
    const char* qtLocale;
    const char* cLocale;
};

inline const RegionalCase kRegionalCases[] = {{"C", "C", "C"}, {"de_DE", "de_DE", "de_DE.UTF-8"}};

inline std::ostream& operator<<(std::ostream& out, const RegionalCase& regional) {
    return out << regional.name;
}

class RegionalScope {
public:
    explicit RegionalScope(const RegionalCase& regional) {
        platform::SetRegionalLocaleForTesting(QLocale(QString::fromLatin1(regional.qtLocale)));
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        previous_ = current ? current : "C";
        // The test build compiles de_DE for the C library when the system has the locale sources;
        // without them the Qt locale alone carries the test.
        cLocaleSet_ = std::setlocale(LC_NUMERIC, regional.cLocale) != nullptr;
    }
    ~RegionalScope() {
        std::setlocale(LC_NUMERIC, previous_.c_str());
        platform::ResetRegionalLocaleForTesting();
    }
    RegionalScope(const RegionalScope&) = delete;
    RegionalScope& operator=(const RegionalScope&) = delete;

    bool CLocaleSet() const { return cLocaleSet_; }

    // The expected text for this locale from one written with '.' as the decimal separator.
    static std::string Regional(std::string text) {
        const std::string separator = platform::DecimalSeparator();
        for (std::size_t at = text.find('.'); at != std::string::npos;
             at = text.find('.', at + separator.size()))
            text.replace(at, 1, separator);
        return text;
    }

private:
    std::string previous_;
    bool cLocaleSet_ = false;
};

// The expected text with `separator` in place of every '.', for tests that name the separator they
// expect rather than asking the program which one it uses.
inline std::string WithSeparator(std::string text, char separator) {
    for (char& c : text) {
        if (c == '.')
            c = separator;
    }
    return text;
}

// Names the parameterised test instances after the locale.
inline std::string RegionalCaseName(const ::testing::TestParamInfo<RegionalCase>& info) {
    return info.param.name;
}

} // namespace tessoral_test
