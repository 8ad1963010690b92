// The archive panel's texts: the status word of the current Analysis and the archive view of the
// OBSERVATION SUMMARY page. Plain text from the archive state; the window puts them into its controls.
#pragma once

#include "archive/ArchiveState.h"

#include <string>
#include <vector>

inline constexpr char kIncompleteMarkerFile[] = "INCOMPLETE.txt";

// "Saving...", "No analysis", "Incomplete - retry Save all", "Unsaved changes" or "Saved " + LastSaved,
// the first that applies.
std::string ArchiveStatusText(const TTessoralArchiveState& state);

// The summary memo's text while the archive panel exists. `fileName` is the file name edit's text as
// shown; `availableResults` the analysis controller's result and setting lines (none without one).
std::string ArchiveSummaryText(const TTessoralArchiveState& state, const std::string& status,
                               const std::string& fileName, const std::vector<std::string>& availableResults,
                               bool multiBinRun);
