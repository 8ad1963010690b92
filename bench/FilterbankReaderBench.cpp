// Reading speed of TFilterbankReader on two generated 256 MiB files of 1024 channels (8-bit and
// float32): one spectrum per call and 1 MiB blocks, each next to plain 1 MiB reads of the same file
// in the same run (page cache warm), which is the baseline the ratios are printed against; the 8-bit
// block reads have their goal line.
#include "bench/GeneratedFiles.h"
#include "bench/GoalLine.h"
#include "bench/RateReporter.h"
#include "filterbank/Filterbankreader.h"
#include "filterbank/Filterbankwriter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kChannels = 1024;
// 256 MiB of samples holds 262,144 spectra of 1024 bytes at 8 bits, or 65,536 spectra of 4096
// bytes in float32; the header comes on top.
constexpr std::uint64_t kFileDataBytes = std::uint64_t{256} << 20;
// The block size is tied to the generator's chunk size, and the plain baseline reads in those same
// chunks.
constexpr std::size_t kPlainReadBytes = tessoral_bench::kGeneratedChunkBytes;

struct TBenchFile {
    int nbits;
    std::string path;
};

// The index is the benchmark argument, 0 for 8-bit and 1 for float32, and Generate fills in the
// paths.
TBenchFile gFiles[] = {{8, ""}, {32, ""}};

// Header as the writer builds it, with nbits changed for the 8-bit file.
std::vector<std::uint8_t> HeaderFor(int nbits) {
    std::vector<std::uint8_t> bytes;
    WriteSigprocString(bytes, "HEADER_START");
    WriteSigprocString(bytes, "source_name");
    WriteSigprocString(bytes, "BENCH");
    WriteSigprocInt(bytes, "nbits", nbits);
    WriteSigprocInt(bytes, "nchans", kChannels);
    WriteSigprocInt(bytes, "nifs", 1);
    WriteSigprocDouble(bytes, "tsamp", 0.001);
    WriteSigprocDouble(bytes, "fch1", 1421.0);
    WriteSigprocDouble(bytes, "foff", -0.002);
    WriteSigprocDouble(bytes, "tstart", 61000.0);
    WriteSigprocString(bytes, "HEADER_END");
    return bytes;
}

bool Generate(TBenchFile& file) {
    file.path = tessoral_bench::MakeTempFile("tessoral-bench");
    if (file.path.empty())
        return false;
    // Both files start from seed 12345, so each run generates the same samples.
    std::uint32_t state = 12345;
    return tessoral_bench::WriteGeneratedFile(
        file.path, HeaderFor(file.nbits), kFileDataBytes, [&](std::vector<std::uint8_t>& chunk) {
            if (file.nbits == 8) {
                for (auto& b : chunk)
                    b = static_cast<std::uint8_t>(tessoral_bench::NextLcg(state) >> 24);
            } else {
                // The loop steps four bytes at a time and fills a whole float each step, which
                // relies on the chunk size being a multiple of 4.
                for (std::size_t i = 0; i < chunk.size(); i += 4) {
                    // The top 24 bits over 2^24 give a value in [0, 1): a shifted draw of
                    // 8,388,608 gives 0.5.
                    const float value = static_cast<float>(tessoral_bench::NextLcg(state) >> 8) / 16777216.0f;
                    // memcpy stores the float into the byte buffer without an unaligned or
                    // type-punned write.
                    std::memcpy(&chunk[i], &value, 4);
                }
            }
        });
}

void PlainRead(benchmark::State& state) {
    tessoral_bench::PlainReads(state, gFiles[state.range(0)].path);
}

void ReadOneSpectrumAtATime(benchmark::State& state) {
    const TBenchFile& file = gFiles[state.range(0)];
    TFilterbankReader reader;
    if (!reader.Open(file.path)) {
        state.SkipWithError(reader.LastError().c_str());
        return;
    }
    // One float per sample whatever the file's nbits, so one buffer serves both formats.
    std::vector<float> spectrum(reader.SamplesPerSpectrum());
    std::uint64_t total = 0;
    for (auto _ : state) {
        // Every spectrum is read in order, and the first failure ends the benchmark with the
        // reader's error.
        for (std::uint64_t s = 0; s < reader.SpectrumCount(); ++s)
            if (!reader.ReadSpectrum(s, spectrum.data(), kChannels)) {
                state.SkipWithError(reader.LastError().c_str());
                return;
            }
        benchmark::DoNotOptimize(spectrum.data());
        // The whole file size, header included, is credited per pass, so the rates are in file
        // bytes, as main's heading says.
        total += reader.FileSize();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void ReadBlocks(benchmark::State& state) {
    const TBenchFile& file = gFiles[state.range(0)];
    TFilterbankReader reader;
    if (!reader.Open(file.path)) {
        state.SkipWithError(reader.LastError().c_str());
        return;
    }
    // With 1 MiB chunks this is 1024 spectra per block at 8 bits and 256 in float32; both spectrum
    // counts divide by these exactly.
    const auto spectraPerBlock = static_cast<std::uint32_t>(kPlainReadBytes / reader.BytesPerSpectrum());
    std::vector<float> block(reader.SamplesPerSpectrum() * spectraPerBlock);
    std::uint64_t total = 0;
    for (auto _ : state) {
        for (std::uint64_t s = 0; s < reader.SpectrumCount(); s += spectraPerBlock)
            if (!reader.ReadSpectra(s, spectraPerBlock, block.data(), block.size())) {
                state.SkipWithError(reader.LastError().c_str());
                return;
            }
        benchmark::DoNotOptimize(block.data());
        total += reader.FileSize();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

} // namespace

// Each benchmark runs once per argument, and those runs are reported as "Name/0" and "Name/1", the
// keys main looks up.
BENCHMARK(PlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(ReadOneSpectrumAtATime)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(ReadBlocks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (TBenchFile& file : gFiles)
        if (!Generate(file)) {
            std::fprintf(stderr, "cannot generate %s\n", file.path.c_str());
            return 1;
        }
    std::printf("files: %s (8-bit), %s (float32), 1024 channels, 256 MiB of samples each\n",
                gFiles[0].path.c_str(), gFiles[1].path.c_str());
    tessoral_bench::TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The files are removed before printing; the rates are already held by the reporter.
    for (const TBenchFile& file : gFiles)
        std::remove(file.path.c_str());

    std::printf("\nrates in GB/s of file bytes, ratio against plain 1 MiB reads of the same file:\n");
    const char* labels[] = {"8-bit", "float32"};
    for (int f = 0; f < 2; ++f) {
        // Appended rather than concatenated: GCC 12's Release build mistakes "x" + string for an overlapping
        // copy.
        const auto key = [f](const char* name) {
            std::string text(name);
            text.append("/").append(std::to_string(f));
            return text;
        };
        // A missing plain rate makes the printed ratio 0.000 rather than a division by zero.
        const double plain = reporter.rates[key("PlainRead")];
        for (const char* name : {"ReadOneSpectrumAtATime", "ReadBlocks"}) {
            const double rate = reporter.rates[key(name)];
            std::printf("  %-8s %-24s %6.2f GB/s  plain %6.2f GB/s  ratio %.3f\n", labels[f], name,
                        rate / 1e9, plain / 1e9, plain > 0 ? rate / plain : 0.0);
        }
    }
    // The inspection tools read 8-bit recordings in blocks.
    const double plain = reporter.rates["PlainRead/0"];
    const double blocks = reporter.rates["ReadBlocks/0"];
    // The goal is that 8-bit block reads reach at least half the rate of plain reads of the same
    // file.
    tessoral_bench::PrintGoalAtLeast("8-bit block reads / plain reads of the same file",
                                     plain > 0 && blocks > 0 ? blocks / plain : tessoral_bench::kNotMeasured,
                                     0.5);
    benchmark::Shutdown();
    return 0;
}
