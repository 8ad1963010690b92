/*
 * Writes the results of an off-peak noise calibration and of a phase scramble into a report sink
 * as headed sections of labelled lines. Nothing is computed here: each line formats one result
 * field, and the order of calls fixes the order of lines in the memo. Decimal counts follow the
 * kind of value: 8 for candidate periods, 6 for statistics, null moments and scale factors, 3 for
 * spans, steps, durations, degrees of freedom and sigmas, and FormatScientific for every P value.
 * Counts such as trials, bins and exceedances go through FormatInteger.
 */
#include "minipresto/views/ValidationReports.h"

#include "app/NumberText.h"

void AppendNoiseCalibrationReport(ReportLineSink& memo, const TMPNoiseCalibrationResult& result) {
    // One section with 16 lines, ending with the calibrated P value and its equivalent sigma.
    AppendReportSection(memo, "OFF-PEAK NOISE CALIBRATION - DIAGNOSTIC");
    AppendReportLine(memo, "Candidate period (ms)", FormatFixed(result.CandidatePeriodMs, 8));
    AppendReportLine(memo, "Candidate raw statistic", FormatFixed(result.CandidateRawStatistic, 6));
    AppendReportLine(memo, "Calibration span (+/- ms)", FormatFixed(result.SpanMs, 3));
    AppendReportLine(memo, "Excluded peak region (+/- ms)", FormatFixed(result.ExclusionMs, 3));
    AppendReportLine(memo, "Calibration period step (ms)", FormatFixed(result.StepMs, 3));
    // Counted as a whole number, unlike the neighbouring fixed-point values.
    AppendReportLine(memo, "Off-peak trials", FormatInteger(result.OffPeakTrials));
    AppendReportLine(memo, "Null mean", FormatFixed(result.NullMean, 6));
    AppendReportLine(memo, "Null standard deviation", FormatFixed(result.NullStdDev, 6));
    AppendReportLine(memo, "Null minimum", FormatFixed(result.NullMin, 6));
    AppendReportLine(memo, "Null maximum", FormatFixed(result.NullMax, 6));
    AppendReportLine(memo, "Effective degrees of freedom", FormatFixed(result.EffectiveDof, 3));
    AppendReportLine(memo, "Scale factor", FormatFixed(result.ScaleFactor, 6));
    AppendReportLine(memo, "Calibrated chi-square", FormatFixed(result.CalibratedChiSquare, 6));
    AppendReportLine(memo, "Calibrated reduced chi-square",
                     FormatFixed(result.CalibratedReducedChiSquare, 6));
    // P values use FormatScientific, like the direct and final P values of the phase scramble
    // report.
    AppendReportLine(memo, "Calibrated P(noise)", FormatScientific(result.CalibratedP, 12, 3));
    AppendReportLine(memo, "Calibrated equivalent sigma", FormatFixed(result.CalibratedSigma, 3));
}

void AppendPhaseScrambleReport(ReportLineSink& memo, const TMPPhaseScrambleResult& result) {
    // The first section records the inputs of the scramble: candidate, bins, subintegration
    // layout, trials and seed.
    AppendReportSection(memo, "PHASE-SCRAMBLE SIGNIFICANCE");
    AppendReportLine(memo, "Candidate period (ms)", FormatFixed(result.CandidatePeriodMs, 8));
    AppendReportLine(memo, "Profile bins", FormatInteger(result.ProfileBins));
    AppendReportLine(memo, "Subintegration duration (s)", FormatFixed(result.SubintDurationSec, 3));
    AppendReportLine(memo, "Samples per subintegration", FormatInteger(result.SamplesPerSubint));
    AppendReportLine(memo, "Number of subintegrations", FormatInteger(result.SubintCount));
    AppendReportLine(memo, "Monte Carlo trials", FormatInteger(result.Trials));
    // Widened, so that seeds above 2^31 read as entered.
    AppendReportLine(memo, "Random seed", FormatInteger(static_cast<std::int64_t>(result.Seed)));

    // This section sets the candidate statistic beside its value rebuilt from the subintegrations,
    // and their difference in percent.
    AppendReportSection(memo, "PHASE-SCRAMBLE INTERNAL CONSISTENCY");
    AppendReportLine(memo, "Candidate raw statistic", FormatFixed(result.CandidateRawStatistic, 6));
    AppendReportLine(memo, "Candidate reconstructed from subintegrations",
                     FormatFixed(result.ReconstructedStatistic, 6));
    AppendReportLine(memo, "Reconstruction difference (%)", FormatFixed(result.ReconstructionDiffPercent, 6));

    // Summary of the statistic over the scrambled trials, and how many of them exceeded the
    // candidate.
    AppendReportSection(memo, "PHASE-SCRAMBLED NULL DISTRIBUTION");
    AppendReportLine(memo, "Null mean", FormatFixed(result.NullMean, 6));
    AppendReportLine(memo, "Null standard deviation", FormatFixed(result.NullStdDev, 6));
    AppendReportLine(memo, "Null minimum", FormatFixed(result.NullMin, 6));
    AppendReportLine(memo, "Null maximum", FormatFixed(result.NullMax, 6));
    AppendReportLine(memo, "Trials exceeding candidate", FormatInteger(result.Exceedances));
    AppendReportLine(memo, "Direct Monte Carlo P", FormatScientific(result.DirectP, 12, 3));
    AppendReportLine(memo, "Direct Monte Carlo equivalent sigma", FormatFixed(result.DirectSigma, 3));

    // The final section repeats the noise calibration's degrees of freedom, scale factor,
    // chi-square, P and sigma layout under fitted names.
    AppendReportSection(memo, "FINAL SCALED-CHI-SQUARE SIGNIFICANCE");
    AppendReportLine(memo, "Effective degrees of freedom", FormatFixed(result.EffectiveDof, 3));
    AppendReportLine(memo, "Scale factor", FormatFixed(result.ScaleFactor, 6));
    AppendReportLine(memo, "Fitted chi-square", FormatFixed(result.FittedChiSquare, 6));
    AppendReportLine(memo, "Fitted reduced chi-square", FormatFixed(result.FittedReducedChiSquare, 6));
    AppendReportLine(memo, "Final P(noise)", FormatScientific(result.FittedP, 12, 3));
    AppendReportLine(memo, "Final equivalent sigma", FormatFixed(result.FittedSigma, 3));
    // A fixed label, not read from the result.
    AppendReportLine(memo, "Significance convention", "single trial");
}
