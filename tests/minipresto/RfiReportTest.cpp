// The RFI MITIGATION memo and label from hand-made build records and channel vectors: OFF, ON with
// every kind of rejected channel over descending frequencies, no rejected channel, and the reset.
#include "tests/minipresto/ControllerFixture.h"

#include <gtest/gtest.h>

namespace {

using tessoral_test::PlainController;

// Each section title is followed by this rule of 78 dashes.
const std::string kDashes(78, '-');

// Every section opens with three lines: a blank, the bracketed title and the rule. The memo itself
// therefore starts with a blank line, and the diagnostics test below skips these 3 lines plus the
// settings.
std::vector<std::string> Section(const std::string& title) {
    return {"", "[ " + title + " ]", kDashes};
}

// Concatenates the parts in the order given, so an expected memo reads top to bottom like the real
// one.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The notes block opens with two blank lines rather than the single one Section gives. The
// expected memos put it straight after the last occupancy detail or after the "none" lists.
const std::vector<std::string> kNotes = {
    "",
    "",
    "[ INTERPRETATION NOTES ]",
    kDashes,
    "BP/noise:",
    "  Permanent rejection because baseline/noise statistics",
    "  are incompatible with the robust bandpass model.",
    "  Contiguous edge channels usually indicate receiver/filter roll-off.",
    "",
    "Occupancy:",
    "  Channel was transiently masked in more than the configured",
    "  fraction of RFI time blocks.",
    "  A contiguous group adjacent to BP/noise channels may indicate",
    "  a bandpass-transition region rather than true RFI.",
    "",
    "Persistent narrowband:",
    "  Stable isolated positive spectral excess relative to neighbouring",
    "  channels, compatible with a continuous narrowband interferer.",
    "",
    "Broadband:",
    "  Complete time block rejected because the contaminated-channel",
    "  fraction among non-permanent channels crossed the broadband threshold.",
};

// 20 channels from 1420 MHz down in 0.5 MHz steps, 10 blocks of 32 spectra of 65.536 ms.
TMPDedispersionInfo OnRecord() {
    // Worked numbers behind kOnSettings: 32 spectra × 0.065536 s = 2.097152 s per block. 80 / 200
    // cells is 40.00 %. One broadband block of 2.097152 s out of 10 × 2.097152 s is 10.00 %. 7 /
    // 20 permanent channels gives the label's 35.0%.
    TMPDedispersionInfo info;
    info.rfi_enabled = true;
    info.InputSpectra = 320;
    info.Requested_block_s = 2.0;
    info.Block_duration_s = 2.097152;
    info.block_samples = 32;
    info.Time_blocks = 10;
    info.Block_threshold = 6.0;
    info.Permanent_occupancy_fraction = 0.2;
    info.Broadband_fraction = 0.3;
    info.Persistent_narrowband_threshold = 8.0;
    info.Neighbour_radius = 4;
    info.Channels = 20;
    info.permanent_channels = 7;
    info.bandpass_noise_channels = 2;
    info.occupancy_channels = 4;
    info.persistent_narrowband_channels = 1;
    info.masked_cells = 80;
    info.total_cells = 200;
    info.broadband_blocks = 1;
    info.broadband_seconds = 2.097152;
    info.minimum_good_channels = 4;
    info.average_good_channels = 8.5;
    info.neutral_filled_samples = 12;
    return info;
}

// The exact settings lines expected for OnRecord. The memo keeps them even when the channel
// vectors cannot be listed.
const std::vector<std::string> kOnSettings = {
    "RFI mitigation: ON - selected presets",
    "Requested block duration (s): 2.000",
    "Channel noise threshold: 6 sigma(MAD)",
    "Fully rejected broadband time (%): 10.00",
    "Fully rejected broadband time (s): 2.097",
    "Bandpass normalization: per-channel robust baseline / noise scale",
    "Analysis block duration (s): 2.097152",
    "Spectra per RFI block: 32",
    "RFI blocks: 10",
    "Robust threshold: 6.0 sigma(MAD)",
    "Permanent-channel occupancy threshold: 20.0 %",
    "Broadband-block threshold: 30.0 % channels",
    "Persistent narrowband threshold: 8.0 sigma(MAD), local +/-4 ch",
    "Permanent - bandpass/noise/data quality: 2",
    "Permanent - time occupancy: 4",
    "Permanent - persistent narrowband: 1",
    "Permanently masked channels: 7 / 20",
    "Masked time-frequency cells: 80 / 200 (40.00 %)",
    "Broadband blocks rejected: 1",
    "Minimum channels required: 4",
    "Average channels used / sample: 8.50",
    "Neutral-filled output samples: 12",
    "Zero-DM subtraction: OFF",
};

struct OnPage {
    OnPage() {
        c.Header.fch1 = 1420.0;
        c.Header.foff = -0.5;
        c.Header.tsamp = 0.065536;
        c.RfiAvailable = true;
        c.BuildInfo = OnRecord();
        c.RfiChannelPermanent.assign(20, 0);
        c.RfiChannelClass.assign(20, 0);
        c.RfiChannelOccupancy.assign(20, 0.0);
    }
    // Sets one channel in the three parallel vectors together. In the tests below kind 1 is
    // BP/noise, 2 persistent narrowband and 3 occupancy.
    void Reject(std::int32_t channel, std::uint8_t kind, double occupancy = 0.0) {
        c.RfiChannelPermanent[channel] = 1;
        c.RfiChannelClass[channel] = kind;
        c.RfiChannelOccupancy[channel] = occupancy;
    }
    // page must be declared before c: c is bound through page.controller, and members are
    // initialised in declaration order.
    PlainController page;
    TMiniPrestoController& c = *page.controller;
};

TEST(RfiReport, OffIsTheBannerAndOneLine) {
    PlainController page;
    page["memoRfiMitigation"].lines = {"old"};
    page["memoHeader"].lines = {"validation"};
    // A default record, which the expected memo reports as OFF. The memoHeader lines must come
    // through untouched.
    page.controller->ReportRfiMitigation(TMPDedispersionInfo());
    EXPECT_EQ(page["memoRfiMitigation"].lines, Join({Section("RFI MITIGATION"), {"RFI mitigation: OFF"}}));
    EXPECT_EQ(page["lblRfiApplied"].Text(), "RFI mitigation OFF for the last build.");
    EXPECT_EQ(page["memoHeader"].lines, std::vector<std::string>{"validation"});
}

// Channels: 0 BP/noise, 1-3 occupancy (its left neighbour is BP/noise; 2 and 3 tie on the highest
// occupancy), 7 BP/noise, 9 occupancy (one good channel from 7), 12 persistent narrowband.
TEST(RfiReport, OnListsRunsGroupsAndNotesOverDescendingFrequencies) {
    OnPage on;
    on.Reject(0, 1);
    on.Reject(1, 3, 0.25);
    // Channels 2 and 3 tie at 0.75, and the maximum is reported at ch 2 (1419.0 MHz), the first of
    // the tie.
    on.Reject(2, 3, 0.75);
    on.Reject(3, 3, 0.75);
    // Channel 8 stays good, so channel 9 is not contiguous with this BP/noise channel and its
    // group carries no transition note. Group 1-3 touches channel 0 and does carry it.
    on.Reject(7, 1);
    on.Reject(9, 3, 0.5);
    on.Reject(12, 2);
    on.c.ReportRfiMitigation(on.c.BuildInfo);

    // Ranges are written low to high in MHz (ch 1-3 is 1418.5 - 1419.5), while the group summary
    // runs from the first channel's frequency to the last's (1419.5 -> 1418.5).
    const auto expected = Join({
        Section("RFI MITIGATION"),
        kOnSettings,
        {""},
        Section("PERMANENT CHANNEL RANGES"),
        {"BP/noise:", "  ch 0   1420.000000 - 1420.000000 MHz", "  ch 7   1416.500000 - 1416.500000 MHz",
         "Occupancy:", "  ch 1-3   1418.500000 - 1419.500000 MHz   max occ 75.0% @ ch 2 (1419.000000 MHz)",
         "  ch 9   1415.500000 - 1415.500000 MHz   max occ 50.0% @ ch 9 (1415.500000 MHz)",
         "Persistent narrowband:", "  ch 12   1414.000000 - 1414.000000 MHz", ""},
        Section("OCCUPANCY GROUP SUMMARY"),
        {"  ch 1-3   1419.500000 -> 1418.500000 MHz", "    occupancy 25.0 - 75.0 %   3 contiguous channels",
         "    NOTE: contiguous with BP/noise region;", "          probable bandpass-transition behaviour.",
         "  ch 9-9   1415.500000 -> 1415.500000 MHz", "    occupancy 50.0 - 50.0 %   1 contiguous channels",
         ""},
        Section("OCCUPANCY CHANNEL DETAILS"),
        {"  ch 1   1419.500000 MHz   25.0 %", "  ch 2   1419.000000 MHz   75.0 %",
         "  ch 3   1418.500000 MHz   75.0 %", "  ch 9   1415.500000 MHz   50.0 %"},
        kNotes,
    });
    EXPECT_EQ(on.page["memoRfiMitigation"].lines, expected);
    // Broadband time 2.097152 s is shown rounded to 2.1 s. The actual block is shown to three
    // decimals.
    EXPECT_EQ(on.page["lblRfiApplied"].Text(),
              "Last analysis: actual block 2.097 s; permanent channels 35.0%; "
              "masked cells 40.0%; broadband time 2.1 s.");
}

TEST(RfiReport, NoRejectedChannelSaysNoneThreeTimesWithoutOccupancySections) {
    OnPage on;
    // With no channel rejected in the vectors, each class list says "none" and both occupancy
    // sections are left out.
    on.c.BuildInfo.occupancy_channels = 0;
    on.c.ReportRfiMitigation(on.c.BuildInfo);
    const auto& lines = on.page["memoRfiMitigation"].lines;
    // Drops the leading Section lines and the settings, keeping only what follows them.
    const std::vector<std::string> diagnostics(lines.begin() + 3 + kOnSettings.size(), lines.end());
    EXPECT_EQ(diagnostics,
              Join({{""},
                    Section("PERMANENT CHANNEL RANGES"),
                    {"BP/noise:", "  none", "Occupancy:", "  none", "Persistent narrowband:", "  none"},
                    kNotes}));
}

TEST(RfiReport, VectorsOfAnotherLengthLeaveOnlyTheSettings) {
    OnPage on;
    // One vector one short of the record's 20 channels is enough to suppress every diagnostic
    // section.
    on.c.RfiChannelClass.resize(19);
    on.c.ReportRfiMitigation(on.c.BuildInfo);
    EXPECT_EQ(on.page["memoRfiMitigation"].lines, Join({Section("RFI MITIGATION"), kOnSettings}));
}

TEST(RfiReport, WithoutItsMemoTheSettingsReplaceTheReportMemoAndTheResetWritesNoLines) {
    auto owned = std::make_unique<TMPPlainPageControls>();
    TMPPlainPageControls& page = *owned;
    // Without its own memo, the report replaces the lines in memoHeader instead.
    page.Remove("memoRfiMitigation");
    // page still refers to the same controls object after this, since moving the unique_ptr does
    // not move what it points to.
    TMiniPrestoController c(std::move(owned));
    page["memoHeader"].lines = {"validation"};
    c.Header.tsamp = 0.065536;
    c.RfiAvailable = true;
    c.BuildInfo = OnRecord();
    c.RfiChannelPermanent.assign(20, 0);
    c.RfiChannelClass.assign(20, 0);
    c.ReportRfiMitigation(c.BuildInfo);
    EXPECT_EQ(page["memoHeader"].lines, Join({Section("RFI MITIGATION"), kOnSettings}));
    // The reset writes its text only to the RFI memo, so memoHeader keeps the report.
    c.ResetRfiReport();
    EXPECT_EQ(page["memoHeader"].lines, Join({Section("RFI MITIGATION"), kOnSettings}));
}

TEST(RfiReport, ResetForgetsTheResultsAndSaysSo) {
    OnPage on;
    on.Reject(7, 1);
    // 200 cells, matching the record's 20 channels × 10 blocks, so the reset has a nonempty mask
    // to clear.
    on.c.RfiMask.assign(200, 1);
    on.c.ReportRfiMitigation(on.c.BuildInfo);
    // Counted after the report, so that exactly one further repaint can be attributed to the
    // reset.
    const int invalidations = on.page["PaintBoxRfiMask"].invalidations;
    on.c.ResetRfiReport();
    EXPECT_FALSE(on.c.RfiAvailable);
    EXPECT_EQ(on.page["lblRfiApplied"].Text(), "No RFI analysis available.");
    EXPECT_EQ(on.c.BuildInfo.Channels, 0);
    EXPECT_EQ(on.c.BuildInfo.Requested_block_s, 2.0);
    EXPECT_TRUE(on.c.RfiChannelPermanent.empty() && on.c.RfiChannelClass.empty() && on.c.RfiMask.empty() &&
                on.c.RfiChannelOccupancy.empty());
    EXPECT_EQ(
        on.page["memoRfiMitigation"].lines,
        (std::vector<std::string>{"RFI diagnostics not available.",
                                  "Build Time Series with RFI mitigation enabled to generate the mask and "
                                  "report."}));
    EXPECT_EQ(on.page["PaintBoxRfiMask"].invalidations, invalidations + 1);
}

} // namespace
