// The controller's data-file operations: each gathers the members and control texts its file needs
// and hands them to the file's writer, with SetProgress as the progress display.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/ResourceFailure.h"
#include "minipresto/exports/DetectionExport.h"
#include "minipresto/exports/RfiMitigationExport.h"
#include "minipresto/exports/ValidationExport.h"

#include <string>
#include <utility>

namespace {

// A control's text as the page shows it; empty when the page has no control of that name.
std::string ControlText(const TMiniPrestoController& controller, const std::string& name) {
    // PageControl returns null for an unknown name. That becomes an empty string rather than an
    // error, so a missing control leaves an empty field in the file.
    const TMPControl* control = controller.PageControl(name);
    return control ? control->Text() : std::string();
}

// Memory or a worker thread refused while the file is gathered or written ends the export as it ends an
// analysis step: false with the user's sentence instead of the library's exception text. The file then
// holds whole lines, as after a failed write.
template <class Export>
bool EndExportOnResourceFailure(Export&& write, const char* fileKind, std::string& message) {
    // The user's sentence names the file kind, for example "Not enough memory to write the
    // DETECTION data file."
    return EndOnResourceFailure(std::forward<Export>(write),
                                std::string("Not enough memory to write the ") + fileKind + " data file.",
                                message);
}

TExportProgress ProgressOf(TMiniPrestoController& controller) {
    // The callback holds the controller by reference, so it is valid only while the controller
    // lives. Each export uses it only within its own call.
    return [&controller](int value, const std::string& text) { controller.SetProgress(value, text); };
}

TRfiMitigationExportInput RfiInput(const TMiniPrestoController& controller) {
    // The build's dedispersion info supplies the RFI counts and channel lists. The per-channel
    // permanence, class, occupancy and mask come from the controller's own members.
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
    // The first channel's frequency and the channel step, in MHz, come from the recording's
    // header.
    input.Fch1Mhz = controller.Header.fch1;
    input.FoffMhz = controller.Header.foff;
    // The file name is the page's text rather than a member, so the file shows what the user sees
    // in edFileName.
    input.FileName = ControlText(controller, "edFileName");
    return input;
}

TDetectionExportInput DetectionInput(const TMiniPrestoController& controller) {
    TDetectionExportInput input;
    input.Profile = controller.Profile;
    input.BinCounts = controller.BinCounts;
    input.SearchPeriodsMs = controller.SearchPlotPeriods;
    input.SearchReducedChiSquare = controller.SearchPlotScores;
    input.NormalizedSeries = controller.NormalizedSeries;
    input.ValidMask = controller.ValidMask;
    input.TsampSeconds = controller.Header.tsamp;
    input.FileName = ControlText(controller, "edFileName");
    input.PulsarName = ControlText(controller, "edPulsarName");
    input.PeriodMs = ControlText(controller, "edPeriodMs");
    input.Dm = ControlText(controller, "edDM");
    input.ProfileBins = ControlText(controller, "edProfileBins");
    // Each caption is read from the label named by its field, in the table's order, so caption i
    // belongs to field i.
    for (std::size_t i = 0; i < kDetectionResultFields.size(); ++i)
        input.ResultCaptions[i] = ControlText(controller, kDetectionResultFields[i].Label);
    return input;
}

TValidationExportInput ValidationInput(const TMiniPrestoController& controller) {
    TValidationExportInput input;
    // Each result group travels with its valid flag alongside its figures.
    input.CalibrationNull = controller.CalibrationNull;
    input.CalibrationCandidate = controller.CalibrationCandidate;
    input.ScrambleNull = controller.ScrambleNull;
    input.ScrambleCandidate = controller.ScrambleCandidate;
    input.SearchResultValid = controller.SearchResultValid;
    input.TheoreticalPNoise = controller.SearchResult.TheoreticalP;
    input.CalibrationResultValid = controller.CalibrationResultValid;
    input.CalibratedPNoise = controller.CalibrationResult.CalibratedP;
    input.CalibratedSigma = controller.CalibrationResult.CalibratedSigma;
    input.ScrambleResultValid = controller.ScrambleResultValid;
    input.ScrambleTrials = controller.ScrambleResult.Trials;
    input.ScrambleExceedances = controller.ScrambleResult.Exceedances;
    input.ScrambleDirectP = controller.ScrambleResult.DirectP;
    input.ScrambleDirectSigma = controller.ScrambleResult.DirectSigma;
    input.ScrambleFittedP = controller.ScrambleResult.FittedP;
    input.ScrambleFittedSigma = controller.ScrambleResult.FittedSigma;
    // The theoretical sigma and chi-square figures are taken as the labels show them, already
    // formatted, rather than from SearchResult.
    input.SigmaCaption = ControlText(controller, "lblResultSigmaValue");
    input.ChiSquareCaption = ControlText(controller, "lblResultChi2Value");
    input.ReducedChiSquareCaption = ControlText(controller, "lblResultRedChi2Value");
    return input;
}

} // namespace

// The input is gathered inside the guarded call, so a refused allocation while copying the
// controller's data ends the export with the same sentence as one during writing.
bool TMiniPrestoController::ExportDetectionCsv(const std::string& path, std::string& message) {
    return EndExportOnResourceFailure(
        [&] { return WriteDetectionFile(DetectionInput(*this), path, message, ProgressOf(*this)); },
        "DETECTION", message);
}

// Same shape as the detection export: the validation input is gathered and written under one
// guard.
bool TMiniPrestoController::ExportValidationCsv(const std::string& path, std::string& message) {
    return EndExportOnResourceFailure(
        [&] { return WriteValidationFile(ValidationInput(*this), path, message, ProgressOf(*this)); },
        "VALIDATION", message);
}

// The RFI input is likewise built under the guard, with RFI MITIGATION named in the memory
// sentence.
bool TMiniPrestoController::ExportRfiMitigationCsv(const std::string& path, std::string& message) {
    return EndExportOnResourceFailure(
        [&] { return WriteRfiMitigationFile(RfiInput(*this), path, message, ProgressOf(*this)); },
        "RFI MITIGATION", message);
}
