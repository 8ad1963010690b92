// The FFT channeliser: windows frames of N complex samples, transforms them with FFTW (loaded at run
// time), integrates the frequency-shifted power over a number of frames and averages adjacent bins
// into C output channels (channel 0 = lowest frequency). Used by the processing thread and the FFT
// validation, each owning its own processor on its own thread.
#pragma once

#include "platform/DynamicLibrary.h"

#include <cstdint>
#include <fftw3.h>
#include <mutex>
#include <string>
#include <vector>

inline constexpr const char* kFftwLibraryName = "libfftw3.so.3";
// Debian ships the thread functions in a library of their own; other builds have them in the main one.
inline constexpr const char* kFftwThreadsLibraryName = "libfftw3_threads.so.3";

constexpr std::int32_t kFftWindowHann = 0;
constexpr std::int32_t kFftWindowHamming = 1;
constexpr std::int32_t kFftWindowBlackman = 2;
constexpr std::int32_t kFftWindowBlackmanHarris = 3;

struct TFFTProcessorConfig {
    std::uint32_t fftSize = 0;            // N: complex samples per frame and DFT length
    std::uint32_t outputChannels = 0;     // C: spectrum length delivered
    std::uint32_t fftsPerIntegration = 1; // frames summed into one delivered spectrum
    bool windowEnabled = true;            // false leaves the rectangular window
    std::int32_t windowType = kFftWindowHann;
    std::uint32_t fftwThreads = 1; // worker threads asked of FFTW; 0 is taken as 1
};

// "Hann", "Hamming", "Blackman", "Blackman-Harris (4-term)", or "Unknown".
std::string FFTWindowName(std::int32_t windowType);

// True for 2, 4, 8, ...; false below 2.
bool IsPowerOfTwo(std::uint32_t value);

// FFTW's planner (plan creation and destruction, thread set-up and clean-up) is not thread-safe:
// every caller in the process that plans with FFTW holds this lock while it does. The processors count
// their plans and clean FFTW up when the last one goes, so a plan made elsewhere must not outlive them.
std::mutex& FftwPlannerLock();

class TFFTProcessor {
public:
    // The library file names to load; tests name absent or wrong libraries to exercise failures.
    explicit TFFTProcessor(std::string mainLibrary = kFftwLibraryName,
                           std::string threadsLibrary = kFftwThreadsLibraryName);
    ~TFFTProcessor();
    TFFTProcessor(const TFFTProcessor&) = delete;
    TFFTProcessor& operator=(const TFFTProcessor&) = delete;

    // Releases what a previous Configure made, validates, builds the window, loads FFTW, sets up its
    // threads and plans. False with LastError() set; the processor is then released.
    bool Configure(const TFFTProcessorConfig& config);

    // One frame of 2N bytes I, Q, I, Q, ... (unsigned 8-bit, 127.5 = zero). ready turns true when the
    // frame completes an integration and spectrum holds the C channel powers.
    bool ProcessBytes(const std::uint8_t* bytes, std::uint32_t byteCount, std::vector<double>& spectrum,
                      bool& ready);
    // One frame of N interleaved float32 I/Q pairs.
    bool ProcessFloats(const float* iq, std::uint32_t complexCount, std::vector<double>& spectrum,
                       bool& ready);

    void ResetIntegration();
    const std::string& LastError() const { return lastError_; }

    bool Configured() const { return configured_; }
    // The stored configuration; its thread count is what FFTW actually got (1 without a threads library).
    const TFFTProcessorConfig& Config() const { return config_; }
    bool ThreadsInitialised() const { return threadsInitialised_; }

private:
    bool BuildWindow();
    bool LoadFftwLibrary();
    bool ResolveFftwFunctions();
    void SetupFftwThreads();
    bool CreatePlan();
    void ReleaseFftw();
    bool CheckFrame(const void* input, bool countMatches, const char* countMessage);
    bool FinishFrame(std::vector<double>& spectrum, bool& ready);

    using MallocFunction = void* (*)(std::size_t);
    using FreeFunction = void (*)(void*);
    using PlanDft1dFunction = fftw_plan (*)(int, fftw_complex*, fftw_complex*, int, unsigned);
    using ExecuteFunction = void (*)(const fftw_plan);
    using DestroyPlanFunction = void (*)(fftw_plan);
    using InitThreadsFunction = int (*)();
    using PlanWithNthreadsFunction = void (*)(int);
    using CleanupThreadsFunction = void (*)();
    using CleanupFunction = void (*)();

    std::string mainLibraryName_;
    std::string threadsLibraryName_;
    TFFTProcessorConfig config_;
    platform::DynamicLibrary fftwLibrary_;
    platform::DynamicLibrary fftwThreadsLibrary_;
    MallocFunction fftwMalloc_ = nullptr;
    FreeFunction fftwFree_ = nullptr;
    PlanDft1dFunction fftwPlanDft1d_ = nullptr;
    ExecuteFunction fftwExecute_ = nullptr;
    DestroyPlanFunction fftwDestroyPlan_ = nullptr;
    InitThreadsFunction fftwInitThreads_ = nullptr;
    PlanWithNthreadsFunction fftwPlanWithNthreads_ = nullptr;
    CleanupThreadsFunction fftwCleanupThreads_ = nullptr;
    CleanupFunction fftwCleanup_ = nullptr; // frees the planner's memory once no plan is left

    fftw_complex* input_ = nullptr;
    fftw_complex* output_ = nullptr;
    fftw_plan plan_ = nullptr;
    std::vector<double> window_;            // N values
    std::vector<double> interleavedWindow_; // each window value twice, to scale I and Q in one pass
    std::vector<double> accumulators_;      // N shifted powers; index N/2 is the DC bin
    std::uint32_t framesAccumulated_ = 0;
    std::string lastError_;
    bool configured_ = false;
    bool threadsInitialised_ = false;
};
