// The three sections a successful Build Time Series appends to memoHeader: how the channels were
// aligned, the raw total-power series and its local normalisation. They format what the build holds.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/MemoReport.h"

#include "app/NumberText.h"

#include <algorithm>

// Formats the dedispersion info it is given and computes nothing. The reference-frequency and
// interpolation lines are fixed texts, not read from info.
void TMiniPrestoController::ReportDedispersion(const TMPDedispersionInfo& info) {
    MemoReport memo(memoHeader);
    AppendReportSection(memo, "DEDISPERSION");
    AppendReportLine(memo, "Dispersion measure (pc/cm^3)", FormatFixed(info.DispersionMeasure, 6));
    AppendReportLine(memo, "Reference frequency", "lowest-frequency channel");
    AppendReportLine(memo, "Interpolation method", "fractional linear");
    AppendReportLine(memo, "Low frequency (MHz)", FormatFixed(info.LowFrequencyMHz, 9, 18));
    AppendReportLine(memo, "High frequency (MHz)", FormatFixed(info.HighFrequencyMHz, 9, 18));
    // The band delay is held in seconds and shown in milliseconds: 0.0125 s gives 12.5.
    AppendReportLine(memo, "Dispersion delay across band (ms)", FormatFixed(info.BandDelaySec * 1000.0, 6));
    // The maximum shift goes through FormatFixed rather than FormatInteger, unlike the spectrum
    // and sample counts below it.
    AppendReportLine(memo, "Maximum delay (samples)", FormatFixed(info.MaxShiftSamples, 6));
    AppendReportLine(memo, "History spectra retained", FormatInteger(info.HistorySpectra));
    AppendReportLine(memo, "Initial spectra discarded", FormatInteger(info.InitialSpectraDiscarded));
    AppendReportLine(memo, "Input spectra", FormatInteger(info.InputSpectra));
    AppendReportLine(memo, "Dedispersed output samples", FormatInteger(info.OutputSamples));
}

// Samples processed comes from the statistics, but samples stored is the length of RawSeries. Both
// are reported so that any difference between them is visible.
void TMiniPrestoController::ReportTimeSeries(const TMPSigprocHeader& header,
                                             const TMPTimeSeriesStats& stats) {
    MemoReport memo(memoHeader);
    AppendReportSection(memo, "TOTAL-POWER TIME SERIES");
    AppendReportLine(memo, "Samples processed", FormatInteger(stats.Samples));
    AppendReportLine(memo, "Samples stored", FormatInteger(static_cast<std::int64_t>(RawSeries.size())));
    // The interval and duration both derive from tsamp in seconds. For example, tsamp 64e-6 gives
    // 0.064 ms, and 1,000,000 samples at that interval last 64 s.
    AppendReportLine(memo, "Sample interval (ms)", FormatFixed(header.tsamp * 1000.0, 6));
    AppendReportLine(memo, "Time-series duration (s)",
                     FormatFixed(static_cast<double>(stats.Samples) * header.tsamp, 6, 18));
    AppendReportLine(memo, "Minimum time-series value", FormatGeneral(stats.Minimum));
    AppendReportLine(memo, "Maximum time-series value", FormatGeneral(stats.Maximum));
    AppendReportLine(memo, "Mean time-series value", FormatGeneral(stats.Mean));
    AppendReportLine(memo, "RMS time-series value", FormatGeneral(stats.Rms));
    AppendReportLine(memo, "Time-series standard deviation", FormatGeneral(stats.StdDev));
}

// The block duration is passed in by the caller, while samples per block, the mean and the sigma
// come from the controller's normalization state.
void TMiniPrestoController::ReportNormalization(double blockSeconds) {
    // Any nonzero byte in ValidMask counts as valid. The line below shows the count against the
    // mask length, e.g. "950 / 1000".
    const auto valid =
        std::count_if(ValidMask.begin(), ValidMask.end(), [](std::uint8_t v) { return v != 0; });
    MemoReport memo(memoHeader);
    AppendReportSection(memo, "LOCAL BASELINE NORMALIZATION");
    AppendReportLine(memo, "Valid samples used in statistics/folding",
                     FormatInteger(valid) + " / " +
                         FormatInteger(static_cast<std::int64_t>(ValidMask.size())));
    AppendReportLine(memo, "Normalization equation", "(x - block mean) / block sigma");
    AppendReportLine(memo, "Block duration (s)", FormatFixed(blockSeconds, 3));
    AppendReportLine(memo, "Samples per block", FormatInteger(NormBlockSamples));
    AppendReportLine(memo, "Normalized samples",
                     FormatInteger(static_cast<std::int64_t>(NormalizedSeries.size())));
    AppendReportLine(memo, "Normalized mean", FormatGeneral(NormMean));
    AppendReportLine(memo, "Normalized standard deviation", FormatGeneral(NormSigma));
    AppendReportLine(memo, "Analysis data source", "locally normalized time series");
}
