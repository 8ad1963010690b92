// The OBSERVATION SUMMARY page's own texts for the time before the archive panel exists: the summary of
// a recording's JSON sidecar with the complete listing of its fields, and the MULTI-BIN table of the
// last run. Plain lines; TForm1::LoadJsonSidecarSummary and AppendMultiBinSummary show them.
#pragma once

#include "minipresto/MultiBinResult.h"

#include <string>
#include <vector>

// The sidecar summary of the file at `path`; false with the reason for the user ("JSON file is empty.",
// the too-large text followed by "\nThe file was not loaded.", the open or read failure's message, or
// "No TESSORAL JSON fields could be recognized.").
bool SidecarSummaryLines(const std::string& path, std::vector<std::string>& lines, std::string& error);

// The MULTI-BIN block (none for an empty list): tested bin counts, one unpadded line per row and the
// first row with the highest calibrated sigma; regional decimal separator.
std::vector<std::string> MultiBinSummaryLines(const std::vector<TMPMultiBinResult>& rows);
