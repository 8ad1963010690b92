/*
 * Drives archive saves in tests and checks what they leave on disk. RunSave follows the required
 * call order: create or reuse the Analysis folder, Begin, make the result folders, stage each
 * result, stage metadata, then Commit. It reports the step label reached when an ArchiveError is
 * thrown. TScenarioArchive prepares an observation with an earlier save, copies it to a pristine
 * tree for restoring and snapshots it. The checks then compare trees and confirm after a cut save
 * that every file is its old or new version and the index matches the folders on disk.
 * MemoryFolder, SmallTmpfs, FaultErrorFor and FixedSaveClock supply RAM-backed space, a small
 * disk, per-step errno values and a steady clock.
 */
#include "tests/archive/AnalysisSaveDriver.h"
#include "archive/InputIdentity.h"

#include "archive/AnalysisCommit.h"
#include "archive/ArchiveFiles.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <unistd.h>

namespace tessoral_test {
namespace {

// Several staged entries share this label, so they count as one step. RunSave puts the label in
// stepLabel before each write, which lets a failure report name the step.
const char kReportsLabel[] = "reports and observation summary";

// Semicolon-separated rows of numbers, like the data files.
std::string DataText(const std::string& title, unsigned seed, int rows) {
    // Seeded, so the same title, seed and row count always give the same bytes. For example,
    // rows=2 gives the title line plus "0;a;b" and "1;c;d", each pair drawn from [-5, 5).
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    std::ostringstream text;
    text << "# TESSORAL " << title << "\r\n";
    for (int row = 0; row < rows; ++row)
        text << row << ';' << value(random) << ';' << value(random) << "\r\n";
    return text.str();
}

// Bytes that look like an image: a signature, then noise.
std::string ImageBytes(unsigned seed, int kib) {
    // The total size is kib*1024 plus the 8 signature bytes, so kib=12 gives 12296 bytes. Each
    // draw keeps its low 8 bits as one byte.
    std::mt19937 random(seed);
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes.reserve(static_cast<std::size_t>(kib) * 1024 + 8);
    while (bytes.size() < static_cast<std::size_t>(kib) * 1024 + 8)
        bytes += static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string FolderName(const std::string& folder) {
    return std::filesystem::path(folder).filename().string();
}

// Keys are paths relative to root with '/' separators. A symlink is tested before is_directory,
// which would follow it, so a link is recorded by its target and never entered. Folders get a
// trailing "/" key only when withFolders is set. An iteration error is ignored, so an unreadable
// folder adds nothing.
void Collect(const std::filesystem::path& root, const std::filesystem::path& folder,
             std::map<std::string, std::string>& files, bool withFolders) {
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string relative = std::filesystem::relative(item.path(), root).generic_string();
        if (item.is_symlink())
            files[relative] = "-> " + std::filesystem::read_symlink(item.path()).string();
        else if (item.is_directory()) {
            if (withFolders)
                files[relative + "/"] = "(folder)";
            Collect(root, item.path(), files, withFolders);
        } else if (item.is_regular_file()) {
            std::ifstream in(item.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[relative] = bytes.str();
        } else {
            files[relative] = "(special file)";
        }
    }
}

// The fields of CSV rows, each row ended by CR LF outside double quotes; false when the text does not
// end with a whole row.
bool ParseCsvRows(const std::string& text, std::vector<std::vector<std::string>>& rows) {
    // Starts with one empty field. A doubled quote inside quotes yields one quote, and CR LF
    // inside quotes stays in the field. The final check is true only when the text ended right
    // after a row terminator: "a,b\r\n" gives [[a,b]] and true, while "a,b" gives false. Empty
    // text gives true with no rows.
    std::vector<std::string> row(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                row.back() += text[++i];
            else if (c == '"')
                quoted = false;
            else
                row.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.push_back(row);
            row.assign(1, std::string());
            ++i;
        } else {
            row.back() += c;
        }
    }
    return !quoted && row.size() == 1 && row[0].empty();
}

// An Analysis folder as the index lists them: a real folder named "Analysis_", digits not all zero,
// then the end or '_'.
bool IsAnalysisFolder(const std::string& observationFolder, const std::string& name) {
    // Examples: "Analysis_012_on" passes, while "Analysis_000", "Analysis_" and "Analysis_12x"
    // fail. symlink_status does not follow links, so a link to a folder is not an Analysis.
    const std::string prefix = "Analysis_";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::size_t end = prefix.size();
    bool nonZero = false;
    for (; end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])); ++end)
        nonZero = nonZero || name[end] != '0';
    if (!nonZero || (end < name.size() && name[end] != '_'))
        return false;
    std::error_code error;
    const std::filesystem::path path = std::filesystem::path(observationFolder) / name;
    return std::filesystem::is_directory(std::filesystem::symlink_status(path, error));
}

// Why the Analysis folder is not whole and unmarked ("" when it is): INCOMPLETE.txt stands, or
// Saved_Files.txt is missing or names a file that is not there.
std::string WholeAnalysisProblem(const std::string& folder) {
    // Checked first, so a marked folder reports the marker even when its list is also missing.
    if (std::filesystem::exists(folder + "/INCOMPLETE.txt"))
        return "with INCOMPLETE.txt";
    std::ifstream list(folder + "/Saved_Files.txt", std::ios::binary);
    if (!list)
        return "without Saved_Files.txt";
    std::string entry;
    while (std::getline(list, entry)) {
        if (!entry.empty() && entry.back() == '\r')
            entry.pop_back();
        // Entries may use backslashes, and empty lines are skipped rather than treated as missing
        // files.
        std::replace(entry.begin(), entry.end(), '\\', '/');
        if (!entry.empty() && !std::filesystem::is_regular_file(folder + "/" + entry))
            return "without " + entry;
    }
    return "";
}

} // namespace

// The scale argument multiplies row counts and image sizes. Two entries share the "Images/RFI.png"
// label, so the RFI report is written in the same step as the image.
std::vector<TStagedResult> ResultsA(int scale) {
    return {
        {"Data/Detection.csv", "Data/Detection.csv", DataText("DETECTION A", 1, 600 * scale)},
        {"Images/Detection.png", "Images/Detection.png", ImageBytes(2, 12 * scale)},
        {"Data/RFI.csv", "Data/RFI.csv", DataText("RFI MITIGATION A", 3, 2500 * scale)},
        {"Images/RFI.png", "Images/RFI.png", ImageBytes(4, 10 * scale)},
        {"Images/RFI.png", "Reports/RFI.txt", "RFI MITIGATION REPORT A\r\n"},
        {"Data/Validation.csv", "Data/Validation.csv", DataText("VALIDATION A", 5, 400 * scale)},
        {"validation image", "Images/PhaseScramble.png", ImageBytes(6, 9 * scale)},
        {kReportsLabel, "Reports/Quality.txt", "QUALITY\r\nScore: 7\r\n"},
        {kReportsLabel, "Reports/Analysis.txt", "ANALYSIS REPORT A\r\n"},
        {kReportsLabel, "Reports/Summary.txt", "SUMMARY\r\n"},
        {kReportsLabel, "Data/Observation.obs.csv", "\"format\",\"TESSORAL_OBSERVATION_SUMMARY_1\"\r\n"},
    };
}

// Compared with ResultsA, the RFI files are dropped and NoiseCalibration, MultiBin and
// Compare_Observations are added. PhaseScramble.png uses the same seed and size as in A, so a
// re-save leaves it byte-identical. MultiBin.csv has 40 rows at any scale.
std::vector<TStagedResult> ResultsB(int scale) {
    return {
        {"Data/Detection.csv", "Data/Detection.csv", DataText("DETECTION B", 11, 650 * scale)},
        {"Images/Detection.png", "Images/Detection.png", ImageBytes(12, 12 * scale)},
        {"Data/Validation.csv", "Data/Validation.csv", DataText("VALIDATION B", 15, 420 * scale)},
        {"validation image", "Images/NoiseCalibration.png", ImageBytes(16, 9 * scale)},
        {"validation image", "Images/PhaseScramble.png", ImageBytes(6, 9 * scale)},
        {"Data/MultiBin.csv", "Data/MultiBin.csv", DataText("MULTI-BIN", 17, 40)},
        {"Images/MultiBin.png", "Images/MultiBin.png", ImageBytes(18, 8 * scale)},
        {kReportsLabel, "Reports/Quality.txt", "QUALITY\r\nScore: 7\r\n"},
        {kReportsLabel, "Reports/Analysis.txt", "ANALYSIS REPORT B\r\n"},
        {kReportsLabel, "Reports/Summary.txt", "SUMMARY\r\n"},
        {kReportsLabel, "Data/Observation.obs.csv",
         "\"format\",\"TESSORAL_OBSERVATION_SUMMARY_1\"\r\n\"b\",\"1\"\r\n"},
        {kReportsLabel, "Data/Compare_Observations.csv", "\"Observation\",\"SNR\"\r\n\"Vela\",\"12.5\"\r\n"},
    };
}

// Mitigation is off, so the folder suffix derived from these settings is the same for every
// scenario.
NameValueList AppliedSettingsOff() {
    NameValueList applied;
    applied.Set("pulsar", "J0835-4510");
    applied.Set("DM", "67.97");
    applied.Set("mitigation", "off");
    return applied;
}

// An empty analysisFolder gets a newly created folder, which is written back so a caller can reuse
// it for a re-save. With no results the save is metadata only: no result folders are made and full
// is false for Commit. Once results are staged, stepLabel keeps the last label through metadata
// staging and Commit.
void RunSave(const std::string& observationFolder, std::string& analysisFolder, const TSaveContent& content,
             std::string& stepLabel, std::string& lastSaved) {
    stepLabel = "initialization";
    const NameValueList applied = AppliedSettingsOff();
    if (analysisFolder.empty())
        analysisFolder = CreateAnalysisFolder(observationFolder, AnalysisFolderSuffix(applied));
    TAnalysisCommit commit(observationFolder, analysisFolder);
    commit.Begin();
    const bool full = !content.Results.empty();
    if (full) {
        commit.CreateResultFolders();
        for (const TStagedResult& result : content.Results) {
            stepLabel = result.Label;
            WriteUtf8FileWithFolder(commit.StagedFile(result.Entry), result.Bytes);
        }
    }
    TAnalysisMetadata metadata;
    metadata.Record = applied;
    metadata.Record.Set("input_sha256", std::string(64, 'A'));
    metadata.Record.Set("analysis", FolderName(analysisFolder));
    metadata.Record.Set("SNR", "12.5");
    metadata.RunSettings = "Fold.profile_bins=128\r\n";
    metadata.Comment = content.Comment;
    StageAnalysisMetadata(commit.StagingFolder(), metadata);
    commit.Commit(full, content.Preferred, stepLabel, lastSaved);
}

// Returns "" on success. On failure it returns "Step: <label>", a blank line, then the error text.
// Only ArchiveError is caught, so any other exception still reaches the test.
std::string RunSaveReport(const std::string& observationFolder, std::string& analysisFolder,
                          const TSaveContent& content) {
    std::string stepLabel, lastSaved;
    try {
        RunSave(observationFolder, analysisFolder, content, stepLabel, lastSaved);
    } catch (const ArchiveError& error) {
        return "Step: " + stepLabel + "\n\n" + error.what();
    }
    return "";
}

// Installed for the object's lifetime, so whatever a save reads from the clock repeats between
// runs. The destructor uninstalls it by passing nullptr.
FixedSaveClock::FixedSaveClock() {
    clock_.utc.year = 2026;
    clock_.utc.month = 9;
    clock_.utc.day = 17;
    clock_.utc.hour = 21;
    clock_.utc.minute = 30;
    clock_.utc.second = 15;
    platform::InstallClockForTesting(&clock_);
}

FixedSaveClock::~FixedSaveClock() {
    platform::InstallClockForTesting(nullptr);
}

// Each scenario has a description, a short name, the earlier save's content, whether the save
// under test makes a new Analysis, and that save's content. Built once on first call and shared by
// every caller.
const std::vector<TSaveScenario>& SaveScenarios() {
    static const std::vector<TSaveScenario> scenarios = {
        {"first save of a new Analysis, beside a saved one",
         "FirstSave",
         {ResultsA(), "earlier", false},
         true,
         {ResultsA(), "first", true}},
        {"full re-save with changed results",
         "FullResave",
         {ResultsA(), "", true},
         false,
         {ResultsB(), "", false}},
        {"metadata-only save",
         "MetadataOnly",
         {ResultsA(), "", false},
         false,
         {{}, "changed \"comment\"", true}},
    };
    return scenarios;
}

// For a re-save, the earlier folder is returned so the save under test reuses it. For a new
// Analysis, "" makes RunSave create a second folder beside the earlier one.
std::string PrepareScenario(const TSaveScenario& scenario, const std::string& folder,
                            std::string& observation) {
    observation = folder + "/Vela_2026-09-17_213015UTC_dur3600s_tessoral";
    std::filesystem::create_directories(observation);
    std::string analysis;
    if (RunSaveReport(observation, analysis, scenario.earlier) != "")
        throw std::runtime_error("the earlier save failed");
    return scenario.newAnalysis ? std::string() : analysis;
}

// Work and Pristine are built from Memory.Path(), so Memory must be constructed before them. The
// pristine copy lets a test restore Work after each cut save, and Before is the reference
// snapshot.
TScenarioArchive::TScenarioArchive(const TSaveScenario& scenario)
    : Work(Memory.Path() + "/work"), Pristine(Memory.Path() + "/pristine") {
    PreAnalysis = PrepareScenario(scenario, Work, Observation);
    CopyTree(Work, Pristine);
    Before = SnapshotTree(Work);
}

std::map<std::string, std::string> SnapshotTree(const std::string& folder, bool withFolders) {
    std::map<std::string, std::string> files;
    Collect(folder, folder, files, withFolders);
    return files;
}

// Lists expected paths that are missing or changed, then paths only in actual. An empty result
// means the trees match exactly.
std::string TreeDifference(const std::map<std::string, std::string>& expected,
                           const std::map<std::string, std::string>& actual) {
    std::string difference;
    for (const auto& [path, bytes] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end())
            difference += "missing " + path + "\n";
        else if (found->second != bytes)
            difference += "changed " + path + "\n";
    }
    for (const auto& [path, bytes] : actual)
        if (!expected.count(path))
            difference += "extra " + path + "\n";
    return difference;
}

// After a cut save, every path must match its before version or its after version. A path absent
// now is a problem only when both versions had it: a file only in before may have been removed,
// and one only in after may not be written yet. Leftovers and the index are skipped here;
// IndexProblems checks the index.
std::string OldOrNewProblems(const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after,
                             const std::map<std::string, std::string>& now) {
    std::set<std::string> paths;
    for (const auto* files : {&before, &after, &now})
        for (const auto& [path, bytes] : *files)
            paths.insert(path);
    std::string problems;
    for (const std::string& path : paths) {
        if (IsAllowedLeftover(path) || std::filesystem::path(path).filename() == "Analysis_Index.csv")
            continue;
        const auto found = now.find(path);
        if (found == now.end()) {
            if (before.count(path) && after.count(path))
                problems += path + " lost\n";
            continue;
        }
        const bool old = before.count(path) && before.at(path) == found->second;
        const bool fresh = after.count(path) && after.at(path) == found->second;
        if (!old && !fresh)
            problems += path + " is neither the old nor the new version\n";
    }
    return problems;
}

// The target is removed first so no stale file survives. copy_symlinks copies links as links
// instead of their targets. Errors from the removal are ignored, but a failed copy throws.
void CopyTree(const std::string& source, const std::string& target) {
    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);
    std::filesystem::copy(source, target,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks);
}

// Wraps one name into a set, where "" means no save is in progress.
std::string IndexProblems(const std::string& observationFolder, const std::string& savingAnalysis) {
    std::set<std::string> saving;
    if (!savingAnalysis.empty())
        saving.insert(savingAnalysis);
    return IndexProblems(observationFolder, saving);
}

// Returns only the first problem found. Checks run in order: the index parses whole, its header
// matches, each row has 10 fields and a known status, and no name repeats. Each row must name a
// real Analysis folder, and a Saved row needs a whole folder. Last, every Analysis folder on disk
// needs a row. Saving names may be full paths; FolderName reduces them to the names the rows use.
std::string IndexProblems(const std::string& observationFolder, const std::set<std::string>& savingAnalyses) {
    std::ifstream in(observationFolder + "/Analysis_Index.csv", std::ios::binary);
    if (!in)
        return "no index";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::vector<std::vector<std::string>> rows;
    if (!ParseCsvRows(bytes.str(), rows) || rows.empty())
        return "index not whole";
    const std::vector<std::string> header = {"analysis",       "mitigation",     "block_seconds", "strength",
                                             "masked_percent", "best_period_ms", "SNR",           "preferred",
                                             "status",         "comment"};
    if (rows[0] != header)
        return "index header";
    std::set<std::string> saving;
    for (const std::string& analysis : savingAnalyses)
        saving.insert(FolderName(analysis));
    std::set<std::string> listed;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string>& row = rows[r];
        if (row.size() != header.size() || (row[8] != "Saved" && row[8] != "Incomplete"))
            return "index row " + std::to_string(r);
        if (!listed.insert(row[0]).second)
            return row[0] + " listed twice";
        const std::string folder = observationFolder + "/" + row[0];
        if (!IsAnalysisFolder(observationFolder, row[0]))
            return row[0] + " listed without its folder";
        const std::string whole = WholeAnalysisProblem(folder);
        if (row[8] == "Saved" && !whole.empty())
            return row[0] + " listed Saved " + whole;
        // The one a cut save was working on may be whole before its index is written again (the
        // marker is removed first) or after the index marked it (the marker is written second).
        if (row[8] == "Incomplete" && whole.empty() && !saving.count(row[0]))
            return row[0] + " listed Incomplete, yet whole and unmarked";
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(observationFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (!IsAnalysisFolder(observationFolder, name) || listed.count(name))
            continue;
        // A cut save makes its folder before the index first names it; nothing stands in it until then.
        if (saving.count(name) && std::filesystem::is_empty(entry.path(), error))
            continue;
        return name + " has no row";
    }
    return "";
}

// Uses /dev/shm when it exists so saves run in memory, otherwise Qt's temp path. The folder name
// includes "commit" and the process id.
MemoryFolder::MemoryFolder()
    : path_(MakeTemporaryFolder(std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm")
                                                                          : QDir::tempPath().toStdString(),
                                "commit", ::getpid())) {}

// Removes everything under the folder and ignores errors, so cleanup never throws from a
// destructor.
MemoryFolder::~MemoryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Picks an errno that fits the failing step. next matters only for Open: an open followed by a
// write reports ENOSPC, any other open reports EIO. Steps not listed also get EIO.
int FaultErrorFor(platform::FileStep step, platform::FileStep next) {
    using platform::FileStep;
    switch (step) {
    case FileStep::Write:
    case FileStep::CreateTemp:
    case FileStep::Copy:
        return ENOSPC;
    case FileStep::Open:
        return next == FileStep::Write ? ENOSPC : EIO;
    case FileStep::MakeFolder:
        return EACCES;
    case FileStep::Delete:
    case FileStep::RemoveFolder:
        return EBUSY;
    case FileStep::Lock:
        return EWOULDBLOCK;
    default:
        return EIO;
    }
}

// Takes the map by value and erases in place, advancing with the iterator erase returns.
std::map<std::string, std::string> WithoutLeftovers(std::map<std::string, std::string> files) {
    for (auto it = files.begin(); it != files.end();)
        it = IsAllowedLeftover(it->first) ? files.erase(it) : std::next(it);
    return files;
}

// Without root, only problem_ is set and nothing is mounted, so callers must check the problem
// before using the path. The size string goes into tmpfs's "size=" option, so a full disk can be
// reached with little data.
SmallTmpfs::SmallTmpfs(const char* size) : path_(parent_.Path() + "/disk") {
    if (geteuid() != 0) {
        problem_ = "mounting a small tmpfs needs root";
        return;
    }
    std::filesystem::create_directory(path_);
    if (mount("tessoral-full", path_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
        problem_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

// Only a successful mount leaves problem_ empty. MNT_DETACH unmounts even if files are still open.
SmallTmpfs::~SmallTmpfs() {
    if (problem_.empty())
        umount2(path_.c_str(), MNT_DETACH);
}

// The hash cache's temporary file in the archive root, left by a save killed while it rewrote the cache.
bool IsHashCacheTemporary(const std::string& relativePath) {
    // Only a file directly in the archive root counts, since a relative path with a '/' is never
    // the cache temporary.
    return relativePath.find('/') == std::string::npos &&
           platform::IsTempFileName(relativePath, kHashCacheTempPrefix);
}

// Matches paths under a "_pending" folder below the root and names ending in ".pending" with
// something before it. Also matches Pending_Files.txt, INCOMPLETE.txt and the hash-cache
// temporary. For example, "Analysis_001/_pending/Data/x.csv" is allowed, while a file named just
// ".pending" is not.
bool IsAllowedLeftover(const std::string& relativePath) {
    const std::string name = std::filesystem::path(relativePath).filename().string();
    const std::string pending = ".pending";
    return relativePath.find("/_pending/") != std::string::npos ||
           (name.size() > pending.size() &&
            name.compare(name.size() - pending.size(), pending.size(), pending) == 0) ||
           name == "Pending_Files.txt" || name == "INCOMPLETE.txt" || IsHashCacheTemporary(relativePath);
}

} // namespace tessoral_test
