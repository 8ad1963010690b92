/*
 * Checks the text WriteValidationFile writes for the calibration and phase-scramble null
 * distributions, once for every regional case the suite is instantiated with. Each test fills a
 * TValidationExportInput, writes through the fixture's path, message and progress recorder, and
 * compares the file with a Golden pattern. In that pattern, numbers the exporter formats are
 * written with '@', while captions keep their own text. The tests also pin which header lines
 * depend on the Valid flags, the order of progress reports, and two refusals: an input with no
 * distribution leaves the target alone, and a path in a missing folder raises before any progress
 * is reported.
 */
#include "minipresto/exports/ValidationExport.h"
#include "platform/FileError.h"
#include "platform/Files.h"
#include "tests/app/RegionalLocales.h"
#include "tests/minipresto/exports/ExportTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <vector>

using tessoral_test::Golden;
using tessoral_test::ProgressRecorder;
using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;

namespace {

// Parameterized fixture: each TEST_P below uses the path, folder, message and progress members of
// ExportFileTest, which is given the name Validation.csv.
class ValidationExport : public tessoral_test::ExportFileTest {
protected:
    ValidationExport() : ExportFileTest("Validation.csv") {}
};

} // namespace

TEST_P(ValidationExport, CalibrationOnlyEndsWithAnEmptyLine) {
    // Three trials give Number_of_null_trials 3 and rows numbered 1 to 3, each repeating the
    // candidate value in its last column.
    const std::vector<double> calibration = {1.5, 0.1, 2.0};
    TValidationExportInput input;
    input.CalibrationNull = calibration;
    input.CalibrationCandidate = 0.1;
    input.SearchResultValid = true;
    // Written only because SearchResultValid is true: 0.000123 appears as 1@23000000000E-4, in
    // scientific form with eleven fraction digits.
    input.TheoreticalPNoise = 0.000123;
    input.CalibrationResultValid = true;
    // With CalibrationResultValid set, even a zero p is written, as 0@00000000000E+0, and the
    // sigma 3.14159 is rounded to four decimals, giving 3@1416.
    input.CalibratedPNoise = 0.0;
    input.CalibratedSigma = 3.14159;
    // Captions are copied as given, so 12.34 keeps its '.' in every regional case while formatted
    // numbers carry '@'.
    input.SigmaCaption = "12.34";
    input.ChiSquareCaption = "56.78";
    input.ReducedChiSquareCaption = "1.234";
    ASSERT_TRUE(WriteValidationFile(input, path, message, progress.Callback()));
    EXPECT_EQ(message, "");
    // The candidate 0.1 is written with seventeen significant digits (0@100000000000000006), while
    // 1.5 and 2.0 shrink to 1@5 and 2. The calibration block is followed by an empty line even
    // when it is the last block.
    EXPECT_EQ(ReadFileBytes(path), Golden("# TESSORAL MiniPRESTO VALIDATION DATA|"
                                          "# One file contains every validation test actually run.|"
                                          "# Theoretical_sigma;12.34|"
                                          "# Theoretical_p_single_trial;1@23000000000E-4|"
                                          "# Chi_square;56.78|"
                                          "# Reduced_chi_square;1.234|"
                                          "|"
                                          "[CALIBRATE_NOISE]|"
                                          "# Mode;Calibrate Noise - off-peak null distribution|"
                                          "# Candidate_raw_statistic;0@100000000000000006|"
                                          "# Number_of_null_trials;3|"
                                          "# Calibrated_p;0@00000000000E+0|"
                                          "# Calibrated_sigma;3@1416|"
                                          "trial;null_statistic;candidate_raw_statistic|"
                                          "1;1@5;0@100000000000000006|"
                                          "2;0@100000000000000006;0@100000000000000006|"
                                          "3;2;0@100000000000000006|"
                                          "|"));
    const std::string saving = "Saving VALIDATION data...";
    // Progress runs on a scale ending at 1000: four Saving reports rise to 880, then 920 comes
    // while the file is written and 1000 once it is saved.
    EXPECT_EQ(progress.reports, (std::vector<std::pair<int, std::string>>{{40, saving},
                                                                          {326, saving},
                                                                          {603, saving},
                                                                          {880, saving},
                                                                          {920, "Writing VALIDATION file..."},
                                                                          {1000, "VALIDATION data saved"}}));
}

TEST_P(ValidationExport, ScrambleOnlyWithoutValidResultsHasNoGatedLines) {
    const std::vector<double> scramble = {4.25};
    TValidationExportInput input;
    input.ScrambleNull = scramble;
    input.ScrambleCandidate = 2.0;
    // With no Valid flag set, the Theoretical_p_single_trial line and the scramble result lines
    // are left out, though the '--' captions are still written. The scramble block, when it is
    // last, has no trailing empty line.
    input.SigmaCaption = input.ChiSquareCaption = input.ReducedChiSquareCaption = "--";
    ASSERT_TRUE(WriteValidationFile(input, path, message, progress.Callback()));
    EXPECT_EQ(ReadFileBytes(path), Golden("# TESSORAL MiniPRESTO VALIDATION DATA|"
                                          "# One file contains every validation test actually run.|"
                                          "# Theoretical_sigma;--|"
                                          "# Chi_square;--|"
                                          "# Reduced_chi_square;--|"
                                          "|"
                                          "[PHASE_SCRAMBLE]|"
                                          "# Mode;Phase Scramble - Monte Carlo null distribution|"
                                          "# Candidate_raw_statistic;2|"
                                          "# Number_of_null_trials;1|"
                                          "trial;null_statistic;candidate_raw_statistic|"
                                          "1;4@25;2|"));
}

TEST_P(ValidationExport, BothBlocksRestartTheTrialNumbers) {
    const std::vector<double> calibration = {1.0};
    const std::vector<double> scramble = {3.0, 5.0};
    TValidationExportInput input;
    input.CalibrationNull = calibration;
    input.CalibrationCandidate = 1.0;
    input.CalibratedPNoise = 0.5; // not valid: not written
    input.ScrambleNull = scramble;
    input.ScrambleCandidate = 4.0;
    input.ScrambleResultValid = true;
    // The five scramble result lines appear only because ScrambleResultValid is true; exceedances
    // and trials are written as plain integers ahead of the p and sigma values.
    input.ScrambleTrials = 2000;
    input.ScrambleExceedances = 7;
    input.ScrambleDirectP = 0.0035;
    input.ScrambleDirectSigma = 2.69;
    // 2.5e-7 becomes 2@50000000000E-7 and the sigma 5.0 becomes 5@0000: p values are written in
    // scientific form, sigmas with four decimals.
    input.ScrambleFittedP = 2.5e-7;
    input.ScrambleFittedSigma = 5.0;
    input.SigmaCaption = "9.87";
    input.ChiSquareCaption = "1;2"; // a caption is copied unchanged, ';' and all
    // CR and LF are each turned into a space, so this caption comes out as 3, two spaces, 4, all
    // on one line.
    input.ReducedChiSquareCaption = "3\r\n4";
    ASSERT_TRUE(WriteValidationFile(input, path, message, progress.Callback()));
    // Each block numbers its trials from 1: calibration has row 1 and scramble rows 1 and 2, with
    // an empty line between the blocks.
    EXPECT_EQ(ReadFileBytes(path), Golden("# TESSORAL MiniPRESTO VALIDATION DATA|"
                                          "# One file contains every validation test actually run.|"
                                          "# Theoretical_sigma;9.87|"
                                          "# Chi_square;1;2|"
                                          "# Reduced_chi_square;3  4|"
                                          "|"
                                          "[CALIBRATE_NOISE]|"
                                          "# Mode;Calibrate Noise - off-peak null distribution|"
                                          "# Candidate_raw_statistic;1|"
                                          "# Number_of_null_trials;1|"
                                          "trial;null_statistic;candidate_raw_statistic|"
                                          "1;1;1|"
                                          "|"
                                          "[PHASE_SCRAMBLE]|"
                                          "# Mode;Phase Scramble - Monte Carlo null distribution|"
                                          "# Candidate_raw_statistic;4|"
                                          "# Number_of_null_trials;2|"
                                          "# Scramble_exceedances;7|"
                                          "# Scramble_trials;2000|"
                                          "# Scramble_direct_p;3@50000000000E-3|"
                                          "# Scramble_direct_sigma;2@6900|"
                                          "# Scramble_fitted_p;2@50000000000E-7|"
                                          "# Scramble_fitted_sigma;5@0000|"
                                          "trial;null_statistic;candidate_raw_statistic|"
                                          "1;3;4|"
                                          "2;5;4|"));
}

TEST_P(ValidationExport, NoDistributionRefusesAndTouchesNothing) {
    // An earlier file at path shows that a refused export neither overwrites nor truncates it.
    WriteFileBytes(path, "older\r\n");
    TValidationExportInput input;
    // SearchResultValid alone is not enough: with both null vectors empty, the export refuses.
    input.SearchResultValid = true;
    EXPECT_FALSE(WriteValidationFile(input, path, message, progress.Callback()));
    EXPECT_EQ(message, "There are no VALIDATION null distributions to export yet.");
    EXPECT_EQ(ReadFileBytes(path), "older\r\n");
    EXPECT_TRUE(progress.reports.empty());
    // Refusing for a fresh name creates no file either.
    EXPECT_FALSE(WriteValidationFile(input, folder.File("new.csv"), message, progress.Callback()));
    EXPECT_FALSE(platform::FileExists(folder.File("new.csv")));
}

// Runs every TEST_P of the fixture once per entry of kRegionalCases, each instance named by
// RegionalCaseName.
INSTANTIATE_TEST_SUITE_P(Regional, ValidationExport, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

TEST(ValidationExportFaults, APathInAMissingFolderRaisesBeforeAnyProgress) {
    TempFolder folder;
    const std::vector<double> calibration = {1.0};
    TValidationExportInput input;
    input.CalibrationNull = calibration;
    ProgressRecorder progress;
    std::string message = "stale";
    // The message starts as stale to show that it is cleared before the FileError escapes; the
    // recorder shows no progress was reported.
    EXPECT_THROW(WriteValidationFile(input, folder.File("gone/Validation.csv"), message, progress.Callback()),
                 platform::FileError);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(progress.reports.empty());
}
