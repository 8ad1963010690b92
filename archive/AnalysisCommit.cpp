#include "archive/AnalysisCommit.h"

#include "archive/AnalysisRecords.h"
#include "archive/ArchiveFiles.h"
#include "archive/ArchiveStatus.h"
#include "archive/ArchiveText.h"
#include "archive/ObservationFolder.h"
#include "platform/Files.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <utility>

namespace {

constexpr int kAnalysisNumberMax = 2000000000;
const char kSavedFilesList[] = "Saved_Files.txt";
const char kJournal[] = "Pending_Files.txt";
const char kLastSavedFile[] = "Last_Saved.txt";
const char kPreferredFile[] = "Preferred.txt";
const char kSaveInProgress[] = "Save in progress or interrupted. Retry Save all. ";
const char kIndexFailed[] = "Index update failed; retry Save all.";
const char* const kResultFolders[] = {"Data", "Images", "Reports"};

bool ListHas(const std::vector<std::string>& list, const std::string& entry) {
    for (const std::string& item : list)
        if (SameText(item, entry))
            return true;
    return false;
}

// The safe entries of an entry list file, '\' read as '/', each once; a missing file gives none.
std::vector<std::string> ReadEntryList(const std::string& path) {
    std::vector<std::string> entries;
    for (const std::string& line : SplitTextLines(ReadArchiveMetadata(path))) {
        if (!IsSafeArchiveEntry(line))
            continue;
        const std::string entry = NormalizeArchiveEntry(line);
        if (!ListHas(entries, entry))
            entries.push_back(entry);
    }
    return entries;
}

void WriteEntryList(const std::string& path, const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries)
        text += entry + "\r\n";
    WritePendingAndCommit(path, text);
}

bool IsFile(const std::string& path) {
    platform::EntryKind kind;
    return ExistingEntryKind(path, kind) && kind == platform::EntryKind::File;
}

std::string FolderName(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncFolderOrFail(const std::string& folder, const std::string& message) {
    int errorNumber = 0;
    if (!platform::SyncFolder(folder, errorNumber))
        throw ArchiveError(message);
}

// Empties the staging folder: every file, and every link or special file, below it goes; real folders
// stay. A link left there would let the producers write, and the clean-up delete, elsewhere.
void EmptyStagingFolder(const std::string& folder) {
    for (const std::string& name : ListFolderNamesOrFail(folder)) {
        const std::string path = JoinPath(folder, name);
        platform::EntryKind kind;
        if (!ExistingEntryKind(path, kind))
            continue;
        if (kind == platform::EntryKind::Folder) {
            EmptyStagingFolder(path);
            continue;
        }
        int errorNumber = 0;
        if (!platform::DeleteFile(path, errorNumber) && errorNumber != ENOENT)
            throw ArchiveError("Cannot clean archive staging file.");
    }
}

std::string JsonPairs(const std::vector<std::string>& lines) {
    std::string json;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            json += ",\r\n";
        json += "  " + JsonEscape(NameValueList::NameOf(lines[i])) + ": " +
                JsonEscape(NameValueList::ValueOf(lines[i]));
    }
    return json;
}

} // namespace

std::string AnalysisFolderSuffix(const NameValueList& appliedSettings) {
    const std::string mitigation = appliedSettings.Value("mitigation");
    std::string suffix = "_mitigation_" + mitigation;
    if (mitigation == "on")
        suffix += "_block" + SanitizeFileName(appliedSettings.Value("block_seconds")) + "s_" +
                  SanitizeFileName(appliedSettings.Value("strength"));
    return suffix;
}

std::string AnalysisFolderName(int number, const std::string& suffix) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return std::string("Analysis_") + digits + suffix;
}

int LargestAnalysisNumber(const std::string& observationFolder) {
    int largest = 0;
    // A listing that fails must not restart the numbers below those already taken.
    for (const std::string& name : ListFolderNamesOrFail(observationFolder))
        largest = std::max(largest, ParseAnalysisNumber(name));
    return largest;
}

std::string CreateAnalysisFolder(const std::string& observationFolder, const std::string& suffix) {
    TArchiveGuard(platform::FolderOf(observationFolder)).Require(observationFolder);
    int number = LargestAnalysisNumber(observationFolder);
    for (;;) {
        if (number >= kAnalysisNumberMax)
            throw ArchiveError("Analysis numbering exhausted.");
        ++number;
        const std::string folder = JoinPath(observationFolder, AnalysisFolderName(number, suffix));
        int errorNumber = 0;
        if (platform::MakeFolder(folder, errorNumber)) {
            if (!platform::SyncFolder(observationFolder, errorNumber)) {
                // Unused, the empty folder goes, so that the retry takes the same number.
                platform::RemoveFolder(folder, errorNumber);
                throw ArchiveError("Cannot create Analysis directory.");
            }
            return folder;
        }
        if (errorNumber != EEXIST)
            throw ArchiveError("Cannot create Analysis directory.");
    }
}

void RequireSaveFoldersInPlace(const std::string& archiveRoot, const std::string& observationFolder,
                               const std::string& analysisFolder) {
    const TArchiveGuard guard(archiveRoot);
    if (!guard.Require(observationFolder))
        return;
    guard.Require(JoinPath(observationFolder, kObservationSummaryFolder));
    if (analysisFolder.empty() || !guard.Require(analysisFolder))
        return;
    const auto requireResultFolders = [&guard](const std::string& folder) {
        for (const char* results : kResultFolders)
            guard.Require(JoinPath(folder, results));
    };
    requireResultFolders(analysisFolder);
    const std::string staging = JoinPath(analysisFolder, kAnalysisStagingFolder);
    if (guard.Require(staging))
        requireResultFolders(staging);
}

void StageAnalysisMetadata(const std::string& stagingFolder, const TAnalysisMetadata& metadata) {
    const std::vector<std::string>& record = metadata.Record.Lines();
    std::string settingsJson = "{\r\n" + JsonPairs(record);
    if (!record.empty())
        settingsJson += ",\r\n";
    settingsJson += "  \"comment\": " + JsonEscape(metadata.Comment) + "\r\n}\r\n";
    const std::string runJson =
        "{\r\n" + JsonPairs(NameValueList(metadata.RunSettings).Lines()) + "\r\n}\r\n";
    const std::string recordText = metadata.Record.Text();
    const std::pair<const char*, const std::string*> files[] = {
        {"Analysis_Settings.json", &settingsJson},   {"Run_Settings.json", &runJson},
        {"Analysis_Settings.txt", &recordText},      {"Index_Record.txt", &recordText},
        {"Run_Settings.txt", &metadata.RunSettings}, {"Comment.txt", &metadata.Comment}};
    for (const auto& [name, text] : files)
        WriteUtf8FileWithFolder(JoinPath(stagingFolder, name), *text);
}

TAnalysisCommit::TAnalysisCommit(std::string observationFolder, std::string analysisFolder)
    : observationFolder_(std::move(observationFolder)), analysisFolder_(std::move(analysisFolder)),
      stagingFolder_(JoinPath(analysisFolder_, kAnalysisStagingFolder)),
      guard_(platform::FolderOf(observationFolder_)), held_(platform::FolderOf(observationFolder_)) {}

std::string TAnalysisCommit::StagedFile(const std::string& entry) const {
    return guard_.EntryPathOrFail(stagingFolder_, entry);
}

void TAnalysisCommit::StageMetadata(const TAnalysisMetadata& metadata) const {
    guard_.Require(stagingFolder_);
    StageAnalysisMetadata(stagingFolder_, metadata);
}

void TAnalysisCommit::Begin() {
    guard_.Require(analysisFolder_);
    // The index first: from the moment the marker exists, no index calls this Analysis saved.
    WriteAnalysisIndex(observationFolder_, FolderName(analysisFolder_));
    guard_.Require(analysisFolder_);
    WritePendingAndCommit(JoinPath(analysisFolder_, kIncompleteMarkerFile),
                          kSaveInProgress + UtcStampText() + "\r\n");

    // A link in the staging folder's place would let the clean-up delete files elsewhere.
    guard_.Require(stagingFolder_);
    ForceDirectory(stagingFolder_);
    EmptyStagingFolder(stagingFolder_);

    saved_ = ReadEntryList(JoinPath(analysisFolder_, kSavedFilesList));
    previous_ = saved_;
    for (const std::string& entry : ReadEntryList(JoinPath(analysisFolder_, kJournal)))
        if (!ListHas(previous_, entry))
            previous_.push_back(entry);
    staged_.clear();
}

void TAnalysisCommit::CreateResultFolders() const {
    for (const char* folder : kResultFolders) {
        const std::string path = JoinPath(stagingFolder_, folder);
        guard_.Require(path);
        ForceDirectory(path);
    }
}

void TAnalysisCommit::Commit(bool settingsChanged, bool preferred, std::string& stepLabel,
                             std::string& lastSaved) {
    // The staged list, every entry checked before anything is written.
    std::vector<std::string> listed;
    ListFilesOrFail(stagingFolder_, "", listed);
    staged_.clear();
    for (const std::string& entry : listed) {
        guard_.EntryPathOrFail(stagingFolder_, entry);
        guard_.EntryPathOrFail(analysisFolder_, entry);
        staged_.push_back(NormalizeArchiveEntry(entry));
    }
    // A previous entry out of place when the list is made is neither kept nor ever removed as stale: a
    // second look could find its folder back and take a kept result for a stale one.
    std::vector<std::string> skipped;
    if (!settingsChanged) {
        for (const std::string& entry : previous_) {
            if (ListHas(staged_, entry))
                continue;
            std::string target;
            if (!guard_.TryEntryPath(analysisFolder_, entry, target)) {
                skipped.push_back(entry);
                continue;
            }
            // A journal entry that a completed save removed as stale is no result of this Analysis.
            if (!ListHas(saved_, entry) && !IsFile(target))
                continue;
            staged_.push_back(entry);
        }
    }

    std::vector<std::string> journal = previous_;
    for (const std::string& entry : staged_)
        if (!ListHas(journal, entry))
            journal.push_back(entry);
    guard_.Require(analysisFolder_);
    WriteEntryList(JoinPath(analysisFolder_, kJournal), journal);

    for (const std::string& entry : staged_) {
        const std::string staged = guard_.EntryPathOrFail(stagingFolder_, entry);
        const std::string target = guard_.EntryPathOrFail(analysisFolder_, entry);
        if (IsFile(staged)) {
            // The saved list must never name a file whose folder a power cut could take back.
            ForceDirectoryDurably(platform::FolderOf(target));
            // Held from here, or refused: a link put in the new folder's place meanwhile must not
            // pass for it.
            guard_.Require(platform::FolderOf(target));
            CommitStagedFile(staged, target);
        } else if (!IsFile(target)) {
            throw ArchiveError("Saved file is missing: " + entry);
        }
    }

    stepLabel = kCommitStepLabel;
    std::vector<std::pair<std::string, std::string>> emptied; // a folder, the first result removed there
    for (const std::string& entry : previous_) {
        if (ListHas(staged_, entry) || ListHas(skipped, entry))
            continue;
        std::string target;
        if (!guard_.TryEntryPath(analysisFolder_, entry, target))
            continue;
        platform::EntryKind kind;
        if (!ExistingEntryKind(target, kind) || kind == platform::EntryKind::Folder)
            continue;
        int errorNumber = 0;
        if (!platform::DeleteFile(target, errorNumber)) {
            if (errorNumber != ENOENT)
                throw ArchiveError("Cannot remove stale result: " + target);
            continue;
        }
        const std::string folder = platform::FolderOf(target);
        if (std::none_of(emptied.begin(), emptied.end(),
                         [&](const auto& item) { return item.first == folder; }))
            emptied.emplace_back(folder, target);
    }
    // The removals are made durable before the saved list that no longer names them: after a power cut
    // a stale result must not come back beside a list that has forgotten it.
    for (const auto& [folder, removed] : emptied)
        SyncFolderOrFail(folder, "Cannot remove stale result: " + removed);

    guard_.Require(analysisFolder_);
    WriteEntryList(JoinPath(analysisFolder_, kSavedFilesList), staged_);

    guard_.Require(observationFolder_);
    const std::string preferredPath = JoinPath(observationFolder_, kPreferredFile);
    std::string preferredName = TrimControl(ReadArchiveMetadata(preferredPath));
    const std::string name = FolderName(analysisFolder_);
    if (preferred)
        preferredName = name;
    else if (preferredName == name)
        preferredName.clear();
    WritePendingAndCommit(preferredPath, preferredName + "\r\n");

    const std::string now = UtcStampText();
    guard_.Require(analysisFolder_);
    WritePendingAndCommit(JoinPath(analysisFolder_, kLastSavedFile), now + "\r\n");
    lastSaved = now;

    int errorNumber = 0;
    guard_.Require(analysisFolder_);
    if (!platform::DeleteFile(JoinPath(analysisFolder_, kIncompleteMarkerFile), errorNumber) &&
        errorNumber != ENOENT)
        throw ArchiveError("Cannot finalize archive status.");
    SyncFolderOrFail(analysisFolder_, "Cannot finalize archive status.");

    try {
        guard_.Require(observationFolder_);
        WriteAnalysisIndex(observationFolder_);
    } catch (...) {
        try {
            guard_.Require(analysisFolder_);
            WritePendingAndCommit(JoinPath(analysisFolder_, kIncompleteMarkerFile), kIndexFailed);
            // The failed write may have put its index in place (only its folder sync failing): one more
            // try lists the folder with its marker, so no index calls it saved while the marker stands.
            WriteAnalysisIndex(observationFolder_);
        } catch (...) {
            // The index failure is the one to report.
        }
        throw;
    }

    // Clean-up: whatever stays is removed by the next save, which also finds out what is out of place.
    try {
        guard_.Require(stagingFolder_);
    } catch (const ArchiveError&) {
        return;
    }
    platform::DeleteFile(JoinPath(analysisFolder_, kJournal), errorNumber);
    for (const char* folder : kResultFolders)
        platform::RemoveFolder(JoinPath(stagingFolder_, folder), errorNumber);
    platform::RemoveFolder(stagingFolder_, errorNumber);
}
