// The whole recording road without a window: the simulated AirSpy streaming float32 I/Q into the
// FIFO, the processing thread channelising and writing a filterbank file. Measured against the
// channeliser alone on the same frames in this process:
// - free-running (the simulation delivers as fast as it can): samples through the road per second
//   (throughput only: a source that waits for a full FIFO cannot overflow it, so drops say nothing);
// - paced at rising multiples of 10 MS/s until the first FIFO drop: the highest rate a short run
//   sustains without one (or, when the simulated source itself cannot keep the pace first, that
//   the source was the limit);
// - paced at 10 MS/s for 60 s (--road_long=false skips it): drops must be zero.
#include "receiver/Fftprocessor.h"
#include "tests/receiver/RecordingHostFixture.h"
#include "tests/sim/SimInstall.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kReferenceRate = 10e6; // the fastest receiver setting, complex samples per second
constexpr std::uint32_t kFftSize = 1024;
constexpr std::uint32_t kChannels = 256;
constexpr std::uint32_t kFftsPerIntegration = 16;

double channeliserRate = 0.0;
double freeRunningRate = 0.0;
double highestPacedRate = 0.0;
bool sourceWasTheLimit = false;
std::uint64_t longRunDrops = ~0ull;
double longRunSeconds = 0.0;
bool runLong = true;

std::string OutputPath() {
    return (std::filesystem::temp_directory_path() / "tessoral_road_bench.fil").string();
}

struct RoadRun {
    double seconds = 0.0;
    std::uint64_t samples = 0;
    std::uint64_t dropped = 0;
    bool ok = false;
};

// Records `seconds` of signal at `rateHz` (0: free-running) and reports what passed the road.
RoadRun Record(double rateHz, double seconds) {
    sim::SimControl& airspy = sim::AirspySim();
    airspy.Reset();
    const std::uint32_t rate = rateHz > 0 ? static_cast<std::uint32_t>(rateHz) : 10000000;
    airspy.SetSampleRates({rate});
    airspy.SetPaced(rateHz > 0);
    airspy.SetPulse(0.1, 0.1, 1.0);

    tessoral_test::RecordingHost host;
    RoadRun run;
    if (airspy_open(&host.airspyDevice) != AIRSPY_SUCCESS ||
        airspy_set_samplerate(host.airspyDevice, rate) != 0 ||
        airspy_set_sample_type(host.airspyDevice, AIRSPY_SAMPLE_FLOAT32_IQ) != 0)
        return run;
    host.plan.CenterFrequencyHz = 1420000000;
    host.plan.SampleRateHz = rate;
    host.plan.InternalFftSize = kFftSize;
    host.plan.OutputChannels = kChannels;
    host.plan.FftsPerIntegration = kFftsPerIntegration;
    host.plan.TsampSec = double(kFftSize) * kFftsPerIntegration / rate;
    host.plan.TargetSpectra = static_cast<std::uint64_t>(seconds * rate / (kFftSize * kFftsPerIntegration));
    host.plan.RunOutputPath = OutputPath();
    host.plan.SourceName = "J0332+5434";
    host.plan.SourceRaj = 33259.36;
    host.plan.SourceDecj = 543443.6;
    host.plan.ObservatoryLatitude = 52.8;
    host.plan.ObservatoryLongitude = 6.4;

    const auto start = std::chrono::steady_clock::now();
    host.Start(kRunObservation, true);
    const bool finished =
        host.FinishWithin(std::chrono::milliseconds(static_cast<int>(seconds * 4000) + 20000));
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    airspy_close(host.airspyDevice);
    run.samples = AtomicRead64(host.complex_samples_processed);
    run.dropped = host.engine.GetStats().dropped_blocks;
    run.ok = finished && host.FirstError().empty() &&
             AtomicRead64(host.spectra_written) == host.plan.TargetSpectra;
    std::filesystem::remove(OutputPath());
    return run;
}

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
    for (auto _ : state) {
        const RoadRun run = Record(0, 5.0);
        if (!run.ok) {
            state.SkipWithError("free-running road run did not finish cleanly");
            return;
        }
        freeRunningRate = run.samples / run.seconds;
        state.SetIterationTime(run.seconds);
        state.counters["MS/s"] = freeRunningRate / 1e6;
    }
}

void BM_RoadPacedHighestRateWithoutDrops(benchmark::State& state) {
    for (auto _ : state) {
        highestPacedRate = 0.0;
        sourceWasTheLimit = false;
        double total = 0.0;
        constexpr double kRunSeconds = 2.0;
        // A paced source that needs this much longer than the run's length could not deliver at the
        // rate asked for: a rate without drops then proves nothing about the road.
        constexpr double kSourceBehindFactor = 1.25;
        for (int multiple = 1;; ++multiple) {
            const double rate = multiple * kReferenceRate;
            const RoadRun run = Record(rate, kRunSeconds);
            total += run.seconds;
            if (!run.ok || run.dropped != 0)
                break;
            if (run.seconds > kRunSeconds * kSourceBehindFactor) {
                sourceWasTheLimit = true;
                break;
            }
            highestPacedRate = rate;
        }
        state.SetIterationTime(total);
        state.counters["x10MS/s"] = highestPacedRate / kReferenceRate;
    }
}

void BM_RoadPaced10MspsFor60s(benchmark::State& state) {
    for (auto _ : state) {
        if (!runLong) {
            state.SkipWithError("skipped (--road_long=false)");
            return;
        }
        const RoadRun run = Record(kReferenceRate, 60.0);
        longRunSeconds = run.seconds;
        longRunDrops = run.ok ? run.dropped : ~0ull;
        state.SetIterationTime(run.seconds);
        state.counters["dropped_blocks"] = double(run.dropped);
    }
}

} // namespace

BENCHMARK(BM_ChanneliserFloatFrames)->UseRealTime();
BENCHMARK(BM_RoadFreeRunning)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RoadPacedHighestRateWithoutDrops)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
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
    std::printf("\nRoad summary (baseline: the channeliser alone, %u-point frames, %u per spectrum)\n",
                kFftSize, kFftsPerIntegration);
    std::printf("  channeliser alone ............ %.1f MS/s (%.1f x 10 MS/s)\n", channeliserRate / 1e6,
                channeliserRate / kReferenceRate);
    std::printf("  road, free-running ........... %.1f MS/s (%.1f x 10 MS/s, %.2f of the channeliser)\n",
                freeRunningRate / 1e6, freeRunningRate / kReferenceRate,
                channeliserRate > 0 ? freeRunningRate / channeliserRate : 0.0);
    std::printf("  road, paced, no FIFO drop .... up to %.0f MS/s (%.0f x 10 MS/s; goal >= 5)%s\n",
                highestPacedRate / 1e6, highestPacedRate / kReferenceRate,
                sourceWasTheLimit ? "; the simulated source could not pace faster, the road did not drop"
                                  : "");
    if (runLong)
        std::printf("  road, paced 10 MS/s for 60 s . %llu FIFO drops (%.1f s wall clock)\n",
                    static_cast<unsigned long long>(longRunDrops), longRunSeconds);
    return 0;
}
