// Reading speed of TFilterbankReader on two generated 256 MiB files of 1024 channels (8-bit and
// float32): one spectrum per call and 1 MiB blocks, each next to plain 1 MiB reads of the same file
// in the same run (page cache warm), which is the baseline the ratios are printed against.
#include "filterbank/Filterbankreader.h"
#include "filterbank/Filterbankwriter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kChannels = 1024;
constexpr std::uint64_t kFileDataBytes = std::uint64_t{256} << 20;
constexpr std::size_t kPlainReadBytes = std::size_t{1} << 20;

struct TBenchFile {
    int nbits;
    std::string path;
};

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
    char name[] = "/tmp/tessoral-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return false;
    close(fd);
    file.path = name;
    std::FILE* out = std::fopen(name, "wb");
    if (!out)
        return false;
    const std::vector<std::uint8_t> header = HeaderFor(file.nbits);
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
    std::vector<std::uint8_t> chunk(kPlainReadBytes);
    std::uint32_t state = 12345;
    for (std::uint64_t written = 0; ok && written < kFileDataBytes; written += chunk.size()) {
        if (file.nbits == 8) {
            for (auto& b : chunk) {
                state = state * 1664525u + 1013904223u;
                b = static_cast<std::uint8_t>(state >> 24);
            }
        } else {
            for (std::size_t i = 0; i < chunk.size(); i += 4) {
                state = state * 1664525u + 1013904223u;
                const float value = static_cast<float>(state >> 8) / 16777216.0f;
                std::memcpy(&chunk[i], &value, 4);
            }
        }
        ok = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
    }
    return std::fclose(out) == 0 && ok;
}

void PlainRead(benchmark::State& state) {
    const TBenchFile& file = gFiles[state.range(0)];
    std::vector<char> buffer(kPlainReadBytes);
    std::uint64_t total = 0;
    for (auto _ : state) {
        std::FILE* in = std::fopen(file.path.c_str(), "rb");
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            total += got;
        std::fclose(in);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void ReadOneSpectrumAtATime(benchmark::State& state) {
    const TBenchFile& file = gFiles[state.range(0)];
    TFilterbankReader reader;
    if (!reader.Open(file.path)) {
        state.SkipWithError(reader.LastError().c_str());
        return;
    }
    std::vector<float> spectrum(reader.SamplesPerSpectrum());
    std::uint64_t total = 0;
    for (auto _ : state) {
        for (std::uint64_t s = 0; s < reader.SpectrumCount(); ++s)
            if (!reader.ReadSpectrum(s, spectrum.data(), kChannels)) {
                state.SkipWithError(reader.LastError().c_str());
                return;
            }
        benchmark::DoNotOptimize(spectrum.data());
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

// Collects each run's byte rate (wall-clock: waiting for the file counts) so that the ratios can be printed
// at the end.
class TRateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && !run.error_occurred)
                rates[run.run_name.function_name + "/" + run.run_name.args] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

} // namespace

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
    TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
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
        const double plain = reporter.rates[key("PlainRead")];
        for (const char* name : {"ReadOneSpectrumAtATime", "ReadBlocks"}) {
            const double rate = reporter.rates[key(name)];
            std::printf("  %-8s %-24s %6.2f GB/s  plain %6.2f GB/s  ratio %.3f\n", labels[f], name,
                        rate / 1e9, plain / 1e9, plain > 0 ? rate / plain : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
