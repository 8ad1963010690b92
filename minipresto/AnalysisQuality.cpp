// The controller's part of the archive's quality summary (RFI mitigation figures and the statistical
// validation results, as facts, never as a detection verdict) and the observation span that names and
// identifies an archived observation. Both only read the controller.
#include "app/NumberText.h"
#include "minipresto/Miniprestocontroller.h"

namespace {

// Gives part as a percentage of whole with two decimals, for example 25 of 200 gives 12.50; both
// callers here check that whole is positive before calling.
std::string Percent(double part, double whole) {
    return FormatFixed(part * 100.0 / whole, 2, 10);
}

// Builds the RFI block from the controller's last build record. The masked figure is a share of
// the time-frequency cells and the permanent figure a share of the channels. A build without
// channels shows 0.00 % for the latter instead of dividing by zero.
void AppendRfiLines(const TMiniPrestoController& c, std::vector<std::string>& lines) {
    const TMPDedispersionInfo& info = c.BuildInfo;
    // A build whose analysis counted no cells has nothing to show, even with mitigation on.
    if (!c.RfiAvailable || info.total_cells <= 0) {
        lines.push_back("RFI mitigation diagnostics: not available");
        return;
    }
    // Reached only when RFI data exists and at least one cell was counted, so the division on the
    // next line has a positive divisor.
    lines.push_back("RFI mitigation: available");
    lines.push_back("Masked time-frequency cells: " +
                    Percent(static_cast<double>(info.masked_cells), static_cast<double>(info.total_cells)) +
                    " %");
    const std::string permanentPercent =
        info.Channels > 0 ? Percent(info.permanent_channels, info.Channels) : FormatFixed(0.0, 2, 10);
    lines.push_back("Permanent channels: " + FormatInteger(info.permanent_channels) + " / " +
                    FormatInteger(info.Channels) + " (" + permanentPercent + " %)");
    lines.push_back("Broadband rejected blocks: " + FormatInteger(info.broadband_blocks));
    lines.push_back("Average good channels/sample: " + FormatFixed(info.average_good_channels, 2, 12));
}

// Without a valid search result this block is one placeholder line. Otherwise the bins are
// recovered as degrees of freedom plus one, so a fold with 63 degrees of freedom lists 64 bins.
void AppendSearchLines(const TMiniPrestoController& c, std::vector<std::string>& lines) {
    if (!c.SearchResultValid) {
        lines.push_back("Period-search result: not available");
        return;
    }
    const TMPPeriodSearchResult& r = c.SearchResult;
    // The degrees of freedom are widened to 64 bits before one is added, so the sum cannot
    // overflow.
    lines.push_back("Profile bins: " + FormatInteger(static_cast<std::int64_t>(r.DegreesOfFreedom) + 1));
    lines.push_back("Best period (ms): " + FormatFixed(r.BestPeriodMs, 8, 15));
    lines.push_back("S/N: " + FormatFixed(r.SnrLinear, 2, 12));
    lines.push_back("Chi2: " + FormatFixed(r.ChiSquare, 4, 15));
    lines.push_back("Reduced Chi2: " + FormatFixed(r.ReducedChiSquare, 4, 15));
    lines.push_back("Theo p (single trial): " + FormatScientific(r.TheoreticalP, 12, 4));
    lines.push_back("Theo sigma: " + FormatFixed(r.TheoreticalSigma, 3, 12));
}

// Follows the same pattern as the search block: a single "not run" line unless the controller
// holds a valid calibration result.
void AppendCalibrationLines(const TMiniPrestoController& c, std::vector<std::string>& lines) {
    if (!c.CalibrationResultValid) {
        lines.push_back("Calibrate Noise: not run");
        return;
    }
    const TMPNoiseCalibrationResult& r = c.CalibrationResult;
    lines.push_back("Cal p (off-peak fitted null): " + FormatScientific(r.CalibratedP, 12, 4));
    lines.push_back("Cal sigma: " + FormatFixed(r.CalibratedSigma, 3, 12));
    lines.push_back("Cal off-peak trials: " + FormatInteger(r.OffPeakTrials));
}

// The scramble block lists the exceedance count over the trials, then the direct and the fitted p
// and sigma, each as a pair.
void AppendScrambleLines(const TMiniPrestoController& c, std::vector<std::string>& lines) {
    if (!c.ScrambleResultValid) {
        lines.push_back("Phase Scramble: not run");
        return;
    }
    const TMPPhaseScrambleResult& r = c.ScrambleResult;
    lines.push_back("Scramble exceedances/trials: " + FormatInteger(r.Exceedances) + " / " +
                    FormatInteger(r.Trials));
    lines.push_back("Scramble direct p: " + FormatScientific(r.DirectP, 12, 4));
    lines.push_back("Scramble direct sigma: " + FormatFixed(r.DirectSigma, 3, 12));
    lines.push_back("Scramble fitted p: " + FormatScientific(r.FittedP, 12, 4));
    lines.push_back("Scramble fitted sigma: " + FormatFixed(r.FittedSigma, 3, 12));
}

} // namespace

// Appends the quality section after whatever lines the caller already has. It writes the RFI
// block, then the validation block with search, calibration and scramble in that order, and ends
// with the note. A null list leaves nothing written.
void TMiniPrestoController::AppendQualitySummary(std::vector<std::string>* lines) const {
    if (!lines)
        return;
    lines->push_back("");
    lines->push_back("MINIPRESTO ANALYSIS QUALITY");
    // One dash short of the title, as the summaries have always been written.
    lines->push_back(std::string(26, '-'));
    AppendRfiLines(*this, *lines);
    lines->push_back("");
    lines->push_back("STATISTICAL VALIDATION");
    lines->push_back(std::string(22, '-'));
    AppendSearchLines(*this, *lines);
    AppendCalibrationLines(*this, *lines);
    AppendScrambleLines(*this, *lines);
    lines->push_back("");
    lines->push_back("NOTE: these are diagnostic facts, not an automatic detection verdict.");
}

// Gives the source name, start MJD and duration of the open file. The duration counts only
// complete spectra between the header and the file size, times the sample time; for example 1000
// spectra at 0.000064 s give 0.064 s. The outputs are written before the check, so a false result
// can still leave them filled when the start or the duration is not positive.
bool TMiniPrestoController::GetObservationSpan(std::string& sourceName, double& startMjd,
                                               double& durationSec) const {
    if (!FileValid)
        return false;
    sourceName = Header.source_name;
    startMjd = Header.tstart;
    durationSec = static_cast<double>(CompleteSpectrumCount(Header, HeaderSize, FileSize)) * Header.tsamp;
    return startMjd > 0.0 && durationSec > 0.0;
}
