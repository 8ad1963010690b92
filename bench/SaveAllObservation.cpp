// The one-hour observation of the Save all benchmark, analysed on the real main window: the input file
// and the steps that give the controller its results, with a dialog service that answers every box.
#include "bench/SaveAllObservation.h"

#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/MainWindowRecords.h"
#include "bench/GeneratedFiles.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "filterbank/Filterbankwriter.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PeriodSearchGrid.h"
#include "minipresto/Significance.h"
#include "minipresto/views/MultiBinTable.h"
#include "tests/support/TestCatalogue.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

namespace tessoral_bench {
namespace {

// A sample time that makes the 1 s RFI block 1074 spectra long, so 2^22 spectra are 3906 blocks and
// 3905 s: one hour.
constexpr std::uint64_t kSpectra = std::uint64_t{1} << 22;
// Each 2-bit sample takes a quarter byte, so 2^22 spectra × 1024 channels / 4 = 2^30 bytes, the 1
// GiB of data after the header.
constexpr std::uint64_t kSampleBytes = kSpectra * kObservationChannels / 4;
constexpr double kTsamp = 1.0 / 1074.0;
constexpr double kStartMjd = 61300.89600694;
constexpr std::uint32_t kSampleSeed = 977;
constexpr int kRfiBlockOneSecond = 1;
constexpr std::int32_t kSearchTrials = 4001; // ±10 ms at the coarse step of 0.005 ms
// Only the coarse pass uses this stride; the fine pass folds every sample (stride 1).
constexpr std::int32_t kSearchScoreStride = 16;
constexpr int kScrambleTrials = 100000;
constexpr int kMultiBinRows = 4;
const char kPulsar[] = "J0332+5434";

// Elapsed steady-clock time as a fractional count of milliseconds, so short steps are not rounded
// to zero.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The failed step's name and every box shown meanwhile.
std::string StepFailure(const std::string& what, const TBenchDialogs& dialogs) {
    std::string error = what;
    // Each box goes on its own indented line under the step's name, in the order the boxes were
    // shown.
    for (const std::string& box : dialogs.shown)
        error += "\n  box: " + box;
    return error;
}

void SetSearchState(TForm1& form) {
    // The coarse grid of a ±10 ms search kept whole as the curve (a real search keeps fewer points), its
    // scores folded every 16th sample so that 4001 trials take seconds, not minutes.
    TMiniPrestoController& c = *form.Controller;
    RecordRunSettings(form, "Search");
    const double centre = c.P0Sec * 1000.0;
    // The coarse pass spans the catalogue period ±kMaxSearchHalfRangeMs, in milliseconds; the
    // step's check requires exactly kSearchTrials points from it.
    const TSearchPass coarse = CoarsePass(centre - kMaxSearchHalfRangeMs, centre + kMaxSearchHalfRangeMs);
    const std::int32_t bins = form.edProfileBins->text().toInt();
    TMPPeriodSearchResult result;
    c.SearchPlotPeriods.clear();
    c.SearchPlotScores.clear();
    // The strict comparison keeps the earliest period when two trials tie on score.
    for (std::int32_t i = 0; i < coarse.Trials; ++i) {
        const double period = coarse.Period(i);
        const double score = c.FoldScore(period / 1000.0, bins, kSearchScoreStride, nullptr, nullptr);
        c.SearchPlotPeriods.push_back(period);
        c.SearchPlotScores.push_back(score);
        if (score > result.BestCoarseScore) {
            result.BestCoarseScore = score;
            result.BestCoarsePeriodMs = period;
        }
    }
    // The fine pass is placed around the best coarse period and kept inside the coarse bounds.
    const TSearchPass fine = FinePass(result.BestCoarsePeriodMs, coarse.Lo, coarse.Hi);
    c.FinePeriods.clear();
    c.FineScores.clear();
    for (std::int32_t j = 0; j < fine.Trials; ++j) {
        const double period = fine.Period(j);
        const double score = c.FoldScore(period / 1000.0, bins, 1, nullptr, nullptr);
        c.FinePeriods.push_back(period);
        c.FineScores.push_back(score);
        if (score > result.BestScore) {
            result.BestScore = score;
            result.BestPeriodMs = period;
        }
    }
    result.CentrePeriodMs = centre;
    result.HalfRangeMs = kMaxSearchHalfRangeMs;
    result.CoarseTrials = coarse.Trials;
    result.FineTrials = fine.Trials;
    // The fold score is taken as a reduced chi-square over bins − 1 degrees of freedom; with 64
    // bins and a score of 2.0, dof is 63 and chi-square 126.
    result.DegreesOfFreedom = bins - 1;
    result.ReducedChiSquare = result.BestScore;
    result.ChiSquare = result.ReducedChiSquare * result.DegreesOfFreedom;
    // Q(dof/2, chi-square/2) is the upper-tail probability of a chi-square with dof degrees of
    // freedom, which is then turned into a Gaussian sigma.
    result.TheoreticalP = UpperIncompleteGammaQ(0.5 * result.DegreesOfFreedom, 0.5 * result.ChiSquare);
    result.TheoreticalSigma = SigmaFromTailProbability(result.TheoreticalP);
    TMPFoldResult fold;
    std::string error;
    // If the fold fails, the function returns before SearchResultValid is set, so the step's check
    // reports the failure; the two curves are already filled by then.
    if (!c.FoldAtPeriod(result.BestPeriodMs / 1000.0, bins, fold, error))
        return;
    result.SnrLinear = fold.SnrLinear;
    result.SnrDb = fold.SnrDb;
    // The result is published on the controller before the labels, report and statistics are
    // updated, since those read the controller's state.
    c.SearchCentreMs = centre;
    c.BestPeriodMs = result.BestPeriodMs;
    c.Searched = true;
    c.SearchResult = result;
    c.SearchResultValid = true;
    c.UpdateValidationLabels();
    c.ReportPeriodSearch(result);
    c.ShowFoldStatistics(result.SnrLinear, result.SnrDb, result.TheoreticalSigma, result.ChiSquare,
                         result.ReducedChiSquare);
    c.SetStepButtons(true, true, true, true, true);
    // AnalyseObservation later rejects the window unless the archive state reads unsaved with
    // analysis and changed settings.
    form.MarkArchiveUnsaved(true);
    form.BuildQualitySummary();
}

// Four MULTI-BIN rows around the suggested bin count, each a real fold at the best period.
void SetMultiBinState(TForm1& form) {
    TMiniPrestoController& c = *form.Controller;
    RecordRunSettings(form, "MultiBin");
    form.MultiBinResults.clear();
    const std::int32_t suggested = form.edProfileBins->text().toInt();
    for (int row = 0; row < kMultiBinRows; ++row) {
        TMPMultiBinResult result;
        // The shift applies to the doubled count: for 64 suggested bins the rows get 128, 64, 32
        // and 16 bins. For 8 suggested bins they get 16, 8, 8 and 8, because of the floor at 8.
        result.ProfileBins = std::max(8, suggested * 2 >> row);
        result.BestPeriodMs = c.BestPeriodMs;
        // For example, a 714 ms best period at 128 bins gives 5.58 ms per bin.
        result.BinWidthMs = c.BestPeriodMs / result.ProfileBins;
        std::vector<std::int64_t> counts;
        result.ReducedChiSquare =
            c.FoldScore(c.BestPeriodMs / 1000.0, result.ProfileBins, 1, &result.Profile, &counts);
        result.ChiSquare = result.ReducedChiSquare * (result.ProfileBins - 1);
        result.TheoreticalP = UpperIncompleteGammaQ(0.5 * (result.ProfileBins - 1), 0.5 * result.ChiSquare);
        result.TheoreticalSigma = SigmaFromTailProbability(result.TheoreticalP);
        // The SNR and calibrated values are shared by every row. They come from the search and
        // from the noise calibration step, which both run before MULTI-BIN.
        result.SnrLinear = c.SearchResult.SnrLinear;
        result.CalibratedP = c.CalibrationResult.CalibratedP;
        result.CalibratedSigma = c.CalibrationResult.CalibratedSigma;
        form.MultiBinResults.push_back(std::move(result));
    }
    // The page's grid as a run fills it: its title row, then one row per result.
    QTableWidget& grid = *form.gridMultiBin;
    // Grid row 0 is the title, so result i goes to row i + 1. Results beyond the grid's rows and
    // texts beyond its columns are not shown. The grid takes ownership of each new item.
    for (std::size_t row = 0;
         row < form.MultiBinResults.size() && static_cast<int>(row) + 1 < grid.rowCount(); ++row) {
        const auto texts = MultiBinGridTexts(form.MultiBinResults[row]);
        for (std::size_t column = 0; column < texts.size() && static_cast<int>(column) < grid.columnCount();
             ++column)
            grid.setItem(static_cast<int>(row) + 1, static_cast<int>(column),
                         new QTableWidgetItem(QString::fromStdString(texts[column])));
    }
    form.MarkArchiveUnsaved(true);
}

} // namespace

std::uint64_t WriteObservationInput(const std::string& path) {
    std::vector<std::uint8_t> header;
    // Sigproc header: 1024 channels of 2 bits starting at 1421 MHz and stepping down 2/1024 MHz,
    // so the band covers 2 MHz below 1421.
    WriteSigprocString(header, "HEADER_START");
    WriteSigprocString(header, "source_name");
    WriteSigprocString(header, kPulsar);
    WriteSigprocInt(header, "telescope_id", 0);
    WriteSigprocInt(header, "data_type", 1);
    WriteSigprocDouble(header, "fch1", 1420.0 + 1.0);
    WriteSigprocDouble(header, "foff", -2.0 / kObservationChannels);
    WriteSigprocInt(header, "nchans", kObservationChannels);
    WriteSigprocInt(header, "nbits", 2);
    WriteSigprocDouble(header, "tstart", kStartMjd);
    WriteSigprocDouble(header, "tsamp", kTsamp);
    WriteSigprocInt(header, "nifs", 1);
    WriteSigprocString(header, "HEADER_END");
    // A fixed seed makes the LCG, and so the file's bytes, the same on every run.
    std::uint32_t state = kSampleSeed;
    const bool written =
        WriteGeneratedFile(path, header, kSampleBytes, [&state](std::vector<std::uint8_t>& chunk) {
            // Chunks are filled a 32-bit word at a time; a tail shorter than four bytes is not
            // written by this lambda.
            for (std::size_t i = 0; i + 4 <= chunk.size(); i += 4) {
                const std::uint32_t word = NextLcg(state);
                std::memcpy(&chunk[i], &word, 4);
            }
        });
    // On success this is the whole file size, header plus 1 GiB of data.
    return written ? header.size() + kSampleBytes : 0;
}

// The main window with the observation opened, timed, built with RFI mitigation (1 s blocks) and folded
// through its own buttons; the search, the validation and MULTI-BIN as described at each step.
std::unique_ptr<TForm1> AnalyseObservation(TBenchDialogs& dialogs, std::string& error) {
    // The catalogue text is written to the local catalogue path before the window exists, so the
    // catalogue-timing step finds it.
    const std::string catalogue = tessoral_test::ValidCatalogueText();
    std::FILE* out = std::fopen(LocalAtnfCatalogPath().c_str(), "wb");
    if (!out || std::fwrite(catalogue.data(), 1, catalogue.size(), out) != catalogue.size() ||
        std::fclose(out) != 0) {
        error = "cannot write the local catalogue";
        return nullptr;
    }

    auto window = std::make_unique<TForm1>();
    TForm1& form = *window;
    // FormCreate runs by hand on the new window. Showing the window and processing pending events
    // lets it settle before the first button is clicked.
    form.FormCreate(&form);
    form.resize(1280, 900);
    form.show();
    QApplication::processEvents();

    // Each step runs an action and then a check of the resulting state. The order matters: each
    // step depends on what the previous ones left, such as the timing from the catalogue and the
    // series from the build.
    struct Step {
        const char* name;
        std::function<void()> run;
        std::function<bool()> done;
    };
    const Step steps[] = {
        {"open", [&] { form.btnOpenFil->click(); }, [&] { return form.Controller->FileValid; }},
        {"catalogue timing", [&] { form.btnGetATNF->click(); },
         [&] { return form.Controller->TimingLoaded; }},
        {"build with RFI mitigation",
         [&] {
             form.chkRfiMitigation->setChecked(true);
             // Index kRfiBlockOneSecond selects the 1 s block length in the combo box.
             form.cbRfiBlock->setCurrentIndex(kRfiBlockOneSecond);
             form.btnBuildTimeSeries->click();
         },
         [&] { return form.Controller->SeriesBuilt && form.Controller->HasRfiDisplayArrays(); }},
        {"fold", [&] { form.btnFold->click(); }, [&] { return form.Controller->Folded; }},
        {"search (state set)", [&] { SetSearchState(form); },
         [&] {
             // The check demands the whole coarse curve, so a change to the search range or step
             // makes this step fail.
             return form.Controller->SearchResultValid &&
                    form.Controller->SearchPlotPeriods.size() == static_cast<std::size_t>(kSearchTrials);
         }},
        {"noise calibration", [&] { form.btnCalibrateNoise->click(); },
         [&] { return form.Controller->CalibrationResultValid; }},
        {"phase scramble",
         [&] {
             // The trial count is entered into its edit before the click, so the scramble reads
             // 100,000.
             form.edScrambleTrials->setText(QString::number(kScrambleTrials));
             form.btnPhaseScramble->click();
         },
         [&] { return form.Controller->ScrambleResultValid; }},
        {"MULTI-BIN (state set)", [&] { SetMultiBinState(form); },
         [&] { return !form.MultiBinResults.empty(); }},
    };
    for (const Step& step : steps) {
        // Boxes are cleared per step, so a failure lists only the boxes shown during that step.
        dialogs.shown.clear();
        const auto start = std::chrono::steady_clock::now();
        step.run();
        if (!step.done()) {
            error = StepFailure(std::string("the analysis step failed: ") + step.name, dialogs);
            return nullptr;
        }
        // Only steps that pass are timed to stderr; the first failure ends the analysis.
        std::fprintf(stderr, "  %-28s %8.0f ms\n", step.name, MillisecondsSince(start));
    }
    // Dividing the RFI mask's size by the channel count gives the block count: 3906 one-second
    // blocks give 1024 × 3906 = 3,999,744 cells.
    const TMiniPrestoController* c = form.Controller.get();
    std::fprintf(
        stderr,
        "  state: series %zu samples, RFI mask %zu cells (%d channels x %zu blocks), search curve %zu, "
        "scramble null %zu, calibration null %zu, MULTI-BIN rows %zu\n",
        c->NormalizedSeries.size(), c->RfiMask.size(), kObservationChannels,
        c->RfiMask.size() / kObservationChannels, c->SearchPlotPeriods.size(), c->ScrambleNull.size(),
        c->CalibrationNull.size(), form.MultiBinResults.size());
    // ArchiveState is global; all three flags must be set after the last step, or no window is
    // returned.
    if (!ArchiveState.HasAnalysis || !ArchiveState.Unsaved || !ArchiveState.SettingsChanged) {
        error = "the analysis is not marked unsaved";
        return nullptr;
    }
    return window;
}

} // namespace tessoral_bench
