// The SIGPROC header of a file on disk as the program's parser reads it, for the tests that check what
// a writer or a recording left.
#pragma once

#include "filterbank/Sigprocheaderparser.h"

#include <cstdio>
#include <string>

namespace tessoral_test {

// False with `error` set when the file cannot be opened or its header does not parse.
inline bool ParseHeaderOfFile(const std::string& path, TSigprocHeader& header, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    TSigprocHeaderParser parser;
    const bool parsed = parser.Parse(file, header);
    std::fclose(file);
    error = parser.LastError();
    return parsed;
}

} // namespace tessoral_test
