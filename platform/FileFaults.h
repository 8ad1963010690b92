// A seam for tests: make a chosen file step fail with a chosen errno. Tests run as root, where
// permissions stop nothing, so this is how a full disk or a refused rename is reproduced.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

enum class FileStep { CreateTemp, Write, Sync, Replace, Move, Copy, Delete, Lock, Open };

// The (skip+1)-th next call of `step` fails with `errorNumber`; later calls succeed again.
void InjectFileFault(FileStep step, int errorNumber, int skip = 0);
void ClearFileFaults();

// Called by the file layer before each step; true (with the errno) when the step must fail now.
bool TakeFileFault(FileStep step, int& errorNumber);
// The same for a write of `bytes` bytes, which the observer below sees with its size.
bool TakeFileFault(FileStep step, int& errorNumber, std::size_t bytes);

// Tests: called with every step the file layer takes (and a write's byte count, 0 for other steps)
// before any fault applies, so a test can see the order and size of the writes. Empty: none.
using FileStepObserver = std::function<void(FileStep step, std::size_t bytes)>;
void SetFileStepObserver(FileStepObserver observer);

} // namespace platform
