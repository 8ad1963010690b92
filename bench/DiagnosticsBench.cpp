// Writing the synthetic pulsar test file against writing the same number of bytes plainly: how much the
// noise and pulse arithmetic costs on top of the disk. Files go to the temporary folder and are removed.
// The duration in seconds is the benchmark's argument: 600 s is the full 1.15 GB file at 1024 channels.

#include "receiver/Syntheticpulsar.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kChannels = 1024;
constexpr double kTsampSec = 0.002;

std::string TemporaryFile(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string(name) + "_" + std::to_string(getpid()) + ".fil"))
        .string();
}

TSyntheticPulsarConfiguration Configuration(double durationSec) {
    TSyntheticPulsarConfiguration config;
    config.OutputFile = TemporaryFile("bench_synthetic");
    config.Channels = kChannels;
    config.TsampSec = kTsampSec;
    config.DurationSec = durationSec;
    return config;
}

void BM_GenerateSyntheticPulsar(benchmark::State& state) {
    const TSyntheticPulsarConfiguration config = Configuration(static_cast<double>(state.range(0)));
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        TNoiseGenerator noise;
        const TSyntheticPulsarResult result = GenerateSyntheticPulsar(noise, config);
        if (!result.Success) {
            state.SkipWithError(result.Message.c_str());
            break;
        }
        bytes = result.FileSizeBytes;
        state.PauseTiming();
        std::filesystem::remove(config.OutputFile);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// The baseline: the same header size and spectra as float32 buffers straight to the file.
void BM_WritePlainBytes(benchmark::State& state) {
    const TSyntheticPulsarConfiguration config = Configuration(static_cast<double>(state.range(0)));
    const auto spectra = static_cast<std::uint64_t>(config.DurationSec / config.TsampSec);
    TFilterbankMetadata metadata;
    metadata.SourceName = config.SourceName;
    std::vector<std::uint8_t> header;
    const std::uint64_t headerBytes = BuildSigprocHeader(metadata, header);
    const std::string path = TemporaryFile("bench_plain");
    std::vector<float> spectrum(kChannels, 1.0f);
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            state.SkipWithError("cannot create the baseline file");
            break;
        }
        std::fwrite(header.data(), 1, header.size(), file);
        for (std::uint64_t i = 0; i < spectra; ++i) {
            spectrum[0] = static_cast<float>(i); // keeps the loop from being anything but a write
            std::fwrite(spectrum.data(), sizeof(float), spectrum.size(), file);
        }
        std::fclose(file);
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>((headerBytes + spectra * kChannels * sizeof(float)) * state.iterations()));
}

// 60 s (117 MiB) to iterate quickly, 600 s (1.15 GB) as the page's default observation.
BENCHMARK(BM_WritePlainBytes)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GenerateSyntheticPulsar)
    ->Arg(60)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Keeps each run's real time per iteration so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* duration : {"60", "600"}) {
        const auto generated = reporter.seconds.find(std::string("BM_GenerateSyntheticPulsar/") + duration +
                                                     "/iterations:3/real_time");
        const auto plain =
            reporter.seconds.find(std::string("BM_WritePlainBytes/") + duration + "/iterations:3/real_time");
        if (generated != reporter.seconds.end() && plain != reporter.seconds.end())
            std::cout << "synthetic pulsar " << duration << " s, " << kChannels
                      << " channels: generation / plain write = " << generated->second / plain->second
                      << "\n";
    }
    benchmark::Shutdown();
    return 0;
}
