// Step 1 of the analysis: choose a SIGPROC file, forget the previous file and analysis, report the
// header and the first spectrum, and take the source name into the pulsar-name edit.
#include "app/NumberText.h"
#include "app/Settings.h"
#include "minipresto/ControlWrites.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/MjdDateText.h"
#include "minipresto/SourceName.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

const char kSettingsSection[] = "MiniPRESTO";
const char kLastInputDirectory[] = "LastInputDirectory";
const char kMessageTitle[] = "Tessoral";
const char kNoValue[] = "--";
// Opening a file resets the profile-bin edit to this value.
const char kDefaultProfileBins[] = "100";

std::string FolderWithSeparator(const std::string& folder) {
    // An empty folder becomes "/".
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

bool IsExistingFolder(const std::string& path) {
    std::error_code error;
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::string FolderOf(const std::string& path) {
    // Keeps the trailing '/', so "a/b/c.fil" gives "a/b/"; a path without '/' gives an empty
    // folder.
    const std::size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Everything about the previous file and analysis, in the order the page has always forgotten it.
void ForgetOpenFile(TMiniPrestoController& c) {
    c.FileValid = false;
    c.SeriesBuilt = false;
    c.Folded = false;
    c.Searched = false;
    c.Header = TMPSigprocHeader();
    c.HeaderSize = 0;
    c.FileSize = 0;
    c.SearchCentreMs = 0.0;
    c.BestPeriodMs = 0.0;
    c.SearchCursorActive = false;
    c.SearchCursorX = 0;
    c.RawMean = 0.0;
    c.RawStdDev = 0.0;
    c.NormMean = 0.0;
    c.NormSigma = 0.0;
    c.NormBlockSamples = 0;
    c.LookupCatalogueVersion = "unknown";
    c.TimingLoaded = false;
    c.RequestedPulsarName.clear();
    c.CatalogueName.clear();
    c.P0Sec = 0.0;
    c.CatalogueDm = 0.0;
    c.HasP1 = false;
    c.HasPEpoch = false;
    c.P1 = 0.0;
    c.PEpochMjd = 0.0;
    c.HasPosition = false;
    c.RajText.clear();
    c.DecjText.clear();
    c.RaPacked = 0.0;
    c.DecPacked = 0.0;
    c.PredictionValid = false;
    c.PredictedTopoMs = 0.0;

    // Name events are muted while the edit is cleared, so clearing it is not handled as a change
    // of name.
    c.MuteNameEvents = true;
    SetText(c.edPulsarName, "");
    c.MuteNameEvents = false;
    SetText(c.edP1, kNoValue);
    SetText(c.edPEpoch, kNoValue);
    SetHint(c.edPEpoch, "");
    SetText(c.edTStart, kNoValue);
    SetHint(c.edTStart, "");
    SetText(c.edPeriodMs, "");
    SetText(c.edSearchRangeMs, "");
    SetText(c.edDM, "");
    SetText(c.edProfileBins, kDefaultProfileBins);

    // A build keeps the series' memory for the next build of the same file; another file gives it back.
    std::vector<float>().swap(c.RawSeries);
    std::vector<std::uint8_t>().swap(c.ValidMask);
    std::vector<float>().swap(c.NormalizedSeries);
    // These containers only lose their elements; their capacity stays.
    c.Profile.clear();
    c.BinCounts.clear();
    c.SearchPlotPeriods.clear();
    c.SearchPlotScores.clear();
    c.FinePeriods.clear();
    c.FineScores.clear();
}

} // namespace

void TMiniPrestoController::DoOpenFilterbank() {
    const std::string programFolder = FolderWithSeparator(platform::ProgramFolder());
    // The program folder is the default, and it is also used when the stored folder no longer
    // exists.
    const std::string stored = ReadSettingString(kSettingsSection, kLastInputDirectory, programFolder);

    platform::FileDialogRequest dialog;
    dialog.filter = "SIGPROC Filterbank (*.fil);;All files (*)";
    dialog.defaultSuffix = "fil";
    dialog.initialFolder = IsExistingFolder(stored) ? stored : programFolder;
    const std::optional<std::string> chosen = platform::CurrentDialogs().OpenFile(dialog);
    // Cancelling the dialog leaves the previous file and analysis as they were.
    if (!chosen)
        return;
    const std::string path = *chosen;

    std::string message;
    // The folder is stored before the file is read, so it is remembered even when the read fails.
    // A failed settings write only shows a message, and opening continues.
    if (!WriteSettingStrings(kSettingsSection, {kLastInputDirectory}, {FolderOf(path)}, 1, message))
        platform::ShowMessage(kMessageTitle, message);

    SetText(edFileName, path);
    // Forgetting happens after a file is chosen and before it is read, so a failed read leaves
    // nothing of the old analysis in place.
    ForgetOpenFile(*this);

    if (memoReadfile)
        memoReadfile->ClearLines();
    if (memoHeader) {
        memoHeader->ClearLines();
        memoHeader->AddLine("MiniPRESTO VALIDATION REPORT");
        memoHeader->AddLine(std::string(78, '='));
    }
    ResetRfiReport();
    ResetResults();
    UpdateSuggestedBins();
    UpdateDmShift();

    const auto disableLaterSteps = [this] {
        SetEnabled(
            {btnGetATNF, btnBuildTimeSeries, btnFold, btnSearchPeriod, btnCalibrateNoise, btnPhaseScramble},
            false);
    };
    // Later steps are turned off before reading and again on every exit, so Get ATNF is re-enabled
    // only after both reads succeed.
    disableLaterSteps();
    if (pbMiniPrestoProgress)
        pbMiniPrestoProgress->SetPosition(0);
    SetText(lblProgress, "Reading header...");
    Invalidate({PaintBoxProfile, PaintBoxTimeSeries, PaintBoxSearch, PaintBoxCalibration});

    std::string error;
    // Fills Header, HeaderSize and FileSize, which the first-spectrum read then uses.
    if (!ReadSigprocHeader(path, Header, HeaderSize, FileSize, error)) {
        if (memoReadfile) {
            memoReadfile->ClearLines();
            memoReadfile->AddLine("ERROR READING SIGPROC HEADER");
            memoReadfile->AddLine(error);
        }
        // The READFILE page that holds the report is seldom the page in front (DETECTION is): the status
        // line carries the reader's sentence, as it does a first-spectrum refusal.
        SetText(lblProgress, "Step 1/3 failed - " + error);
        disableLaterSteps();
        UpdatePeriodComparison();
        return;
    }
    ReportSigprocHeader(Header, HeaderSize, FileSize);

    // A start time of 0 or less leaves the "--" placeholder set by ForgetOpenFile.
    if (Header.tstart > 0.0) {
        SetText(edTStart, FormatMjdAsUtc(Header.tstart, false) + " = " + FormatFixed(Header.tstart, 6, 16));
        SetHint(edTStart, FormatMjdAsUtc(Header.tstart, true));
    }

    QuickCheckStats stats;
    if (!ReadFirstSpectrum(path, Header, HeaderSize, stats, error)) {
        ReportStepFailure("ERROR READING FIRST SPECTRUM", error, "Step 1/3 failed",
                          "Step 1/3 failed - first-spectrum read error");
        disableLaterSteps();
        UpdatePeriodComparison();
        return;
    }

    ReportInputQuickCheck(Header, stats);
    // FileValid is set only after both the header and the first spectrum have been read.
    FileValid = true;
    // The header's source name fills the cleared pulsar-name edit only when it is usable, with
    // name events muted as above.
    if (IsUsableSourceName(Header.source_name) && edPulsarName) {
        MuteNameEvents = true;
        edPulsarName->SetText(TrimSourceName(Header.source_name));
        MuteNameEvents = false;
    }
    UpdatePeriodComparison();
    UpdateDmShift();
    UpdateSuggestedBins();
    // Turning the later steps off again before enabling Get ATNF leaves it as the only step button
    // on.
    disableLaterSteps();
    SetEnabled(btnGetATNF, true);
    SetText(lblProgress, "Step 1/3 complete - click Get ATNF Timing");
}
