// The passes that spread their trials over the worker threads give the same results at any thread count:
// on tutorial.fil (a simulated 250 ms pulsar at DM 30) the period search, the noise calibration, the
// phase scramble and MULTI-BIN are run at one thread and at two and the processor count, and every member
// of their results, curves, profiles and nulls is compared bit for bit.
#include "minipresto/Miniprestocontroller.h"
#include "tests/minipresto/BuiltSeriesFixture.h"
#include "tests/minipresto/ControllerFixture.h"
#include "tests/minipresto/ResultBits.h"
#include "tests/minipresto/WorkerThreads.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using tessoral_test::PlainController;
using tessoral_test::ResultBits;

struct PassCase {
    const char* name;
    // Runs the step on a controller that has run the rows above it, and collects what it produced.
    std::function<void(PlainController&, ResultBits&)> run;
};

const PassCase kPasses[] = {
    {"period search",
     [](PlainController& plain, ResultBits& bits) {
         TMiniPrestoController& c = *plain.controller;
         c.DoSearchPeriod();
         bits.Add("SearchResultValid", c.SearchResultValid);
         bits.Add("SearchResult.", c.SearchResult);
         bits.Add("Searched", c.Searched);
         bits.Add("Folded", c.Folded);
         bits.Add("SearchCentreMs", c.SearchCentreMs);
         bits.Add("BestPeriodMs", c.BestPeriodMs);
         bits.Add("SearchPlotPeriods", c.SearchPlotPeriods);
         bits.Add("SearchPlotScores", c.SearchPlotScores);
         bits.Add("FinePeriods", c.FinePeriods);
         bits.Add("FineScores", c.FineScores);
         bits.Add("Profile", c.Profile);
         bits.Add("BinCounts", c.BinCounts);
     }},
    {"noise calibration",
     [](PlainController& plain, ResultBits& bits) {
         TMiniPrestoController& c = *plain.controller;
         c.DoCalibrateNoise();
         bits.Add("CalibrationResultValid", c.CalibrationResultValid);
         bits.Add("CalibrationResult.", c.CalibrationResult);
         bits.Add("CalibrationNull", c.CalibrationNull);
         bits.Add("CalibrationCandidate", c.CalibrationCandidate);
     }},
    {"phase scramble",
     [](PlainController& plain, ResultBits& bits) {
         TMiniPrestoController& c = *plain.controller;
         c.DoPhaseScramble();
         bits.Add("ScrambleResultValid", c.ScrambleResultValid);
         bits.Add("ScrambleResult.", c.ScrambleResult);
         bits.Add("ScrambleNull", c.ScrambleNull);
         bits.Add("ScrambleCandidate", c.ScrambleCandidate);
         bits.Add("ValidationPlotData", c.ValidationPlotData);
     }},
    {"MULTI-BIN",
     [](PlainController& plain, ResultBits& bits) {
         std::vector<TMPMultiBinResult> rows;
         std::string error;
         bits.Add("ok", plain.controller->DoMultiBin(rows, error));
         EXPECT_EQ(error, "");
         bits.Add("rows", static_cast<std::int64_t>(rows.size()));
         for (std::size_t i = 0; i < rows.size(); ++i)
             bits.Add("row " + std::to_string(i) + ".", rows[i]);
     }},
};

TEST(ParallelPasses, EveryResultMemberIsTheSameAtAnyThreadCount) {
    std::map<std::string, std::map<int, ResultBits>> runs;
    for (const int threads : tessoral_test::PassThreadCounts()) {
        const tessoral_test::ScopedWorkerThreads fixed(threads);
        PlainController plain;
        ASSERT_NO_FATAL_FAILURE(
            tessoral_test::BuildNormalizedSeries(*plain.controller, tessoral_test::TutorialFilePath(), 30.0));
        plain["edPeriodMs"].SetText("250.0");
        plain["edSearchRangeMs"].SetText("0.075");
        plain["edProfileBins"].SetText("64");
        for (const PassCase& pass : kPasses) {
            SCOPED_TRACE(std::string(pass.name) + " at " + std::to_string(threads) + " threads");
            pass.run(plain, runs[pass.name][threads]);
        }
        ASSERT_TRUE(plain.controller->ScrambleResultValid) << plain["memoHeader"].Text();
    }
    for (const PassCase& pass : kPasses) {
        const ResultBits& oneThread = runs[pass.name].at(1);
        ASSERT_GT(oneThread.Fields().size(), 10u) << pass.name;
        for (const auto& [threads, bits] : runs[pass.name]) {
            SCOPED_TRACE(std::string(pass.name) + ": " + std::to_string(threads) + " threads against one");
            tessoral_test::ExpectSameBits(oneThread, bits);
        }
    }
}

} // namespace
