// Cost of the inspection tools on a long recording: the waterfall of a file of a million 8-bit
// spectra (it reads at most 8 spectra per column, so it must not grow with the file) and the checker
// on a float32 file of 1024 channels (256 spectra sampled), each next to reading the same spectra
// through the reader alone.
#include "bench/GeneratedFiles.h"
#include "filterbank/Filterbankchecker.h"
#include "filterbank/Filterbankreader.h"
#include "filterbank/Filterbankwriter.h"
#include "filterbank/Waterfallengine.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kLongChannels = 64;
constexpr std::uint64_t kLongSpectra = 1000000;
constexpr std::uint32_t kWideChannels = 1024;
constexpr std::uint64_t kWideSpectra = 2000;
constexpr std::uint64_t kWaterfallColumns = 1000;
constexpr std::uint64_t kSpectraPerColumn = 8;

std::vector<std::uint8_t> Header(int nbits, std::uint32_t channels) {
    std::vector<std::uint8_t> bytes;
    WriteSigprocString(bytes, "HEADER_START");
    WriteSigprocString(bytes, "source_name");
    WriteSigprocString(bytes, "BENCH");
    WriteSigprocInt(bytes, "data_type", 1);
    WriteSigprocInt(bytes, "nbits", nbits);
    WriteSigprocInt(bytes, "nchans", static_cast<std::int32_t>(channels));
    WriteSigprocInt(bytes, "nifs", 1);
    WriteSigprocDouble(bytes, "tsamp", 0.001);
    WriteSigprocDouble(bytes, "fch1", 1421.0);
    WriteSigprocDouble(bytes, "foff", -0.002);
    WriteSigprocString(bytes, "HEADER_END");
    return bytes;
}

// Pseudo-random positive samples; the values do not matter, only that they vary.
template <typename Sample> std::string Generate(int nbits, std::uint32_t channels, std::uint64_t spectra) {
    const std::string path = tessoral_bench::MakeTempFile("tessoral-inspection-bench");
    if (path.empty())
        return "";
    std::uint32_t state = 12345;
    const bool written = tessoral_bench::WriteGeneratedFile(
        path, Header(nbits, channels), spectra * channels * sizeof(Sample),
        [&](std::vector<std::uint8_t>& chunk) {
            for (std::size_t i = 0; i < chunk.size(); i += sizeof(Sample)) {
                const auto v = static_cast<Sample>(1 + (tessoral_bench::NextLcg(state) >> 25));
                std::memcpy(&chunk[i], &v, sizeof v);
            }
        });
    if (!written) {
        std::remove(path.c_str());
        return "";
    }
    return path;
}

struct TFiles {
    std::string longFile = Generate<std::uint8_t>(8, kLongChannels, kLongSpectra);
    std::string wideFile = Generate<float>(32, kWideChannels, kWideSpectra);
    ~TFiles() {
        std::remove(longFile.c_str());
        std::remove(wideFile.c_str());
    }
};

const TFiles& Files() {
    static TFiles files;
    return files;
}

void BM_WaterfallOfLongFile(benchmark::State& state) {
    TFilterbankReader reader;
    if (!reader.Open(Files().longFile)) {
        state.SkipWithError(reader.LastError().c_str());
        return;
    }
    TWaterfallEngine engine;
    TWaterfallImage image;
    for (auto _ : state) {
        if (!engine.Build(reader, {}, image))
            state.SkipWithError(engine.LastError().c_str());
        benchmark::DoNotOptimize(image.Pixels.get());
    }
}
BENCHMARK(BM_WaterfallOfLongFile)->Unit(benchmark::kMillisecond);

// The baseline: the same 8,000 spectra read one by one, without the image work.
void BM_ReadWaterfallSpectra(benchmark::State& state) {
    TFilterbankReader reader;
    if (!reader.Open(Files().longFile)) {
        state.SkipWithError(reader.LastError().c_str());
        return;
    }
    std::vector<float> spectrum(kLongChannels);
    const std::uint64_t span = kLongSpectra / kWaterfallColumns;
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < kWaterfallColumns; ++i)
            for (std::uint64_t j = 0; j < kSpectraPerColumn; ++j)
                reader.ReadSpectrum(i * span + j * (span - 1) / (kSpectraPerColumn - 1), spectrum.data(),
                                    kLongChannels);
        benchmark::DoNotOptimize(spectrum.data());
    }
}
BENCHMARK(BM_ReadWaterfallSpectra)->Unit(benchmark::kMillisecond);

void BM_CheckWideFile(benchmark::State& state) {
    TFilterbankChecker checker;
    for (auto _ : state) {
        const TFilterbankCheckerResult result = checker.Check(Files().wideFile);
        benchmark::DoNotOptimize(result.QualityScore);
    }
}
BENCHMARK(BM_CheckWideFile)->Unit(benchmark::kMillisecond);

// The baseline: opening the file and reading the 256 spectra that the checker samples.
void BM_ReadCheckedSpectra(benchmark::State& state) {
    for (auto _ : state) {
        // Allocated per check, as the checker does: first touches of fresh memory are part of its cost.
        std::vector<float> block(kWideChannels * 256);
        TFilterbankReader reader;
        if (!reader.Open(Files().wideFile) || !reader.ReadSpectra(0, 256, block.data(), block.size()))
            state.SkipWithError(reader.LastError().c_str());
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_ReadCheckedSpectra)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
