// Small catalogue rows for the catalogue tests, built field by field.
#pragma once

#include "catalogue/AtnfRecords.h"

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

} // namespace catalogue_test
