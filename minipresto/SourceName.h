// Source names as SIGPROC headers carry them: blanks and control characters around the name mean
// nothing, and "unknown" or "none" in any case stand for no name at all. Step 1 takes a usable name
// into the pulsar-name edit; the timing panel uses the header position only with a usable name.
#pragma once

#include <string>

// Without the characters up to and including ' ' at either end.
std::string TrimSourceName(const std::string& name);

// Not empty after trimming and, compared in upper case, neither "UNKNOWN" nor "NONE".
bool IsUsableSourceName(const std::string& name);
