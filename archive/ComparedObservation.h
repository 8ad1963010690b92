// One row of the COMPARE OBSERVATIONS grid from a file: an observation summary CSV written by Save all,
// or a recording's JSON sidecar. Plain text in, fifteen cell texts out; the window puts them into its
// grid (archive/MainWindowCompare.cpp).
#pragma once

#include "app/NameValueList.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kCompareColumnCount = 15;
inline constexpr std::uint64_t kObservationSummaryLimitBytes = 4u * 1024u * 1024u;

// The CSV's lines split as key,value pairs into a name=value list: a later key replaces an earlier one,
// an empty value removes it, lines that do not split are passed over.
void ParseObservationSummaryCsv(const std::string& bytes, NameValueList& fields);
// Reads a regular file of 1 byte to 4 MiB without blocking on a pipe or device and parses it; false with
// the user's reason ("Observation summary file has an invalid size." or the open or read failure's).
bool ReadObservationSummaryCsv(const std::string& path, NameValueList& fields, std::string& error);

// The fifteen cells from the file's name and fields: CSV keys, or sidecar keys with "--" in the analysis
// columns; every empty text as "--".
std::vector<std::string> CompareCells(const std::string& fileName, const NameValueList& fields, bool sidecar);
// The file's grid row: a ".json" file (any letter case) is read as a sidecar, anything else as a
// summary CSV whose "format" must be exactly the summary's. False with the reason for the user.
bool ComparedObservationRow(const std::string& path, std::vector<std::string>& cells, std::string& error);

// The file name with its extension, without the folder.
std::string FileNamePart(const std::string& path);
