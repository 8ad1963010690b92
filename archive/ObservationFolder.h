// The observation folder of Save all's input in the archive root: its name from the source, start and
// duration, the search by origin tag and Input.sha256, the choice of a new name, and the folder's
// Observation_Summary. Plain files, no widgets; failures are ArchiveErrors.
#pragma once

#include "platform/Files.h"

#include <string>

inline constexpr char kObservationSummaryFolder[] = "Observation_Summary";
inline constexpr char kInputShaFile[] = "Input.sha256";
inline constexpr char kArchiveLockFile[] = "Archive.lock";
// Longest name one folder may have on the file systems the archive lives on, in bytes.
inline constexpr std::size_t kFolderNameMaxBytes = 255;

// Source, "_", the UTC start "yyyy-mm-dd_hhnnss" (whole seconds), "UTC_dur", the duration "0.###" with
// the regional separator, "s_" and the origin tag, then `suffix`. The sanitised source is cut further,
// at a character boundary, when the whole name would not fit one folder name. Throws
// "Invalid observation date or duration." for a start outside the calendar.
std::string ObservationFolderName(const std::string& source, double startMjd, double durationSeconds,
                                  const std::string& origin, const std::string& suffix = "");
// "_" and the first 12 characters of the SHA-256.
std::string ShaSuffix(const std::string& sha256);

// The trimmed Input.sha256 of an observation folder; empty when it is missing, is no regular file, is a
// link or lies past one (it is then not that folder's file), or holds anything but a SHA-256 text.
std::string ReadInputSha256(const std::string& observationFolder);

// The first real folder of the archive root (no link, no name starting with '.') whose name ends with
// "_" + origin or "_" + origin + ShaSuffix and whose Input.sha256 is the input's; empty when none. In a
// save the folder found is held, read through and kept: the save works in the folder that matched.
// Raises "Cannot read folder ..." when the archive root cannot be listed.
std::string FindObservationFolder(const std::string& archiveRoot, const std::string& origin,
                                  const std::string& sha256);
// The folder found by the search, else the name's folder, with ShaSuffix when that folder exists and
// belongs to another input. Creates nothing.
std::string ChooseObservationFolder(const std::string& archiveRoot, const std::string& source,
                                    double startMjd, double durationSeconds, const std::string& origin,
                                    const std::string& sha256);

// Opens a record of the recording at `inputPath` (its ".json" sidecar or ".log", at `source`) once, so
// that whatever is read or copied from it comes from that one descriptor and nothing put at its name
// later. False when it is not there (nothing, a dangling link, anything but a regular file). The path
// is followed as given, links too, but the file opened must lie beside the recording, or beside the
// file the recording's own link leads to; else "Cannot copy acquisition metadata." with the reason,
// as for a record that cannot be opened or inspected.
bool OpenRecordingRecord(const std::string& inputPath, const std::string& source,
                         platform::ReadableFile& record);

// What Observation.txt and the copies describe.
struct TObservationFolderSummary {
    std::string Source; // unsanitised
    std::string InputPath;
    std::string Origin;
    std::string SizeBytes; // "input_size_bytes" of the analysis settings
    std::string Sha256;
    double StartMjd = 0.0;
    double DurationSeconds = 0.0;
    std::string Stamp;
    std::string ReadfileText; // the READFILE memo, each line followed by CR LF
};
std::string ObservationText(const TObservationFolderSummary& inputs);
// Observation_Summary: refuses a folder of another input ("Original file changed: ..."), then commits
// Input.sha256, Observation.txt, Readfile.txt and the copies of the input's ".json" and ".log" (regular
// files, or links to regular files beside the recording; a link to a file elsewhere fails with "Cannot
// copy acquisition metadata." and the reason; each is opened once, judged and copied from that one
// descriptor); unchanged files stay untouched. The summary folder is
// checked against links on the way down from the observation folder's parent, the archive root
// (TArchiveGuard), before each write.
void WriteObservationSummaryFolder(const std::string& observationFolder,
                                   const TObservationFolderSummary& inputs);
