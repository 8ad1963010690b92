#include "archive/ObservationFolder.h"

#include "app/DateValue.h"
#include "app/NumberText.h"
#include "archive/ArchiveFiles.h"
#include "archive/ArchiveText.h"
#include "archive/InputIdentity.h"
#include "platform/Files.h"
#include "platform/HeldFolders.h"
#include "platform/RegionalSettings.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <cstdio>

namespace {

constexpr std::size_t kShaSuffixDigits = 12;
constexpr std::uint64_t kInputShaReadLimit = 4096;

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// At most `bytes` bytes of the text, never a cut character.
std::string CutAtCharacter(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    while (end > 0 && IsUtf8Continuation(text[end]))
        --end;
    return text.substr(0, end);
}

std::string DurationText(double seconds) {
    std::string text = FormatFixed(seconds, 3);
    const std::string separator = platform::DecimalSeparator();
    const std::size_t point = text.rfind(separator);
    if (point == std::string::npos || text.find_first_of("EN", point) != std::string::npos)
        return text;
    while (text.back() == '0')
        text.pop_back();
    if (text.size() >= separator.size() &&
        text.compare(text.size() - separator.size(), separator.size(), separator) == 0)
        text.resize(text.size() - separator.size());
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + extension;
    return path.substr(0, dot) + extension;
}

} // namespace

std::string ShaSuffix(const std::string& sha256) {
    return "_" + sha256.substr(0, kShaSuffixDigits);
}

std::string ObservationFolderName(const std::string& source, double startMjd, double durationSeconds,
                                  const std::string& origin, const std::string& suffix) {
    platform::BrokenDownTime start;
    if (!DateValueToSystemTime(startMjd - kDateValueToMjdDays, start))
        throw ArchiveError("Invalid observation date or duration.");
    char when[40];
    std::snprintf(when, sizeof when, "_%04d-%02d-%02d_%02d%02d%02dUTC_dur", start.year, start.month,
                  start.day, start.hour, start.minute, start.second);
    const std::string rest = when + SanitizeFileName(DurationText(durationSeconds)) + "s_" + origin + suffix;
    std::string name = SanitizeFileName(source);
    if (name.size() + rest.size() > kFolderNameMaxBytes)
        name =
            CutAtCharacter(name, kFolderNameMaxBytes > rest.size() ? kFolderNameMaxBytes - rest.size() : 0);
    return name + rest;
}

std::string ReadInputSha256(const std::string& observationFolder) {
    const std::string path = JoinPath(JoinPath(observationFolder, kObservationSummaryFolder), kInputShaFile);
    std::string bytes;
    int errorNumber = 0;
    switch (platform::ReadFileBounded(path, kInputShaReadLimit, bytes, errorNumber,
                                      platform::ReadFrom::Archive)) {
    case platform::BoundedRead::Done: {
        const std::string sha = TrimControl(bytes);
        return IsSha256Text(sha) ? sha : std::string();
    }
    case platform::BoundedRead::Missing:
    case platform::BoundedRead::NotRegular:
    case platform::BoundedRead::TooLarge:
        return std::string();
    case platform::BoundedRead::OpenFailed:
        throw ArchiveError("Cannot open file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber));
    case platform::BoundedRead::ReadFailed:
        break;
    }
    throw ArchiveError("Cannot read file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber));
}

std::string FindObservationFolder(const std::string& archiveRoot, const std::string& origin,
                                  const std::string& sha256) {
    const std::string plain = "_" + origin;
    const std::string suffixed = plain + ShaSuffix(sha256);
    // An unreadable archive root must fail the save: taken for an empty one, it would give this input
    // a second observation folder beside the one that holds its Analyses.
    for (const std::string& name : ListRealFoldersOrFail(archiveRoot)) {
        if (name.empty() || name[0] == '.' || !(EndsWith(name, plain) || EndsWith(name, suffixed)))
            continue;
        const std::string folder = JoinPath(archiveRoot, name);
        // The candidate is held while its Input.sha256 is read through it, so a match is the very folder
        // the save then works in, whatever is put at its name later; one that is a link by now is none.
        const bool heldBefore = platform::IsHeldFolder(folder);
        int errorNumber = 0;
        if (platform::HeldFolderPlace(folder, errorNumber) != platform::HeldPlace::OutOfPlace &&
            ReadInputSha256(folder) == sha256)
            return folder;
        if (!heldBefore)
            platform::ForgetHeldFolder(folder);
    }
    return std::string();
}

std::string ChooseObservationFolder(const std::string& archiveRoot, const std::string& source,
                                    double startMjd, double durationSeconds, const std::string& origin,
                                    const std::string& sha256) {
    std::string folder = FindObservationFolder(archiveRoot, origin, sha256);
    if (!folder.empty())
        return folder;
    // Only a real folder can be this input's: a link or file put at the name by hand would lead the
    // save outside the archive, so it counts as taken, and where the second name is one too, nothing fits.
    folder = JoinPath(archiveRoot, ObservationFolderName(source, startMjd, durationSeconds, origin));
    platform::EntryKind kind;
    int errorNumber = 0;
    const bool exists = platform::PathKind(folder, kind, errorNumber);
    // A folder that cannot be inspected may be another input's: taken for none, it would be kept for
    // every retry of this Analysis, each refused as a mix of two inputs.
    if (!exists && errorNumber != ENOENT && errorNumber != ENOTDIR)
        throw ArchiveError("Cannot read folder \"" + folder + "\". " +
                           platform::SystemErrorMessage(errorNumber));
    if (exists && (kind != platform::EntryKind::Folder || ReadInputSha256(folder) != sha256)) {
        folder = JoinPath(
            archiveRoot, ObservationFolderName(source, startMjd, durationSeconds, origin, ShaSuffix(sha256)));
        if (platform::PathKind(folder, kind, errorNumber) && kind != platform::EntryKind::Folder)
            throw ArchiveError(
                InvalidArchivePath(folder, kind == platform::EntryKind::Link
                                               ? "a link stands in its place"
                                               : "something other than a folder stands in its place"));
    }
    return folder;
}

std::string ObservationText(const TObservationFolderSummary& in) {
    std::string text;
    text += "Source: " + in.Source + "\r\n";
    text += "Original file: " + in.InputPath + "\r\n";
    text += "Origin classification: " + in.Origin +
            " (Tessoral acquisition sidecar marker; absent/unrecognized = external)\r\n";
    text += "Size bytes: " + in.SizeBytes + "\r\n";
    text += "SHA256: " + in.Sha256 + "\r\n";
    text += "MJD UTC: " + FormatFixed(in.StartMjd, 12) + "\r\n";
    text += "Duration seconds: " + FormatFixed(in.DurationSeconds, 6) + "\r\n";
    text += "File stamp (identity/size/mtime): " + in.Stamp + "\r\n";
    return text;
}

bool OpenRecordingRecord(const std::string& inputPath, const std::string& source,
                         platform::ReadableFile& record) {
    int errorNumber = 0;
    // Only a record that is not there is skipped: one that cannot be opened or inspected would otherwise
    // leave the summary without its acquisition record while the save reports success.
    switch (record.Open(source, platform::ReadFrom::AsGiven, errorNumber)) {
    case platform::BoundedRead::Done:
        break;
    case platform::BoundedRead::Missing:
    case platform::BoundedRead::NotRegular:
        return false;
    default:
        if (errorNumber == ENOTDIR)
            return false;
        throw ArchiveError("Cannot copy acquisition metadata.");
    }
    // Where the opened file lies, not where its name leads now: a recording kept with its records
    // elsewhere and linked in, or a record renamed and linked back, is beside it; a link to anywhere
    // else is refused, so the save says why the record is missing.
    std::string real;
    if (!record.RealPath(real, errorNumber))
        throw ArchiveError("Cannot copy acquisition metadata.");
    const std::string folder = platform::FolderOf(real);
    std::string besideLink, besideRecording;
    const bool beside = (platform::RealPath(platform::FolderOf(inputPath), besideLink, errorNumber) &&
                         besideLink == folder) ||
                        (platform::RealPath(inputPath, besideRecording, errorNumber) &&
                         platform::FolderOf(besideRecording) == folder);
    if (!beside)
        throw ArchiveError("Cannot copy acquisition metadata. \"" + source +
                           "\" is a link to a file that is not beside the recording.");
    return true;
}

void WriteObservationSummaryFolder(const std::string& observationFolder,
                                   const TObservationFolderSummary& in) {
    const TArchiveGuard guard(platform::FolderOf(observationFolder));
    const platform::HeldFolderTree held(platform::FolderOf(observationFolder));
    const std::string summary = JoinPath(observationFolder, kObservationSummaryFolder);
    guard.Require(summary);
    ForceDirectoryDurably(summary);
    const std::string shaPath = JoinPath(summary, kInputShaFile);
    // A value that is no SHA-256 (edited by hand) names no input: it counts as absent and is rewritten.
    const std::string saved = ReadInputSha256(observationFolder);
    if (!saved.empty() && saved != in.Sha256)
        throw ArchiveError("Original file changed: do not mix this Analysis with the saved observation.");
    const std::pair<std::string, std::string> texts[] = {{kInputShaFile, in.Sha256 + "\r\n"},
                                                         {"Observation.txt", ObservationText(in)},
                                                         {"Readfile.txt", in.ReadfileText}};
    for (const auto& [name, text] : texts) {
        guard.Require(summary);
        WritePendingAndCommit(JoinPath(summary, name), text);
    }
    const std::pair<const char*, const char*> copies[] = {{".json", "Acquisition.json"},
                                                          {".log", "Acquisition.log"}};
    for (const auto& [extension, name] : copies) {
        const std::string source = ReplaceExtension(in.InputPath, extension);
        platform::ReadableFile record;
        if (!OpenRecordingRecord(in.InputPath, source, record))
            continue;
        const std::string target = JoinPath(summary, name);
        const std::string staged = target + kPendingSuffix;
        int errorNumber = 0;
        int ignored = 0;
        guard.Require(summary);
        platform::DeleteFile(staged, ignored);
        if (!record.CopyTo(staged, errorNumber))
            throw ArchiveError("Cannot copy acquisition metadata.");
        CommitStagedFile(staged, target);
    }
}
