#include "archive/AnalysisRecords.h"

#include "app/NumberText.h"
#include "app/Version.h"
#include "archive/ArchiveFiles.h"
#include "archive/ArchiveStatus.h"
#include "archive/ArchiveText.h"
#include "archive/ObservationSummary.h"
#include "minipresto/RfiPreset.h"
#include "platform/Files.h"
#include "platform/HeldFolders.h"
#include "platform/SystemError.h"
#include "receiver/Jsonsidecar.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr int kSettingsDigits = 15;
const char kIndexHeader[] =
    "analysis,mitigation,block_seconds,strength,masked_percent,best_period_ms,SNR,preferred,status,comment";
const char kRfiNote[] =
    "RFI/DM above are applied Build settings; control.* records the displayed controls, which "
    "may contain pending edits.";
// The snapshot keys that describe the built series rather than what the controls show now.
const char* const kAppliedKeys[] = {"DM",
                                    "mitigation",
                                    "block_seconds",
                                    "strength",
                                    "block_threshold",
                                    "permanent_occupancy",
                                    "broadband_fraction",
                                    "persistent_threshold",
                                    "block_index",
                                    "strength_index"};

std::string Number(double value) {
    return FormatGeneral(value, kSettingsDigits);
}

std::string WithoutLineBreaks(std::string line) {
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

} // namespace

std::string BuildAnalysisSettingsText(const TAnalysisSettingsInputs& in) {
    NameValueList list;
    list.Set("version", kTessoralVersion);
    list.Set("atnf_catalogue_version", in.AtnfCatalogueVersion);
    list.Set("pulsar", in.Pulsar);
    if (!in.InputPath.empty() && platform::FileExists(in.InputPath))
        list.Set("input_stamp", FileIdentityStamp(in.InputPath));
    list.Set("DM", in.DM);
    list.Set("nominal_period_ms", in.NominalPeriodMs);
    list.Set("search_half_range_ms", in.SearchHalfRangeMs);
    list.Set("profile_bins", in.ProfileBins);
    list.Set("ATNF_P0", in.AtnfP0);
    list.Set("P1", in.P1);
    list.Set("PEPOCH", in.PEpoch);
    list.Set("topocentric_prediction", in.TopocentricPrediction);
    list.Set("timing_details", in.TimingDetails);
    if (in.ObservatorySaved) {
        list.Set("latitude_deg", Number(in.LatitudeDeg));
        list.Set("longitude_east_deg", Number(in.LongitudeEastDeg));
        list.Set("altitude_m", Number(in.AltitudeM));
    }
    TMPRfiSettings preset;
    if (!ResolveRfiPreset(preset, in.BlockIndex, in.StrengthIndex, in.OccupancyIndex, in.BroadbandIndex,
                          in.NarrowbandIndex))
        throw ArchiveError("Invalid RFI settings.");
    list.Set("mitigation", in.Mitigation ? "on" : "off");
    list.Set("block_seconds", Number(preset.block_seconds));
    list.Set("strength", in.Strength);
    list.Set("block_index", std::to_string(in.BlockIndex));
    list.Set("strength_index", std::to_string(in.StrengthIndex));
    list.Set("block_threshold", Number(preset.block_threshold));
    list.Set("permanent_occupancy", Number(preset.permanent_occupancy));
    list.Set("broadband_fraction", Number(preset.broadband_fraction));
    list.Set("persistent_threshold", Number(preset.persistent_threshold));
    for (const auto& [name, text] : in.Controls)
        list.Set("control." + name, text);
    std::string text;
    for (const std::string& line : list.Lines())
        text += WithoutLineBreaks(line) + "\r\n";
    return text;
}

std::string MergeRunSettings(const std::string& runSettings, const std::string& currentSettings,
                             const std::string& appliedSettings, const std::string& operation) {
    NameValueList snapshots(runSettings);
    NameValueList current(currentSettings);
    const NameValueList applied(appliedSettings);
    for (const char* key : kAppliedKeys)
        current.Set(key, applied.Value(key));
    current.Set("RFI_note", kRfiNote);
    const bool alsoBare = operation == "Fold" || operation == "Search";
    for (const std::string& line : current.Lines()) {
        const std::string name = NameValueList::NameOf(line);
        const std::string value = NameValueList::ValueOf(line);
        snapshots.Set(operation + "." + name, value);
        if (alsoBare)
            snapshots.Set(name, value);
    }
    return snapshots.Text();
}

std::string FilterbankOrigin(const std::string& filterbankPath) {
    const std::string sidecar = JsonSidecarPath(filterbankPath);
    if (!platform::FileExists(sidecar))
        return "external";
    // The sidecar beside the recording, as the save copies it: a link to a file elsewhere tags nothing.
    NameValueList fields;
    std::string error;
    if (!ReadRecordingSidecar(filterbankPath, sidecar, fields, error))
        return "external";
    return SameText(TrimControl(fields.Value("application.name")), "Tessoral") ? "tessoral" : "external";
}

namespace {

// A marker of any kind marks the folder, links not followed; an error never passes for no marker.
bool HoldsMarker(const std::string& folder) {
    platform::EntryKind kind;
    return ExistingEntryKind(JoinPath(folder, kIncompleteMarkerFile), kind);
}

// Every result that the folder's Saved_Files.txt names is there, in a folder in its place: a folder
// missing one is not saved, whatever its markers say.
bool SavedFilesPresent(const TArchiveGuard& guard, const std::string& folder) {
    const std::string savedList = JoinPath(folder, "Saved_Files.txt");
    if (!platform::FileExists(savedList))
        return false;
    // A link at the list's name is no list, whatever it leads to.
    bool listed = false;
    const std::string lines = ReadArchiveMetadata(savedList, &listed);
    if (!listed)
        return false;
    for (const std::string& line : SplitTextLines(lines)) {
        if (line.empty() || !IsSafeArchiveEntry(line))
            continue;
        // An index that cannot see a file must not call a saved Analysis incomplete either: it raises.
        std::string path;
        platform::EntryKind kind;
        if (!guard.TryEntryPath(folder, line, path) || !ExistingEntryKind(path, kind) ||
            kind != platform::EntryKind::File)
            return false;
    }
    return true;
}

} // namespace

void WriteAnalysisIndex(const std::string& observationFolder, const std::string& savingAnalysis) {
    const platform::HeldFolderTree held(platform::FolderOf(observationFolder));
    std::string text = std::string(kIndexHeader) + "\r\n";
    const std::string preferred =
        TrimControl(ReadArchiveMetadata(JoinPath(observationFolder, "Preferred.txt")));
    // A folder that cannot be listed must not turn into an index without rows.
    const TArchiveGuard guard(platform::FolderOf(observationFolder));
    for (const std::string& name : ListAnalysisFoldersOrFail(observationFolder)) {
        const std::string folder = JoinPath(observationFolder, name);
        // Each row is read from the folder held in its place, never through a link put at its name
        // since the listing; one out of place is listed with nothing read from it, and incomplete.
        const bool heldBefore = platform::IsHeldFolder(folder);
        std::string recordPath;
        const bool inPlace = guard.TryEntryPath(folder, "Index_Record.txt", recordPath);
        const NameValueList record(inPlace ? ReadArchiveMetadata(recordPath) : std::string());
        const std::string comment =
            inPlace ? ReadArchiveMetadata(JoinPath(folder, "Comment.txt")) : std::string();
        const bool saved =
            inPlace && name != savingAnalysis && !HoldsMarker(folder) && SavedFilesPresent(guard, folder);
        // Other Analyses' folders are let go again: an observation of many keeps no more open than one.
        if (!heldBefore)
            platform::ForgetHeldFolder(folder);
        text += CsvQuote(name) + ",";
        for (const char* key :
             {"mitigation", "block_seconds", "strength", "rfi_masked_percent", "best_period_ms", "SNR"})
            text += CsvQuote(record.Value(key)) + ",";
        text += std::string(name == preferred ? "yes" : "no") + ",";
        text += std::string(saved ? "Saved" : "Incomplete") + ",";
        text += CsvQuote(comment) + "\r\n";
    }
    WritePendingAndCommit(JoinPath(observationFolder, "Analysis_Index.csv"), text);
}
