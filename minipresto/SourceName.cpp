/*
 * Trims blanks and control bytes from both ends of a source name and rejects the placeholders
 * UNKNOWN and NONE in any letter case.
 */
#include "minipresto/SourceName.h"

namespace {

bool IsBlank(char c) {
    // Bytes 0 through 32 count as blank; bytes at 0x80 and above, compared unsigned, do not.
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

std::string TrimSourceName(const std::string& name) {
    std::size_t first = 0;
    std::size_t end = name.size();
    while (first < end && IsBlank(name[first]))
        ++first;
    while (end > first && IsBlank(name[end - 1]))
        --end;
    return name.substr(first, end - first);
}

bool IsUsableSourceName(const std::string& name) {
    std::string upper = TrimSourceName(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return !upper.empty() && upper != "UNKNOWN" && upper != "NONE";
}
