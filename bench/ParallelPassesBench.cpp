// The trial passes on every core: the period search, the noise calibration, the phase scramble and
// MULTI-BIN, each run at one thread and at the usable processor count (the CPUs that affinity and a
// cgroup quota leave this process, as the worker pool counts them) in the same process, and the speed-up
// between the two against the goal of 0.7 x that count (on an idle machine; the processors and the load
// average are printed beside it). Wall time, the best of a few runs: the point is how soon the user has
// the result. Each pass's results at the usable count are checked against the one-thread run, so a
// speed-up bought with other figures shows as a failure.
//   search:      +/- 0.5 ms around 714.52 ms, 100 bins (201 coarse, 41 fine, 161 plot folds) on 2^22
//                samples at 64 us;
//   calibration: the page's defaults (73 off-peak folds) on the same series;
//   scramble:    the page's defaults (10 s, 2000 trials, 100 bins) on one hour at 1 ms, and 20000
//                trials, where the trials outweigh the one-thread subintegration fold;
//   MULTI-BIN:   the page's defaults on 10^6 samples at 64 us (4096 .. 512 bins).
#include "bench/GoalLine.h"
#include "bench/NoiseSeriesController.h"
#include "bench/RateReporter.h"
#include "bench/SilentProgress.h"
#include "bench/ThreadClock.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/NoiseCalibration.h"
#include "minipresto/PhaseScramble.h"
#include "minipresto/PlainPageControls.h"
#include "platform/UsableProcessors.h"
#include "tests/minipresto/WorkerThreads.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kNominalMs = 714.52;
constexpr std::int32_t kBins = 100;
constexpr double kGoalPerCore = 0.7;
constexpr int kRuns = 2;

int Cores() {
    return platform::UsableProcessorCount();
}

std::string QuotaText() {
    const std::optional<int> quota = platform::CgroupCpuQuota();
    return quota ? std::to_string(*quota) + " CPUs" : std::string("none");
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line.empty() ? std::string("unknown") : line;
}

// What each pass produced at one thread, to compare the other runs with; false when a run differed.
std::map<std::string, std::vector<double>> gOneThreadFigures;
std::map<std::string, bool> gSameFigures;

void KeepFigures(const std::string& pass, int threads, std::vector<double> figures) {
    if (threads == 1) {
        gOneThreadFigures[pass] = std::move(figures);
        gSameFigures.emplace(pass, true);
        return;
    }
    auto it = gOneThreadFigures.find(pass);
    // Compared as bit patterns would be stricter than ==, but -0 and NaN do not occur in these figures.
    gSameFigures[pass] = gSameFigures[pass] && it != gOneThreadFigures.end() && it->second == figures;
}

// Runs `pass` kRuns times at `threads` threads and reports the fastest as the benchmark's time, with
// the CPUs the process had during that run (CPU time over wall time; "cpus"): on a loaded machine the
// scheduler, not the pass, decides how much of a CPU a one-thread run gets.
template <typename Pass> void TimeAtThreads(benchmark::State& state, Pass pass) {
    const int threads = static_cast<int>(state.range(0));
    const tessoral_test::ScopedWorkerThreads scope(threads);
    for (auto _ : state) {
        double best = 1e30;
        double bestCpus = 0.0;
        for (int run = 0; run < kRuns; ++run) {
            const double cpuStart = tessoral_bench::ProcessSeconds();
            const auto start = std::chrono::steady_clock::now();
            pass(threads);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            const double cpu = tessoral_bench::ProcessSeconds() - cpuStart;
            if (elapsed.count() < best) {
                best = elapsed.count();
                bestCpus = cpu / best;
            }
        }
        state.SetIterationTime(best);
        state.counters["cpus"] = bestCpus;
    }
}

TMiniPrestoController& SearchSeries() {
    static const auto controller = tessoral_bench::NoiseSeriesController(std::size_t{1} << 22, 64e-6);
    return *controller;
}

void BM_Search(benchmark::State& state) {
    TimeAtThreads(state, [&](int threads) {
        TMPPeriodSearchResult result;
        std::string error;
        if (!SearchSeries().SearchPeriod(kNominalMs, 0.5, kBins, result, error))
            state.SkipWithError(error.c_str());
        std::vector<double> figures{result.BestPeriodMs, result.BestScore, result.SnrLinear};
        figures.insert(figures.end(), SearchSeries().SearchPlotScores.begin(),
                       SearchSeries().SearchPlotScores.end());
        KeepFigures("search", threads, std::move(figures));
    });
}

void BM_Calibration(benchmark::State& state) {
    TimeAtThreads(state, [&](int threads) {
        TMiniPrestoController& c = SearchSeries();
        tessoral_bench::TSilentProgress progress;
        TMPNoiseCalibrationResult result;
        std::vector<double> null;
        std::string message;
        const TPeriodScore score = [&c](double periodSec) {
            return c.FoldScore(periodSec, kBins, 1, nullptr, nullptr);
        };
        if (!RunNoiseCalibration(score, kNominalMs, kBins, 2.0, 0.2, 0.05, progress, result, null, message,
                                 threads))
            state.SkipWithError(message.c_str());
        null.push_back(result.CalibratedSigma);
        KeepFigures("calibration", threads, std::move(null));
    });
}

TMiniPrestoController& HourSeries() {
    static const auto controller = tessoral_bench::NoiseSeriesController(3600000, 0.001);
    return *controller;
}

void Scramble(benchmark::State& state, const std::string& pass, std::int32_t trials) {
    TimeAtThreads(state, [&](int threads) {
        tessoral_bench::TSilentProgress progress;
        TMPPhaseScrambleResult result;
        std::vector<double> null;
        std::string message;
        if (!RunPhaseScramble(HourSeries().NormalizedFoldSeries(), kNominalMs, kBins, 10.0, trials,
                              123456789u, progress, result, null, message, threads))
            state.SkipWithError(message.c_str());
        null.push_back(result.FittedSigma);
        KeepFigures(pass, threads, std::move(null));
    });
}

void BM_Scramble(benchmark::State& state) {
    Scramble(state, "scramble", 2000);
}

void BM_Scramble20000(benchmark::State& state) {
    Scramble(state, "scramble 20000", 20000);
}

void BM_MultiBin(benchmark::State& state) {
    static const auto controller = tessoral_bench::NoiseSeriesController(1000000, 64e-6);
    TimeAtThreads(state, [&](int threads) {
        std::vector<TMPMultiBinResult> rows;
        std::string error;
        if (!controller->DoMultiBin(rows, error))
            state.SkipWithError(error.c_str());
        std::vector<double> figures;
        for (const TMPMultiBinResult& row : rows) {
            figures.insert(figures.end(), {row.BestPeriodMs, row.ReducedChiSquare, row.CalibratedSigma});
            figures.insert(figures.end(), row.Profile.begin(), row.Profile.end());
        }
        KeepFigures("MULTI-BIN", threads, std::move(figures));
    });
}

void AtOneAndAllCores(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(Cores())->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Search)->Apply(AtOneAndAllCores);
BENCHMARK(BM_Calibration)->Apply(AtOneAndAllCores);
BENCHMARK(BM_Scramble)->Apply(AtOneAndAllCores);
BENCHMARK(BM_Scramble20000)->Apply(AtOneAndAllCores);
BENCHMARK(BM_MultiBin)->Apply(AtOneAndAllCores);

// Prints each pass's figures and its goal line: the speed-up, or none when the results differed.
void PrintGoals(tessoral_bench::TRateReporter& reporter) {
    const int cores = Cores();
    const double goal = kGoalPerCore * cores;
    std::printf(
        "\nmachine: %ld processors online, %d usable by this process (affinity %d CPUs, cgroup quota %s), "
        "load average %s\n",
        sysconf(_SC_NPROCESSORS_ONLN), cores, platform::AffinityProcessorCount(), QuotaText().c_str(),
        LoadAverage().c_str());
    const std::pair<const char*, const char*> passes[] = {{"BM_Search", "search"},
                                                          {"BM_Calibration", "calibration"},
                                                          {"BM_Scramble", "scramble"},
                                                          {"BM_Scramble20000", "scramble 20000"},
                                                          {"BM_MultiBin", "MULTI-BIN"}};
    for (const auto& [function, pass] : passes) {
        const double one = reporter.times[std::string(function) + "/1"];
        const double all = reporter.times[std::string(function) + "/" + std::to_string(cores)];
        const bool same = gSameFigures.count(pass) && gSameFigures[pass];
        const double oneCpus = reporter.counters[std::string(function) + "/1.cpus"];
        const double allCpus =
            reporter.counters[std::string(function) + "/" + std::to_string(cores) + ".cpus"];
        std::printf(
            "%s: 1 thread %.1f ms (%.2f CPUs busy), %d threads %.1f ms (%.2f CPUs busy), results %s\n", pass,
            one, oneCpus, cores, all, allCpus, same ? "the same" : "DIFFERENT");
        const bool measured = one > 0 && all > 0 && same;
        tessoral_bench::PrintGoalAtLeast(
            std::string(pass) + " speed-up on " + std::to_string(cores) +
                " threads against one (goal 0.7 x usable processors, load average " +
                LoadAverage().substr(0, LoadAverage().find(' ')) + ")",
            measured ? one / all : tessoral_bench::kNotMeasured, goal);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tessoral_bench::TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintGoals(reporter);
    return 0;
}
