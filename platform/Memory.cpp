/*
 * Reads physical memory size through sysconf, and gives madvise huge-page advice for page-aligned
 * ranges under an atomic switch. The allocation-fault seam forwards to one shared CountdownFault.
 */
#include "platform/Memory.h"

#include "platform/CountdownFault.h"

#include <atomic>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {
CountdownFault allocationFault;
std::atomic<bool> largePageAdvice{true};
} // namespace

std::uint64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // A zero from either sysconf result also yields 0, so the product is never a partial guess.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void AdviseLargePages(const void* data, std::size_t bytes) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!data || pageSize <= 0 || !largePageAdvice.load(std::memory_order_relaxed))
        return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    // Begin rounds up and end rounds down to page boundaries. With 4096-byte pages, data at 0x1010
    // and 0x3000 bytes give 0x2000 to 0x4000. A buffer holding no whole page gives end <= begin
    // and no advice.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void SetLargePageAdvice(bool enabled) {
    largePageAdvice.store(enabled, std::memory_order_relaxed);
}

void InjectAllocationFault(int skip) {
    allocationFault.Arm(skip);
}

void ClearAllocationFaults() {
    allocationFault.Disarm();
}

bool TakeAllocationFault() {
    return allocationFault.Take();
}

} // namespace platform
