/*
 * Tests the controller's choice of VALIDATION plot, its analysis-results flag and its three CSV
 * exports on a PlainController page, then fails the worker pieces of every export pass that writes
 * rows in order. The selection tests set both null distributions and candidates through Fill and
 * check what SelectValidationPlot copies into ValidationPlotData and ValidationPlotCandidate. The
 * export tests check refusals, chosen file lines and the progress label and bar left behind. The
 * fault test writes a fault-free reference file per pass and thread count, proves the pass runs
 * exactly ten pieces, then injects one fault per case before the export. It checks that the file
 * holds a whole-line prefix of the reference and that a following clean export rewrites it byte
 * for byte.
 */
#include "minipresto/Miniprestocontroller.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/WorkerFaults.h"
#include "tests/minipresto/ControllerFixture.h"
#include "tests/minipresto/WorkerThreads.h"
#include "tests/minipresto/exports/ExportTestSupport.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

using tessoral_test::FileLines;
using tessoral_test::HangWatchdog;
using tessoral_test::PlainController;
using tessoral_test::ReadFileBytes;
using tessoral_test::ScopedWorkerFaults;
using tessoral_test::ScopedWorkerThreads;
using tessoral_test::TempFolder;

namespace {

// The two null distributions handed to Fill; an empty vector leaves that kind without a
// distribution, as the first selection test relies on.
struct ValidationState {
    std::vector<double> calibration;
    std::vector<double> scramble;
};

// Besides the nulls, fixes the candidates at 1.5 and 2.5, which the selection tests then expect in
// ValidationPlotCandidate for kinds 1 and 2.
void Fill(TMiniPrestoController& controller, const ValidationState& state) {
    controller.CalibrationNull = state.calibration;
    controller.CalibrationCandidate = 1.5;
    controller.ScrambleNull = state.scramble;
    controller.ScrambleCandidate = 2.5;
}

} // namespace

// Kind 1 is checked against the calibration null and kind 2 against the scramble null; with
// calibration empty only kind 2 reports one, and -1, 0 and 3 report none.
TEST(ValidationPlotSelection, NullDistributionsExistOnlyForTheirKind) {
    PlainController page;
    Fill(*page.controller, {{}, {3.0}});
    EXPECT_FALSE(page.controller->HasNullDistribution(1));
    EXPECT_TRUE(page.controller->HasNullDistribution(2));
    for (int kind : {-1, 0, 3})
        EXPECT_FALSE(page.controller->HasNullDistribution(kind)) << kind;
}

// Kind 0 succeeds without any distribution: it clears the message, the plot data and the
// candidate, with exactly one repaint of PaintBoxCalibration and one message-processing call.
TEST(ValidationPlotSelection, KindZeroEmptiesThePlotRepaintsAndLetsMessagesRun) {
    PlainController page;
    TMiniPrestoController& controller = *page.controller;
    controller.ValidationPlotSelection = 2;
    controller.ValidationPlotData = {1.0, 2.0};
    controller.ValidationPlotCandidate = 3.0;
    const int repaints = page["PaintBoxCalibration"].repaints;
    const int messages = page.page->processMessagesCalls;
    std::string message = "stale";
    EXPECT_TRUE(controller.SelectValidationPlot(0, message));
    EXPECT_EQ(message, "");
    EXPECT_EQ(controller.ValidationPlotKind(), 0);
    EXPECT_TRUE(controller.ValidationPlotData.empty());
    EXPECT_EQ(controller.ValidationPlotCandidate, 0.0);
    EXPECT_EQ(page["PaintBoxCalibration"].repaints, repaints + 1);
    EXPECT_EQ(page.page->processMessagesCalls, messages + 1);
}

// Kinds 1, 3 and -2 each fail with the same sentence and leave the kind-2 selection, its data and
// its candidate as they were; no repaint happens across the three calls.
TEST(ValidationPlotSelection, AKindWithoutItsDistributionFailsAndChangesNothing) {
    PlainController page;
    TMiniPrestoController& controller = *page.controller;
    Fill(controller, {{}, {3.0, 4.0}});
    controller.ValidationPlotSelection = 2;
    controller.ValidationPlotData = {3.0, 4.0};
    controller.ValidationPlotCandidate = 2.5;
    const int repaints = page["PaintBoxCalibration"].repaints;
    for (int kind : {1, 3, -2}) {
        std::string message;
        EXPECT_FALSE(controller.SelectValidationPlot(kind, message));
        EXPECT_EQ(message, "The requested VALIDATION plot has not been generated.");
        EXPECT_EQ(controller.ValidationPlotKind(), 2);
        EXPECT_EQ(controller.ValidationPlotData, (std::vector<double>{3.0, 4.0}));
        EXPECT_EQ(controller.ValidationPlotCandidate, 2.5);
    }
    EXPECT_EQ(page["PaintBoxCalibration"].repaints, repaints);
}

// A first kind-2 selection succeeds, so there is a prior selection for the faulted kind-1 call to
// leave standing.
TEST(ValidationPlotSelection, OutOfMemoryWhileCopyingTheDistributionChangesNothing) {
    PlainController page;
    TMiniPrestoController& controller = *page.controller;
    Fill(controller, {{1.0, 2.0, 3.0}, {7.0}});
    std::string message;
    ASSERT_TRUE(controller.SelectValidationPlot(2, message));
    platform::InjectAllocationFault();
    // The bad_alloc passes out of SelectValidationPlot instead of becoming a false return.
    EXPECT_THROW(controller.SelectValidationPlot(1, message), std::bad_alloc);
    platform::ClearAllocationFaults();
    EXPECT_EQ(controller.ValidationPlotKind(), 2);
    EXPECT_EQ(controller.ValidationPlotData, (std::vector<double>{7.0}));
    EXPECT_EQ(controller.ValidationPlotCandidate, 2.5);
}

TEST(ValidationPlotSelection, KindsOneAndTwoCopyTheirDistributionAndCandidate) {
    PlainController page;
    TMiniPrestoController& controller = *page.controller;
    Fill(controller, {{1.0, 2.0, 3.0}, {7.0}});
    std::string message;
    ASSERT_TRUE(controller.SelectValidationPlot(1, message));
    EXPECT_EQ(controller.ValidationPlotKind(), 1);
    EXPECT_EQ(controller.ValidationPlotData, controller.CalibrationNull);
    EXPECT_EQ(controller.ValidationPlotCandidate, 1.5);
    ASSERT_TRUE(controller.SelectValidationPlot(2, message));
    EXPECT_EQ(controller.ValidationPlotKind(), 2);
    EXPECT_EQ(controller.ValidationPlotData, (std::vector<double>{7.0}));
    EXPECT_EQ(controller.ValidationPlotCandidate, 2.5);
    // Selecting kind 2 after kind 1 must not empty the calibration null, so the selection copies
    // each distribution.
    EXPECT_EQ(controller.CalibrationNull, (std::vector<double>{1.0, 2.0, 3.0})) << "a copy, not a move";
}

// Each flag is set alone and reset afterwards, so every pass of the loop tests one flag with the
// other two false.
TEST(ControllerExports, AnalysisResultsAreAnyOfTheThreeWorkflowFlags) {
    PlainController page;
    TMiniPrestoController& controller = *page.controller;
    EXPECT_FALSE(controller.HasAnalysisResults());
    for (bool TMiniPrestoController::*flag :
         {&TMiniPrestoController::SeriesBuilt, &TMiniPrestoController::Folded,
          &TMiniPrestoController::Searched}) {
        controller.*flag = true;
        EXPECT_TRUE(controller.HasAnalysisResults());
        controller.*flag = false;
    }
}

// Only SeriesBuilt, a two-sample series and four page fields are set; the header lines take the
// file and pulsar names and the two result labels as text.
TEST(ControllerExports, DetectionFileCopiesThePageAndLeavesTheProgressAtItsEnd) {
    PlainController page;
    TMiniPrestoController& controller = *page.controller;
    page["edFileName"].SetText("/obs/J0332.fil");
    page["edPulsarName"].SetText("J0332+5434");
    page["lblResultSnrValue"].SetText("12.34");
    page["lblResultScrambleSigmaValue"].SetText("5.67");
    controller.NormalizedSeries = {1.0f, 2.0f};
    controller.ValidMask = {1, 1};
    controller.Header.tsamp = 0.25;
    controller.SeriesBuilt = true;
    const int barRepaints = page["pbMiniPrestoProgress"].repaints;
    TempFolder folder;
    std::string message = "stale";
    ASSERT_TRUE(controller.ExportDetectionCsv(folder.File("Detection.csv"), message));
    EXPECT_EQ(message, "");
    const std::vector<std::string> lines = FileLines(ReadFileBytes(folder.File("Detection.csv")));
    // The count is checked with ASSERT so the indexed lines below stay in range.
    ASSERT_EQ(lines.size(), 24u + 2u + 2u);
    EXPECT_EQ(lines[2], "# Filterbank;/obs/J0332.fil");
    EXPECT_EQ(lines[3], "# Source;J0332+5434");
    EXPECT_EQ(lines[15], "SNR_linear;12.34");
    EXPECT_EQ(lines[22], "Scramble_sigma;5.67");
    EXPECT_EQ(lines.back(), tessoral_test::Golden("1;0@250000000;2;1"));
    // A successful export leaves the bar at its full position 1000 and the label at 100%.
    EXPECT_EQ(page["pbMiniPrestoProgress"].position, 1000);
    EXPECT_EQ(page["lblProgress"].Text(), "DETECTION data saved  100%");
    // 30, two rows, 920 and 1000: each report repainted the bar at once.
    EXPECT_EQ(page["pbMiniPrestoProgress"].repaints, barRepaints + 5);
}

// On an untouched controller each export refuses with its own sentence, writes no file and leaves
// the label and the bar as they were.
TEST(ControllerExports, RefusalsReportNoProgress) {
    PlainController page;
    TMiniPrestoController& controller = *page.controller;
    page["lblProgress"].SetText("Ready");
    TempFolder folder;
    std::string message;
    EXPECT_FALSE(controller.ExportDetectionCsv(folder.File("d.csv"), message));
    EXPECT_EQ(message, "There are no DETECTION numerical results to export yet.");
    EXPECT_FALSE(controller.ExportValidationCsv(folder.File("v.csv"), message));
    EXPECT_EQ(message, "There are no VALIDATION null distributions to export yet.");
    EXPECT_FALSE(controller.ExportRfiMitigationCsv(folder.File("r.csv"), message));
    EXPECT_EQ(message, "There are no RFI MITIGATION numerical results to export yet.");
    EXPECT_FALSE(controller.HasRfiDisplayArrays());
    EXPECT_EQ(page["lblProgress"].Text(), "Ready");
    EXPECT_EQ(page["pbMiniPrestoProgress"].position, 0);
    for (const char* name : {"d.csv", "v.csv", "r.csv"})
        EXPECT_FALSE(platform::FileExists(folder.File(name)));
}

// Only the scramble null is filled; the header takes the sigma from the lblResultSigmaValue label
// and the p, exceedances and trials from the search and scramble result records.
TEST(ControllerExports, ValidationFileTakesTheResultRecordsAndLabels) {
    PlainController page;
    TMiniPrestoController& controller = *page.controller;
    page["lblResultSigmaValue"].SetText("7.89");
    controller.SearchResultValid = true;
    controller.SearchResult.TheoreticalP = 0.000123;
    controller.ScrambleNull = {1.0};
    controller.ScrambleCandidate = 0.1;
    controller.ScrambleResultValid = true;
    controller.ScrambleResult.Trials = 2000;
    controller.ScrambleResult.Exceedances = 3;
    TempFolder folder;
    std::string message;
    ASSERT_TRUE(controller.ExportValidationCsv(folder.File("v.csv"), message));
    const std::vector<std::string> lines = FileLines(ReadFileBytes(folder.File("v.csv")));
    EXPECT_EQ(lines[2], "# Theoretical_sigma;7.89");
    EXPECT_EQ(lines[3], tessoral_test::Golden("# Theoretical_p_single_trial;1@23000000000E-4"));
    EXPECT_EQ(lines[11], "# Scramble_exceedances;3");
    EXPECT_EQ(lines[12], "# Scramble_trials;2000");
    EXPECT_EQ(page["lblProgress"].Text(), "VALIDATION data saved  100%");
}

// Four channels in one time block give four mask cells; the channel rows for channels 2 and 3
// carry 400 + 2 × -0.5 = 399 and 400 + 3 × -0.5 = 398.5.
TEST(ControllerExports, RfiFileTakesTheBuildSummaryArraysAndHeader) {
    PlainController page;
    TMiniPrestoController& controller = *page.controller;
    controller.RfiAvailable = true;
    controller.BuildInfo.rfi_enabled = true;
    controller.BuildInfo.Channels = 4;
    controller.BuildInfo.Time_blocks = 1;
    controller.BuildInfo.masked_cells = 2;
    controller.RfiChannelPermanent = {0, 0, 0, 1};
    controller.RfiChannelClass = {0, 0, 2, 3};
    controller.RfiMask = {0, 1, 0, 0};
    controller.Header.fch1 = 400.0;
    controller.Header.foff = -0.5;
    EXPECT_TRUE(controller.HasRfiDisplayArrays());
    TempFolder folder;
    std::string message;
    ASSERT_TRUE(controller.ExportRfiMitigationCsv(folder.File("r.csv"), message));
    const std::vector<std::string> lines = FileLines(ReadFileBytes(folder.File("r.csv")));
    ASSERT_EQ(lines.size(), 32u + 4u + 4u);
    EXPECT_EQ(lines[20], "masked_cells;2");
    EXPECT_EQ(lines[31], tessoral_test::Golden("2;399@000000000;0;2;persistent narrowband;0"));
    EXPECT_EQ(lines[32], tessoral_test::Golden("3;398@500000000;1;3;persistent occupancy;0"));
    EXPECT_EQ(page["lblProgress"].Text(), "RFI MITIGATION data saved  100%");

    // With one class entry removed HasRfiDisplayArrays still answers true, but the export compares
    // the arrays and refuses to write.
    controller.RfiChannelClass.pop_back();
    EXPECT_TRUE(controller.HasRfiDisplayArrays());
    EXPECT_FALSE(controller.ExportRfiMitigationCsv(folder.File("r2.csv"), message));
    EXPECT_EQ(message, "The RFI display arrays are incomplete; export was not written.");
}

namespace {

// Every ordered pass below formats its rows (its mask cells for the RFI file) 4096 to a piece in this
// many pieces; the test checks the count before it fails pieces.
constexpr std::size_t kPassPieces = 10;
// 10 × 4096 = 40960 rows, so every ordered pass splits into exactly kPassPieces pieces.
constexpr std::size_t kPassRows = kPassPieces * 4096;
// 40960 mask cells over 64 channels give 640 time blocks for the RFI pass.
constexpr std::int32_t kMaskChannels = 64;

using TExport = bool (TMiniPrestoController::*)(const std::string&, std::string&);

// One pass of a data file that writes its rows in order, alone in its file.
struct OrderedPass {
    const char* name;
    TExport exporter;
    const char* fileKind;
    void (*fill)(TMiniPrestoController&);
};

// Cycles through 997 values from -0.25 to 0.746, so rows differ and a misplaced piece changes the
// bytes.
double Value(std::size_t i) {
    return 0.001 * static_cast<double>(i % 997) - 0.25;
}

// Each entry fills only the arrays its pass formats, kPassRows entries each, so the file holds
// that one ordered pass.
const OrderedPass kOrderedPasses[] = {
    {"DETECTION profile", &TMiniPrestoController::ExportDetectionCsv, "DETECTION",
     [](TMiniPrestoController& c) {
         for (std::size_t i = 0; i < kPassRows; ++i) {
             c.Profile.push_back(Value(i));
             c.BinCounts.push_back(static_cast<std::int64_t>(i % 40));
         }
     }},
    {"DETECTION period search", &TMiniPrestoController::ExportDetectionCsv, "DETECTION",
     [](TMiniPrestoController& c) {
         for (std::size_t i = 0; i < kPassRows; ++i) {
             // Periods rise by 1e-5 from 714.0, keeping every row distinct.
             c.SearchPlotPeriods.push_back(714.0 + 1e-5 * static_cast<double>(i));
             c.SearchPlotScores.push_back(1.0 + Value(i));
         }
     }},
    {"DETECTION time series", &TMiniPrestoController::ExportDetectionCsv, "DETECTION",
     [](TMiniPrestoController& c) {
         c.Header.tsamp = 0.001;
         for (std::size_t i = 0; i < kPassRows; ++i) {
             c.NormalizedSeries.push_back(static_cast<float>(Value(i)));
             // Samples 0, 7, 14 and so on are marked invalid, so the mask column varies.
             c.ValidMask.push_back(i % 7 != 0);
         }
     }},
    {"VALIDATION calibration null", &TMiniPrestoController::ExportValidationCsv, "VALIDATION",
     [](TMiniPrestoController& c) {
         for (std::size_t i = 0; i < kPassRows; ++i)
             c.CalibrationNull.push_back(40.0 + Value(i));
         c.CalibrationCandidate = 61.5;
     }},
    {"VALIDATION scramble null", &TMiniPrestoController::ExportValidationCsv, "VALIDATION",
     [](TMiniPrestoController& c) {
         for (std::size_t i = 0; i < kPassRows; ++i)
             c.ScrambleNull.push_back(0.05 + Value(i));
         c.ScrambleCandidate = 0.0625;
     }},
    {"RFI MITIGATION mask", &TMiniPrestoController::ExportRfiMitigationCsv, "RFI MITIGATION",
     [](TMiniPrestoController& c) {
         c.RfiAvailable = true;
         c.BuildInfo.rfi_enabled = true;
         c.BuildInfo.Channels = kMaskChannels;
         // 640 blocks × 64 channels = 40960 cells, the same piece count as the other passes.
         c.BuildInfo.Time_blocks = static_cast<std::int32_t>(kPassRows / kMaskChannels);
         c.BuildInfo.Block_duration_s = 1.000931;
         c.RfiChannelPermanent.assign(kMaskChannels, 0);
         c.RfiChannelClass.assign(kMaskChannels, 0);
         c.RfiChannelOccupancy.assign(kMaskChannels, 0.125);
         for (std::size_t i = 0; i < kPassRows; ++i)
             c.RfiMask.push_back((i * 2654435761u) % 17 == 0);
         c.Header.fch1 = 1421.0;
         c.Header.foff = -0.01953125;
     }},
};

// Where the single fault lands: one of three fixed pieces, a drawn piece, or the thread start.
enum class PieceFault { First, Middle, Last, AtRandom, ThreadsRefused };

struct FaultCase {
    const char* name;
    PieceFault fault;
};

const FaultCase kFaultCases[] = {
    {"first piece", PieceFault::First},
    {"middle piece", PieceFault::Middle},
    {"last piece", PieceFault::Last},
    {"random piece", PieceFault::AtRandom},
    {"threads refused", PieceFault::ThreadsRefused},
};

} // namespace

// A worker of every pass that writes a data file's rows in order fails: a piece without memory (the
// first, a middle, the last or one at random, the pieces late at random) or threads that will not start.
// Under a watchdog, the export ends at once with the user's sentence, leaves whole lines of the rows
// before, and the next export writes the file whole, as a fault-free one does.
TEST(ExportWorkerFaults, EveryOrderedPassEndsWithItsSentenceAndTheNextExportIsWhole) {
    // The sentence the export must return when its threads cannot start, with EAGAIN's number and
    // text.
    const std::string threadsRefused = "Cannot start a worker thread: system error " +
                                       std::to_string(EAGAIN) + " (" + std::strerror(EAGAIN) + ").";
    // A fixed seed, so the drawn pieces and delays repeat from run to run.
    std::mt19937 draws(44);
    TempFolder folder;
    for (int threads : {2, 8}) {
        const ScopedWorkerThreads scope(threads);
        for (const OrderedPass& pass : kOrderedPasses) {
            // A fresh page and controller per pass, so no arrays from an earlier pass reach the
            // file.
            PlainController page;
            TMiniPrestoController& controller = *page.controller;
            pass.fill(controller);
            const std::string referencePath = folder.File("reference.csv");
            std::string message;
            // The fault-free export gives the bytes every later export and prefix is compared
            // with.
            ASSERT_TRUE((controller.*pass.exporter)(referencePath, message)) << pass.name << ": " << message;
            const std::string reference = ReadFileBytes(referencePath);
            {
                // A fault past the last piece never comes: the pass has the pieces the cases count on.
                const HangWatchdog watchdog(std::string("the ") + pass.name + " pass counted");
                const ScopedWorkerFaults faults;
                // Skipping ten pieces lets the export succeed and skipping nine fails it, so the
                // pass runs exactly ten pieces and every case below can land.
                platform::InjectWorkerFault(platform::WorkerFault::OutOfMemory, kPassPieces);
                EXPECT_TRUE((controller.*pass.exporter)(referencePath, message)) << pass.name;
                platform::InjectWorkerFault(platform::WorkerFault::OutOfMemory, kPassPieces - 1);
                EXPECT_FALSE((controller.*pass.exporter)(referencePath, message)) << pass.name;
            }
            for (const FaultCase& c : kFaultCases) {
                const std::string what =
                    std::string(pass.name) + ", " + c.name + ", " + std::to_string(threads) + " threads";
                SCOPED_TRACE(what);
                const std::string path = folder.File("faulted.csv");
                bool exported = true;
                {
                    const HangWatchdog watchdog("the " + what + " export");
                    const ScopedWorkerFaults faults;
                    // Pieces are made late at random from the shared generator, so they finish out
                    // of order before the fault is set.
                    platform::SetWorkerPieceDelays(draws(), 300);
                    switch (c.fault) {
                    case PieceFault::First:
                        platform::InjectWorkerFault(platform::WorkerFault::OutOfMemory, 0);
                        break;
                    case PieceFault::Middle:
                        platform::InjectWorkerFault(platform::WorkerFault::OutOfMemory, kPassPieces / 2);
                        break;
                    case PieceFault::Last:
                        platform::InjectWorkerFault(platform::WorkerFault::OutOfMemory, kPassPieces - 1);
                        break;
                    case PieceFault::AtRandom:
                        platform::InjectWorkerFault(platform::WorkerFault::OutOfMemory,
                                                    static_cast<int>(draws() % kPassPieces));
                        break;
                    case PieceFault::ThreadsRefused:
                        // No skip: the very first thread start is refused.
                        platform::InjectWorkerFault(platform::WorkerFault::ThreadStart);
                        break;
                    }
                    // The export runs inside the block, so the fault guard clears the faults and
                    // delays before the checks and the next export.
                    exported = (controller.*pass.exporter)(path, message);
                }
                EXPECT_FALSE(exported);
                // A refused thread start returns the thread sentence; a piece without memory
                // returns the sentence naming this pass's file kind.
                EXPECT_EQ(message, c.fault == PieceFault::ThreadsRefused
                                       ? threadsRefused
                                       : std::string("Not enough memory to write the ") + pass.fileKind +
                                             " data file.");
                const std::string partial = ReadFileBytes(path);
                // Whatever was written must be the reference's beginning and end on CRLF, or be
                // empty: only whole lines of the rows before the failure.
                EXPECT_TRUE(reference.starts_with(partial)) << "not the whole lines before the failure";
                EXPECT_TRUE(partial.empty() || partial.ends_with("\r\n"));

                {
                    const HangWatchdog watchdog("the export after the " + what);
                    // The same path is exported again with no faults set; it must succeed and
                    // match the reference exactly, so nothing of the failed run remains in the
                    // file.
                    EXPECT_TRUE((controller.*pass.exporter)(path, message)) << message;
                }
                EXPECT_EQ(ReadFileBytes(path), reference) << "the next export is not whole";
            }
        }
    }
}
