// The noise-calibration and phase-scramble reports as golden texts from hand-made records, in both
// regional number forms.
#include "minipresto/views/ValidationReports.h"

#include "tests/app/RegionalLocales.h"

#include <gtest/gtest.h>

namespace {

using tessoral_test::kRegionalCases;
using tessoral_test::RegionalCase;
using tessoral_test::RegionalScope;

// The rule printed under every section heading is 78 dashes; it is built once and spliced into
// both golden texts so a change in its width fails every case.
const std::string kRule(78, '-');

// Each test runs once per entry of kRegionalCases inside a RegionalScope, so the reports are
// checked under each regional number form. Separator gives the decimal mark the expected text
// should carry: a comma for the de_DE case and a point for every other case.
class ValidationReports : public testing::TestWithParam<RegionalCase> {
protected:
    char Separator() const { return std::string(GetParam().name) == "de_DE" ? ',' : '.'; }
};

// The golden text is the line already in the memo, then a blank line, the heading and the rule,
// then sixteen value lines, each formatted to its own fixed number of decimals.
TEST_P(ValidationReports, NoiseCalibrationIsOneSectionOfSixteenLines) {
    RegionalScope scope(GetParam());
    TMPNoiseCalibrationResult r;
    r.CandidatePeriodMs = 250.005;
    r.CandidateReducedStatistic = 99.5; // not printed
    r.CandidateRawStatistic = 6268.5;
    r.SpanMs = 2.0;
    r.ExclusionMs = 0.2;
    r.StepMs = 0.05;
    r.OffPeakTrials = 73;
    r.NullMean = 443.2875;
    r.NullStdDev = 572.3125;
    r.NullMin = 12.0625;
    r.NullMax = 2500.5;
    // 1.19990 prints as "1.200" because the degrees of freedom get three decimals, so this value
    // also checks rounding.
    r.EffectiveDof = 1.19990;
    r.ScaleFactor = 369.453125;
    r.CalibratedChiSquare = 16.967;
    r.CalibratedReducedChiSquare = 14.140;
    // 1.4566e-9 prints as "1.45660000000E-009", with an eleven-decimal mantissa and a three-digit
    // signed exponent.
    r.CalibratedP = 1.4566e-9;
    r.CalibratedSigma = 5.935946;
    ReportLines memo;
    // A line already in the memo shows that the report is appended after existing content behind a
    // blank line rather than replacing it.
    memo.AddLine("kept");
    AppendNoiseCalibrationReport(memo, r);
    // The expected text is written with points and passed through WithSeparator with the case's
    // separator, so one literal serves both regional forms.
    const std::string expected =
        tessoral_test::WithSeparator("kept\n\n[ OFF-PEAK NOISE CALIBRATION - DIAGNOSTIC ]\n" + kRule +
                                         "\nCandidate period (ms): 250.00500000"
                                         "\nCandidate raw statistic: 6268.500000"
                                         "\nCalibration span (+/- ms): 2.000"
                                         "\nExcluded peak region (+/- ms): 0.200"
                                         "\nCalibration period step (ms): 0.050"
                                         "\nOff-peak trials: 73"
                                         "\nNull mean: 443.287500"
                                         "\nNull standard deviation: 572.312500"
                                         "\nNull minimum: 12.062500"
                                         "\nNull maximum: 2500.500000"
                                         "\nEffective degrees of freedom: 1.200"
                                         "\nScale factor: 369.453125"
                                         "\nCalibrated chi-square: 16.967000"
                                         "\nCalibrated reduced chi-square: 14.140000"
                                         "\nCalibrated P(noise): 1.45660000000E-009"
                                         "\nCalibrated equivalent sigma: 5.936",
                                     Separator());
    EXPECT_EQ(memo.Text(), expected);
    // 1 kept line, plus 3 for the blank line, heading and rule, plus 16 value lines gives 20.
    EXPECT_EQ(memo.Lines().size(), 1u + 3u + 16u);
}

// The same record is appended twice, once with the largest 32-bit seed and once with 0, so both
// ends of the seed range must print as unsigned decimal digits.
TEST_P(ValidationReports, PhaseScrambleIsFourSectionsWithUnsignedSeeds) {
    RegionalScope scope(GetParam());
    TMPPhaseScrambleResult r;
    r.CandidatePeriodMs = 250.005;
    r.ProfileBins = 64;
    r.SubintDurationSec = 10.0;
    r.SamplesPerSubint = 31250;
    r.SubintCount = 7;
    r.Trials = 2000;
    // 4294967295 is 2^32 - 1. Read as a signed 32-bit number it would be -1, so the expected
    // "4294967295" shows the seed is printed unsigned.
    r.Seed = 4294967295u;
    r.CandidateRawStatistic = 6268.5;
    r.ReconstructedStatistic = 6268.5;
    r.ReconstructionDiffPercent = 0.0;
    r.Exceedances = 0;
    // With no exceedances this is exactly 1/2001, which the report prints as 4.99750124938E-004.
    r.DirectP = 1.0 / 2001.0;
    r.DirectSigma = 3.290667;
    r.NullMean = 2385.51;
    r.NullStdDev = 558.59;
    r.NullMin = 1000.25;
    r.NullMax = 4800.125;
    r.EffectiveDof = 36.48;
    r.ScaleFactor = 65.4;
    r.FittedChiSquare = 95.848;
    r.FittedReducedChiSquare = 2.6274;
    r.FittedP = 1.25e-26;
    r.FittedSigma = 10.609622;
    ReportLines memo;
    AppendPhaseScrambleReport(memo, r);
    // Only the seed changes between the two appends, so the second report differs from the first
    // in the seed line alone.
    r.Seed = 0;
    AppendPhaseScrambleReport(memo, r);
    // One report is four sections, each opening with a blank line, a heading and the rule. SEED
    // marks where the seed digits go.
    const std::string report = "\n[ PHASE-SCRAMBLE SIGNIFICANCE ]\n" + kRule +
                               "\nCandidate period (ms): 250.00500000"
                               "\nProfile bins: 64"
                               "\nSubintegration duration (s): 10.000"
                               "\nSamples per subintegration: 31250"
                               "\nNumber of subintegrations: 7"
                               "\nMonte Carlo trials: 2000"
                               "\nRandom seed: SEED"
                               "\n\n[ PHASE-SCRAMBLE INTERNAL CONSISTENCY ]\n" +
                               kRule +
                               "\nCandidate raw statistic: 6268.500000"
                               "\nCandidate reconstructed from subintegrations: 6268.500000"
                               "\nReconstruction difference (%): 0.000000"
                               "\n\n[ PHASE-SCRAMBLED NULL DISTRIBUTION ]\n" +
                               kRule +
                               "\nNull mean: 2385.510000"
                               "\nNull standard deviation: 558.590000"
                               "\nNull minimum: 1000.250000"
                               "\nNull maximum: 4800.125000"
                               "\nTrials exceeding candidate: 0"
                               "\nDirect Monte Carlo P: 4.99750124938E-004"
                               "\nDirect Monte Carlo equivalent sigma: 3.291"
                               "\n\n[ FINAL SCALED-CHI-SQUARE SIGNIFICANCE ]\n" +
                               kRule +
                               "\nEffective degrees of freedom: 36.480"
                               "\nScale factor: 65.400000"
                               "\nFitted chi-square: 95.848000"
                               "\nFitted reduced chi-square: 2.627400"
                               "\nFinal P(noise): 1.25000000000E-026"
                               "\nFinal equivalent sigma: 10.610"
                               "\nSignificance convention: single trial";
    // The separator is applied first and the single SEED marker is then replaced across its four
    // characters, so each expected copy differs only in its seed.
    auto withSeed = [&](const std::string& seed) {
        std::string text = tessoral_test::WithSeparator(report, Separator());
        text.replace(text.find("SEED"), 4, seed);
        return text;
    };
    // Each report begins with its own empty line, so the memo text is the first report and the
    // second joined by one newline, with no other text between them.
    EXPECT_EQ(memo.Text(), withSeed("4294967295") + "\n" + withSeed("0"));
}

// Instances are named after the regional case, so a failure shows which number form broke.
INSTANTIATE_TEST_SUITE_P(Regional, ValidationReports, testing::ValuesIn(kRegionalCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
