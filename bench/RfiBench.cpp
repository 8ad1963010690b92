// Cost of RFI mitigation: the RFI analysis of a float32 file of 1024 channels next to a plain read of
// the same file, and the mask plot's paint of a 4-million-cell mask into a 1000 x 400 box next to one
// pass that only sums the same mask bytes; the ratios are printed at the end.
#include "bench/GeneratedFiles.h"
#include "bench/GoalLine.h"
#include "bench/RateReporter.h"
#include "bench/SilentProgress.h"
#include "filterbank/Filterbankwriter.h"
#include "minipresto/RfiAnalysis.h"
#include "minipresto/views/RfiMaskPlot.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kChannels = 1024;
// 65,536 spectra × 1024 channels × 4 bytes = 256 MiB.
constexpr std::int64_t kSpectra = 65536; // 256 MiB of float32
constexpr double kTsamp = 0.000256;
constexpr std::int64_t kMaskBlocks = 3907; // 3907 x 1024 = 4,000,768 cells
constexpr int kPaintWidth = 1000, kPaintHeight = 400;

// Writes the float32 file once and keeps the header that RunRfiAnalysis reads it with.
struct FloatFile {
    FloatFile() {
        path = tessoral_bench::MakeTempFile("tessoral-rfi-bench");
        TFilterbankMetadata metadata;
        metadata.ChannelCount = kChannels;
        metadata.TsampSeconds = kTsamp;
        metadata.CenterFrequencyHz = 1420000000;
        metadata.SampleRateHz = 4000000;
        TFilterbankWriter writer;
        writer.Open(path, metadata);
        std::vector<float> spectrum(kChannels);
        // A fixed seed writes identical spectra in every run.
        std::uint32_t state = 12345;
        for (std::int64_t s = 0; s < kSpectra; ++s) {
            for (float& v : spectrum) {
                v = 100.0f + static_cast<float>(tessoral_bench::NextLcg(state) >> 24) / 64.0f;
            }
            writer.WriteSpectrum(spectrum);
        }
        writer.Close();
        // The header size is taken from the writer, so the analysis and the plain read both start
        // at the first spectrum.
        headerSize = static_cast<std::int64_t>(writer.HeaderBytes());
        header.nchans = kChannels;
        header.nbits = 32;
        header.nifs = 1;
        header.tsamp = kTsamp;
        // The band runs from 1422 MHz down 1024 × 4/1024 = 4 MHz to 1418 MHz: centred on 1420 MHz
        // and as wide as the 4 MHz sample rate.
        header.fch1 = 1422.0;
        header.foff = -4.0 / kChannels;
    }
    // The file lives in a function-local static, so it is removed at program exit.
    ~FloatFile() { std::remove(path.c_str()); }
    std::string path;
    std::int64_t headerSize = 0;
    TMPSigprocHeader header;
};

const FloatFile& File() {
    // The file is built on the first call only, and every later call returns the same one.
    static FloatFile file;
    return file;
}

void BM_RfiAnalysis(benchmark::State& state) {
    // The first call writes the 256 MiB file here, outside the timed loop.
    File(); // written before the timing starts
    tessoral_bench::TSilentProgress progress;
    for (auto _ : state) {
        RfiAnalysisResult result;
        TMPDedispersionInfo info;
        std::string error;
        if (RunRfiAnalysis(File().path, File().header, File().headerSize, kSpectra, TMPRfiSettings{},
                           progress, result, info, error) != RfiAnalysisOutcome::Analysed)
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(result.Mask.data());
    }
    // Every iteration counts the whole file's data bytes, 256 MiB, for the rate that compares with
    // the plain read.
    state.SetBytesProcessed(state.iterations() * kSpectra * kChannels * 4);
}
BENCHMARK(BM_RfiAnalysis)->Unit(benchmark::kMillisecond);

// The reference: the same spectra read in the same 1024-spectrum blocks, nothing computed.
void BM_PlainRead(benchmark::State& state) {
    File();
    std::vector<float> block(1024 * kChannels);
    for (auto _ : state) {
        const int fd = ::open(File().path.c_str(), O_RDONLY);
        std::int64_t position = File().headerSize;
        // 65,536 / 1024 = 64 reads of 4 MiB each. The position advances by what each read
        // returned.
        for (std::int64_t done = 0; done < kSpectra; done += 1024) {
            const ssize_t got = ::pread(fd, block.data(), block.size() * sizeof(float), position);
            position += got;
        }
        ::close(fd);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * kSpectra * kChannels * 4);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

struct Mask {
    // permanent and classes hold one byte per channel, cells one byte per cell of the mask.
    Mask() : permanent(kChannels, 0), classes(kChannels, 0), cells(kMaskBlocks * kChannels) {
        std::uint32_t state = 7;
        for (auto& cell : cells) {
            cell = (tessoral_bench::NextLcg(state) >> 28) == 0;
        }
        // Every 97th channel is flagged permanent: channels 0, 97, … 970, eleven in all. Their
        // classes cycle through 1, 2 and 3.
        for (int c = 0; c < kChannels; c += 97) {
            permanent[c] = 1;
            classes[c] = 1 + c % 3;
        }
        info.rfi_enabled = true;
        info.Channels = kChannels;
        info.Time_blocks = kMaskBlocks;
        info.Block_duration_s = 0.02;
        // 3907 × 1024 = 4,000,768 cells, the count both mask benchmarks read.
        info.total_cells = static_cast<std::int64_t>(cells.size());
    }
    std::vector<std::uint8_t> permanent, classes, cells;
    TMPDedispersionInfo info;
};

void BM_RfiMaskPaint(benchmark::State& state) {
    // Built once on the first run and reused. BM_SumMaskBytes has its own instance, built from the
    // same seed and so holding the same bytes.
    static const Mask mask;
    RfiMaskPlotData data{true,       &mask.info, mask.permanent,  mask.classes,
                         mask.cells, 1422.0,     -4.0 / kChannels};
    // One image is reused by every paint, so only the paint is timed, not the allocation.
    QImage box(kPaintWidth, kPaintHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter canvas(&box);
        PaintRfiMaskPlot(canvas, kPaintWidth, kPaintHeight, data);
        // Ending the painter each iteration completes the paint before its pixels are read.
        canvas.end();
        benchmark::DoNotOptimize(box.constBits());
    }
}
BENCHMARK(BM_RfiMaskPaint)->Unit(benchmark::kMillisecond);

// The reference: one pass that sums the same 4 million mask bytes.
void BM_SumMaskBytes(benchmark::State& state) {
    static const Mask mask;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::uint8_t cell : mask.cells)
            sum += cell;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SumMaskBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Fonts and images need the GUI application; no window is shown.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    tessoral_bench::TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both times are in milliseconds, the unit of all four runs. operator[] yields 0 for a missing
    // run, and a zero time gives kNotMeasured instead of a ratio.
    const auto ratio = [&reporter](const char* measured, const char* reference) {
        const double measuredTime = reporter.times[measured], referenceTime = reporter.times[reference];
        return measuredTime > 0 && referenceTime > 0 ? measuredTime / referenceTime
                                                     : tessoral_bench::kNotMeasured;
    };
    std::printf("\nRFI analysis / one plain read of the file: %.3f\n",
                ratio("BM_RfiAnalysis", "BM_PlainRead"));
    // The mask paint may cost at most ten passes over its bytes. The analysis ratio above is only
    // printed.
    tessoral_bench::PrintGoalAtMost("RFI mask paint / one sum of the mask bytes",
                                    ratio("BM_RfiMaskPaint", "BM_SumMaskBytes"), 10);
    benchmark::Shutdown();
    return 0;
}
