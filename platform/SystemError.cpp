#include "platform/SystemError.h"

#include <cstring>

namespace platform {

std::string SystemErrorMessage(int errorNumber) {
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("unknown error");
}

std::string SystemErrorText(int errorNumber) {
    return "system error " + std::to_string(errorNumber) + " (" + SystemErrorMessage(errorNumber) + ")";
}

} // namespace platform
