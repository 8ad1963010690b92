// Drives the plain Analysis commit the way Save all does: the folder at the first save, the marking,
// the producers' files staged in the window's order under their step labels, the metadata, the
// commit. The results are made here (text with numbers, PNG-like binary blocks) at sizes like a real
// save's, so tests of the protocol need no window, and whole archives can be snapshotted and compared.
#pragma once

#include "app/NameValueList.h"

#include <map>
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

// Every regular file below the folder by relative path ('/'), with its bytes; links as "-> target".
std::map<std::string, std::string> SnapshotTree(const std::string& folder);
// The paths whose bytes differ between two snapshots ("" when equal), for readable failures.
std::string TreeDifference(const std::map<std::string, std::string>& expected,
                           const std::map<std::string, std::string>& actual);
// Removes `target` and copies `source` there, links kept as links.
void CopyTree(const std::string& source, const std::string& target);
// Problems of Analysis_Index.csv in the observation folder, "" when there are none: it must be whole
// (its header, rows of ten fields, every row ended) and list as "Saved" only an Analysis folder without
// INCOMPLETE.txt that holds every file its Saved_Files.txt names.
std::string IndexProblems(const std::string& observationFolder);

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

// Files that may stand in an archive besides committed ones: ".pending" files, "_pending" contents,
// the journal and the incomplete marker.
bool IsAllowedLeftover(const std::string& relativePath);

} // namespace tessoral_test
