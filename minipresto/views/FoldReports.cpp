/*
 * Formats fold and period-search results as memo sections of "label: value" lines written to a
 * ReportLineSink. Each function only reads its result and emits lines in a fixed order. The same
 * text therefore reaches whichever sink is passed, whether a memo or a line buffer. Periods are
 * converted to milliseconds here, and all other values are printed as they are stored.
 */
#include "minipresto/views/FoldReports.h"

#include "app/NumberText.h"

// One section header followed by 15 lines. Both S/N forms and the chi-square values are read from
// the result, not recomputed.
void AppendFoldReport(ReportLineSink& memo, const TMPFoldResult& result) {
    AppendReportSection(memo, "FIXED-PERIOD TOPOCENTRIC FOLD");
    // PeriodSec is in seconds: 0.0893 s is shown as 89.3 ms.
    AppendReportLine(memo, "Trial period (ms)", FormatFixed(result.PeriodSec * 1000.0, 8));
    AppendReportLine(memo, "Profile bins", FormatInteger(result.ProfileBins));
    AppendReportLine(memo, "Samples folded", FormatInteger(result.SamplesFolded));
    AppendReportLine(memo, "Pulses / rotations covered", FormatFixed(result.RotationsCovered, 3));
    AppendReportLine(memo, "Peak bin", FormatInteger(result.PeakBin));
    AppendReportLine(memo, "Peak phase", FormatFixed(result.PeakPhase, 5));
    AppendReportLine(memo, "Profile minimum", FormatGeneral(result.ProfileMin));
    AppendReportLine(memo, "Profile maximum", FormatGeneral(result.ProfileMax));
    AppendReportLine(memo, "Profile mean", FormatGeneral(result.ProfileMean));
    AppendReportLine(memo, "Profile standard deviation", FormatGeneral(result.ProfileStdDev));
    AppendReportLine(memo, "Profile S/N (linear)", FormatFixed(result.SnrLinear, 3));
    AppendReportLine(memo, "Profile S/N (dB)", FormatFixed(result.SnrDb, 2));
    AppendReportLine(memo, "Raw chi-square", FormatFixed(result.ChiSquare, 6));
    AppendReportLine(memo, "Period-ranking reduced chi-square", FormatFixed(result.ReducedChiSquare, 6));
    AppendReportLine(memo, "Theoretical equivalent sigma", FormatFixed(result.TheoreticalSigma, 3));
}

// Two sections. The first holds the search parameters and the best coarse and fine periods with
// their scores. The second holds the statistics the theoretical P is stated with.
void AppendPeriodSearchReport(ReportLineSink& memo, const TMPPeriodSearchResult& result) {
    AppendReportSection(memo, "TOPOCENTRIC PERIOD SEARCH");
    AppendReportLine(memo, "Nominal period (ms)", FormatFixed(result.CentrePeriodMs, 8));
    AppendReportLine(memo, "Search half-range (ms)", FormatFixed(result.HalfRangeMs, 6));
    AppendReportLine(memo, "Coarse trials", FormatInteger(result.CoarseTrials));
    AppendReportLine(memo, "Best coarse period (ms)", FormatFixed(result.BestCoarsePeriodMs, 8));
    AppendReportLine(memo, "Best coarse score", FormatFixed(result.BestCoarseScore, 6));
    AppendReportLine(memo, "Fine trials", FormatInteger(result.FineTrials));
    AppendReportLine(memo, "Best topocentric period (ms)", FormatFixed(result.BestPeriodMs, 8));
    AppendReportLine(memo, "Best period-search score", FormatFixed(result.BestScore, 6));
    AppendReportLine(memo, "Profile S/N (linear)", FormatFixed(result.SnrLinear, 3));
    AppendReportLine(memo, "Profile S/N (dB)", FormatFixed(result.SnrDb, 2));

    AppendReportSection(memo, "PROFILE STATISTICS - THEORETICAL REFERENCE");
    AppendReportLine(memo, "Nominal degrees of freedom", FormatFixed(result.DegreesOfFreedom, 3));
    AppendReportLine(memo, "Raw chi-square", FormatFixed(result.ChiSquare, 6));
    AppendReportLine(memo, "Reduced chi-square", FormatFixed(result.ReducedChiSquare, 6));
    // P(noise) is printed in scientific form, unlike the fixed-point values around it.
    AppendReportLine(memo, "Theoretical P(noise)", FormatScientific(result.TheoreticalP, 12, 3));
    AppendReportLine(memo, "Theoretical equivalent sigma", FormatFixed(result.TheoreticalSigma, 3));
    // A fixed label; the memo states that the P above is per single trial.
    AppendReportLine(memo, "Probability convention", "single trial");
}
