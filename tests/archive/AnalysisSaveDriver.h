// Drives the plain Analysis commit the way Save all does: the folder at the first save, the marking,
// the producers' files staged in the window's order under their step labels, the metadata, the
// commit. The results are made here (text with numbers, PNG-like binary blocks) at sizes like a real
// save's, so tests of the protocol need no window, and whole archives can be snapshotted and compared.
#pragma once

#include "app/NameValueList.h"
#include "platform/FileFaults.h"
#include "tests/support/FixedClock.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessoral_test {

// One result file as a producer makes it, with the step label Save all shows while it runs.
struct TStagedResult {
    std::string Label;
    std::string Entry;
    std::string Bytes;
};

// Everything one save writes.
struct TSaveContent {
    std::vector<TStagedResult> Results; // producer order; empty for a metadata save
    std::string Comment;
    bool Preferred = false;
};

// Full results: "A" with RFI, calibration-free validation, no MULTI-BIN; "B" without RFI arrays, both
// validation images, MULTI-BIN and a comparison grid, some files equal to A's. `scale` multiplies the
// sizes (1: tens of KiB per data file, RFI.csv the largest).
std::vector<TStagedResult> ResultsA(int scale = 1);
std::vector<TStagedResult> ResultsB(int scale = 1);

// The applied settings of the built series: mitigation off.
NameValueList AppliedSettingsOff();

// One Save all of the plain protocol. Creates the Analysis folder when `analysisFolder` is empty;
// `stepLabel` tells where a failure happened, `lastSaved` the save time once written. Raises the
// commit's ArchiveError.
void RunSave(const std::string& observationFolder, std::string& analysisFolder, const TSaveContent& content,
             std::string& stepLabel, std::string& lastSaved);
// The same, failures returned as "Step: <label>\n\n<message>", success as "".
std::string RunSaveReport(const std::string& observationFolder, std::string& analysisFolder,
                          const TSaveContent& content);

// A save under test and what stands in the archive before it.
struct TSaveScenario {
    const char* name;
    const char* testName;
    TSaveContent earlier; // saved before, into the Analysis folder the save under test reuses...
    bool newAnalysis;     // ...or into another one, the save under test starting a new Analysis
    TSaveContent content;
};
const std::vector<TSaveScenario>& SaveScenarios();

// A clock standing at 2026-09-17 21:30:15 UTC while the scope lives, so that markers and save times
// are the same in every run (and in forked children).
class FixedSaveClock {
public:
    FixedSaveClock();
    ~FixedSaveClock();
    FixedSaveClock(const FixedSaveClock&) = delete;
    FixedSaveClock& operator=(const FixedSaveClock&) = delete;

private:
    FixedClock clock_;
};

// Prepares the scenario's observation folder (named like a real one) in `folder`; returns the Analysis
// folder that the save under test reuses (empty for a new Analysis).
std::string PrepareScenario(const TSaveScenario& scenario, const std::string& folder,
                            std::string& observation);

// A folder in memory (/dev/shm) when the system has one, else on disk; removed with its content. Crash
// tests replace and fsync thousands of files: what they prove does not depend on the disk.
class MemoryFolder {
public:
    MemoryFolder();
    ~MemoryFolder();
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A tmpfs of the given size ("4m") mounted on a temporary folder while the object lives, for a real
// full disk. Mounting needs root: Problem() tells why there is none ("" when mounted).
class SmallTmpfs {
public:
    explicit SmallTmpfs(const char* size);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    const std::string& Path() const { return path_; }
    const std::string& Problem() const { return problem_; }

private:
    MemoryFolder parent_;
    std::string path_;
    std::string problem_;
};

// A scenario's archive as it stands before the save under test, in memory: `Work` holds it and
// `Pristine` a copy to start each run from; `Before` is its snapshot.
struct TScenarioArchive {
    explicit TScenarioArchive(const TSaveScenario& scenario);
    MemoryFolder Memory;
    std::string Work, Pristine, Observation, PreAnalysis;
    std::map<std::string, std::string> Before;
};

// Every regular file below the folder by relative path ('/'), with its bytes; links as "-> target".
// With `withFolders`, every folder too, as "path/".
std::map<std::string, std::string> SnapshotTree(const std::string& folder, bool withFolders = false);
// The paths whose bytes differ between two snapshots ("" when equal), for readable failures.
std::string TreeDifference(const std::map<std::string, std::string>& expected,
                           const std::map<std::string, std::string>& actual);
// Problems ("" when none) of an archive after an interrupted save: every file under a target name holds
// its bytes from before or after the save, none is lost, and nothing else stands but the allowed
// leftovers. Analysis_Index.csv is left to IndexProblems.
std::string OldOrNewProblems(const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after,
                             const std::map<std::string, std::string>& now);
// Removes `target` and copies `source` there, links kept as links.
void CopyTree(const std::string& source, const std::string& target);
// Problems of Analysis_Index.csv in the observation folder, "" when there are none: it must be whole
// (its header, rows of ten fields, every row ended), list as "Saved" only an Analysis folder without
// INCOMPLETE.txt that holds every file its Saved_Files.txt names, and hold one row for each Analysis
// folder and none for anything else, each row's status the truth of its folder. `savingAnalysis` (a
// path or name; "" when no save was cut) is the Analysis a cut or failed save was working on: its row
// may still say "Incomplete" when the folder is whole, or be missing while the folder is still empty.
std::string IndexProblems(const std::string& observationFolder, const std::string& savingAnalysis);
// The same where several saves were cut since the index was last written: each of them may stand so.
std::string IndexProblems(const std::string& observationFolder, const std::set<std::string>& savingAnalyses);

// The error a failing file operation gets in the fault tests: a full disk for writes and creates (an
// open followed by a write is a create), a failing device for syncs, reads and renames, a refused
// folder, a busy file or lock.
int FaultErrorFor(platform::FileStep step, platform::FileStep next);

// The files without the allowed leftovers below.
std::map<std::string, std::string> WithoutLeftovers(std::map<std::string, std::string> files);

// Files that may stand in an archive besides committed ones: ".pending" files, "_pending" contents,
// the journal, the incomplete marker and the hash cache's temporary file in the archive root.
bool IsAllowedLeftover(const std::string& relativePath);

} // namespace tessoral_test
