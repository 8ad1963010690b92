// A seam for tests: make a chosen file step fail with a chosen errno. Tests run as root, where
// permissions stop nothing, so this is how a full disk or a refused rename is reproduced.
#pragma once

namespace platform {

enum class FileStep { CreateTemp, Write, Sync, Replace, Move, Copy, Delete, Lock, Open };

// The (skip+1)-th next call of `step` fails with `errorNumber`; later calls succeed again.
void InjectFileFault(FileStep step, int errorNumber, int skip = 0);
void ClearFileFaults();

// Called by the file layer before each step; true (with the errno) when the step must fail now.
bool TakeFileFault(FileStep step, int& errorNumber);

} // namespace platform
