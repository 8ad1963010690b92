// The archive's hashing: FileSha256 of a generated 1 GiB file next to `openssl dgst -sha256` of the same
// file in the same run (both with the page cache warm after one read), which is the reference the ratio
// is printed against; and the commit of an unchanged 100 MB file, which must cost two hashes and write
// nothing.
#include "archive/ArchiveFiles.h"
#include "bench/GoalLine.h"
#include "bench/HashReference.h"
#include "bench/RateReporter.h"
#include "platform/FileFaults.h"
#include "platform/RunProcess.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// 2^30 = 1,073,741,824 bytes; main generates the file with this size, and each hash iteration is
// credited with this many bytes.
constexpr std::uint64_t kHashFileBytes = std::uint64_t{1} << 30;
constexpr std::uint64_t kCommitFileBytes = 100'000'000;
// The copy that rebuilds the staged file moves 1 MiB per fread/fwrite pair.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// The three paths are set by main before RunSpecifiedBenchmarks, and the benchmark functions only
// read them.
std::string gFolder;
std::string gHashFile;
std::string gCommitTarget;

void OpenSslDigest(benchmark::State& state) {
    tessoral_bench::OpenSslDigest(state, gHashFile, kHashFileBytes);
}

void FileSha256Digest(benchmark::State& state) {
    for (auto _ : state) {
        std::string digest = FileSha256(gHashFile);
        benchmark::DoNotOptimize(digest.data());
    }
    // Crediting 1 GiB per iteration makes the reporter's rate the file's bytes hashed per second
    // of real time, which is what main compares with the openssl run.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashFileBytes));
}

void CommitUnchanged(benchmark::State& state) {
    // The staged file's name is the target's plus kPendingSuffix, and main removes it by the same
    // expression after the run.
    const std::string staged = gCommitTarget + kPendingSuffix;
    std::uint64_t operations = 0;
    for (auto _ : state) {
        // Re-creating the staged copy is setup and is left out of the timing, so only
        // CommitStagedFile is measured.
        state.PauseTiming();
        std::FILE* in = std::fopen(gCommitTarget.c_str(), "rb");
        std::FILE* out = std::fopen(staged.c_str(), "wb");
        std::vector<char> buffer(kChunkBytes);
        std::size_t got;
        // The copy runs only when both files opened; otherwise the commit below gets a missing or
        // empty staged file.
        while (in && out && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            std::fwrite(buffer.data(), 1, got, out);
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
        // Warming the staged copy puts both files of the commit in the page cache, as the hash
        // benchmarks have them.
        tessoral_bench::WarmUp(staged);
        // The count is zeroed just before the timed call, so the sum below holds only the commit's
        // file operations.
        platform::ResetFileOperationCount();
        state.ResumeTiming();
        CommitStagedFile(staged, gCommitTarget);
        operations += platform::FileOperationCount();
    }
    // kAvgIterations divides the summed count by the iteration count, so the counter reads as
    // operations per commit.
    state.counters["file_operations"] =
        benchmark::Counter(static_cast<double>(operations), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCommitFileBytes));
}

} // namespace

// Real time is used because the work is file I/O and hashing, whose wall time is the figure of
// interest.
BENCHMARK(OpenSslDigest)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(FileSha256Digest)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(CommitUnchanged)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char folder[] = "/tmp/tessoral-bench-archive-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    gFolder = folder;
    gHashFile = gFolder + "/input.fil";
    gCommitTarget = gFolder + "/Detection.csv";
    if (!tessoral_bench::GenerateHashInput(gHashFile, kHashFileBytes, 12345) ||
        !tessoral_bench::GenerateHashInput(gCommitTarget, kCommitFileBytes, 12345)) {
        std::fprintf(stderr, "cannot generate the files in %s\n", folder);
        return 1;
    }
    // Both inputs are read once here, so even the first timed iteration starts with a warm cache.
    tessoral_bench::WarmUp(gHashFile);
    tessoral_bench::WarmUp(gCommitTarget);
    tessoral_bench::TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::remove(gHashFile.c_str());
    std::remove(gCommitTarget.c_str());
    std::remove((gCommitTarget + kPendingSuffix).c_str());
    ::rmdir(folder);

    const double reference = reporter.rates["OpenSslDigest"];
    const double ours = reporter.rates["FileSha256Digest"];
    const double commit = reporter.rates["CommitUnchanged"];
    std::printf("\nSHA-256 of 1 GiB: FileSha256 %.2f GB/s, openssl dgst %.2f GB/s\n", ours / 1e9,
                reference / 1e9);
    // Rates are the inverse of times, so reference / ours is our time over openssl's: at 2.0 GB/s
    // for openssl and 1.6 GB/s for ours it is 1.25, above the 1.1 goal; a missing or zero rate
    // prints as not measured.
    tessoral_bench::PrintGoalAtMost(
        "SHA-256 of 1 GiB: FileSha256 time / openssl dgst time",
        ours > 0 && reference > 0 ? reference / ours : tessoral_bench::kNotMeasured, 1.1);
    // The commit rate per file byte over the hash rate gives the commit's time in hashes: hashing
    // at 2 GB/s and committing at 1 GB/s prints 2.00, and 0.00 when either rate is missing.
    std::printf("unchanged 100 MB commit: %.2f GB/s of the file, %.2f hashes' worth of time\n", commit / 1e9,
                commit > 0 && ours > 0 ? ours / commit : 0.0);
    benchmark::Shutdown();
    return 0;
}
