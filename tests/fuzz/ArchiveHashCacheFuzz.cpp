// Any bytes as the archive root's hand-editable hash cache and as an observation folder's Input.sha256.
// A cached or saved digest is either absent or 64 upper-case hexadecimal digits, so nothing else can
// reach a folder name; storing an entry replaces that one entry's line or adds one line (with the
// section when missing), keeps every other byte of the file, leaves no temporary file and touches
// nothing outside the archive root; the folder search never leaves the root.
#include "archive/ArchiveFiles.h"
#include "archive/InputIdentity.h"
#include "archive/ObservationFolder.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using tessoral_fuzz::Check;

constexpr char kFixedStamp[] = "00000801000000000012ABCD0000000000001000187A1B2C3D4E5F60";
constexpr char kOtherStamp[] = "00000801000000000034EF010000000000002000187A1B2C3D4E5F61";
constexpr char kNewSha[] = "5E884898DA28047151D0E56F8DC6292773603D0D6AABBDD62A11EF721D1542D8";
constexpr char kOrigin[] = "external";
constexpr char kFolderName[] = "Vela_2026-09-17_213015UTC_dur3600s_external";
constexpr double kStartMjd = 61300.896;
constexpr double kDurationSeconds = 3600.0;

struct Place {
    std::string base, root, outside;
    ~Place() {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

// One temporary folder per process: the archive root and, beside it, a file that must never change.
const Place& Prepared() {
    static Place place;
    static const bool ready = [] {
        std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm/tessoral-fuzz-cache-XXXXXX"
                                                           : "/tmp/tessoral-fuzz-cache-XXXXXX";
        Check(mkdtemp(pattern.data()) != nullptr, "temporary folder");
        place.base = pattern;
        place.root = place.base + "/archive";
        place.outside = place.base + "/outside.txt";
        std::ofstream(place.outside, std::ios::binary) << "outside";
        return true;
    }();
    (void)ready;
    return place;
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool IsHexDigit(char c, bool upperOnly) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (!upperOnly && c >= 'a' && c <= 'f');
}

bool AllHex(const std::string& text, bool upperOnly) {
    for (char c : text)
        if (!IsHexDigit(c, upperOnly))
            return false;
    return !text.empty();
}

bool AbsentOrSha(const std::string& value) {
    return value.empty() || (value.size() == 64 && AllHex(value, true));
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool IsBreak(char c) {
    return c == '\r' || c == '\n';
}

// The name before the first '=' of the input's first line holding one, blanks and controls cut.
std::string KeyFromInput(const std::string& bytes) {
    const std::size_t equals = bytes.find('=');
    if (equals == std::string::npos)
        return std::string();
    std::size_t start = equals;
    while (start > 0 && !IsBreak(bytes[start - 1]))
        --start;
    std::size_t first = start, last = equals;
    while (first < last && static_cast<unsigned char>(bytes[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(bytes[last - 1]) <= ' ')
        --last;
    return bytes.substr(first, last - first);
}

// The old text with a line break after an unended last line, as a line added behind it needs.
std::string Ended(const std::string& text) {
    return text.empty() || IsBreak(text.back()) ? text : text + "\r\n";
}

// The new cache is the old one with one line that held '=' replaced by the entry, or with the entry
// line added (behind the [SHA256] header when that was missing, at the end); nothing else differs.
bool OnlyEntryChanged(const std::string& before, const std::string& after, const std::string& entry) {
    if (after == Ended(before) + "[SHA256]\r\n" + entry + "\r\n")
        return true;
    for (std::size_t at = after.find(entry); at != std::string::npos; at = after.find(entry, at + 1)) {
        const std::size_t end = at + entry.size();
        if ((at > 0 && !IsBreak(after[at - 1])) || (end < after.size() && !IsBreak(after[end])))
            continue;
        const std::string prefix = after.substr(0, at);
        const std::string suffix = after.substr(end);
        if (after.compare(end, 2, "\r\n") == 0) {
            const std::string without = prefix + suffix.substr(2);
            if (without == before || without == Ended(before))
                return true;
        }
        if (before.size() >= prefix.size() + suffix.size() && before.compare(0, at, prefix) == 0 &&
            before.compare(before.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string old = before.substr(at, before.size() - suffix.size() - at);
            if (old.find('=') != std::string::npos && old.find_first_of("\r\n") == std::string::npos)
                return true;
        }
    }
    return false;
}

// A folder the search or the choice may hand to a save: directly inside the archive root.
void CheckInsideRoot(const std::string& root, const std::string& folder) {
    Check(folder.compare(0, root.size() + 1, root + "/") == 0, "folder under the root");
    const std::string name = folder.substr(root.size() + 1);
    Check(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos,
          "one folder name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Place& place = Prepared();
    const std::string& root = place.root;
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root + "/" + kFolderName + "/" + kObservationSummaryFolder);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string cachePath = root + "/" + kHashCacheFile;
    Write(cachePath, bytes);

    const std::string inputKey = KeyFromInput(bytes);
    const std::string storeKey = AllHex(inputKey, false) ? Upper(inputKey) : std::string(kFixedStamp);
    const std::string readKeys[] = {kFixedStamp, kOtherStamp, inputKey};
    std::string cached[3];
    for (int i = 0; i < 3; ++i) {
        cached[i] = ReadHashCache(root, readKeys[i]);
        Check(AbsentOrSha(cached[i]), "cached value absent or a SHA-256");
        if (!cached[i].empty())
            CheckInsideRoot(root, ChooseObservationFolder(root, inputKey, kStartMjd, kDurationSeconds,
                                                          kOrigin, cached[i]));
    }

    StoreHashCache(root, storeKey, kNewSha);
    Check(ReadHashCache(root, storeKey) == kNewSha, "stored value read back");
    for (int i = 0; i < 3; ++i)
        if (Upper(readKeys[i]) != storeKey)
            Check(ReadHashCache(root, readKeys[i]) == cached[i], "other entries unchanged");
    Check(OnlyEntryChanged(bytes, Read(cachePath), storeKey + "=" + kNewSha), "only the entry changed");
    Check(Names(root) == std::set<std::string>{kHashCacheFile, kFolderName}, "no temporary file left");
    Check(Names(place.base) == std::set<std::string>{"archive", "outside.txt"}, "nothing beside the root");
    Check(Read(place.outside) == "outside", "outside file unchanged");

    const std::string folder = root + "/" + kFolderName;
    Write(folder + "/" + kObservationSummaryFolder + "/" + kInputShaFile, bytes);
    const std::string saved = ReadInputSha256(folder);
    Check(AbsentOrSha(saved), "Input.sha256 absent or a SHA-256");
    const std::string sha = saved.empty() ? std::string(kNewSha) : saved;
    const std::string found = FindObservationFolder(root, kOrigin, sha);
    Check(found == (saved.empty() ? std::string() : folder), "the folder found is the one holding it");
    const std::string chosen =
        ChooseObservationFolder(root, inputKey, kStartMjd, kDurationSeconds, kOrigin, sha);
    CheckInsideRoot(root, chosen);
    Check(saved.empty() || chosen == folder, "a matching folder is chosen");
    return 0;
}
