// Small catalogue rows for the catalogue tests, built field by field, and a hostile locale.
#pragma once

#include "catalogue/AtnfRecords.h"

#include <clocale>
#include <locale>
#include <string>
#include <vector>

namespace catalogue_test {

// Fields in the file's column order (PSRJ, PSRB, RAJ, DECJ, P0, P1, PEPOCH, DM); the rest stay "*".
inline TessoralAtnf::Row MakeRow(const std::vector<std::string>& fields) {
    TessoralAtnf::Row row;
    auto slots = row.Fields();
    for (std::size_t i = 0; i < fields.size() && i < slots.size(); ++i)
        *slots[i] = fields[i];
    return row;
}

// The same text with every LF preceded by CR.
inline std::string WithCrlf(const std::string& text) {
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// While it lives, the process's C++ locale writes numbers as a German user's would: ',' as decimal
// point and '.' grouping thousands. The C locale becomes German too where the machine has its data.
class GermanNumbersScope {
public:
    GermanNumbersScope()
        : previous_(std::locale::global(std::locale(std::locale::classic(), new CommaDecimalPoint))),
          previousC_(std::setlocale(LC_ALL, nullptr)) {
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    ~GermanNumbersScope() {
        std::setlocale(LC_ALL, previousC_.c_str());
        std::locale::global(previous_);
    }
    GermanNumbersScope(const GermanNumbersScope&) = delete;
    GermanNumbersScope& operator=(const GermanNumbersScope&) = delete;

private:
    class CommaDecimalPoint : public std::numpunct<char> {
    protected:
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    std::locale previous_;
    std::string previousC_;
};

} // namespace catalogue_test
