/*
 * Turns the archive state into the panel's two plain texts: a status word chosen by priority, and
 * the summary memo that embeds that status with the state's folders, applied settings and result
 * lines.
 */
#include "archive/ArchiveStatus.h"

#include "archive/ArchiveFiles.h"
#include "platform/Files.h"

std::string ArchiveStatusText(const TTessoralArchiveState& state) {
    if (state.Saving)
        return "Saving...";
    if (!state.HasAnalysis)
        return "No analysis";
    // The marker file on disk outranks Unsaved, so a folder still holding INCOMPLETE.txt asks for
    // a retry even with no new edits; an empty AnalysisFolder skips the disk check.
    if (!state.AnalysisFolder.empty() &&
        platform::FileExists(JoinPath(state.AnalysisFolder, kIncompleteMarkerFile)))
        return "Incomplete - retry Save all";
    if (state.Unsaved)
        return "Unsaved changes";
    return "Saved " + state.LastSaved;
}

std::string ArchiveSummaryText(const TTessoralArchiveState& state, const std::string& status,
                               const std::string& fileName, const std::vector<std::string>& availableResults,
                               bool multiBinRun) {
    // Lines end with CR LF, a blank line follows the Analysis line, and each result line gets its
    // own line; an empty list writes no lines between the heading and Multi-Bin.
    const std::string eol = "\r\n";
    std::string text = "OBSERVATION ARCHIVE" + eol + status + eol;
    text += "File: " + fileName + eol;
    text += "Observation: " + state.ObservationFolder + eol;
    text += "Analysis: " + state.AnalysisFolder + eol + eol;
    text += "APPLIED BUILD SETTINGS" + eol + state.AppliedSettings + eol;
    text += "AVAILABLE RESULTS" + eol;
    for (const std::string& line : availableResults)
        text += line + eol;
    text += std::string("Multi-Bin: ") + (multiBinRun ? "available" : "not run") + eol;
    text += "Comment and Preferred apply to this Analysis. Save all updates existing files." + eol;
    return text;
}
