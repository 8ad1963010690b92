// The file layer's exception: a file could not be created or written. Its message names the full
// path and the system's reason, so callers show it unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform
