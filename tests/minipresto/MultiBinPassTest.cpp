// MULTI-BIN on a controller without a window: the bin counts around the suggestion, the refusals before
// anything changes, four searched and calibrated rows on a synthetic 714.52 ms pulsar at 1 ms, and the
// excursion: every member and page control that the searches and calibrations overwrite is the same
// after a run as before it, whether the run succeeds, fails at a count or is left by an exception.
#include "minipresto/EditDerivedValues.h"
#include "minipresto/MultiBinCounts.h"
#include "platform/Memory.h"
#include "tests/minipresto/ControllerFixture.h"
#include "tests/minipresto/NoisySeries.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

using namespace tessoral_test;

namespace {

constexpr double kTsamp = 0.001;
constexpr double kPeriodMs = 714.52;
constexpr double kSeconds = 60.0;

// Noise with a narrow pulse at phase 0.3 of kPeriodMs.
void FillSeries(TMiniPrestoController& c) {
    tessoral_test::SetNoisySeries(c, static_cast<std::size_t>(kSeconds / kTsamp), kTsamp, 11,
                                  [](std::size_t i) {
                                      const double phase = std::fmod(i * kTsamp * 1000.0 / kPeriodMs, 1.0);
                                      return 3.0 * std::exp(-0.5 * std::pow((phase - 0.3) / 0.01, 2));
                                  });
}

// Everything the pass promises to give back, as the pages show it.
struct Snapshot {
    bool searched, folded;
    double centre, best;
    bool cursorActive;
    std::int32_t cursorX;
    std::vector<double> periods, scores, finePeriods, fineScores, profile;
    std::vector<std::int64_t> binCounts;
    std::int32_t plotSelection;
    std::vector<double> plotData;
    double plotCandidate;
    int progress;
    std::string progressText, binsText, measuredBest;
    // Kept results the pass must not touch.
    double keptSearchBest, keptCalibrationSigma;
    std::vector<double> calibrationNull;

    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(PlainController& page) {
    const TMiniPrestoController& c = *page.controller;
    return {c.Searched,
            c.Folded,
            c.SearchCentreMs,
            c.BestPeriodMs,
            c.SearchCursorActive,
            c.SearchCursorX,
            c.SearchPlotPeriods,
            c.SearchPlotScores,
            c.FinePeriods,
            c.FineScores,
            c.Profile,
            c.BinCounts,
            c.ValidationPlotSelection,
            c.ValidationPlotData,
            c.ValidationPlotCandidate,
            page["pbMiniPrestoProgress"].Position(),
            page["lblProgress"].Text(),
            page["edProfileBins"].Text(),
            page["lblMeasuredBestValue"].Text(),
            c.SearchResult.BestPeriodMs,
            c.CalibrationResult.CalibratedSigma,
            c.CalibrationNull};
}

// A series searched at 100 bins, a scramble plot selected, the cursor on the search plot and the page's
// bar and label somewhere in between: the state a user leaves before switching to MULTI-BIN.
struct SearchedPage : PlainController {
    SearchedPage() {
        TMiniPrestoController& c = *controller;
        FillSeries(c);
        (*this)["edPeriodMs"].SetText("714.52");
        (*this)["edSearchRangeMs"].SetText("0.214");
        TMPPeriodSearchResult result;
        std::string error;
        EXPECT_TRUE(c.SearchPeriod(kPeriodMs, 0.214, 100, result, error)) << error;
        c.SearchResult = result;
        c.SearchResultValid = true;
        c.UpdatePeriodComparison();
        c.CalibrationResult.CalibratedSigma = 4.25;
        c.CalibrationResultValid = true;
        c.CalibrationNull = {10.0, 11.0};
        c.ValidationPlotSelection = 2;
        c.ValidationPlotData = {1.0, 2.0, 3.0};
        c.ValidationPlotCandidate = 7.5;
        c.SearchCursorActive = true;
        c.SearchCursorX = 123;
        (*this)["pbMiniPrestoProgress"].SetPosition(337);
        (*this)["lblProgress"].SetText("Period search complete");
        (*this)["edProfileBins"].SetText("100");
    }
};

TEST(MultiBinCounts, FourPowersOfTwoAroundTheSuggestion) {
    struct Case {
        double periodMs, tsampSec;
        std::int32_t suggested;
        std::array<std::int32_t, 4> counts;
    };
    const Case cases[] = {
        {714.52, 0.001, 256, {512, 256, 128, 64}}, // 714.52 samples per period
        {1.0, 0.001, 8, {64, 32, 16, 8}},          // one sample per period
        {40.0, 0.001, 16, {64, 32, 16, 8}},
        {127.0, 0.001, 32, {64, 32, 16, 8}},
        {128.0, 0.001, 64, {128, 64, 32, 16}},
        {512.0, 0.001, 256, {512, 256, 128, 64}},
        {1024.0, 0.001, 512, {1024, 512, 256, 128}},
        {4096.0, 0.001, 2048, {4096, 2048, 1024, 512}},
        {8192.0, 0.001, 4096, {4096, 2048, 1024, 512}},
        {1e6, 0.001, 4096, {4096, 2048, 1024, 512}},
    };
    for (const Case& k : cases) {
        TMPBinSuggestion suggestion;
        ASSERT_TRUE(SuggestProfileBins(k.periodMs, k.tsampSec, suggestion)) << k.periodMs;
        EXPECT_EQ(suggestion.Bins, k.suggested) << k.periodMs;
        EXPECT_EQ(MultiBinCounts(suggestion.Bins), k.counts) << k.periodMs;
    }
}

TEST(MultiBinPass, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        bool built;
        double tsamp;
        const char* period;
        const char* span;
        const char* message;
    };
    const Case cases[] = {
        {"no series, edits not read", false, kTsamp, "abc", "2.0",
         "Build Time Series before running MULTI-BIN analysis."},
        {"period not a number", true, kTsamp, "714,x", "2.0",
         "Invalid period-search or Calibrate Noise parameters."},
        {"span not a number", true, kTsamp, "714.52", "",
         "Invalid period-search or Calibrate Noise parameters."},
        {"tsamp 0", true, 0.0, "714.52", "2.0", "Cannot derive Suggested profile bins from period/tsamp."},
        {"period 0", true, kTsamp, "0", "2.0", "Cannot derive Suggested profile bins from period/tsamp."},
        {"period negative", true, kTsamp, "-5", "2.0",
         "Cannot derive Suggested profile bins from period/tsamp."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SearchedPage page;
        TMiniPrestoController& c = *page.controller;
        c.SeriesBuilt = k.built;
        c.Header.tsamp = k.tsamp;
        page["edPeriodMs"].SetText(k.period);
        page["edCalSpanMs"].SetText(k.span);
        const Snapshot before = Take(page);
        const int pumps = page.page->processMessagesCalls;
        std::vector<TMPMultiBinResult> rows(2);
        std::string error = "stale";
        EXPECT_FALSE(c.DoMultiBin(rows, error));
        EXPECT_EQ(error, k.message);
        EXPECT_TRUE(rows.empty());
        EXPECT_TRUE(Take(page) == before);
        EXPECT_EQ(page.page->processMessagesCalls, pumps);
    }
}

TEST(MultiBinPass, FourRowsAndEverythingGivenBack) {
    SearchedPage page;
    TMiniPrestoController& c = *page.controller;
    const Snapshot before = Take(page);
    const int calibrationPaints = page["PaintBoxCalibration"].invalidations;
    std::vector<std::string> labels, binsTexts;
    page.page->onProcessMessages = [&] {
        const std::string label = page["lblProgress"].Text();
        if (label.rfind("MULTI-BIN", 0) == 0 && (labels.empty() || labels.back() != label)) {
            labels.push_back(label);
            binsTexts.push_back(page["edProfileBins"].Text());
        }
    };
    std::vector<TMPMultiBinResult> rows;
    std::string error;
    ASSERT_TRUE(c.DoMultiBin(rows, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(labels, (std::vector<std::string>{"MULTI-BIN 1 / 4 - Suggested 256, testing 512 bins",
                                                "MULTI-BIN 2 / 4 - Suggested 256, testing 256 bins",
                                                "MULTI-BIN 3 / 4 - Suggested 256, testing 128 bins",
                                                "MULTI-BIN 4 / 4 - Suggested 256, testing 64 bins"}));
    EXPECT_EQ(binsTexts, (std::vector<std::string>{"512", "256", "128", "64"}));

    ASSERT_EQ(rows.size(), 4u);
    const std::int32_t counts[] = {512, 256, 128, 64};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TMPMultiBinResult& row = rows[i];
        SCOPED_TRACE(row.ProfileBins);
        EXPECT_EQ(row.ProfileBins, counts[i]);
        // 84 rotations of a pulse 7 ms wide place the period to a few hundredths of a millisecond.
        EXPECT_NEAR(row.BestPeriodMs, kPeriodMs, 0.05);
        EXPECT_DOUBLE_EQ(row.BinWidthMs, row.BestPeriodMs / counts[i]);
        EXPECT_FALSE(row.DeltaAvailable); // no catalogue timing, no prediction
        EXPECT_EQ(row.DeltaUs, 0.0);
        EXPECT_DOUBLE_EQ(row.ChiSquare, row.ReducedChiSquare * (counts[i] - 1));
        EXPECT_GT(row.SnrLinear, 10.0);
        // The off-peak periods within 2 ms still catch part of so wide a pulse: a modest but clear margin.
        EXPECT_GT(row.CalibratedSigma, 2.0);
        EXPECT_LT(row.CalibratedP, 0.05);
        ASSERT_EQ(row.Profile.size(), static_cast<std::size_t>(counts[i]));
        // The pulse sits at phase 0.3 of the fold at the best period.
        const auto peak = std::max_element(row.Profile.begin(), row.Profile.end()) - row.Profile.begin();
        EXPECT_NEAR((peak + 0.5) / counts[i], 0.3, 0.02);
        // The profile is the fold at the row's best period, recomputed here with its own bin counts.
        std::vector<double> fold;
        c.FoldScore(row.BestPeriodMs / 1000.0, counts[i], 1, &fold, nullptr);
        EXPECT_EQ(row.Profile, fold);
    }

    EXPECT_TRUE(Take(page) == before);
    EXPECT_GT(page["PaintBoxCalibration"].invalidations, calibrationPaints);
}

TEST(MultiBinPass, FailureAtACountGivesBackTheState) {
    struct Case {
        const char* edit;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"edSearchRangeMs", "10.5",
         "MULTI-BIN search failed at 512 bins: Search half-range must be > 0 and <= 10 ms."},
        {"edCalSpanMs", "150",
         "MULTI-BIN calibration failed at 512 bins: Calibration span must be > 0 and <= 100 ms."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.edit);
        SearchedPage page;
        page[k.edit].SetText(k.value);
        const Snapshot before = Take(page);
        std::vector<TMPMultiBinResult> rows;
        std::string error;
        EXPECT_FALSE(page.controller->DoMultiBin(rows, error));
        EXPECT_EQ(error, k.message);
        EXPECT_TRUE(rows.empty());
        EXPECT_TRUE(Take(page) == before);
    }
}

// An exception raised while a search or calibration lets window messages run: the standard ones end the
// run with their text and keep the rows made so far, any other kind passes through; the state comes back
// either way. A failed allocation of the state copies leaves before anything changed.
TEST(MultiBinPass, ExceptionsGiveBackTheState) {
    struct Boom {};
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* message; // nullptr: passes through
    };
    const Case cases[] = {
        {"runtime error", [] { throw std::runtime_error("Disk went away."); }, "Disk went away."},
        {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory."},
        {"another kind", [] { throw Boom{}; }, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SearchedPage page;
        TMiniPrestoController& c = *page.controller;
        const Snapshot before = Take(page);
        // Raised in the second count's search, after the first row was made.
        page.page->onProcessMessages = [&] {
            if (page["lblProgress"].Text().rfind("Coarse search", 0) == 0 &&
                page["edProfileBins"].Text() == "256")
                k.raise();
        };
        std::vector<TMPMultiBinResult> rows;
        std::string error;
        if (k.message) {
            EXPECT_FALSE(c.DoMultiBin(rows, error));
            EXPECT_EQ(error, k.message);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].ProfileBins, 512);
        } else {
            EXPECT_THROW(c.DoMultiBin(rows, error), Boom);
        }
        page.page->onProcessMessages = nullptr;
        EXPECT_TRUE(Take(page) == before);
    }

    SearchedPage page;
    const Snapshot before = Take(page);
    platform::InjectAllocationFault();
    std::vector<TMPMultiBinResult> rows;
    std::string error;
    EXPECT_THROW(page.controller->DoMultiBin(rows, error), std::bad_alloc);
    platform::ClearAllocationFaults();
    EXPECT_TRUE(Take(page) == before);
}

} // namespace
