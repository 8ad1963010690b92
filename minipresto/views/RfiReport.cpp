// The RFI MITIGATION report: the settings and figures of the last build's RFI analysis, then the
// channels rejected for the whole observation grouped into contiguous ranges, and how to read them.
#include "minipresto/ControlWrites.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/MemoReport.h"

#include "app/NumberText.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

// These values are the codes stored in RfiChannelClass.
enum ChannelClass : std::uint8_t { kBandpassNoise = 1, kPersistentNarrowband = 2, kOccupancy = 3 };

struct ChannelRun {
    std::int32_t first;
    std::int32_t last;
};

// Maximal runs of consecutive permanent channels of one class, in channel order.
std::vector<ChannelRun> RunsOfClass(const std::vector<std::uint8_t>& permanent,
                                    const std::vector<std::uint8_t>& classes, std::uint8_t kind) {
    // Example: permanent {1,1,0,1}, classes all 1 and kind 1 give runs {0,1} and {3,3}. classes
    // must have at least as many entries as permanent.
    std::vector<ChannelRun> runs;
    const auto n = static_cast<std::int32_t>(permanent.size());
    auto member = [&](std::int32_t c) { return permanent[c] != 0 && classes[c] == kind; };
    for (std::int32_t c = 0; c < n;) {
        if (!member(c)) {
            ++c;
            continue;
        }
        std::int32_t d = c;
        while (d + 1 < n && member(d + 1))
            ++d;
        runs.push_back({c, d});
        c = d + 1;
    }
    return runs;
}

std::string Percent1(double fraction) {
    // Scales a fraction to a percent before formatting, so 0.125 becomes 12.5.
    return FormatFixed(fraction * 100.0, 1, 8);
}

const char* const kInterpretationNotes[] = {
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

} // namespace

void TMiniPrestoController::ReportRfiMitigation(const TMPDedispersionInfo& info) {
    // The report falls back to memoHeader when the page has no RFI memo. The diagnostics appended
    // later go only to memoRfiMitigation.
    TMPControl* target = memoRfiMitigation ? memoRfiMitigation : memoHeader;
    if (!target)
        return;
    MemoReport memo(target);
    // Clearing first makes this report replace the memo's content. ReportRfiDiagnostics then
    // appends to the same memo without clearing it.
    memo.Clear();
    AppendReportSection(memo, "RFI MITIGATION");
    AppendReportLine(memo, "RFI mitigation", info.rfi_enabled ? "ON - selected presets" : "OFF");
    TMPControl* applied = PageControl("lblRfiApplied");
    // With mitigation off, the memo keeps only the banner and the OFF line, and no diagnostics are
    // added.
    if (!info.rfi_enabled) {
        SetText(applied, "RFI mitigation OFF for the last build.");
        return;
    }

    // Both percentages fall back to 0 when their count is zero, which avoids dividing by zero.
    const double permanentPercent =
        info.Channels > 0 ? static_cast<double>(info.permanent_channels) * 100.0 / info.Channels : 0.0;
    const double cellPercent = info.total_cells > 0 ? static_cast<double>(info.masked_cells) * 100.0 /
                                                          static_cast<double>(info.total_cells)
                                                    : 0.0;
    SetText(applied, "Last analysis: actual block " + FormatFixed(info.Block_duration_s, 3, 10) +
                         " s; permanent channels " + FormatFixed(permanentPercent, 1, 8) +
                         "%; masked cells " + FormatFixed(cellPercent, 1, 8) + "%; broadband time " +
                         FormatFixed(info.broadband_seconds, 1, 12) + " s.");

    // Example: 1,000,000 input spectra × 64e-6 s give 64 s. 3.2 s of broadband rejection is then
    // 5%.
    const double observedSeconds = static_cast<double>(info.InputSpectra) * Header.tsamp;
    const double broadbandPercent =
        observedSeconds > 0.0 ? 100.0 * info.broadband_seconds / observedSeconds : 0.0;
    AppendReportLine(memo, "Requested block duration (s)", FormatFixed(info.Requested_block_s, 3, 10));
    AppendReportLine(memo, "Channel noise threshold", "6 sigma(MAD)");
    AppendReportLine(memo, "Fully rejected broadband time (%)", FormatFixed(broadbandPercent, 2, 10));
    AppendReportLine(memo, "Fully rejected broadband time (s)", FormatFixed(info.broadband_seconds, 3));
    AppendReportLine(memo, "Bandpass normalization", "per-channel robust baseline / noise scale");
    AppendReportLine(memo, "Analysis block duration (s)", FormatFixed(info.Block_duration_s, 6));
    AppendReportLine(memo, "Spectra per RFI block", FormatInteger(info.block_samples));
    AppendReportLine(memo, "RFI blocks", FormatInteger(info.Time_blocks));
    AppendReportLine(memo, "Robust threshold", FormatFixed(info.Block_threshold, 1, 8) + " sigma(MAD)");
    AppendReportLine(memo, "Permanent-channel occupancy threshold",
                     Percent1(info.Permanent_occupancy_fraction) + " %");
    AppendReportLine(memo, "Broadband-block threshold", Percent1(info.Broadband_fraction) + " % channels");
    AppendReportLine(memo, "Persistent narrowband threshold",
                     FormatFixed(info.Persistent_narrowband_threshold, 1, 8) + " sigma(MAD), local +/-" +
                         FormatInteger(info.Neighbour_radius) + " ch");
    AppendReportLine(memo, "Permanent - bandpass/noise/data quality",
                     FormatInteger(info.bandpass_noise_channels));
    AppendReportLine(memo, "Permanent - time occupancy", FormatInteger(info.occupancy_channels));
    AppendReportLine(memo, "Permanent - persistent narrowband",
                     FormatInteger(info.persistent_narrowband_channels));
    AppendReportLine(memo, "Permanently masked channels",
                     FormatInteger(info.permanent_channels) + " / " + FormatInteger(info.Channels));
    AppendReportLine(memo, "Masked time-frequency cells",
                     FormatInteger(info.masked_cells) + " / " + FormatInteger(info.total_cells) + " (" +
                         FormatFixed(cellPercent, 2, 8) + " %)");
    AppendReportLine(memo, "Broadband blocks rejected", FormatInteger(info.broadband_blocks));
    AppendReportLine(memo, "Minimum channels required", FormatInteger(info.minimum_good_channels));
    AppendReportLine(memo, "Average channels used / sample", FormatFixed(info.average_good_channels, 2, 10));
    AppendReportLine(memo, "Neutral-filled output samples", FormatInteger(info.neutral_filled_samples));
    AppendReportLine(memo, "Zero-DM subtraction", "OFF");
    // This runs after the settings and counts, so the channel ranges follow them in the memo.
    ReportRfiDiagnostics();
}

void TMiniPrestoController::ReportRfiDiagnostics() {
    const std::int32_t n = BuildInfo.Channels;
    // Nothing is appended unless the per-channel flags and classes have exactly one entry per
    // channel. Every index below relies on that.
    if (!memoRfiMitigation || !RfiAvailable || n < 1 ||
        RfiChannelPermanent.size() != static_cast<std::size_t>(n) ||
        RfiChannelClass.size() != static_cast<std::size_t>(n))
        return;
    // Occupancy is optional. Without it, the peak annotations and both occupancy sections are
    // skipped.
    const bool occupancyKnown = RfiChannelOccupancy.size() == static_cast<std::size_t>(n);
    // With a negative foff the frequency falls as c rises. That is why the range lines below order
    // their two ends with min and max.
    const auto frequency = [this](std::int32_t c) { return Header.fch1 + c * Header.foff; };
    const auto mhz = [](double f) { return FormatFixed(f, 6); };
    // The bounds check lets callers test the neighbours of the first and last channels. Channel −1
    // or n is simply false.
    const auto bandpassNoise = [&](std::int32_t c) {
        return c >= 0 && c < n && RfiChannelPermanent[c] != 0 && RfiChannelClass[c] == kBandpassNoise;
    };
    MemoReport memo(memoRfiMitigation);
    // AppendReportSection adds its own empty line, so each banner here is preceded by two empty
    // lines.
    const auto section = [&memo](const std::string& title) {
        memo.AddLine("");
        AppendReportSection(memo, title);
    };

    section("PERMANENT CHANNEL RANGES");
    const std::pair<std::uint8_t, const char*> kinds[] = {{kBandpassNoise, "BP/noise"},
                                                          {kOccupancy, "Occupancy"},
                                                          {kPersistentNarrowband, "Persistent narrowband"}};
    // Every class gets its heading, followed by its ranges or "none".
    for (const auto& [kind, heading] : kinds) {
        memo.AddLine(std::string(heading) + ":");
        const auto runs = RunsOfClass(RfiChannelPermanent, RfiChannelClass, kind);
        for (const ChannelRun& run : runs) {
            std::string line = "  ch " + FormatInteger(run.first);
            if (run.last != run.first)
                line += "-" + FormatInteger(run.last);
            const double low = std::min(frequency(run.first), frequency(run.last));
            const double high = std::max(frequency(run.first), frequency(run.last));
            line += "   " + mhz(low) + " - " + mhz(high) + " MHz";
            if (kind == kOccupancy && occupancyKnown) {
                // Starting below any occupancy, the first channel with the largest value wins, and
                // ties keep the lower channel. The annotation appears only when some channel in
                // the run has occupancy of zero or more.
                std::int32_t busiest = run.first;
                double highest = -1.0;
                for (std::int32_t c = run.first; c <= run.last; ++c) {
                    if (RfiChannelOccupancy[c] > highest) {
                        highest = RfiChannelOccupancy[c];
                        busiest = c;
                    }
                }
                if (highest >= 0.0)
                    line += "   max occ " + Percent1(highest) + "% @ ch " + FormatInteger(busiest) + " (" +
                            mhz(frequency(busiest)) + " MHz)";
            }
            memo.AddLine(line);
        }
        if (runs.empty())
            memo.AddLine("  none");
    }

    // The summary and the details are written only when the build counted occupancy channels and
    // the per-channel occupancy is present.
    if (BuildInfo.occupancy_channels > 0 && occupancyKnown) {
        section("OCCUPANCY GROUP SUMMARY");
        for (const ChannelRun& run : RunsOfClass(RfiChannelPermanent, RfiChannelClass, kOccupancy)) {
            // Runs are never empty, so both iterators point into the run. minmax_element gives the
            // first smallest and the last largest value.
            const auto [lowest, highest] = std::minmax_element(RfiChannelOccupancy.begin() + run.first,
                                                               RfiChannelOccupancy.begin() + run.last + 1);
            // This line prints the first channel's frequency before the last, so with a negative
            // foff it reads from high to low.
            memo.AddLine("  ch " + FormatInteger(run.first) + "-" + FormatInteger(run.last) + "   " +
                         mhz(frequency(run.first)) + " -> " + mhz(frequency(run.last)) + " MHz");
            memo.AddLine("    occupancy " + Percent1(*lowest) + " - " + Percent1(*highest) + " %   " +
                         FormatInteger(run.last - run.first + 1) + " contiguous channels");
            // Example: a run 40–45 gets the note when channel 39 or 46 is a permanent BP/noise
            // channel.
            if (bandpassNoise(run.first - 1) || bandpassNoise(run.last + 1)) {
                memo.AddLine("    NOTE: contiguous with BP/noise region;");
                memo.AddLine("          probable bandpass-transition behaviour.");
            }
        }
        section("OCCUPANCY CHANNEL DETAILS");
        for (std::int32_t c = 0; c < n; ++c) {
            if (RfiChannelPermanent[c] != 0 && RfiChannelClass[c] == kOccupancy)
                memo.AddLine("  ch " + FormatInteger(c) + "   " + mhz(frequency(c)) + " MHz   " +
                             Percent1(RfiChannelOccupancy[c]) + " %");
        }
    }

    section("INTERPRETATION NOTES");
    for (const char* line : kInterpretationNotes)
        memo.AddLine(line);
}
