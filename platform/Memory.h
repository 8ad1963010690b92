// The machine's memory as buffer sizing sees it, and a seam that makes an allocation fail in tests.
// Passes whose buffers are sized from a file compare them with PhysicalMemoryBytes before allocating:
// with Linux overcommit an oversized allocation would succeed and the process be killed later.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Total physical memory in bytes; 0 when the system does not say.
std::uint64_t PhysicalMemoryBytes();

// Asks for large pages behind a big buffer that is about to be filled: each first touch of a page
// costs a fault, and a series of a large file would take tens of thousands of them. Advice only;
// nothing fails.
void AdviseLargePages(const void* data, std::size_t bytes);

// Benchmarks measure the fresh buffers with and without the advice; on by default.
void SetLargePageAdvice(bool enabled);

// Tests: the (skip+1)-th next TakeAllocationFault() returns true, so that the caller throws
// std::bad_alloc as a real allocation would.
void InjectAllocationFault(int skip = 0);
void ClearAllocationFaults();
bool TakeAllocationFault();

} // namespace platform
