#include "platform/FileFaults.h"

#include <mutex>
#include <vector>

namespace platform {
namespace {
struct Fault {
    FileStep step;
    int errorNumber;
    int skip;
};
std::mutex faultLock;
std::vector<Fault> faults;
} // namespace

void InjectFileFault(FileStep step, int errorNumber, int skip) {
    std::lock_guard<std::mutex> guard(faultLock);
    faults.push_back({step, errorNumber, skip});
}

void ClearFileFaults() {
    std::lock_guard<std::mutex> guard(faultLock);
    faults.clear();
}

bool TakeFileFault(FileStep step, int& errorNumber) {
    std::lock_guard<std::mutex> guard(faultLock);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->step != step)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        errorNumber = it->errorNumber;
        faults.erase(it);
        return true;
    }
    return false;
}

} // namespace platform
