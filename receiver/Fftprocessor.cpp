#include "receiver/Fftprocessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr double kTwoPi = 6.283185307179586;
// 8-bit samples are offset binary around 127.5; they are scaled by this double, not divided.
constexpr double kByteCentre = 127.5;
constexpr double kByteScale = 1.0 / 127.5;
constexpr std::int32_t kLastWindowType = kFftWindowBlackmanHarris;

const char* const kMessageNotConfigured = "FFTW processor is not configured.";
const char* const kMessageCannotLoad = "Cannot load libfftw3.so.3. Install the libfftw3-double3 package.";
const char* const kMessageMissingFunctions = "The FFTW library does not export all required functions.";

// What FFTW keeps process-wide, guarded by FftwPlannerLock(). fftw_cleanup_threads and fftw_cleanup
// invalidate every plan in the process, so they wait for the last live plan. The library that holds
// the thread functions stays mapped for good once threads were started: its hooks are installed in
// the planner, and its detached workers are still leaving its code when fftw_cleanup_threads returns.
struct FftwProcessState {
    std::uint32_t livePlans = 0;
    bool threadsActive = false;
    platform::DynamicLibrary threadsLibrary;
    void (*planWithNthreads)(int) = nullptr;
    void (*cleanupThreads)() = nullptr;
};

FftwProcessState& ProcessState() {
    static FftwProcessState state;
    return state;
}

// Once no plan is left anywhere in the process, hands FFTW's planner memory back: a library that is
// unloaded and loaded again for the next run would otherwise leak a whole planner each time.
// Caller holds the lock.
void CleanupWhenIdle(FftwProcessState& state, void (*cleanup)()) {
    if (state.livePlans != 0)
        return;
    if (state.threadsActive) {
        if (state.cleanupThreads)
            state.cleanupThreads();
        state.threadsActive = false;
        state.planWithNthreads = nullptr;
        state.cleanupThreads = nullptr;
        state.threadsLibrary.Unload();
    }
    if (cleanup)
        cleanup();
}

// The frame's own arithmetic around the plan: the windowing of the input and the accumulation of the
// shifted powers. Where the processor has AVX2 they run four doubles at a time, each lane doing the
// operations of the plain loop in the same order (no fused multiply-add), so every value is the same
// to the last bit; the plain loops take the rest.
void WindowFloats(const float* iq, const double* window, double* in, std::size_t values) {
    for (std::size_t j = 0; j < values; ++j)
        in[j] = static_cast<double>(iq[j]) * window[j];
}

void WindowBytes(const std::uint8_t* bytes, const double* window, double* in, std::size_t values) {
    for (std::size_t j = 0; j < values; ++j)
        in[j] = (static_cast<double>(bytes[j]) - kByteCentre) * kByteScale * window[j];
}

// accumulators[i] += re^2 + im^2 of the i-th of `count` interleaved complex values.
void AccumulatePowers(const double* complexValues, double* accumulators, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const double re = complexValues[2 * i], im = complexValues[2 * i + 1];
        accumulators[i] += re * re + im * im;
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void WindowFloatsWide(const float* iq, const double* window, double* in,
                                                      std::size_t values) {
    std::size_t j = 0;
    for (; j + 8 <= values; j += 8) {
        const __m256 floats = _mm256_loadu_ps(iq + j);
        const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(floats));
        const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(floats, 1));
        _mm256_storeu_pd(in + j, _mm256_mul_pd(low, _mm256_loadu_pd(window + j)));
        _mm256_storeu_pd(in + j + 4, _mm256_mul_pd(high, _mm256_loadu_pd(window + j + 4)));
    }
    WindowFloats(iq + j, window + j, in + j, values - j);
}

__attribute__((target("avx2"))) void WindowBytesWide(const std::uint8_t* bytes, const double* window,
                                                     double* in, std::size_t values) {
    const __m256d centre = _mm256_set1_pd(kByteCentre);
    const __m256d scale = _mm256_set1_pd(kByteScale);
    std::size_t j = 0;
    for (; j + 8 <= values; j += 8) {
        const __m256i ints =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + j)));
        const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(ints));
        const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(ints, 1));
        _mm256_storeu_pd(in + j, _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(low, centre), scale),
                                               _mm256_loadu_pd(window + j)));
        _mm256_storeu_pd(in + j + 4, _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(high, centre), scale),
                                                   _mm256_loadu_pd(window + j + 4)));
    }
    WindowBytes(bytes + j, window + j, in + j, values - j);
}

__attribute__((target("avx2"))) void AccumulatePowersWide(const double* complexValues, double* accumulators,
                                                          std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d first = _mm256_loadu_pd(complexValues + 2 * i);      // re0 im0 re1 im1
        const __m256d second = _mm256_loadu_pd(complexValues + 2 * i + 4); // re2 im2 re3 im3
        // Pairwise sums re^2 + im^2 come out as powers 0, 2, 1, 3.
        const __m256d powers = _mm256_permute4x64_pd(
            _mm256_hadd_pd(_mm256_mul_pd(first, first), _mm256_mul_pd(second, second)), 0xD8);
        _mm256_storeu_pd(accumulators + i, _mm256_add_pd(_mm256_loadu_pd(accumulators + i), powers));
    }
    AccumulatePowers(complexValues + 2 * i, accumulators + i, count - i);
}

bool WideLanes() {
    return __builtin_cpu_supports("avx2");
}
#endif

} // namespace

std::string FFTWindowName(std::int32_t windowType) {
    switch (windowType) {
    case kFftWindowHann:
        return "Hann";
    case kFftWindowHamming:
        return "Hamming";
    case kFftWindowBlackman:
        return "Blackman";
    case kFftWindowBlackmanHarris:
        return "Blackman-Harris (4-term)";
    default:
        return "Unknown";
    }
}

bool IsPowerOfTwo(std::uint32_t value) {
    return value >= 2 && (value & (value - 1)) == 0;
}

std::mutex& FftwPlannerLock() {
    static std::mutex lock;
    return lock;
}

TFFTProcessor::TFFTProcessor(std::string mainLibrary, std::string threadsLibrary)
    : mainLibraryName_(std::move(mainLibrary)), threadsLibraryName_(std::move(threadsLibrary)) {}

TFFTProcessor::~TFFTProcessor() {
    ReleaseFftw();
}

bool TFFTProcessor::Configure(const TFFTProcessorConfig& config) {
    ReleaseFftw();
    lastError_.clear();

    if (!IsPowerOfTwo(config.fftSize)) {
        lastError_ = "FFT size must be a power of two and at least 2.";
        return false;
    }
    if (!IsPowerOfTwo(config.outputChannels)) {
        lastError_ = "Output channel count must be a power of two and at least 2.";
        return false;
    }
    if (config.fftSize < config.outputChannels) {
        lastError_ = "Output channel count cannot exceed FFT size.";
        return false;
    }
    if (config.fftSize % config.outputChannels != 0) {
        lastError_ = "FFT size must be an integer multiple of output channel count.";
        return false;
    }
    if (config.fftsPerIntegration == 0) {
        lastError_ = "FFTs per integration must be at least 1.";
        return false;
    }

    config_ = config;
    if (config_.fftwThreads == 0)
        config_.fftwThreads = 1;
    if (!BuildWindow())
        return false;

    if (!LoadFftwLibrary()) {
        ReleaseFftw();
        return false;
    }
    bool planned = false;
    {
        // Thread set-up and planning under one hold, so no other processor's clean-up or thread
        // count can come between them.
        std::lock_guard<std::mutex> lock(FftwPlannerLock());
        SetupFftwThreads();
        planned = CreatePlan();
    }
    if (!planned) {
        ReleaseFftw();
        return false;
    }
    ResetIntegration();
    configured_ = true;
    return true;
}

bool TFFTProcessor::BuildWindow() {
    const std::uint32_t n = config_.fftSize;
    try {
        window_.assign(n, 1.0);
        accumulators_.assign(n, 0.0);
        interleavedWindow_.assign(2 * std::size_t{n}, 1.0);
    } catch (const std::bad_alloc&) {
        lastError_ = "Cannot allocate FFT integration buffers.";
        return false;
    }
    // Checked even when the window is off, so a bad saved setting is reported either way.
    if (config_.windowType < 0 || config_.windowType > kLastWindowType) {
        lastError_ = "Invalid FFT window selection.";
        return false;
    }
    if (config_.windowEnabled) {
        double sumHann = 0.0, sumW = 0.0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(i) * kTwoPi / static_cast<double>(n - 1);
            const double hann = 0.5 - 0.5 * std::cos(x);
            double w = hann;
            if (config_.windowType == kFftWindowHamming)
                w = 0.54 - 0.46 * std::cos(x);
            else if (config_.windowType == kFftWindowBlackman)
                w = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
            else if (config_.windowType == kFftWindowBlackmanHarris)
                w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
            window_[i] = w;
            sumHann += hann * hann;
            sumW += w * w;
        }
        // Every window gets the power of the Hann window of the same size, so that switching windows
        // does not change the recorded levels.
        if (config_.windowType != kFftWindowHann) {
            if (sumHann <= 0.0 || sumW <= 0.0) {
                lastError_ = "FFT size is too small for window normalization.";
                return false;
            }
            const double scale = std::sqrt(sumHann / sumW);
            for (double& w : window_)
                w *= scale;
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        interleavedWindow_[2 * std::size_t{i}] = window_[i];
        interleavedWindow_[2 * std::size_t{i} + 1] = window_[i];
    }
    return true;
}

bool TFFTProcessor::LoadFftwLibrary() {
    if (!fftwLibrary_.Load(mainLibraryName_)) {
        lastError_ = kMessageCannotLoad;
        return false;
    }
    if (!ResolveFftwFunctions()) {
        lastError_ = kMessageMissingFunctions;
        return false;
    }
    fftwInitThreads_ = fftwLibrary_.Resolve<InitThreadsFunction>("fftw_init_threads");
    fftwPlanWithNthreads_ = fftwLibrary_.Resolve<PlanWithNthreadsFunction>("fftw_plan_with_nthreads");
    fftwCleanupThreads_ = fftwLibrary_.Resolve<CleanupThreadsFunction>("fftw_cleanup_threads");
    if (fftwInitThreads_ && fftwPlanWithNthreads_)
        return true;
    // A missing threads library only means one thread.
    if (fftwThreadsLibrary_.Load(threadsLibraryName_)) {
        fftwInitThreads_ = fftwThreadsLibrary_.Resolve<InitThreadsFunction>("fftw_init_threads");
        fftwPlanWithNthreads_ =
            fftwThreadsLibrary_.Resolve<PlanWithNthreadsFunction>("fftw_plan_with_nthreads");
        fftwCleanupThreads_ = fftwThreadsLibrary_.Resolve<CleanupThreadsFunction>("fftw_cleanup_threads");
    }
    return true;
}

bool TFFTProcessor::ResolveFftwFunctions() {
    fftwMalloc_ = fftwLibrary_.Resolve<MallocFunction>("fftw_malloc");
    fftwFree_ = fftwLibrary_.Resolve<FreeFunction>("fftw_free");
    fftwPlanDft1d_ = fftwLibrary_.Resolve<PlanDft1dFunction>("fftw_plan_dft_1d");
    fftwExecute_ = fftwLibrary_.Resolve<ExecuteFunction>("fftw_execute");
    fftwDestroyPlan_ = fftwLibrary_.Resolve<DestroyPlanFunction>("fftw_destroy_plan");
    fftwCleanup_ = fftwLibrary_.Resolve<CleanupFunction>("fftw_cleanup"); // optional
    return fftwMalloc_ && fftwFree_ && fftwPlanDft1d_ && fftwExecute_ && fftwDestroyPlan_;
}

// Caller holds FftwPlannerLock().
void TFFTProcessor::SetupFftwThreads() {
    threadsInitialised_ = false;
    if (config_.fftwThreads == 1)
        return;
    FftwProcessState& state = ProcessState();
    if (fftwInitThreads_ && fftwPlanWithNthreads_ && (state.threadsActive || fftwInitThreads_() != 0)) {
        if (!state.threadsActive) {
            const std::string& owner = fftwThreadsLibrary_.Loaded() ? threadsLibraryName_ : mainLibraryName_;
            state.threadsLibrary.Load(owner, platform::LoadMode::KeepMappedUntilExit);
            state.planWithNthreads = fftwPlanWithNthreads_;
            state.cleanupThreads = fftwCleanupThreads_;
            state.threadsActive = true;
        }
        threadsInitialised_ = true;
        return;
    }
    config_.fftwThreads = 1;
}

// Caller holds FftwPlannerLock().
bool TFFTProcessor::CreatePlan() {
    const std::size_t bytes = sizeof(fftw_complex) * config_.fftSize;
    input_ = static_cast<fftw_complex*>(fftwMalloc_(bytes));
    output_ = static_cast<fftw_complex*>(fftwMalloc_(bytes));
    if (!input_ || !output_) {
        lastError_ = "FFTW could not allocate aligned input/output buffers.";
        return false;
    }
    std::memset(input_, 0, bytes);
    std::memset(output_, 0, bytes);
    // The thread count is planner state shared by the whole process: set it for every plan, so a
    // one-thread processor does not inherit another's count.
    FftwProcessState& state = ProcessState();
    if (state.threadsActive && state.planWithNthreads)
        state.planWithNthreads(static_cast<int>(config_.fftwThreads));
    plan_ = fftwPlanDft1d_(static_cast<int>(config_.fftSize), input_, output_, FFTW_FORWARD, FFTW_ESTIMATE);
    if (!plan_) {
        lastError_ = "FFTW could not create the complex DFT plan.";
        return false;
    }
    ++state.livePlans;
    return true;
}

void TFFTProcessor::ReleaseFftw() {
    configured_ = false;
    if (fftwLibrary_.Loaded()) {
        std::lock_guard<std::mutex> lock(FftwPlannerLock());
        FftwProcessState& state = ProcessState();
        if (plan_ && fftwDestroyPlan_) {
            fftwDestroyPlan_(plan_);
            --state.livePlans;
        }
        CleanupWhenIdle(state, fftwCleanup_);
    }
    plan_ = nullptr;
    if (fftwFree_) {
        fftwFree_(input_);
        fftwFree_(output_);
    }
    input_ = nullptr;
    output_ = nullptr;
    threadsInitialised_ = false;
    fftwInitThreads_ = nullptr;
    fftwPlanWithNthreads_ = nullptr;
    fftwCleanupThreads_ = nullptr;
    fftwThreadsLibrary_.Unload();
    fftwMalloc_ = nullptr;
    fftwFree_ = nullptr;
    fftwPlanDft1d_ = nullptr;
    fftwExecute_ = nullptr;
    fftwDestroyPlan_ = nullptr;
    fftwCleanup_ = nullptr;
    fftwLibrary_.Unload();
}

void TFFTProcessor::ResetIntegration() {
    framesAccumulated_ = 0;
    std::fill(accumulators_.begin(), accumulators_.end(), 0.0);
}

bool TFFTProcessor::CheckFrame(const void* input, bool countMatches, const char* countMessage) {
    if (!configured_ || !plan_) {
        lastError_ = kMessageNotConfigured;
        return false;
    }
    if (!input) {
        lastError_ = "FFT input pointer is NULL.";
        return false;
    }
    if (!countMatches) {
        lastError_ = countMessage;
        return false;
    }
    return true;
}

bool TFFTProcessor::ProcessBytes(const std::uint8_t* bytes, std::uint32_t byteCount,
                                 std::vector<double>& spectrum, bool& ready) {
    ready = false;
    lastError_.clear();
    if (!CheckFrame(bytes, byteCount == 2 * std::uint64_t{config_.fftSize},
                    "FFT input byte count does not match the configured FFT size."))
        return false;
    double* in = &input_[0][0];
    const std::size_t values = 2 * std::size_t{config_.fftSize};
#if defined(__x86_64__)
    if (WideLanes())
        WindowBytesWide(bytes, interleavedWindow_.data(), in, values);
    else
#endif
        WindowBytes(bytes, interleavedWindow_.data(), in, values);
    return FinishFrame(spectrum, ready);
}

bool TFFTProcessor::ProcessFloats(const float* iq, std::uint32_t complexCount, std::vector<double>& spectrum,
                                  bool& ready) {
    ready = false;
    lastError_.clear();
    if (!CheckFrame(iq, complexCount == config_.fftSize,
                    "FFT input sample count does not match the configured FFT size."))
        return false;
    double* in = &input_[0][0];
    const std::size_t values = 2 * std::size_t{config_.fftSize};
#if defined(__x86_64__)
    if (WideLanes())
        WindowFloatsWide(iq, interleavedWindow_.data(), in, values);
    else
#endif
        WindowFloats(iq, interleavedWindow_.data(), in, values);
    return FinishFrame(spectrum, ready);
}

bool TFFTProcessor::FinishFrame(std::vector<double>& spectrum, bool& ready) {
    fftwExecute_(plan_);

    // Shifted so that the most negative frequency comes first: accumulator i holds bin i - N/2.
    // Two straight halves instead of a modulo per bin keep the loop vectorisable.
    const std::size_t n = config_.fftSize;
    const std::size_t half = n / 2;
    const double* out = &output_[0][0];
    double* acc = accumulators_.data();
#if defined(__x86_64__)
    if (WideLanes()) {
        AccumulatePowersWide(out + 2 * half, acc, half);
        AccumulatePowersWide(out, acc + half, half);
    } else
#endif
    {
        AccumulatePowers(out + 2 * half, acc, half);
        AccumulatePowers(out, acc + half, half);
    }

    ++framesAccumulated_;
    if (framesAccumulated_ < config_.fftsPerIntegration)
        return true;

    const std::size_t channels = config_.outputChannels;
    const std::size_t binsPerChannel = n / channels;
    if (spectrum.size() != channels)
        spectrum.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (std::size_t j = 0; j < binsPerChannel; ++j)
            sum += acc[c * binsPerChannel + j];
        spectrum[c] =
            sum / static_cast<double>(config_.fftsPerIntegration) / static_cast<double>(binsPerChannel);
    }
    ResetIntegration();
    ready = true;
    return true;
}
