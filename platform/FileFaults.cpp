/*
 * Keeps all fault-seam state in file-scope variables under one mutex: the per-step faults, the
 * nth-operation fault, the operation counter and the two observers. TakeFileFault runs the
 * observers, counts the step, then checks the nth-operation fault before the per-step list.
 */
#include "platform/FileFaults.h"

#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {
// skip counts the matching calls that still pass before this fault strikes.
struct Fault {
    FileStep step;
    int errorNumber;
    int skip;
};
std::mutex faultLock;
std::vector<Fault> faults;
FileStepObserver observer;
FilePathObserver pathObserver;
std::uint64_t operationCount = 0;
std::uint64_t nthFaultAt = 0; // operation number that fails; 0 = none
int nthFaultError = 0;
} // namespace

void InjectFileFault(FileStep step, int errorNumber, int skip) {
    std::lock_guard<std::mutex> guard(faultLock);
    faults.push_back({step, errorNumber, skip});
}

void InjectNthFileOperationFault(std::uint64_t n, int errorNumber) {
    std::lock_guard<std::mutex> guard(faultLock);
    // The target is absolute. With operationCount at 40 and n of 3, the 43rd call fails, which is
    // the third next one. An n of 0 disarms.
    nthFaultAt = n == 0 ? 0 : operationCount + n;
    nthFaultError = errorNumber;
}

// The operation count and the observers are left as they are.
void ClearFileFaults() {
    std::lock_guard<std::mutex> guard(faultLock);
    faults.clear();
    nthFaultAt = 0;
}

std::uint64_t FileOperationCount() {
    std::lock_guard<std::mutex> guard(faultLock);
    return operationCount;
}

void ResetFileOperationCount() {
    std::lock_guard<std::mutex> guard(faultLock);
    operationCount = 0;
    nthFaultAt = 0;
}

void SetFileStepObserver(FileStepObserver newObserver) {
    std::lock_guard<std::mutex> guard(faultLock);
    observer = std::move(newObserver);
}

void SetFilePathObserver(FilePathObserver newObserver) {
    std::lock_guard<std::mutex> guard(faultLock);
    pathObserver = std::move(newObserver);
}

bool TakeFileFault(FileStep step, int& errorNumber) {
    return TakeFileFault(step, errorNumber, 0, std::string());
}

bool TakeFileFault(FileStep step, int& errorNumber, std::size_t bytes) {
    return TakeFileFault(step, errorNumber, bytes, std::string());
}

bool TakeFileFault(FileStep step, int& errorNumber, std::size_t bytes, const std::string& path) {
    FileStepObserver seen;
    FilePathObserver seenWithPath;
    {
        // The observers are copied under the lock and called outside it. An observer may then call
        // this seam's functions without deadlocking on the non-recursive mutex.
        std::lock_guard<std::mutex> guard(faultLock);
        seen = observer;
        seenWithPath = pathObserver;
    }
    if (seen)
        seen(step, bytes);
    if (seenWithPath)
        seenWithPath(step, bytes, path);
    std::lock_guard<std::mutex> guard(faultLock);
    // Every call counts, including one that then fails.
    ++operationCount;
    // The nth fault strikes once. It takes precedence, and no per-step skip counts down on that
    // call.
    if (nthFaultAt != 0 && operationCount == nthFaultAt) {
        nthFaultAt = 0;
        errorNumber = nthFaultError;
        return true;
    }
    // Only the first fault for this step is consulted. InjectFileFault(Write, ENOSPC, 1) lets one
    // Write pass (skip drops to 0), fails the next, then is erased.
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
