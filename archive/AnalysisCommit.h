// The second half of Save all apart from widgets: the Analysis folder and its number, the marking of a
// save in progress, the staging folder, and the commit of the staged results under a journal, with the
// stale results, the saved list, the Preferred mark, the save time, the index and the clean-up after it.
// Plain paths and lists, so tests drive it directly; the window code (archive/SaveAll.cpp) stages the
// producers' files between Begin and Commit.
//
// Crash order: the index shows the Analysis incomplete before INCOMPLETE.txt is written, the marker is
// durable before the journal, and the journal before any result moves; stale results are gone for good
// before the saved list is written; the marker goes only after the saved list, Preferred.txt and
// Last_Saved.txt are durable. Every file under a target name is therefore always an old or a new
// version, and the index never calls an Analysis "Saved" that is not.
// Every path joined from an entry (the saved list, the journal, the staging folder's listing) passes
// IsSafeArchiveEntry and the link guard first: an unsafe staged entry fails the save with "Invalid
// archive path: ...", an unsafe previous entry is skipped and never deleted, and a link or a folder out of
// place anywhere on the way from the archive root fails the save with "Invalid archive path: ..." before
// anything is written into or deleted from that folder.
#pragma once

#include "app/NameValueList.h"
#include "archive/ArchiveFiles.h"
#include "platform/HeldFolders.h"

#include <string>
#include <vector>

inline constexpr char kAnalysisStagingFolder[] = "_pending";
inline constexpr char kCommitStepLabel[] = "archive commit and index";

// "_mitigation_" and the applied "mitigation"; when it is "on", further "_block", the applied
// "block_seconds", "s_" and the applied "strength", each made a safe name part.
std::string AnalysisFolderSuffix(const NameValueList& appliedSettings);
// "Analysis_", the number with at least three digits, and the suffix.
std::string AnalysisFolderName(int number, const std::string& suffix);
// The largest number that ParseAnalysisNumber finds among the observation folder's entries (files and
// folders alike), 0 when there is none.
int LargestAnalysisNumber(const std::string& observationFolder);
// Creates the Analysis folder with the next free number (a name taken meanwhile moves on to the next
// one) and makes its entry durable; returns its full path. The observation folder must be in place
// below its parent, the archive root ("Invalid archive path: ...", TArchiveGuard). "Analysis numbering
// exhausted." past 2000000000; "Cannot create Analysis directory." for any other failure.
std::string CreateAnalysisFolder(const std::string& observationFolder, const std::string& suffix);

// What the six metadata files of an Analysis hold.
struct TAnalysisMetadata {
    NameValueList Record;    // the Analysis record (Analysis_Settings.txt, Index_Record.txt, the JSON)
    std::string RunSettings; // the per-operation snapshots, name=value lines
    std::string Comment;
};
// Writes Analysis_Settings.json, Run_Settings.json, Analysis_Settings.txt, Index_Record.txt,
// Run_Settings.txt and Comment.txt, in this order, into the staging folder itself.
void StageAnalysisMetadata(const std::string& stagingFolder, const TAnalysisMetadata& metadata);

// Save all's check at its start, before anything is written: the observation folder, its
// Observation_Summary and, when an Analysis folder is given, that folder, its Data, Images and Reports,
// its staging folder and the staging folder's Data, Images and Reports, as far as each exists, must be
// real folders at their places below the archive root (TArchiveGuard::Require): a folder that an
// earlier save of the session chose may since have been moved out and linked back.
void RequireSaveFoldersInPlace(const std::string& archiveRoot, const std::string& observationFolder,
                               const std::string& analysisFolder);

// One save of one Analysis folder. Begin, then the caller stages results below StagingFolder()
// (StagedFile gives each entry's path), then Commit. Every failure is an ArchiveError with the user's
// sentence; what a failure leaves is finished by the next save of the same Analysis folder.
class TAnalysisCommit {
public:
    // The archive root is the observation folder's parent: every folder the save uses is checked on
    // the way down from there (TArchiveGuard) before a name is joined to it, or anything is written
    // into or deleted from it.
    TAnalysisCommit(std::string observationFolder, std::string analysisFolder);

    // Marks the save: the index with this Analysis incomplete, then INCOMPLETE.txt; an empty staging
    // folder (nothing an earlier save left is ever committed); the previous list (Saved_Files.txt, then
    // the entries of Pending_Files.txt not yet in it).
    void Begin();
    // The staging folder's Data, Images and Reports, for a save that regenerates the results.
    void CreateResultFolders() const;

    const std::string& AnalysisFolder() const { return analysisFolder_; }
    const std::string& StagingFolder() const { return stagingFolder_; }
    // The path below the staging folder of an entry such as "Data/Detection.csv"; "Invalid archive
    // path." for an unsafe entry or a folder on its way that is not in place.
    std::string StagedFile(const std::string& entry) const;
    // StageAnalysisMetadata into the staging folder, once it is checked to be in place.
    void StageMetadata(const TAnalysisMetadata& metadata) const;

    // Commits what is staged. `settingsChanged` false: a metadata save, which keeps every earlier result
    // (each must still be there: "Saved file is missing: " and the entry). `preferred`: the Preferred
    // box. `stepLabel` becomes "archive commit and index" when the stale results are about to go;
    // `lastSaved` gets the save time as soon as Last_Saved.txt is written, also when a later step fails.
    void Commit(bool settingsChanged, bool preferred, std::string& stepLabel, std::string& lastSaved);

    // The lists of this save, with '/' between components ('\' read as '/').
    const std::vector<std::string>& PreviousEntries() const { return previous_; }
    const std::vector<std::string>& StagedEntries() const { return staged_; }

private:
    std::string observationFolder_;
    std::string analysisFolder_;
    std::string stagingFolder_;
    TArchiveGuard guard_;
    platform::HeldFolderTree held_;     // the archive root, for the commit's whole life
    std::vector<std::string> saved_;    // the previous Saved_Files.txt
    std::vector<std::string> previous_; // saved_, then the journal's further entries
    std::vector<std::string> staged_;
};
