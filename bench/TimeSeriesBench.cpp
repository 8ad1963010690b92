// Build Time Series speed and memory: a generated float32 file of 1024 channels (1 GiB) and a 2-bit file
// of 64 channels (256 MiB), page cache warm, built (read + dedisperse + normalise, RFI off) next to plain
// 1 MiB reads of the same file in the same run; the float32 file also built by the controller with RFI
// mitigation on (default settings), which reads the file twice, next to two plain reads; the ratios
// are printed at the end. Builds after the first of a file keep their series buffers, as the page's do;
// a first build, which faults in fresh pages, is timed with and without the large-page advice, and every
// build once more on one thread for the speed-up. Then the peak resident memory of a build over a 4 GiB
// float32 file, measured in a fresh child process, against the ring, read buffers and series that the
// pass needs.
#include "bench/GeneratedFiles.h"
#include "bench/GoalLine.h"
#include "bench/RateReporter.h"
#include "bench/SilentProgress.h"
#include "filterbank/Filterbankwriter.h"
#include "minipresto/DedispersedSeries.h"
#include "minipresto/LocalNormalize.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PlainPageControls.h"
#include "minipresto/SigprocReader.h"
#include "platform/Memory.h"
#include "platform/WorkerPool.h"
#include "tests/minipresto/WorkerThreads.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kTsamp = 0.000064;
constexpr double kDm = 50.0;
constexpr double kNormalizationSeconds = 10.0;
const char kChildFlag[] = "--peak-memory-child";

struct TBenchFile {
    int nbits;
    std::int32_t nchans;
    std::uint64_t dataBytes;
    std::string path;
    TMPSigprocHeader header;
    std::int64_t headerSize = 0;
};

TBenchFile gFiles[] = {{32, 1024, std::uint64_t{1} << 30, "", {}, 0},
                       {2, 64, std::uint64_t{256} << 20, "", {}, 0}};

TMPSigprocHeader Geometry(int nbits, std::int32_t nchans) {
    TMPSigprocHeader header;
    header.nbits = nbits;
    header.nchans = nchans;
    header.nifs = 1;
    header.tsamp = kTsamp;
    header.fch1 = 1500.0;
    header.foff = -256.0 / nchans; // 1244 to 1500 MHz
    return header;
}

bool Generate(TBenchFile& file) {
    file.path = tessoral_bench::MakeTempFile("tessoral-bench");
    if (file.path.empty())
        return false;
    file.header = Geometry(file.nbits, file.nchans);
    std::vector<std::uint8_t> header;
    WriteSigprocString(header, "HEADER_START");
    WriteSigprocInt(header, "nbits", file.nbits);
    WriteSigprocInt(header, "nchans", file.nchans);
    WriteSigprocInt(header, "nifs", 1);
    WriteSigprocDouble(header, "tsamp", file.header.tsamp);
    WriteSigprocDouble(header, "fch1", file.header.fch1);
    WriteSigprocDouble(header, "foff", file.header.foff);
    WriteSigprocString(header, "HEADER_END");
    file.headerSize = static_cast<std::int64_t>(header.size());
    std::uint32_t state = 12345;
    return tessoral_bench::WriteGeneratedFile(
        file.path, header, file.dataBytes, [&](std::vector<std::uint8_t>& chunk) {
            for (std::size_t i = 0; i < chunk.size(); i += 4) {
                const std::uint32_t word = tessoral_bench::NextLcg(state);
                if (file.nbits == 2) {
                    std::memcpy(&chunk[i], &word, 4);
                } else {
                    const float value = 1.0f + static_cast<float>(word >> 8) / 16777216.0f;
                    std::memcpy(&chunk[i], &value, 4);
                }
            }
        });
}

// The buffers of a build, kept from one build of a file to the next as the page's controller keeps them.
struct TSeriesBuffers {
    std::vector<float> raw, normalized;
    std::vector<std::uint8_t> mask;
};

// Read, dedisperse and normalise as Build Time Series does without RFI mitigation; false with the text.
bool BuildSeries(const TBenchFile& file, TSeriesBuffers& buffers, std::string& error,
                 std::uint64_t* workingBytes = nullptr) {
    const DedispersedSeriesInput input{
        file.path, file.header, file.headerSize,
        static_cast<std::int64_t>(file.dataBytes) / SigprocBytesPerSpectrum(file.header), kDm};
    if (!CheckDedispersionInput(input.Header, input.Dm, input.SpectrumCount, error))
        return false;
    buffers.raw.clear();
    buffers.mask.clear();
    TMPTimeSeriesStats stats;
    TMPDedispersionInfo info;
    tessoral_bench::TSilentProgress progress;
    if (BuildDedispersedSeries(input, progress, buffers.raw, buffers.mask, stats, info, error) !=
        DedispersionOutcome::Built)
        return false;
    double mean = 0.0, sigma = 0.0;
    const std::int32_t block = NormalizationBlockSamples(kNormalizationSeconds, file.header.tsamp);
    if (!LocalBlockNormalize(buffers.raw, buffers.mask, static_cast<std::uint32_t>(block), buffers.normalized,
                             mean, sigma)) {
        error = "normalisation failed";
        return false;
    }
    benchmark::DoNotOptimize(buffers.normalized.data());
    if (workingBytes) {
        const std::uint64_t spectrumBytes = static_cast<std::uint64_t>(SigprocBytesPerSpectrum(file.header));
        *workingBytes = DedispersionKernel::WorkingBytes(file.nchans, info.InitialSpectraDiscarded) +
                        static_cast<std::uint64_t>(DedispersionKernel::BatchSpectraFor(file.nchans)) *
                            (file.nbits == 2 ? spectrumBytes : 0) +
                        static_cast<std::uint64_t>(info.OutputSamples) * (2 * sizeof(float) + 1);
    }
    return true;
}

void PlainRead(benchmark::State& state) {
    tessoral_bench::PlainReads(state, gFiles[state.range(0)].path);
}

// Builds of one file one after another, on every core (argument 1) or on one thread.
void BuildTimeSeries(benchmark::State& state) {
    const TBenchFile& file = gFiles[state.range(0)];
    const tessoral_test::ScopedWorkerThreads threads(state.range(1) ? 0 : 1);
    TSeriesBuffers buffers;
    std::string error;
    if (!BuildSeries(file, buffers, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint64_t total = 0;
    for (auto _ : state) {
        if (!BuildSeries(file, buffers, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        total += file.dataBytes + static_cast<std::uint64_t>(file.headerSize);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

// The first build of a file: every series buffer fresh, with the large-page advice (argument 1) or
// without.
void FirstBuildTimeSeries(benchmark::State& state) {
    const TBenchFile& file = gFiles[state.range(0)];
    platform::SetLargePageAdvice(state.range(1) != 0);
    std::uint64_t total = 0;
    for (auto _ : state) {
        TSeriesBuffers buffers;
        std::string error;
        if (!BuildSeries(file, buffers, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        total += file.dataBytes + static_cast<std::uint64_t>(file.headerSize);
    }
    platform::SetLargePageAdvice(true);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

// Build Time Series with RFI mitigation on, as the page runs it: the RFI analysis pass, then the cleaned
// dedispersion and the normalisation.
void BuildTimeSeriesRfi(benchmark::State& state) {
    const TBenchFile& file = gFiles[state.range(0)];
    const tessoral_test::ScopedWorkerThreads threads(state.range(1) ? 0 : 1);
    TMiniPrestoController controller(std::make_unique<TMPPlainPageControls>());
    controller.Header = file.header;
    const std::int64_t fileSize = file.headerSize + static_cast<std::int64_t>(file.dataBytes);
    std::uint64_t total = 0;
    for (auto _ : state) {
        TMPTimeSeriesStats stats;
        TMPDedispersionInfo info;
        std::string error;
        if (!controller.BuildDedispersedTimeSeries(file.path, file.header, file.headerSize, fileSize, kDm,
                                                   true, stats, info, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(controller.NormalizedSeries.data());
        total += static_cast<std::uint64_t>(fileSize);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

// The child: one build over the file named on the command line; prints what the pass needs.
int PeakMemoryChild(const char* path, const char* dataBytes) {
    TBenchFile file{32, 1024, std::strtoull(dataBytes, nullptr, 10), path, Geometry(32, 1024), 0};
    // The header is what precedes the data bytes.
    std::FILE* in = std::fopen(path, "rb");
    if (!in)
        return 2;
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::fclose(in);
    file.headerSize = size - static_cast<long>(file.dataBytes);
    std::string error;
    std::uint64_t needed = 0;
    TSeriesBuffers buffers;
    if (!BuildSeries(file, buffers, error, &needed)) {
        std::fprintf(stderr, "build failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(needed));
    return 0;
}

void PrintPeakMemoryGoal(double overMib) {
    tessoral_bench::PrintGoalAtMost("peak memory of a 4 GiB build beyond ring, read buffers and series (MiB)",
                                    overMib, 64);
}

void MeasurePeakMemory() {
    TBenchFile big{32, 1024, std::uint64_t{4} << 30, "", {}, 0};
    if (!Generate(big)) {
        std::printf("cannot generate the 4 GiB file\n");
        PrintPeakMemoryGoal(tessoral_bench::kNotMeasured);
        return;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        const std::string bytes = std::to_string(big.dataBytes);
        execl("/proc/self/exe", "bench_time_series", kChildFlag, big.path.c_str(), bytes.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    char text[64] = {};
    const ssize_t got = read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::remove(big.path.c_str());
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("peak-memory child failed\n");
        PrintPeakMemoryGoal(tessoral_bench::kNotMeasured);
        return;
    }
    const double mib = 1024.0 * 1024.0;
    const double needed = std::strtod(text, nullptr) / mib;
    const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0 / mib; // ru_maxrss is in KiB
    const double fileMib = static_cast<double>(big.dataBytes) / mib;
    std::printf("\npeak resident memory of a build over a %.0f MiB float32 file (1024 channels, DM %.0f):\n"
                "  peak %.1f MiB, ring + read buffers + series %.1f MiB, difference %.1f MiB (goal <= 64), "
                "%.2f %% of the file\n",
                fileMib, kDm, peak, needed, peak - needed, 100.0 * peak / fileMib);
    PrintPeakMemoryGoal(peak - needed);
}

} // namespace

BENCHMARK(PlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BuildTimeSeries)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(FirstBuildTimeSeries)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BuildTimeSeriesRfi)
    ->ArgsProduct({{0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0)
        return PeakMemoryChild(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    for (TBenchFile& file : gFiles)
        if (!Generate(file)) {
            std::fprintf(stderr, "cannot generate %s\n", file.path.c_str());
            return 1;
        }
    std::printf("files: %s (float32, 1024 channels, 1 GiB), %s (2-bit, 64 channels, 256 MiB); DM %.0f, tsamp "
                "%.0f us\n",
                gFiles[0].path.c_str(), gFiles[1].path.c_str(), kDm, kTsamp * 1e6);
    tessoral_bench::TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const TBenchFile& file : gFiles)
        std::remove(file.path.c_str());

    double load[3] = {};
    getloadavg(load, 3);
    std::printf("\n%d worker threads (%ld processors online), load average %.2f %.2f %.2f\n",
                platform::WorkerThreadCount(), sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
    std::printf(
        "rates in GB/s of file bytes, ratio of the build against plain 1 MiB reads of the same file:\n");
    const char* labels[] = {"float32", "2-bit"};
    const double goals[] = {0.5, 0.15};
    for (int f = 0; f < 2; ++f) {
        const auto rate = [&reporter, f](const char* name, const char* tail) {
            std::string key(name);
            key.append("/").append(std::to_string(f)).append(tail);
            return reporter.rates[key];
        };
        const double plain = rate("PlainRead", "");
        const double build = rate("BuildTimeSeries", "/1");
        const double oneThread = rate("BuildTimeSeries", "/0");
        const double adviceOn = rate("FirstBuildTimeSeries", "/1");
        const double adviceOff = rate("FirstBuildTimeSeries", "/0");
        const double ratio = plain > 0 ? build / plain : 0.0;
        std::printf("  %-8s build %6.3f GB/s  plain %6.3f GB/s  ratio %.3f (goal >= %.2f)\n", labels[f],
                    build / 1e9, plain / 1e9, ratio, goals[f]);
        tessoral_bench::PrintGoalAtLeast(std::string(labels[f]) + " build / plain reads of the same file",
                                         plain > 0 && build > 0 ? ratio : tessoral_bench::kNotMeasured,
                                         goals[f]);
        std::printf("  %-8s one thread %6.3f GB/s (ratio %.3f), speed-up on every core %.2f\n", labels[f],
                    oneThread / 1e9, plain > 0 ? oneThread / plain : 0.0,
                    oneThread > 0 ? build / oneThread : 0.0);
        std::printf("  %-8s first build, fresh buffers: with large-page advice %6.3f GB/s (ratio %.3f), "
                    "without %6.3f GB/s (ratio %.3f)\n",
                    labels[f], adviceOn / 1e9, plain > 0 ? adviceOn / plain : 0.0, adviceOff / 1e9,
                    plain > 0 ? adviceOff / plain : 0.0);
    }
    // The RFI build reads the file twice: its reference is two plain reads, half the plain rate.
    const double plain = reporter.rates["PlainRead/0"];
    const double rfi = reporter.rates["BuildTimeSeriesRfi/0/1"];
    const double rfiOneThread = reporter.rates["BuildTimeSeriesRfi/0/0"];
    const double rfiRatio = plain > 0 ? rfi / (plain / 2) : 0.0;
    std::printf(
        "  float32 with RFI mitigation: build %6.3f GB/s  two plain reads %6.3f GB/s  ratio %.3f (goal >= "
        "0.3)\n",
        rfi / 1e9, plain / 2e9, rfiRatio);
    tessoral_bench::PrintGoalAtLeast("float32 build with RFI mitigation / two plain reads of the same file",
                                     plain > 0 && rfi > 0 ? rfiRatio : tessoral_bench::kNotMeasured, 0.3);
    std::printf("  float32 with RFI mitigation, one thread %6.3f GB/s (ratio %.3f), speed-up %.2f\n",
                rfiOneThread / 1e9, plain > 0 ? rfiOneThread / (plain / 2) : 0.0,
                rfiOneThread > 0 ? rfi / rfiOneThread : 0.0);
    MeasurePeakMemory();
    benchmark::Shutdown();
    return 0;
}
