// Save all's input identity on a 1 GiB input in a folder beside this program (a real disk): the first
// identification with an empty hash cache (stamp, SHA-256, second stamp, cache rewrite) against
// `openssl dgst -sha256` of the same file, both with the page cache warm; and the identification of the
// unchanged input, which must read no byte of it (reads counted through the file layer's seam, less
// the reads of the cache itself).
#include "archive/ArchiveFiles.h"
#include "archive/InputIdentity.h"
#include "bench/HashReference.h"
#include "platform/FileFaults.h"
#include "platform/RunProcess.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint64_t kInputBytes = std::uint64_t{1} << 30;

std::string gArchive;
std::string gInput;

void OpenSslDigest(benchmark::State& state) {
    tessoral_bench::OpenSslDigest(state, gInput, kInputBytes);
}

void FirstIdentification(benchmark::State& state) {
    const std::string cache = JoinPath(gArchive, kHashCacheFile);
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(cache.c_str());
        state.ResumeTiming();
        std::string sha;
        IdentifyInput(gInput, "", gArchive, sha);
        benchmark::DoNotOptimize(sha.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputBytes));
}

void CachedIdentification(benchmark::State& state) {
    std::string sha;
    const std::string stamp = IdentifyInput(gInput, "", gArchive, sha);
    int reads = 0;
    platform::SetFileStepObserver([&](platform::FileStep step, std::size_t) {
        if (step == platform::FileStep::Read)
            ++reads;
    });
    ReadHashCache(gArchive, stamp);
    const int cacheReads = reads;
    std::int64_t inputReads = 0;
    for (auto _ : state) {
        reads = 0;
        IdentifyInput(gInput, stamp, gArchive, sha);
        inputReads += reads - cacheReads;
    }
    platform::SetFileStepObserver({});
    state.counters["input_reads"] = static_cast<double>(inputReads);
}

class TRateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred) {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters)
                    counters[run.run_name.function_name + "." + name] = counter.value;
            }
    }
    std::map<std::string, double> times;
    std::map<std::string, double> counters;
};

} // namespace

BENCHMARK(OpenSslDigest)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(FirstIdentification)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(CachedIdentification)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder =
        length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string("./x");
    folder = folder.substr(0, folder.rfind('/')) + "/saveall-bench-archive";
    ::mkdir(folder.c_str(), 0755);
    gArchive = folder;
    gInput = folder + "/input.fil";
    if (!tessoral_bench::GenerateHashInput(gInput, kInputBytes, 977)) {
        std::fprintf(stderr, "cannot generate the input in %s\n", folder.c_str());
        return 1;
    }
    tessoral_bench::WarmUp(gInput);
    TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::remove(gInput.c_str());
    std::remove(JoinPath(gArchive, kHashCacheFile).c_str());
    ::rmdir(folder.c_str());

    const double reference = reporter.times["OpenSslDigest"];
    const double first = reporter.times["FirstIdentification"];
    std::printf("\nfirst identification of 1 GiB (empty hash cache): %.1f ms, openssl dgst %.1f ms, "
                "ratio %.3f (goal <= 1.1)\n",
                first, reference, reference > 0 ? first / reference : 0.0);
    std::printf("identification of the unchanged input (cached): %.1f us, input bytes read: %.0f (goal 0)\n",
                reporter.times["CachedIdentification"],
                reporter.counters["CachedIdentification.input_reads"]);
    benchmark::Shutdown();
    return 0;
}
