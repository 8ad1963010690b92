// Writing speed of the two largest MiniPRESTO data files: an RFI MITIGATION file of 4,000,000 mask
// cells (1024 channels x 3906 blocks) and a DETECTION file of 10,000,000 series rows, each next to
// writing the same bytes with one write per 64 KiB in the same run (page cache), which is the
// baseline the ratios are printed against. The cost above the baseline is number formatting, so the
// time per formatted number is printed too. Goal: each file within 8x its baseline. Every timed write,
// the export's and the baseline's, goes into a fresh file: truncating the previous copy's pages would be
// timed as well and say nothing of the writer.
#include "bench/GeneratedFiles.h"
#include "bench/GoalLine.h"
#include "bench/RateReporter.h"
#include "minipresto/exports/DetectionExport.h"
#include "minipresto/exports/RfiMitigationExport.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 1024 channels x 3906 blocks = 3,999,744 mask cells, the 4,000,000 of the heading.
constexpr std::int32_t kRfiChannels = 1024;
constexpr std::int32_t kRfiBlocks = 3906;
constexpr std::size_t kSeriesRows = 10'000'000;
// The baseline issues one write() per 65,536 bytes, with a shorter last write.
constexpr std::size_t kBareWriteBytes = 65536;
// Numbers formatted per row: mask rows have seven fields, series rows four.
constexpr double kRfiNumbersPerRow = 7.0;
// These counts turn the time above the baseline into a time per formatted number in main.
constexpr double kSeriesNumbersPerRow = 4.0;

// The paths are fixed, so each bare-write benchmark can find the export file its partner left
// under the same name.
std::string TempPath(const char* name) {
    return std::string("/tmp/tessoral-bench-") + name;
}

// Deterministic inputs from an LCG seeded with 7: about one channel in 16 gets class 1 to 3 and is
// marked permanent, and about one mask cell in 20 is set.
struct RfiData {
    std::vector<std::uint8_t> permanent, classes, mask;
    std::vector<double> occupancy;
    TRfiMitigationExportInput input;
    RfiData() {
        std::uint32_t state = 7;
        permanent.resize(kRfiChannels);
        classes.resize(kRfiChannels);
        occupancy.resize(kRfiChannels);
        for (std::int32_t c = 0; c < kRfiChannels; ++c) {
            // The second draw happens only for a classed channel, so how far the sequence advances
            // depends on the first draw, but it is the same on every run.
            classes[c] = static_cast<std::uint8_t>(
                tessoral_bench::NextLcg(state) % 16 == 0 ? 1 + tessoral_bench::NextLcg(state) % 3 : 0);
            permanent[c] = classes[c] != 0;
            occupancy[c] = static_cast<double>(tessoral_bench::NextLcg(state) % 1000) / 1000.0;
        }
        // The product is computed in size_t rather than in the int32 type of the constants.
        mask.resize(static_cast<std::size_t>(kRfiChannels) * kRfiBlocks);
        for (auto& cell : mask)
            cell = tessoral_bench::NextLcg(state) % 20 == 0;
        input.RfiAvailable = input.MitigationApplied = true;
        input.Channels = kRfiChannels;
        input.TimeBlocks = kRfiBlocks;
        input.RequestedBlockSeconds = 2.0;
        input.ActualBlockSeconds = 2.00704;
        input.BlockThreshold = 6.0;
        input.PermanentOccupancyFraction = 0.2;
        input.BroadbandFraction = 0.4;
        input.PersistentNarrowbandThreshold = 8.0;
        input.ChannelPermanent = permanent;
        input.ChannelClass = classes;
        input.Mask = mask;
        input.ChannelOccupancy = occupancy;
        input.Fch1Mhz = 1510.0;
        input.FoffMhz = -0.0390625;
        input.FileName = "/data/bench.fil";
    }
};

// Deterministic series from an LCG seeded with 11: each value lies in [-4, 4), and about one row
// in 50 is marked invalid.
struct SeriesData {
    std::vector<float> series;
    std::vector<std::uint8_t> valid;
    TDetectionExportInput input;
    SeriesData() : series(kSeriesRows), valid(kSeriesRows) {
        std::uint32_t state = 11;
        for (std::size_t i = 0; i < kSeriesRows; ++i) {
            // The draw is read as a signed int32 and scaled by 4 / 2^31: 0xC0000000 gives
            // -1,073,741,824, then -0.5, then -2.0.
            series[i] = static_cast<float>(static_cast<std::int32_t>(tessoral_bench::NextLcg(state)) /
                                           2147483648.0 * 4.0);
            valid[i] = tessoral_bench::NextLcg(state) % 50 != 0;
        }
        input.NormalizedSeries = series;
        input.ValidMask = valid;
        input.TsampSeconds = 0.000256;
        input.FileName = "/data/bench.fil";
        input.ResultCaptions.fill("--");
    }
};

// The progress callback does nothing, so the timing holds the writer's own work plus only the cost
// of calling it.
const TExportProgress kNoProgress = [](int, const std::string&) {};

// Removes the previous iteration's copy outside the timing.
void RemoveUntimed(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    std::remove(path.c_str());
    state.ResumeTiming();
}

// An empty result also stands for an unopenable file, and the bare benchmarks skip with an error
// on it.
std::string ReadAll(const std::string& path) {
    std::string bytes;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return bytes;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.append(buffer, got);
    std::fclose(in);
    return bytes;
}

bool BareWrite(const std::string& path, const std::string& bytes) {
    // O_EXCL makes the open fail if the file still exists, so each timed write goes to a file
    // RemoveUntimed has just removed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    // The loop stops at the first short or failed write, and the function then returns false.
    for (std::size_t at = 0; ok && at < bytes.size(); at += kBareWriteBytes) {
        const std::size_t size = std::min(kBareWriteBytes, bytes.size() - at);
        ok = ::write(fd, bytes.data() + at, size) == static_cast<ssize_t>(size);
    }
    // The file is closed even after a failed write, and the result is true only if every write and
    // the close succeeded.
    return ::close(fd) == 0 && ok;
}

void RfiFile(benchmark::State& state) {
    // Static, so the nearly four million mask cells are generated once, on the first call and
    // before the timed loop.
    static const RfiData data;
    std::string message;
    for (auto _ : state) {
        RemoveUntimed(state, TempPath("rfi.csv"));
        if (!WriteRfiMitigationFile(data.input, TempPath("rfi.csv"), message, kNoProgress))
            state.SkipWithError(message.c_str());
    }
    state.counters["rows"] = static_cast<double>(kRfiChannels) * kRfiBlocks;
}

void RfiBareWrite(benchmark::State& state) {
    // The bare benchmark copies the file RfiFile left behind; it depends on RfiFile having run
    // first, which the registration order below provides.
    const std::string bytes = ReadAll(TempPath("rfi.csv"));
    for (auto _ : state) {
        RemoveUntimed(state, TempPath("rfi-bare.csv"));
        if (bytes.empty() || !BareWrite(TempPath("rfi-bare.csv"), bytes))
            state.SkipWithError("no RFI file to copy");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
}

void DetectionFile(benchmark::State& state) {
    // Ten million floats and flags are generated once and kept for every later run of this
    // function.
    static const SeriesData data;
    std::string message;
    for (auto _ : state) {
        RemoveUntimed(state, TempPath("detection.csv"));
        if (!WriteDetectionFile(data.input, TempPath("detection.csv"), message, kNoProgress))
            state.SkipWithError(message.c_str());
    }
}

void DetectionBareWrite(benchmark::State& state) {
    const std::string bytes = ReadAll(TempPath("detection.csv"));
    for (auto _ : state) {
        RemoveUntimed(state, TempPath("detection-bare.csv"));
        if (bytes.empty() || !BareWrite(TempPath("detection-bare.csv"), bytes))
            state.SkipWithError("no DETECTION file to copy");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
}

BENCHMARK(RfiFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(RfiBareWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(DetectionFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(DetectionBareWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tessoral_bench::TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Times are per iteration, so the ratio compares one export with one bare copy of the same
    // bytes.
    const auto ratio = [&](const char* file, const char* bare, double rows, double numbersPerRow) {
        const std::string what = std::string(file) + " / bare 64 KiB writes of the same bytes";
        // If either run is missing, for example because it was filtered out, the goal line is
        // printed as not measured.
        if (!reporter.times.count(file) || !reporter.times.count(bare)) {
            tessoral_bench::PrintGoalAtMost(what, tessoral_bench::kNotMeasured, 8);
            return;
        }
        // Every benchmark here reports in milliseconds.
        const double fileSeconds = reporter.times[file] * 1e-3;
        const double bareSeconds = reporter.times[bare] * 1e-3;
        // The extra time per number: a 1.2 s RFI write against a 0.2 s bare copy gives 1.0 s over
        // 3,999,744 x 7 = 27,998,208 numbers, about 35.7 ns.
        std::printf("%s: %.1f ns per number\n", file,
                    (fileSeconds - bareSeconds) * 1e9 / (rows * numbersPerRow));
        tessoral_bench::PrintGoalAtMost(what, fileSeconds / bareSeconds, 8);
    };
    ratio("RfiFile", "RfiBareWrite", static_cast<double>(kRfiChannels) * kRfiBlocks, kRfiNumbersPerRow);
    ratio("DetectionFile", "DetectionBareWrite", static_cast<double>(kSeriesRows), kSeriesNumbersPerRow);
    // The export files and their copies are removed only after both ratios are printed.
    for (const char* name : {"rfi.csv", "rfi-bare.csv", "detection.csv", "detection-bare.csv"})
        std::remove(TempPath(name).c_str());
    benchmark::Shutdown();
    return 0;
}
