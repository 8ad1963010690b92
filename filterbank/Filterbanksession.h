// The filterbank session: the current analysis file that CHECK .FIL selects and the waterfall opens,
// and the folder a filterbank file was last chosen from. Process-wide, GUI thread only, kept in
// memory only (nothing survives the program).
#pragma once

#include <string>

// Program start and exit: both texts become empty.
void InitFilterbankSession();
void DoneFilterbankSession();

// Sets the current analysis file; a non-empty path also makes its folder the last filterbank folder.
void SetCurrentFilterbank(const std::string& path);
bool HasCurrentFilterbank();
const std::string& CurrentFilterbank();

// The last filterbank folder, with its trailing '/', or empty.
void SetLastFilterbankDir(const std::string& dir);
const std::string& LastFilterbankDir();

// Everything up to and including the last '/' of `path`; empty when there is none.
std::string FilterbankFolderOf(const std::string& path);
// The part after the last '/'.
std::string FilterbankFileNameOf(const std::string& path);
