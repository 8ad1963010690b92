// The whole recording road without a window: AirSpy transfers of float32 I/Q (65,536 complex samples,
// the library's own size) handed to the receiver callback, the FIFO, and the processing thread
// channelising them and writing a filterbank file. The transfers are generated before any timed run
// and replayed by a thread that does nothing else, so the source cannot be what limits the road.
// Measured against the channeliser alone on the same frames in this process:
// - free-running: the source delivers as fast as it can, four FIFOs' worth of transfers, which
//   overflows the FIFO unless the road is as fast as the source; the samples through the road per
//   second while its FIFO was never empty;
// - paced at multiples of 10 MS/s, each run long enough (a FIFO's worth of samples at 10 MS/s) that a
//   road slower than the pace by 10 MS/s would overflow the FIFO: the rate at which the FIFO first
//   drops. The callback that copies each transfer into the FIFO is part of the road: a run whose
//   callbacks could not keep the pace (a receiver would then lose samples in its library) fails that
//   rate as a drop does;
// - paced at 10 MS/s for 60 s (--road_long=false skips it): drops must be zero.
#include "bench/GoalLine.h"
#include "receiver/Fftprocessor.h"
#include "tests/receiver/RecordingHostFixture.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kReferenceRate = 10e6; // the fastest receiver setting, complex samples per second
constexpr std::uint32_t kFftSize = 1024;
constexpr std::uint32_t kChannels = 256;
constexpr std::uint32_t kFftsPerIntegration = 16;
constexpr std::uint32_t kTransferSamples = 65536;
constexpr std::size_t kDistinctTransfers = 64; // 32 MiB, replayed in turn
constexpr std::uint64_t kFreeRunningFifos = 4;
constexpr int kHighestMultiple = 40;
constexpr double kLongRunSeconds = 60.0;
// The pulse the transfers carry: 0.1 s period at 10 MS/s, on for a tenth of it at twice the power.
constexpr double kPulsePeriodSamples = 1e6;
constexpr double kPulseDuty = 0.1;
constexpr double kNoiseSigma = 0.05;

double channeliserRate = 0.0;

std::string OutputPath() {
    return (std::filesystem::temp_directory_path() / "tessoral_road_bench.fil").string();
}

// Noise with a periodic pulse, generated once before anything is timed.
const std::vector<std::vector<float>>& Transfers() {
    static const std::vector<std::vector<float>> transfers = [] {
        std::vector<std::vector<float>> made(kDistinctTransfers, std::vector<float>(2 * kTransferSamples));
        std::mt19937 random(1);
        std::normal_distribution<float> noise(0.0f, static_cast<float>(kNoiseSigma));
        std::uint64_t position = 0;
        for (std::vector<float>& transfer : made)
            for (std::uint32_t i = 0; i < kTransferSamples; ++i, ++position) {
                const bool on = std::fmod(static_cast<double>(position), kPulsePeriodSamples) <
                                kPulseDuty * kPulsePeriodSamples;
                const float gain = on ? static_cast<float>(std::sqrt(2.0)) : 1.0f;
                transfer[2 * i] = gain * noise(random);
                transfer[2 * i + 1] = gain * noise(random);
            }
        return made;
    }();
    return transfers;
}

struct RoadRun {
    bool ok = false;
    double seconds = 0.0;       // from the first transfer to the last sample through the road
    double sourceSeconds = 0.0; // the source's own time to deliver its transfers
    std::uint64_t transfers = 0;
    std::uint64_t samples = 0; // through the channeliser
    std::uint64_t dropped = 0; // transfers the full FIFO dropped
};

// Delivers `transfers` transfers at `rateHz` (0: as fast as the callback returns) to a fresh run and
// waits until every queued sample has passed the road.
RoadRun Record(double rateHz, std::uint64_t transfers) {
    const std::vector<std::vector<float>>& blocks = Transfers();
    const double planRate = rateHz > 0 ? rateHz : kReferenceRate;
    tessoral_test::RecordingHost host;
    host.plan.CenterFrequencyHz = 1420000000;
    host.plan.SampleRateHz = static_cast<std::uint32_t>(planRate);
    host.plan.InternalFftSize = kFftSize;
    host.plan.OutputChannels = kChannels;
    host.plan.FftsPerIntegration = kFftsPerIntegration;
    host.plan.TsampSec = double(kFftSize) * kFftsPerIntegration / planRate;
    // More spectra than the transfers make: the run ends when the road has taken every sample.
    host.plan.TargetSpectra = transfers * kTransferSamples / (kFftSize * kFftsPerIntegration) + 1;
    host.plan.RunOutputPath = OutputPath();
    host.plan.SourceName = "J0332+5434";
    host.plan.SourceRaj = 33259.36;
    host.plan.SourceDecj = 543443.6;
    host.plan.ObservatoryLatitude = 52.8;
    host.plan.ObservatoryLongitude = 6.4;

    RoadRun run;
    run.transfers = transfers;
    host.StartProcessing(kRunObservation);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t t = 0; t < transfers; ++t) {
        if (rateHz > 0)
            std::this_thread::sleep_until(
                start +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(t * kTransferSamples) / rateHz)));
        airspy_transfer transfer{};
        transfer.ctx = &host;
        transfer.samples = const_cast<float*>(blocks[t % blocks.size()].data());
        transfer.sample_count = static_cast<int>(kTransferSamples);
        transfer.sample_type = AIRSPY_SAMPLE_FLOAT32_IQ;
        AirspyRxCallback(&transfer);
    }
    run.sourceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    host.ReaderFinished.store(1);

    // Every accepted transfer taken from the FIFO and its samples through the channeliser.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        const TAcquisitionStats stats = host.engine.GetStats();
        if ((stats.processed_blocks == stats.accepted_blocks &&
             AtomicRead64(host.complex_samples_processed) >= stats.complex_samples_accepted) ||
            host.ProcessingFinished.load() != 0 || std::chrono::steady_clock::now() > limit)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const TAcquisitionStats stats = host.engine.GetStats();
    run.samples = AtomicRead64(host.complex_samples_processed);
    run.dropped = stats.dropped_blocks;
    run.ok = host.FirstError().empty() && run.samples >= stats.complex_samples_accepted &&
             stats.accepted_blocks + stats.dropped_blocks == transfers;
    host.RequestStop();
    host.FinishWithin(std::chrono::seconds(10));
    std::filesystem::remove(OutputPath());
    return run;
}

// Transfers of a run at `rateHz` that a road slower than the pace by 10 MS/s would need to fill the FIFO.
std::uint64_t OverflowingTransfers(double rateHz) {
    const double fifoSamples = double(kFifoBlocksObservation) * kTransferSamples;
    const double seconds = fifoSamples / kReferenceRate;
    return static_cast<std::uint64_t>(std::ceil(seconds * rateHz / kTransferSamples)) + 1;
}

struct TRoadFigures {
    RoadRun freeRunning;
    bool freeRunningRan = false;
    int firstDropMultiple = 0;    // 0: none up to kHighestMultiple
    int highestCleanMultiple = 0; // the highest multiple run without a drop below the first drop
    bool pacedRan = false;
    bool callbacksBehind = false; // the first failing rate failed by its callbacks' pace
    RoadRun longRun;
    bool longRunRan = false;
};
TRoadFigures figures;
bool runLong = true;

void BM_ChanneliserFloatFrames(benchmark::State& state) {
    TFFTProcessor processor;
    TFFTProcessorConfig config;
    config.fftSize = kFftSize;
    config.outputChannels = kChannels;
    config.fftsPerIntegration = kFftsPerIntegration;
    if (!processor.Configure(config)) {
        state.SkipWithError(processor.LastError().c_str());
        return;
    }
    std::vector<float> iq(2 * kFftSize);
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    for (float& v : iq)
        v = noise(random);
    std::vector<double> spectrum;
    bool ready = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        processor.ProcessFloats(iq.data(), kFftSize, spectrum, ready);
        benchmark::DoNotOptimize(ready);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(state.iterations() * kFftSize);
    channeliserRate = elapsed > 0 ? double(state.iterations()) * kFftSize / elapsed : 0.0;
}

void BM_RoadFreeRunning(benchmark::State& state) {
    Transfers();
    for (auto _ : state) {
        const RoadRun run = Record(0, kFreeRunningFifos * kFifoBlocksObservation);
        if (!run.ok) {
            state.SkipWithError("free-running road run did not finish cleanly");
            return;
        }
        figures.freeRunning = run;
        figures.freeRunningRan = true;
        state.SetIterationTime(run.seconds);
        state.counters["MS/s"] = run.samples / run.seconds / 1e6;
        state.counters["dropped_transfers"] = double(run.dropped);
    }
}

// How far behind its pace a run's delivery may end: scheduling on a busy machine, not a slow road.
constexpr double kPaceTolerance = 1.1;

// One paced run: true when every transfer was queued, on pace, without a drop; `behind` tells that the
// callbacks could not keep the pace.
bool PacedRunClean(int multiple, bool& ok, bool& behind) {
    const double rate = multiple * kReferenceRate;
    const std::uint64_t transfers = OverflowingTransfers(rate);
    const RoadRun run = Record(rate, transfers);
    ok = run.ok;
    const double planned = double(transfers) * kTransferSamples / rate;
    behind = run.sourceSeconds > kPaceTolerance * planned;
    std::fprintf(stderr, "  paced %3d x 10 MS/s: %llu transfers in %.1f s (planned %.1f s), %llu dropped\n",
                 multiple, static_cast<unsigned long long>(transfers), run.sourceSeconds, planned,
                 static_cast<unsigned long long>(run.dropped));
    return run.ok && run.dropped == 0 && !behind;
}

void BM_RoadPacedFirstDrop(benchmark::State& state) {
    Transfers();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Start just below the free-running throughput and walk to the first drop: down while the
        // starting rate drops, up while it does not.
        const double free =
            figures.freeRunningRan ? figures.freeRunning.samples / figures.freeRunning.seconds : 0;
        int multiple = std::clamp(static_cast<int>(free / kReferenceRate), 1, kHighestMultiple);
        bool ok = true;
        bool behind = false;
        figures.firstDropMultiple = 0;
        figures.highestCleanMultiple = 0;
        if (PacedRunClean(multiple, ok, behind)) {
            figures.highestCleanMultiple = multiple;
            while (ok && multiple < kHighestMultiple) {
                ++multiple;
                if (!PacedRunClean(multiple, ok, behind)) {
                    figures.firstDropMultiple = multiple;
                    figures.callbacksBehind = behind;
                    break;
                }
                figures.highestCleanMultiple = multiple;
            }
        } else {
            figures.firstDropMultiple = multiple;
            figures.callbacksBehind = behind;
            while (ok && multiple > 1) {
                --multiple;
                if (PacedRunClean(multiple, ok, behind)) {
                    figures.highestCleanMultiple = multiple;
                    break;
                }
                figures.firstDropMultiple = multiple;
                figures.callbacksBehind = behind;
            }
        }
        if (!ok) {
            state.SkipWithError("a paced road run did not finish cleanly");
            return;
        }
        figures.pacedRan = true;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["first_drop_x10MS/s"] = figures.firstDropMultiple;
    }
}

void BM_RoadPaced10MspsFor60s(benchmark::State& state) {
    Transfers();
    for (auto _ : state) {
        if (!runLong) {
            state.SkipWithError("skipped (--road_long=false)");
            return;
        }
        const auto transfers =
            static_cast<std::uint64_t>(std::ceil(kLongRunSeconds * kReferenceRate / kTransferSamples));
        const RoadRun run = Record(kReferenceRate, transfers);
        figures.longRun = run;
        figures.longRunRan = run.ok;
        state.SetIterationTime(run.seconds);
        state.counters["dropped_transfers"] = double(run.dropped);
    }
}

void PrintFigures() {
    std::printf(
        "\nRoad summary (baseline: the channeliser alone, %u-point frames, %u per spectrum; transfers of "
        "%u complex samples generated before the runs)\n",
        kFftSize, kFftsPerIntegration, kTransferSamples);
    std::printf("  channeliser alone ............ %.1f MS/s (%.1f x 10 MS/s)\n", channeliserRate / 1e6,
                channeliserRate / kReferenceRate);
    const RoadRun& free = figures.freeRunning;
    const double freeRate = figures.freeRunningRan ? free.samples / free.seconds : 0.0;
    if (figures.freeRunningRan)
        std::printf(
            "  road, free-running ........... %.1f MS/s (%.1f x 10 MS/s, %.2f of the channeliser); the "
            "callbacks queued %llu transfers at %.0f MS/s, %llu dropped%s\n",
            freeRate / 1e6, freeRate / kReferenceRate, channeliserRate > 0 ? freeRate / channeliserRate : 0.0,
            static_cast<unsigned long long>(free.transfers),
            free.transfers * double(kTransferSamples) / free.sourceSeconds / 1e6,
            static_cast<unsigned long long>(free.dropped),
            free.dropped == 0 ? " (the FIFO never filled: the road took all the callbacks gave it)" : "");
    if (figures.pacedRan) {
        if (figures.firstDropMultiple > 0)
            std::printf("  road, paced .................. first fails at %d x 10 MS/s (%s), clean at %d x\n",
                        figures.firstDropMultiple,
                        figures.callbacksBehind ? "the callbacks could not keep the pace"
                                                : "the FIFO dropped",
                        figures.highestCleanMultiple);
        else
            std::printf("  road, paced .................. no drop up to %d x 10 MS/s\n", kHighestMultiple);
    }
    tessoral_bench::PrintGoalAtLeast(
        "road: highest paced rate without a FIFO drop, callbacks on pace / 10 MS/s",
        figures.pacedRan ? double(figures.highestCleanMultiple) : tessoral_bench::kNotMeasured, 5);
    if (runLong) {
        if (figures.longRunRan)
            std::printf("  road, paced 10 MS/s for 60 s . %llu FIFO drops (%.1f s wall clock)\n",
                        static_cast<unsigned long long>(figures.longRun.dropped), figures.longRun.seconds);
        tessoral_bench::PrintGoalAtMost(
            "road: FIFO drops paced at 10 MS/s for 60 s",
            figures.longRunRan ? double(figures.longRun.dropped) : tessoral_bench::kNotMeasured, 0);
    }
}

} // namespace

BENCHMARK(BM_ChanneliserFloatFrames)->UseRealTime();
BENCHMARK(BM_RoadFreeRunning)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RoadPacedFirstDrop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RoadPaced10MspsFor60s)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--road_long=false") == 0)
            runLong = false;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintFigures();
    return 0;
}
