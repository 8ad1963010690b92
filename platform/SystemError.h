// The operating system's error texts, worded the way the program's messages quote them.
// Used wherever a Part asks for "the system's text for the last error".
#pragma once

#include <string>

namespace platform {

// strerror text of an errno value, e.g. "No such file or directory".
std::string SystemErrorMessage(int errorNumber);

// "system error N (text)", the form our messages use where Windows would say "Windows error N".
std::string SystemErrorText(int errorNumber);

} // namespace platform
