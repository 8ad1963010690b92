/*
 * Checks the exact text that the fold and period-search reports append to a ReportLines memo, once
 * per regional case in kRegionalCases. Each expected string is written with '.' decimals and
 * passed through WithSeparator with that case's separator. The fold report comes after the lines
 * the memo already holds, as one section opened by a blank line, a title and a rule. The search
 * report adds two such sections.
 */
#include "minipresto/views/FoldReports.h"

#include "tests/app/RegionalLocales.h"

#include <gtest/gtest.h>

namespace {

using tessoral_test::kRegionalCases;
using tessoral_test::RegionalCase;
using tessoral_test::RegionalScope;

// The rule printed under each section title: 78 dashes.
const std::string kRule(78, '-');

class FoldReports : public testing::TestWithParam<RegionalCase> {};

TEST_P(FoldReports, FoldReportIsOneSectionOfFifteenLines) {
    RegionalScope scope(GetParam());
    // Only the de_DE case expects ',' as the decimal separator; every other case expects '.'.
    const char separator = std::string(GetParam().name) == "de_DE" ? ',' : '.';
    TMPFoldResult fold;
    fold.PeriodSec = 0.71452;
    fold.ProfileBins = 8;
    // Six billion does not fit a 32-bit integer, so the report must print the 64-bit count whole,
    // as 6000000000.
    fold.SamplesFolded = 6000000000LL;
    fold.RotationsCovered = 83972.4234;
    fold.PeakBin = 3;
    fold.PeakPhase = 0.4375;
    fold.ProfileMin = -0.25;
    fold.ProfileMax = 1.5;
    fold.ProfileMean = 0.125;
    // This value is far smaller than the other profile figures, and the expected text shows it in
    // exponent form, 1.25E-5, while the others print plainly.
    fold.ProfileStdDev = 0.0000125;
    fold.ChiSquare = 12.3456789;
    fold.ReducedChiSquare = 1.7636684;
    fold.TheoreticalSigma = 2.34567;
    fold.TheoreticalP = 0.5; // not printed
    ReportLines memo;
    memo.AddLine("kept");
    // The S/N fields are left at their defaults here, and the expected text shows them as 0.000
    // (linear) and 0.00 (dB).
    AppendFoldReport(memo, fold);
    // The period of 0.71452 s is printed in milliseconds with eight decimals. The rotation count
    // 83972.4234 rounds to 83972.423 and the chi-square 12.3456789 to 12.345679. The reduced
    // chi-square keeps six decimals and the sigma three, so 2.34567 becomes 2.346.
    const std::string expected =
        tessoral_test::WithSeparator("kept\n\n[ FIXED-PERIOD TOPOCENTRIC FOLD ]\n" + kRule +
                                         "\nTrial period (ms): 714.52000000"
                                         "\nProfile bins: 8"
                                         "\nSamples folded: 6000000000"
                                         "\nPulses / rotations covered: 83972.423"
                                         "\nPeak bin: 3"
                                         "\nPeak phase: 0.43750"
                                         "\nProfile minimum: -0.25"
                                         "\nProfile maximum: 1.5"
                                         "\nProfile mean: 0.125"
                                         "\nProfile standard deviation: 1.25E-5"
                                         "\nProfile S/N (linear): 0.000"
                                         "\nProfile S/N (dB): 0.00"
                                         "\nRaw chi-square: 12.345679"
                                         "\nPeriod-ranking reduced chi-square: 1.763668"
                                         "\nTheoretical equivalent sigma: 2.346",
                                     separator);
    EXPECT_EQ(memo.Text(), expected);
    // The count is 1 line for "kept", plus 3 for the blank line, title and rule, plus 15 figure
    // lines.
    EXPECT_EQ(memo.Lines().size(), 1u + 3u + 15u);
}

TEST_P(FoldReports, SearchReportIsTwoSectionsWithTheSingleTrialConvention) {
    RegionalScope scope(GetParam());
    const char separator = std::string(GetParam().name) == "de_DE" ? ',' : '.';
    TMPPeriodSearchResult search;
    search.CentrePeriodMs = 250.0;
    search.HalfRangeMs = 0.075;
    search.CoarseTrials = 31;
    search.BestCoarsePeriodMs = 250.005;
    search.BestCoarseScore = 219.946454;
    search.FineTrials = 41;
    search.BestPeriodMs = 250.0045;
    search.BestScore = 220.5;
    search.SnrLinear = 57.53634;
    search.SnrDb = 17.5994;
    // The chi-square is 220.5 × 99 = 21829.5, which matches the reduced chi-square over 99 degrees
    // of freedom.
    search.DegreesOfFreedom = 99.0;
    search.ChiSquare = 21829.5;
    search.ReducedChiSquare = 220.5;
    ReportLines memo;
    // The memo is empty here, yet the expected text still opens with a blank line before the first
    // title.
    AppendPeriodSearchReport(memo, search);
    // TheoreticalP and TheoreticalSigma are not set on this result. The expected text shows
    // P(noise) as 1.00000000000E+000 and sigma as 0.000 under the single-trial convention.
    const std::string expected =
        tessoral_test::WithSeparator("\n[ TOPOCENTRIC PERIOD SEARCH ]\n" + kRule +
                                         "\nNominal period (ms): 250.00000000"
                                         "\nSearch half-range (ms): 0.075000"
                                         "\nCoarse trials: 31"
                                         "\nBest coarse period (ms): 250.00500000"
                                         "\nBest coarse score: 219.946454"
                                         "\nFine trials: 41"
                                         "\nBest topocentric period (ms): 250.00450000"
                                         "\nBest period-search score: 220.500000"
                                         "\nProfile S/N (linear): 57.536"
                                         "\nProfile S/N (dB): 17.60"
                                         "\n\n[ PROFILE STATISTICS - THEORETICAL REFERENCE ]\n" +
                                         kRule +
                                         "\nNominal degrees of freedom: 99.000"
                                         "\nRaw chi-square: 21829.500000"
                                         "\nReduced chi-square: 220.500000"
                                         "\nTheoretical P(noise): 1.00000000000E+000"
                                         "\nTheoretical equivalent sigma: 0.000"
                                         "\nProbability convention: single trial",
                                     separator);
    EXPECT_EQ(memo.Text(), expected);
}

// Each instance is named after its regional case, so a failure shows the locale by name.
INSTANTIATE_TEST_SUITE_P(Regional, FoldReports, testing::ValuesIn(kRegionalCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
