// The controller's Build Time Series pass and its local normalisation: the controller's state around
// the plain pass of DedispersedSeries.h and the kernel of LocalNormalize.h.
#include "minipresto/AnalysisInputsLock.h"
#include "minipresto/ControlWrites.h"
#include "minipresto/DedispersedSeries.h"
#include "minipresto/LocalNormalize.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PageProgress.h"
#include "minipresto/ResourceFailure.h"
#include "minipresto/SigprocReader.h"

#include "app/Formatting.h"
#include "platform/WorkerPool.h"

#include <new>

namespace {

// Normalisation block length in seconds, turned into samples by NormalizationBlockSamples with the
// header's tsamp.
constexpr double kNormalizationBlockSeconds = 10.0;
// Full scale of the progress position.
constexpr int kProgressComplete = 1000;

} // namespace

bool TMiniPrestoController::BuildDedispersedTimeSeries(
    const std::string& path, const TMPSigprocHeader& header, std::int64_t headerSize, std::int64_t fileSize,
    double dm, bool rfiMitigation, TMPTimeSeriesStats& stats, TMPDedispersionInfo& info, std::string& error) {
    // Every build starts from nothing, so a failure leaves no series.
    error.clear();
    stats = TMPTimeSeriesStats();
    info = TMPDedispersionInfo();
    // The old series and RFI report are dropped before any check, so even a refused input leaves
    // nothing from the previous build.
    DiscardSeries();
    ResetRfiReport();

    // Window messages run during the pass: no edit may change or discard what it is building.
    AnalysisInputsLock inputsLock(*this);
    // Partial spectra at the end of the file are not counted.
    const std::int64_t spectra = CompleteSpectrumCount(header, headerSize, fileSize);
    if (!CheckDedispersionInput(header, dm, spectra, error))
        return false;

    info.rfi_enabled = rfiMitigation;
    info.Channels = header.nchans;
    std::vector<double> level, noise, occupancy;
    std::vector<std::uint8_t> permanent, classes, mask;
    std::int32_t blockSamples = 0;
    RfiCleaning cleaning;
    if (rfiMitigation) {
        std::string rfiError;
        if (!AnalyseRfi(path, header, headerSize, spectra, level, noise, permanent, classes, mask, occupancy,
                        blockSamples, info, rfiError)) {
            error = "RFI mitigation analysis failed: " + rfiError;
            return false;
        }
        // The RFI tables reach the build through cleaning; without RFI mitigation the input
        // carries a null pointer in its place.
        cleaning = {level, noise, permanent, mask, blockSamples, info.minimum_good_channels};
    }

    const DedispersedSeriesInput input{path,    header, headerSize,
                                       spectra, dm,     rfiMitigation ? &cleaning : nullptr};
    PageProgress progress(*this);
    DedispersionOutcome outcome =
        BuildDedispersedSeries(input, progress, RawSeries, ValidMask, stats, info, error);
    // Refused clears only the two buffers and leaves the progress display untouched, unlike Failed
    // below.
    if (outcome == DedispersionOutcome::Refused) {
        RawSeries.clear();
        ValidMask.clear();
        return false;
    }
    // RawMean and RawStdDev are stored before normalisation; a normalisation failure then turns
    // the build into Failed.
    if (outcome == DedispersionOutcome::Built) {
        RawMean = stats.Mean;
        RawStdDev = stats.StdDev;
        std::string normalizationError;
        if (!NormalizeTimeSeries(kNormalizationBlockSeconds, normalizationError)) {
            error = "Local normalization failed: " + normalizationError;
            outcome = DedispersionOutcome::Failed;
        }
    }
    // Failed clears the raw, valid-mask and normalised series, marks the series unbuilt and
    // reports on the progress display.
    if (outcome == DedispersionOutcome::Failed) {
        RawSeries.clear();
        ValidMask.clear();
        NormalizedSeries.clear();
        SeriesBuilt = false;
        Invalidate({PaintBoxTimeSeries});
        progress.SetPosition(0);
        progress.SetStatus("Dedispersed time-series build failed");
        return false;
    }

    // The RFI results replace the controller's copies only once the whole build, normalisation
    // included, has succeeded.
    if (rfiMitigation) {
        BuildInfo = info;
        RfiChannelPermanent = std::move(permanent);
        RfiChannelClass = std::move(classes);
        RfiMask = std::move(mask);
        RfiChannelOccupancy = std::move(occupancy);
        RfiAvailable = true;
    }
    Invalidate({PaintBoxRfiMask});
    SeriesBuilt = true;
    Invalidate({PaintBoxTimeSeries});
    progress.SetPosition(kProgressComplete);
    progress.SetStatus(rfiMitigation ? "RFI-cleaned dedispersed time series complete - search ready"
                                     : "Dedispersed time series complete - search ready");
    return true;
}

// Works on the controller's RawSeries and ValidMask with Header.tsamp; any failure leaves
// NormalizedSeries empty and NormMean and NormSigma zero, while NormBlockSamples keeps the value
// computed for the attempt.
bool TMiniPrestoController::NormalizeTimeSeries(double blockSeconds, std::string& error) {
    error.clear();
    NormalizedSeries.clear();
    NormMean = 0.0;
    NormSigma = 0.0;
    NormBlockSamples = 0;
    if (RawSeries.empty()) {
        error = "The raw time series is empty.";
        return false;
    }
    if (!(Header.tsamp > 0.0)) {
        error = "Invalid SIGPROC tsamp.";
        return false;
    }
    if (!(blockSeconds > 0.0)) {
        error = "Normalization block duration must be positive.";
        return false;
    }
    NormBlockSamples = NormalizationBlockSamples(blockSeconds, Header.tsamp);
    // Sized before the build began; only a machine that ran short since runs out of memory here.
    const bool normalized = EndOnResourceFailure(
        [&] {
            // The block length is passed as 32-bit unsigned. The memory message sizes the series
            // at 4 bytes per sample, so 10,000,000 samples report 40,000,000 bytes in
            // FormatByteSizeShort's form.
            if (LocalBlockNormalize(RawSeries, ValidMask, static_cast<std::uint32_t>(NormBlockSamples),
                                    NormalizedSeries, NormMean, NormSigma))
                return true;
            error = "No usable variance remains after excluding masked or constant blocks.";
            return false;
        },
        "Not enough memory to build the time series: the time series needs " +
            FormatByteSizeShort(RawSeries.size() * sizeof(float)) + ".",
        error);
    if (normalized)
        return true;
    NormalizedSeries.clear();
    NormMean = 0.0;
    NormSigma = 0.0;
    return false;
}
