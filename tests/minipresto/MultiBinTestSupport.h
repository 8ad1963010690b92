// What the MULTI-BIN tests read back: a CSV line split into its fields as RFC 4180 reads them.
#pragma once

#include <string>
#include <vector>

namespace tessoral_test {

inline std::vector<std::string> SplitCsvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char ch : line) {
        if (ch == '"')
            quoted = !quoted;
        else if (ch == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += ch;
    }
    return fields;
}

} // namespace tessoral_test
