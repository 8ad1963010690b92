// The channeliser against a bare fftw_execute loop of the same size, on 8-bit (RTL-SDR) and float32
// (AirSpy) frames, one FFTW thread; and the FIFO's push + pop of 512 KiB float blocks. The summary
// prints complex samples per second, the ratio to the bare loop and the multiple of 10 MS/s, the
// fastest receiver setting.

#include "bench/GoalLine.h"
#include "bench/RateReporter.h"
#include "platform/DynamicLibrary.h"
#include "receiver/Acquisitionengine.h"
#include "receiver/Fftprocessor.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kFastestReceiverRate = 10e6; // complex samples per second
constexpr std::uint32_t kFramesInBuffer = 16;
constexpr std::uint32_t kFftsPerIntegration = 16;
// 512 KiB divided by the 8 bytes of one float32 I/Q pair: 524,288 / 8 = 65,536 complex samples per
// FIFO block.
constexpr std::uint32_t kFifoBlockComplex = 512 * 1024 / 8; // 512 KiB of float32 I/Q

// One bare FFTW plan of n points on random input, through the same library the channeliser loads.
class BareFftw {
public:
    // If the library fails to load, error_ is set and plan_ stays null, so the benchmarks skip and
    // the destructor does nothing.
    explicit BareFftw(int n) {
        if (!fftw_.Load(kFftwLibraryName)) {
            error_ = fftw_.LastError();
            return;
        }
        fftwMalloc_ = fftw_.Resolve<void* (*)(std::size_t)>("fftw_malloc");
        fftwFree_ = fftw_.Resolve<void (*)(void*)>("fftw_free");
        auto planDft1d = fftw_.Resolve<fftw_plan (*)(int, fftw_complex*, fftw_complex*, int, unsigned)>(
            "fftw_plan_dft_1d");
        execute_ = fftw_.Resolve<void (*)(const fftw_plan)>("fftw_execute");
        destroyPlan_ = fftw_.Resolve<void (*)(fftw_plan)>("fftw_destroy_plan");
        // The buffers come from fftw_malloc, which gives them the alignment FFTW's SIMD code
        // expects, as the channeliser's own buffers would have.
        in_ = static_cast<fftw_complex*>(fftwMalloc_(sizeof(fftw_complex) * n));
        out_ = static_cast<fftw_complex*>(fftwMalloc_(sizeof(fftw_complex) * n));
        {
            // The FFTW planner is not thread-safe, so planning takes the same lock the channeliser
            // uses.
            std::lock_guard<std::mutex> lock(FftwPlannerLock());
            plan_ = planDft1d(n, in_, out_, FFTW_FORWARD, FFTW_ESTIMATE);
        }
        // The input is filled after planning, because FFTW planning may overwrite the arrays. The
        // fixed seed gives every run the same input.
        std::mt19937 random(1);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        for (int i = 0; i < n; ++i) {
            in_[i][0] = uniform(random);
            in_[i][1] = uniform(random);
        }
    }
    // Destruction takes the planner lock as creation did. in_ and out_ are freed only when a plan
    // exists, which is also the only case in which they were allocated.
    ~BareFftw() {
        if (!plan_)
            return;
        {
            std::lock_guard<std::mutex> lock(FftwPlannerLock());
            destroyPlan_(plan_);
        }
        fftwFree_(in_);
        fftwFree_(out_);
    }
    // A copy would destroy the same plan and free the same buffers twice.
    BareFftw(const BareFftw&) = delete;
    BareFftw& operator=(const BareFftw&) = delete;

    const std::string& Error() const { return error_; }
    void Execute() {
        execute_(plan_);
        // Reading the output through DoNotOptimize keeps the transform from being dropped as
        // unused.
        benchmark::DoNotOptimize(out_[0][0]);
    }

private:
    platform::DynamicLibrary fftw_;
    std::string error_;
    void* (*fftwMalloc_)(std::size_t) = nullptr;
    void (*fftwFree_)(void*) = nullptr;
    void (*execute_)(const fftw_plan) = nullptr;
    void (*destroyPlan_)(fftw_plan) = nullptr;
    fftw_complex* in_ = nullptr;
    fftw_complex* out_ = nullptr;
    fftw_plan plan_ = nullptr;
};

void BM_BareFftwExecute(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    BareFftw bare(n);
    if (!bare.Error().empty()) {
        state.SkipWithError(bare.Error().c_str());
        return;
    }
    for (auto _ : state)
        bare.Execute();
    // Items are complex samples, so items_per_second is the bare rate that main divides by.
    state.SetItemsProcessed(state.iterations() * n);
}

TFFTProcessorConfig BenchConfig(std::uint32_t n) {
    TFFTProcessorConfig config;
    config.fftSize = n;
    // The channeliser keeps a quarter of the FFT's bins, for example 256 of 1024.
    config.outputChannels = n / 4;
    config.fftsPerIntegration = kFftsPerIntegration;
    config.windowEnabled = true;
    config.windowType = kFftWindowHann;
    // One FFTW thread, so that the channeliser is compared with a single-threaded bare plan.
    config.fftwThreads = 1;
    return config;
}

void BM_ChanneliserBytes(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    TFFTProcessor processor;
    if (!processor.Configure(BenchConfig(n))) {
        state.SkipWithError(processor.LastError().c_str());
        return;
    }
    std::mt19937 random(2);
    std::vector<std::uint8_t> bytes(2 * std::size_t{n} * kFramesInBuffer);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    std::vector<double> spectrum;
    // spectrum and ready are reused by every call and never checked: only the processing cost is
    // measured.
    bool ready = false;
    std::uint32_t frame = 0;
    for (auto _ : state) {
        // Frames are taken from the buffer in turn. At n = 1024, frame 5 starts at byte 10,240,
        // and after frame 15 the index wraps to 0.
        processor.ProcessBytes(bytes.data() + 2 * std::size_t{n} * frame, 2 * n, spectrum, ready);
        frame = (frame + 1) % kFramesInBuffer;
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// kFramesInBuffer frames of n uniform float32 I/Q pairs.
std::vector<float> RandomFloatFrames(std::uint32_t n) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> iq(2 * std::size_t{n} * kFramesInBuffer);
    for (float& v : iq)
        v = uniform(random);
    return iq;
}

void BM_ChanneliserFloats(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    TFFTProcessor processor;
    if (!processor.Configure(BenchConfig(n))) {
        state.SkipWithError(processor.LastError().c_str());
        return;
    }
    const std::vector<float> iq = RandomFloatFrames(n);
    std::vector<double> spectrum;
    bool ready = false;
    std::uint32_t frame = 0;
    for (auto _ : state) {
        // ProcessFloats takes a count of complex samples, n, where ProcessBytes above takes 2n
        // bytes.
        processor.ProcessFloats(iq.data() + 2 * std::size_t{n} * frame, n, spectrum, ready);
        frame = (frame + 1) % kFramesInBuffer;
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The float32 channeliser and the bare loop in turns of a few hundred frames each, so that a change
// of the machine's load strikes both alike and their ratio holds still.
void BM_ChanneliserAgainstBareFftwInTurns(benchmark::State& state) {
    constexpr int kFramesPerTurn = 256;
    const auto n = static_cast<std::uint32_t>(state.range(0));
    BareFftw bare(static_cast<int>(n));
    TFFTProcessor processor;
    // Configure runs only when the bare plan loaded, because || short-circuits. The reported error
    // is the one that failed.
    if (!bare.Error().empty() || !processor.Configure(BenchConfig(n))) {
        state.SkipWithError(bare.Error().empty() ? processor.LastError().c_str() : bare.Error().c_str());
        return;
    }
    const std::vector<float> iq = RandomFloatFrames(n);
    std::vector<double> spectrum;
    bool ready = false;
    // Both halves' times are summed over every iteration, so the ratio reflects all turns, not
    // only the last.
    std::chrono::duration<double> bareTime{0};
    std::chrono::duration<double> channeliserTime{0};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFramesPerTurn; ++frame)
            bare.Execute();
        auto middle = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFramesPerTurn; ++frame)
            processor.ProcessFloats(iq.data() + 2 * std::size_t{n} * (frame % kFramesInBuffer), n, spectrum,
                                    ready);
        auto end = std::chrono::steady_clock::now();
        bareTime += middle - start;
        channeliserTime += end - middle;
    }
    // This rate covers the time of both halves, so main reads only of_bare_loop from this run.
    state.SetItemsProcessed(state.iterations() * kFramesPerTurn * n);
    // The ratio of bare time to channeliser time is the channeliser's throughput as a fraction of
    // the bare loop's. For example, 1.0 s bare against 1.25 s channelised gives 0.8. It is 0 when
    // no channeliser time was recorded.
    state.counters["of_bare_loop"] =
        channeliserTime.count() > 0 ? bareTime.count() / channeliserTime.count() : 0;
}

void BM_FifoPushPopFloatBlock(benchmark::State& state) {
    TAcquisitionEngine engine;
    // Each iteration pushes one block and pops it, so the queue holds at most one block and this
    // depth is never reached.
    engine.SetMaxQueueDepth(kFifoBlocksObservation);
    std::vector<float> iq(2 * std::size_t{kFifoBlockComplex}, 0.25f);
    std::unique_ptr<TAcquisitionBlock> block;
    for (auto _ : state) {
        engine.PushFloatBlock(iq.data(), kFifoBlockComplex);
        engine.PopBlock(block);
        // Releasing the popped block every iteration makes its cost part of the measured push and
        // pop.
        block.reset();
    }
    state.SetItemsProcessed(state.iterations());
    // 65,536 complex samples × 8 bytes = 512 KiB counted per block.
    state.SetBytesProcessed(state.iterations() * kFifoBlockComplex * 8);
}

// The arguments become the "/1024" and "/4096" suffixes that the reporter's keys, and main's
// lookups, use.
BENCHMARK(BM_BareFftwExecute)->Arg(1024)->Arg(4096);
BENCHMARK(BM_ChanneliserBytes)->Arg(1024)->Arg(4096);
BENCHMARK(BM_ChanneliserFloats)->Arg(1024)->Arg(4096);
BENCHMARK(BM_ChanneliserAgainstBareFftwInTurns)->Arg(1024)->Arg(4096);
BENCHMARK(BM_FifoPushPopFloatBlock);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tessoral_bench::TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A run's counter, or none when the run is missing.
    const auto counter = [&reporter](const std::string& run, const char* name) {
        const auto found = reporter.counters.find(run + "." + name);
        // A run that was skipped or not selected has no counters, so it yields kNotMeasured.
        return found != reporter.counters.end() ? found->second : tessoral_bench::kNotMeasured;
    };
    for (const char* size : {"1024", "4096"}) {
        const double bare = counter(std::string("BM_BareFftwExecute/") + size, "items_per_second");
        // Without the bare rate there is nothing to divide by, so that size is skipped entirely.
        if (std::isnan(bare))
            continue;
        std::printf("bare fftw_execute N=%s: %.0f MS/s\n", size, bare / 1e6);
        for (const char* input : {"Bytes", "Floats"}) {
            const double rate =
                counter(std::string("BM_Channeliser") + input + "/" + size, "items_per_second");
            if (std::isnan(rate))
                continue;
            // The first letter of the run name picks the label: "Bytes" is the 8-bit input,
            // "Floats" the float32 input.
            std::printf("channeliser %-7s N=%s: %.0f MS/s, %.2f of the bare loop, %.1f x 10 MS/s\n",
                        input[0] == 'B' ? "8-bit" : "float32", size, rate / 1e6, rate / bare,
                        rate / kFastestReceiverRate);
        }
    }
    // The windowing and accumulation around the plan must leave most of the time to the plan itself.
    for (const auto& [size, goal] : {std::pair<const char*, double>{"1024", 0.65}, {"4096", 0.8}}) {
        const double ratio =
            counter(std::string("BM_ChanneliserAgainstBareFftwInTurns/") + size, "of_bare_loop");
        if (!std::isnan(ratio))
            std::printf("channeliser float32 and bare loop timed in turns, %s: %.2f of the bare loop\n", size,
                        ratio);
        // The goal is reported even when the ratio is missing, so that a skipped run still shows a
        // goal line.
        tessoral_bench::PrintGoalAtLeast(std::string("float32 channeliser at N=") + size +
                                             " / bare fftw_execute loop, timed in turns",
                                         ratio, goal);
    }
    const double fifo = counter("BM_FifoPushPopFloatBlock", "items_per_second");
    if (!std::isnan(fifo)) {
        // 10e6 / 65,536 ≈ 152.6 blocks per second. The FIFO's blocks per second divided by this is
        // its multiple of the fastest stream.
        const double blocksAtFastestRate = kFastestReceiverRate / kFifoBlockComplex;
        std::printf(
            "FIFO push+pop of 512 KiB float blocks: %.0f blocks/s, %.1f x the 10 MS/s float32 stream\n", fifo,
            fifo / blocksAtFastestRate);
    }
    // Shutdown comes after the summary, which needs only the reporter's maps.
    benchmark::Shutdown();
    return 0;
}
