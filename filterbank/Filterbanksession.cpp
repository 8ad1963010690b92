/*
 * Keeps the current analysis file and the last filterbank folder in one function-local static,
 * created on first use, which every accessor shares. Init and Done both reset the two texts to
 * empty.
 */
#include "filterbank/Filterbanksession.h"

namespace {

struct TFilterbankSession {
    std::string currentFilterbank;
    std::string lastFilterbankDir;
};

TFilterbankSession& Session() {
    static TFilterbankSession session;
    return session;
}

} // namespace

void InitFilterbankSession() {
    Session() = TFilterbankSession{};
}

void DoneFilterbankSession() {
    Session() = TFilterbankSession{};
}

void SetCurrentFilterbank(const std::string& path) {
    Session().currentFilterbank = path;
    // An empty path clears the current file but keeps the last folder.
    if (!path.empty())
        Session().lastFilterbankDir = FilterbankFolderOf(path);
}

bool HasCurrentFilterbank() {
    return !Session().currentFilterbank.empty();
}

const std::string& CurrentFilterbank() {
    return Session().currentFilterbank;
}

void SetLastFilterbankDir(const std::string& dir) {
    Session().lastFilterbankDir = dir;
}

const std::string& LastFilterbankDir() {
    return Session().lastFilterbankDir;
}

// Example: "/data/obs/a.fil" gives "/data/obs/"; "a.fil" gives an empty string.
std::string FilterbankFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FilterbankFileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // Example: "/data/obs/a.fil" gives "a.fil"; a path without '/' is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
