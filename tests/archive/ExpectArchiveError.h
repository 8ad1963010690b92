// The message of the ArchiveError that an action raises, or "(no error)": archive tests compare the
// user's sentence.
#pragma once

#include "archive/ArchiveFiles.h"

#include <functional>
#include <string>

namespace tessoral_test {

inline std::string ExpectError(const std::function<void()>& action) {
    try {
        action();
    } catch (const ArchiveError& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace tessoral_test
