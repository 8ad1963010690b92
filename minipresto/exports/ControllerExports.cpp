// The controller's data-file operations: each gathers the members and control texts its file needs
// and hands them to the file's writer, with SetProgress as the progress display.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/exports/DetectionExport.h"
#include "minipresto/exports/RfiMitigationExport.h"
#include "minipresto/exports/ValidationExport.h"

namespace {

// A control's text as the page shows it; empty when the page has no control of that name.
std::string ControlText(const TMiniPrestoController& controller, const std::string& name) {
    const TMPControl* control = controller.PageControl(name);
    return control ? control->Text() : std::string();
}

TExportProgress ProgressOf(TMiniPrestoController& controller) {
    return [&controller](int value, const std::string& text) { controller.SetProgress(value, text); };
}

TRfiMitigationExportInput RfiInput(const TMiniPrestoController& controller) {
    const TMPDedispersionInfo& info = controller.BuildInfo;
    TRfiMitigationExportInput input;
    input.RfiAvailable = controller.RfiAvailable;
    input.MitigationApplied = info.rfi_enabled;
    input.Channels = info.Channels;
    input.TimeBlocks = info.Time_blocks;
    input.RequestedBlockSeconds = info.Requested_block_s;
    input.ActualBlockSeconds = info.Block_duration_s;
    input.BlockThreshold = info.Block_threshold;
    input.PermanentOccupancyFraction = info.Permanent_occupancy_fraction;
    input.BroadbandFraction = info.Broadband_fraction;
    input.PersistentNarrowbandThreshold = info.Persistent_narrowband_threshold;
    input.PermanentChannels = info.permanent_channels;
    input.BandpassNoiseChannels = info.bandpass_noise_channels;
    input.OccupancyChannels = info.occupancy_channels;
    input.PersistentNarrowbandChannels = info.persistent_narrowband_channels;
    input.MaskedCells = info.masked_cells;
    input.TotalCells = info.total_cells;
    input.BroadbandBlocks = info.broadband_blocks;
    input.BroadbandSeconds = info.broadband_seconds;
    input.MinimumGoodChannels = info.minimum_good_channels;
    input.AverageGoodChannels = info.average_good_channels;
    input.ChannelPermanent = controller.RfiChannelPermanent;
    input.ChannelClass = controller.RfiChannelClass;
    input.Mask = controller.RfiMask;
    input.ChannelOccupancy = controller.RfiChannelOccupancy;
    input.Fch1Mhz = controller.Header.fch1;
    input.FoffMhz = controller.Header.foff;
    input.FileName = ControlText(controller, "edFileName");
    return input;
}

} // namespace

bool TMiniPrestoController::ExportDetectionCsv(const std::string& path, std::string& message) {
    TDetectionExportInput input;
    input.Profile = Profile;
    input.BinCounts = BinCounts;
    input.SearchPeriodsMs = SearchPlotPeriods;
    input.SearchReducedChiSquare = SearchPlotScores;
    input.NormalizedSeries = NormalizedSeries;
    input.ValidMask = ValidMask;
    input.TsampSeconds = Header.tsamp;
    input.FileName = ControlText(*this, "edFileName");
    input.PulsarName = ControlText(*this, "edPulsarName");
    input.PeriodMs = ControlText(*this, "edPeriodMs");
    input.Dm = ControlText(*this, "edDM");
    input.ProfileBins = ControlText(*this, "edProfileBins");
    for (std::size_t i = 0; i < kDetectionResultFields.size(); ++i)
        input.ResultCaptions[i] = ControlText(*this, kDetectionResultFields[i].Label);
    return WriteDetectionFile(input, path, message, ProgressOf(*this));
}

bool TMiniPrestoController::ExportValidationCsv(const std::string& path, std::string& message) {
    TValidationExportInput input;
    input.CalibrationNull = CalibrationNull;
    input.CalibrationCandidate = CalibrationCandidate;
    input.ScrambleNull = ScrambleNull;
    input.ScrambleCandidate = ScrambleCandidate;
    input.SearchResultValid = SearchResultValid;
    input.TheoreticalPNoise = SearchResult.TheoreticalP;
    input.CalibrationResultValid = CalibrationResultValid;
    input.CalibratedPNoise = CalibrationResult.CalibratedP;
    input.CalibratedSigma = CalibrationResult.CalibratedSigma;
    input.ScrambleResultValid = ScrambleResultValid;
    input.ScrambleTrials = ScrambleResult.Trials;
    input.ScrambleExceedances = ScrambleResult.Exceedances;
    input.ScrambleDirectP = ScrambleResult.DirectP;
    input.ScrambleDirectSigma = ScrambleResult.DirectSigma;
    input.ScrambleFittedP = ScrambleResult.FittedP;
    input.ScrambleFittedSigma = ScrambleResult.FittedSigma;
    input.SigmaCaption = ControlText(*this, "lblResultSigmaValue");
    input.ChiSquareCaption = ControlText(*this, "lblResultChi2Value");
    input.ReducedChiSquareCaption = ControlText(*this, "lblResultRedChi2Value");
    return WriteValidationFile(input, path, message, ProgressOf(*this));
}

bool TMiniPrestoController::ExportRfiMitigationCsv(const std::string& path, std::string& message) {
    return WriteRfiMitigationFile(RfiInput(*this), path, message, ProgressOf(*this));
}
