// Fixed Fold and Search Period at two sampling intervals, with the periods typed into the page's edits
// and the sampling interval as a header states it: a period that is two intervals in the typed decimals
// is folded, whichever way rounding lands; one below them by a real amount is refused with both values
// told apart; and a fold that leaves bins empty says how many at how many samples per turn.
#include "tests/minipresto/ControllerFixture.h"
#include "tests/minipresto/NoisySeries.h"
#include "tests/support/ScriptedDialogs.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using tessoral_test::PlainController;

constexpr std::size_t kSamples = 20000;
const std::string kCannotResolve = " ms); a fold cannot resolve a shorter period.";

TEST(ShortestFoldPeriod, LimitsAreComparedAsTyped) {
    struct Case {
        const char* name;
        bool search;          // Search Period, else Fixed Fold
        const char* tsampSec; // the header's sampling interval as its writer typed it
        const char* periodMs; // edPeriodMs: the fold's period or the search's centre
        const char* halfRangeMs;
        const char* bins;
        std::string sentence; // the report's last line; empty: the step completes
    };
    const Case cases[] = {
        // 0.69 - 0.05 lands one unit below 0.64, and 0.262144 / 1000 one below 2 x 0.000131072.
        {"tutorial search at the limit", true, "0.00032", "0.69", "0.05", "100", ""},
        {"GBT search at the limit", true, "0.00016384", "0.40268", "0.075", "100", ""},
        {"search at the limit beside a wide half-range", true, "0.000032768", "8.031536", "7.966", "100", ""},
        {"search a tenth of a nanosecond below", true, "0.00032", "0.69", "0.0500000001", "100",
         "Lowest trial period 0.6399999999 ms is below two sampling intervals (0.64" + kCannotResolve},
        {"search 1e-14 ms below", true, "0.00032", "0.69", "0.05000000000001", "100",
         "Lowest trial period 0.63999999999999 ms is below two sampling intervals (0.64" + kCannotResolve},
        // Two samples a turn fill bins 0 and 50 only.
        {"fold at the limit", false, "0.000131072", "0.262144", "", "100",
         "Fold failed. 98 of the 100 profile bins receive no valid sample at 2 samples per turn."},
        {"fold 0.1 ns below", false, "0.000131072", "0.2621439", "", "100",
         "Period 0.2621439 ms is below two sampling intervals (0.262144" + kCannotResolve},
        {"fold 1e-14 ms below", false, "0.000131072", "0.26214399999999", "", "100",
         "Period 0.26214399999999 ms is below two sampling intervals (0.262144" + kCannotResolve},
        // 2^-12 s and 2^-10 s: four samples a turn exactly, phases 0, 1/4, 1/2, 3/4.
        {"fold of four samples a turn", false, "0.000244140625", "0.9765625", "", "100",
         "Fold failed. 96 of the 100 profile bins receive no valid sample at 4 samples per turn."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainController plain;
        TMiniPrestoController& controller = *plain.controller;
        tessoral_test::SetNoisySeries(controller, kSamples, std::strtod(c.tsampSec, nullptr), 7,
                                      [](std::size_t) { return 0.0f; });
        plain["edPeriodMs"].SetText(c.periodMs);
        plain["edSearchRangeMs"].SetText(c.halfRangeMs);
        plain["edProfileBins"].SetText(c.bins);
        plain["memoHeader"].ClearLines();
        if (c.search)
            controller.DoSearchPeriod();
        else
            controller.DoFixedFold();
        EXPECT_TRUE(tessoral_test::Dialogs().Shown().empty());
        const std::vector<std::string> memo = plain["memoHeader"].Lines();
        ASSERT_FALSE(memo.empty());
        if (c.sentence.empty()) {
            EXPECT_TRUE(c.search ? controller.Searched : controller.Folded) << memo.back();
            continue;
        }
        ASSERT_GE(memo.size(), 2u);
        EXPECT_EQ(memo[memo.size() - 2], c.search ? "ERROR DURING PERIOD SEARCH" : "ERROR DURING FIXED FOLD");
        EXPECT_EQ(memo.back(), c.sentence);
        EXPECT_FALSE(controller.Folded);
        EXPECT_FALSE(controller.Searched);
    }
}

} // namespace
