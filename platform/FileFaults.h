// A seam for tests: make a chosen file step fail with a chosen errno. Tests run as root, where
// permissions stop nothing, so this is how a full disk or a refused rename is reproduced.
// Every step also counts as one file operation, so a crash-safety test can first count the
// operations of a run and then fail each of them in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class FileStep {
    CreateTemp,
    Write,
    Sync,
    Replace,
    Move,
    Copy,
    Delete,
    Lock,
    Open,
    Read,         // one read call of an open file
    MakeFolder,   // one mkdir
    RemoveFolder, // one rmdir
    Inspect,      // stat, lstat or realpath of a path
    List,         // opening a folder for listing
};

// The (skip+1)-th next call of `step` fails with `errorNumber`; later calls succeed again.
void InjectFileFault(FileStep step, int errorNumber, int skip = 0);
// The n-th next file operation of any kind (1 = the very next one) fails with `errorNumber`.
void InjectNthFileOperationFault(std::uint64_t n, int errorNumber);
void ClearFileFaults();

// File operations since the last reset (ClearFileFaults does not reset the count).
std::uint64_t FileOperationCount();
void ResetFileOperationCount();

// Called by the file layer before each step; true (with the errno) when the step must fail now.
bool TakeFileFault(FileStep step, int& errorNumber);
// The same for a write of `bytes` bytes, which the observer below sees with its size.
bool TakeFileFault(FileStep step, int& errorNumber, std::size_t bytes);
// The same naming the path the step works on (a rename's target), for the path observer below.
bool TakeFileFault(FileStep step, int& errorNumber, std::size_t bytes, const std::string& path);

// Tests: called with every step the file layer takes (and a write's byte count, 0 for other steps)
// before any fault applies, so a test can see the order and size of the writes. Empty: none.
using FileStepObserver = std::function<void(FileStep step, std::size_t bytes)>;
void SetFileStepObserver(FileStepObserver observer);
// Benchmarks and tests that must tell files apart (which file a read or a write touches): the same
// calls with the step's path, empty where the layer has none at hand. Empty observer: none.
using FilePathObserver = std::function<void(FileStep step, std::size_t bytes, const std::string& path)>;
void SetFilePathObserver(FilePathObserver observer);

} // namespace platform
