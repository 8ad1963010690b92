/*
 * Checks the FFT channeliser against slow reference arithmetic. Helpers build configurations,
 * reference windows, direct-DFT spectra and complex tones, and the tests feed float or byte frames
 * through ProcessFloats and ProcessBytes once Configure has succeeded. A processor delivers a
 * spectrum, with ready set, only when the configured number of frames has been integrated; a
 * rejected call clears ready and leaves the frame count alone. Other tests cover the order of
 * configuration errors, thread-count handling, library load failures, concurrent planning under
 * FftwPlannerLock, and a bit-exact comparison with an FFTW plan driven by hand.
 */
#include "receiver/Fftprocessor.h"

#include "platform/DynamicLibrary.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Sets only the fields the tests vary, so everything else, fftwThreads included, keeps the type's
// defaults. By default the window is off and one frame makes an integration.
TFFTProcessorConfig MakeConfig(std::uint32_t n, std::uint32_t channels, std::uint32_t ffts = 1,
                               bool windowEnabled = false, std::int32_t windowType = kFftWindowHann) {
    TFFTProcessorConfig config;
    config.fftSize = n;
    config.outputChannels = channels;
    config.fftsPerIntegration = ffts;
    config.windowEnabled = windowEnabled;
    config.windowType = windowType;
    return config;
}

// The windows as the channeliser defines them, every one scaled to the Hann window's power.
std::vector<double> ReferenceWindow(std::uint32_t n, bool enabled, std::int32_t type) {
    std::vector<double> w(n, 1.0);
    if (!enabled)
        return w;
    double hannPower = 0.0, power = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // x runs from 0 to 2π across the frame, so the first and last samples are equal; n must be
        // at least 2 or this divides by zero.
        const double x = i * kTwoPi / (n - 1);
        const double hann = 0.5 - 0.5 * std::cos(x);
        // The rows hold the cosine-sum coefficients of Hann, Hamming, Blackman and 4-term
        // Blackman-Harris. They are picked by indexing with the window type directly, so the rows
        // must follow the order of the window constants.
        const double terms[4][4] = {{0.5, 0.5, 0.0, 0.0},
                                    {0.54, 0.46, 0.0, 0.0},
                                    {0.42, 0.5, 0.08, 0.0},
                                    {0.35875, 0.48829, 0.14128, 0.01168}};
        const double* a = terms[type];
        w[i] = a[0] - a[1] * std::cos(x) + a[2] * std::cos(2 * x) - a[3] * std::cos(3 * x);
        hannPower += hann * hann;
        power += w[i] * w[i];
    }
    // Multiplying by sqrt(hannPower / power) gives every window the same sum of squares as Hann;
    // for Hann itself the factor is exactly 1.
    for (double& v : w)
        v *= std::sqrt(hannPower / power);
    return w;
}

// Channel powers of an integration computed the slow way: a direct DFT of each windowed frame,
// bins ordered from the most negative frequency, averaged over frames and over each channel's bins.
std::vector<double> ReferenceSpectrum(const std::vector<std::vector<std::complex<double>>>& frames,
                                      std::uint32_t channels, const std::vector<double>& window) {
    const std::size_t n = window.size();
    std::vector<double> power(n, 0.0);
    for (const auto& frame : frames)
        for (std::size_t i = 0; i < n; ++i) {
            // Output index i holds frequency bin i - n/2. For n = 8, i = 0 is bin -4 and i = 4 is
            // DC, which is the processor's shifted order.
            const long bin = static_cast<long>(i) - static_cast<long>(n / 2);
            std::complex<double> sum = 0.0;
            for (std::size_t t = 0; t < n; ++t)
                sum +=
                    frame[t] * window[t] * std::polar(1.0, -kTwoPi * static_cast<double>(bin * long(t)) / n);
            power[i] += std::norm(sum);
        }
    std::vector<double> spectrum(channels, 0.0);
    const std::size_t perChannel = n / channels;
    // For n = 16 and 4 channels, perChannel is 4 and channel 2 averages indices 8 to 11, which are
    // bins 0 to 3.
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t j = 0; j < perChannel; ++j)
            spectrum[c] += power[c * perChannel + j];
        spectrum[c] /= static_cast<double>(frames.size()) * static_cast<double>(perChannel);
    }
    return spectrum;
}

void ExpectRelativelyClose(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    // The tolerance is 1e-9 of the largest expected magnitude, so when every expected value is
    // zero the comparison becomes exact.
    double scale = 0.0;
    for (double v : expected)
        scale = std::max(scale, std::fabs(v));
    for (std::size_t c = 0; c < expected.size(); ++c)
        EXPECT_NEAR(actual[c], expected[c], 1e-9 * scale) << "channel " << c;
}

// The tone completes bin cycles over n samples, so all its power falls in one DFT bin; a negative
// bin rotates the other way and lands at n + bin.
std::vector<std::complex<double>> Tone(std::uint32_t n, int bin, double amplitude) {
    std::vector<std::complex<double>> x(n);
    for (std::uint32_t t = 0; t < n; ++t)
        x[t] = std::polar(amplitude, kTwoPi * bin * static_cast<double>(t) / n);
    return x;
}

std::vector<float> ToFloats(const std::vector<std::complex<double>>& x) {
    std::vector<float> iq;
    for (const auto& v : x) {
        iq.push_back(static_cast<float>(v.real()));
        iq.push_back(static_cast<float>(v.imag()));
    }
    return iq;
}

// Reverses ToFloats; a trailing value without a partner is dropped.
std::vector<std::complex<double>> FromFloats(const std::vector<float>& iq) {
    std::vector<std::complex<double>> x;
    for (std::size_t i = 0; i + 1 < iq.size(); i += 2)
        x.emplace_back(iq[i], iq[i + 1]);
    return x;
}

} // namespace

// The window type is checked even with windowing off, since type 4 fails with enabled false, and
// only after the size, channel and frame-count checks. At N = 2 the three non-Hann types are
// refused. A failed Configure leaves the processor unconfigured.
TEST(FFTProcessor, ConfigurationErrorsAreReportedInOrder) {
    struct Case {
        TFFTProcessorConfig config;
        const char* message;
    };
    // Each row mends the fault the row before reported, so a row shows which check comes next.
    const Case cases[] = {
        {MakeConfig(6, 3, 0, false, 4), "FFT size must be a power of two and at least 2."},
        {MakeConfig(1, 3, 0, false, 4), "FFT size must be a power of two and at least 2."},
        {MakeConfig(8, 3, 0, false, 4), "Output channel count must be a power of two and at least 2."},
        {MakeConfig(8, 16, 0, false, 4), "Output channel count cannot exceed FFT size."},
        {MakeConfig(8, 4, 0, false, 4), "FFTs per integration must be at least 1."},
        {MakeConfig(8, 4, 1, false, 4), "Invalid FFT window selection."},
        {MakeConfig(8, 4, 1, true, -1), "Invalid FFT window selection."},
        {MakeConfig(2, 2, 1, true, kFftWindowHamming), "FFT size is too small for window normalization."},
        {MakeConfig(2, 2, 1, true, kFftWindowBlackman), "FFT size is too small for window normalization."},
        {MakeConfig(2, 2, 1, true, kFftWindowBlackmanHarris),
         "FFT size is too small for window normalization."},
    };
    for (const Case& c : cases) {
        TFFTProcessor processor;
        EXPECT_FALSE(processor.Configure(c.config));
        EXPECT_EQ(processor.LastError(), c.message);
        EXPECT_FALSE(processor.Configured());
    }
}

// At N = 2 both Hann samples are zero, because x is 0 and 2π, so the window wipes the frame. The
// size is accepted for Hann, and the spectrum comes out as zeros, one per channel.
TEST(FFTProcessor, AllZeroHannWindowOfSizeTwoIsAccepted) {
    TFFTProcessor processor;
    ASSERT_TRUE(processor.Configure(MakeConfig(2, 2, 1, true, kFftWindowHann))) << processor.LastError();
    const float iq[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<double> spectrum;
    bool ready = false;
    ASSERT_TRUE(processor.ProcessFloats(iq, 2, spectrum, ready));
    EXPECT_TRUE(ready);
    EXPECT_EQ(spectrum, (std::vector<double>{0.0, 0.0}));
}

// Random frames go through every window type, with the window on and off, at three shapes. The
// 32-point case with 32 channels gives each channel a single bin. The reference is built from the
// same floats that are handed to the processor.
TEST(FFTProcessor, FloatFramesMatchADirectDftForEveryWindow) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    struct Shape {
        std::uint32_t n, channels, ffts;
    };
    for (Shape shape : {Shape{8, 2, 1}, Shape{16, 4, 3}, Shape{32, 32, 2}})
        for (bool enabled : {false, true})
            for (std::int32_t type = kFftWindowHann; type <= kFftWindowBlackmanHarris; ++type) {
                SCOPED_TRACE(FFTWindowName(type) + (enabled ? " on, N=" : " off, N=") +
                             std::to_string(shape.n));
                TFFTProcessor processor;
                ASSERT_TRUE(
                    processor.Configure(MakeConfig(shape.n, shape.channels, shape.ffts, enabled, type)))
                    << processor.LastError();
                std::vector<std::vector<std::complex<double>>> frames;
                std::vector<double> spectrum;
                bool ready = false;
                for (std::uint32_t f = 0; f < shape.ffts; ++f) {
                    std::vector<float> iq(2 * shape.n);
                    for (float& v : iq)
                        v = uniform(random);
                    frames.push_back(FromFloats(iq));
                    ASSERT_TRUE(processor.ProcessFloats(iq.data(), shape.n, spectrum, ready));
                    // ready turns true only on the frame that completes the integration.
                    EXPECT_EQ(ready, f + 1 == shape.ffts);
                }
                ExpectRelativelyClose(spectrum, ReferenceSpectrum(frames, shape.channels,
                                                                  ReferenceWindow(shape.n, enabled, type)));
            }
}

// Bytes map to (b - 127.5) / 127.5, so 0 and 255 give -1 and +1 and no byte gives exactly 0. The
// count passed to ProcessBytes is in bytes, two per sample.
TEST(FFTProcessor, ByteFramesMatchADirectDftForEveryWindow) {
    std::mt19937 random(11);
    constexpr std::uint32_t kN = 16, kChannels = 8;
    for (std::int32_t type = kFftWindowHann; type <= kFftWindowBlackmanHarris; ++type) {
        SCOPED_TRACE(FFTWindowName(type));
        TFFTProcessor processor;
        ASSERT_TRUE(processor.Configure(MakeConfig(kN, kChannels, 1, true, type))) << processor.LastError();
        std::vector<std::uint8_t> bytes(2 * kN);
        for (std::uint8_t& b : bytes)
            b = static_cast<std::uint8_t>(random() & 0xFF);
        std::vector<std::complex<double>> frame;
        for (std::uint32_t t = 0; t < kN; ++t)
            frame.emplace_back((bytes[2 * t] - 127.5) / 127.5, (bytes[2 * t + 1] - 127.5) / 127.5);
        std::vector<double> spectrum;
        bool ready = false;
        ASSERT_TRUE(processor.ProcessBytes(bytes.data(), 2 * kN, spectrum, ready));
        ASSERT_TRUE(ready);
        ExpectRelativelyClose(spectrum,
                              ReferenceSpectrum({frame}, kChannels, ReferenceWindow(kN, true, type)));
    }
}

// 64 bins in 8 channels makes 8 accumulators per channel. A 0.5-amplitude tone puts 64 x 0.5 = 32
// in its bin, 1024 in power, which averages to 128 over the channel. Bin 31 is accumulator 63, the
// last channel, and DC is accumulator 32, channel 4.
TEST(FFTProcessor, ToneLandsInItsChannel) {
    constexpr std::uint32_t kN = 64, kChannels = 8, kBinsPerChannel = kN / kChannels;
    struct Case {
        int bin;
        std::size_t channel;
    };
    // Bin +1 sits at accumulator N/2 + 1; bin -N/2 is the first; bin -5 is accumulator 27.
    for (Case c : {Case{1, (kN / 2 + 1) / kBinsPerChannel}, Case{-32, 0}, Case{-5, 27 / kBinsPerChannel},
                   Case{31, kChannels - 1}, Case{0, 4}}) {
        SCOPED_TRACE(c.bin);
        TFFTProcessor processor;
        ASSERT_TRUE(processor.Configure(MakeConfig(kN, kChannels)));
        std::vector<float> iq = ToFloats(Tone(kN, c.bin, 0.5));
        std::vector<double> spectrum;
        bool ready = false;
        ASSERT_TRUE(processor.ProcessFloats(iq.data(), kN, spectrum, ready));
        ASSERT_TRUE(ready);
        // All of |N x 0.5|^2 in one bin, averaged over the channel's bins.
        for (std::size_t ch = 0; ch < kChannels; ++ch)
            EXPECT_NEAR(spectrum[ch], ch == c.channel ? 32.0 * 32.0 / kBinsPerChannel : 0.0, 1e-4) << ch;
    }
}

// Starting with ready true and a three-entry spectrum shows two things: a frame that does not
// complete the integration clears ready, and delivery resizes the output to the channel count.
TEST(FFTProcessor, IntegrationAveragesFramesAndStartsAfreshAfterDelivery) {
    constexpr std::uint32_t kN = 16, kChannels = 2, kFrames = 4;
    TFFTProcessor processor;
    ASSERT_TRUE(processor.Configure(MakeConfig(kN, kChannels, kFrames)));
    const double amplitudes[kFrames] = {0.1, 0.2, 0.3, 0.4};
    std::vector<double> spectrum = {-1.0, -1.0, -1.0}; // resized on delivery
    bool ready = true;
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        std::vector<float> iq = ToFloats(Tone(kN, 0, amplitudes[f]));
        ASSERT_TRUE(processor.ProcessFloats(iq.data(), kN, spectrum, ready));
        EXPECT_EQ(ready, f == kFrames - 1);
    }
    double meanPower = 0.0;
    for (double a : amplitudes)
        meanPower += (kN * double(float(a))) * (kN * double(float(a))) / kFrames;
    ASSERT_EQ(spectrum.size(), kChannels);
    // Channel 0 holds accumulators 0 to 7, all negative bins, which a DC tone leaves empty.
    EXPECT_NEAR(spectrum[0], 0.0, 1e-9);
    EXPECT_NEAR(spectrum[1], meanPower / (kN / kChannels), 1e-9); // DC is accumulator N/2

    // One more frame after a delivery starts a fresh integration of four, so it is not ready.
    std::vector<float> iq = ToFloats(Tone(kN, 0, 1.0));
    ASSERT_TRUE(processor.ProcessFloats(iq.data(), kN, spectrum, ready));
    EXPECT_FALSE(ready);
}

TEST(FFTProcessor, ConstantMidScaleBytesStillShowDcPower) {
    constexpr std::uint32_t kN = 8, kChannels = 2;
    for (std::uint8_t level : {std::uint8_t{127}, std::uint8_t{128}}) {
        TFFTProcessor processor;
        ASSERT_TRUE(processor.Configure(MakeConfig(kN, kChannels)));
        std::vector<std::uint8_t> bytes(2 * kN, level);
        std::vector<double> spectrum;
        bool ready = false;
        ASSERT_TRUE(processor.ProcessBytes(bytes.data(), 2 * kN, spectrum, ready));
        const double component = kN * 0.5 / 127.5; // |b - 127.5| = 0.5 in each of I and Q
        EXPECT_NEAR(spectrum[1], 2 * component * component / (kN / kChannels), 1e-12);
        EXPECT_NEAR(spectrum[0], 0.0, 1e-12);
    }
}

// Processing before Configure fails with the unconfigured message and still clears ready.
TEST(FFTProcessor, RejectedFramesLeaveTheIntegrationAlone) {
    constexpr std::uint32_t kN = 8;
    TFFTProcessor processor;
    std::vector<double> spectrum;
    bool ready = true;
    std::vector<float> iq = ToFloats(Tone(kN, 1, 1.0));
    std::vector<std::uint8_t> bytes(2 * kN, 200);
    EXPECT_FALSE(processor.ProcessFloats(iq.data(), kN, spectrum, ready));
    EXPECT_EQ(processor.LastError(), "FFTW processor is not configured.");
    EXPECT_FALSE(ready);

    ASSERT_TRUE(processor.Configure(MakeConfig(kN, 2, 2)));
    struct Case {
        std::function<bool()> process;
        const char* message;
    };
    const Case cases[] = {
        {[&] { return processor.ProcessFloats(nullptr, kN, spectrum, ready); }, "FFT input pointer is NULL."},
        {[&] { return processor.ProcessBytes(nullptr, 2 * kN, spectrum, ready); },
         "FFT input pointer is NULL."},
        {[&] { return processor.ProcessFloats(iq.data(), kN - 1, spectrum, ready); },
         "FFT input sample count does not match the configured FFT size."},
        {[&] { return processor.ProcessBytes(bytes.data(), kN, spectrum, ready); },
         "FFT input byte count does not match the configured FFT size."},
    };
    for (const Case& c : cases) {
        // ready is set true before each call to show that the rejection itself clears it.
        ready = true;
        EXPECT_FALSE(c.process());
        EXPECT_EQ(processor.LastError(), c.message);
        EXPECT_FALSE(ready);
    }

    // Two good frames now make exactly one integration: the rejected ones counted nothing.
    ASSERT_TRUE(processor.ProcessFloats(iq.data(), kN, spectrum, ready));
    EXPECT_FALSE(ready);
    ASSERT_TRUE(processor.ProcessFloats(iq.data(), kN, spectrum, ready));
    EXPECT_TRUE(ready);
    // A successful call clears the error left by the earlier rejections.
    EXPECT_TRUE(processor.LastError().empty());
    // Tone bin 1 at amplitude 1 gives |8|^2 = 64 at accumulator 5, in channel 1 (accumulators 4 to
    // 7), so 64 / 4 = 16. The mean of two identical frames is the same.
    EXPECT_NEAR(spectrum[1], kN * kN / 4.0, 1e-4);
}

// The second constructor argument names the threads library. When it cannot be loaded, Configure
// still succeeds, lowers the requested 4 threads to 1 and leaves thread support uninitialised.
TEST(FFTProcessor, WithoutAThreadsLibraryItRunsOneThread) {
    TFFTProcessor processor(kFftwLibraryName, "libtessoral-absent-threads.so.3");
    TFFTProcessorConfig config = MakeConfig(16, 4);
    config.fftwThreads = 4;
    ASSERT_TRUE(processor.Configure(config)) << processor.LastError();
    EXPECT_EQ(processor.Config().fftwThreads, 1u);
    EXPECT_FALSE(processor.ThreadsInitialised());
}

// With the default libraries the requested 2 threads are kept. Tone bin 3 at N = 16 lands in
// accumulator 11, channel 2 of 4, with power 16^2 / 4 = 64.
TEST(FFTProcessor, ThreadsAreUsedWhenTheLibraryHasThem) {
    TFFTProcessor processor;
    TFFTProcessorConfig config = MakeConfig(16, 4);
    config.fftwThreads = 2;
    ASSERT_TRUE(processor.Configure(config)) << processor.LastError();
    EXPECT_TRUE(processor.ThreadsInitialised());
    EXPECT_EQ(processor.Config().fftwThreads, 2u);
    std::vector<float> iq = ToFloats(Tone(16, 3, 1.0));
    std::vector<double> spectrum;
    bool ready = false;
    ASSERT_TRUE(processor.ProcessFloats(iq.data(), 16, spectrum, ready));
    EXPECT_NEAR(spectrum[(8 + 3) / 4], 256.0 / 4, 1e-4);
}

// A request for 0 threads is stored as 1, and that single thread does not initialise thread
// support.
TEST(FFTProcessor, ZeroThreadsMeansOne) {
    TFFTProcessor processor;
    TFFTProcessorConfig config = MakeConfig(8, 2);
    config.fftwThreads = 0;
    ASSERT_TRUE(processor.Configure(config));
    EXPECT_EQ(processor.Config().fftwThreads, 1u);
    EXPECT_FALSE(processor.ThreadsInitialised());
}

// A missing library is reported under the standard library and package names, not the path that
// was tried. A library that loads but lacks the needed symbols gets a different message.
TEST(FFTProcessor, LoadFailuresNameTheLinuxLibrary) {
    TFFTProcessor absent("libtessoral-absent-fftw.so.3");
    EXPECT_FALSE(absent.Configure(MakeConfig(8, 2)));
    EXPECT_EQ(absent.LastError(), "Cannot load libfftw3.so.3. Install the libfftw3-double3 package.");
    EXPECT_FALSE(absent.Configured());

    TFFTProcessor wrong("libz.so.1"); // loads, but is not FFTW
    EXPECT_FALSE(wrong.Configure(MakeConfig(8, 2)));
    EXPECT_EQ(wrong.LastError(), "The FFTW library does not export all required functions.");
}

TEST(FFTProcessor, ProcessorsOnSeveralThreadsPlanAndReleaseSafely) {
    // One thread keeps a multi-threaded processor alive while others make and drop plans: the
    // planner lock and the deferred thread clean-up keep every plan valid.
    TFFTProcessor longLived;
    TFFTProcessorConfig threaded = MakeConfig(64, 8);
    threaded.fftwThreads = 2;
    ASSERT_TRUE(longLived.Configure(threaded));

    // Each round configures and drops its own processor with 1, 2 or 3 threads. Tone bin 2 at N =
    // 32 is accumulator 18, in channel 2 of 4 channels of 8 bins, with power 32^2 / 8 = 128.
    auto churn = [](std::uint32_t threads, int rounds, bool& allGood) {
        allGood = true;
        for (int r = 0; r < rounds; ++r) {
            TFFTProcessor processor;
            TFFTProcessorConfig config = MakeConfig(32, 4);
            config.fftwThreads = threads;
            std::vector<float> iq = ToFloats(Tone(32, 2, 1.0));
            std::vector<double> spectrum;
            bool ready = false;
            allGood = allGood && processor.Configure(config) &&
                      processor.ProcessFloats(iq.data(), 32, spectrum, ready) && ready &&
                      std::fabs(spectrum[(16 + 2) / 8] - 1024.0 / 8) < 1e-3;
        }
    };
    // Each thread writes only its own flag through std::ref, and the flags are read only after
    // every join.
    bool good[3] = {false, false, false};
    std::thread a(churn, 1, 40, std::ref(good[0]));
    std::thread b(churn, 2, 40, std::ref(good[1]));
    std::thread c(churn, 3, 40, std::ref(good[2]));
    a.join();
    b.join();
    c.join();
    EXPECT_TRUE(good[0] && good[1] && good[2]);

    // The long-lived processor still works after the churn: bin -3 at N = 64 is accumulator 29, in
    // channel 3, with power 64^2 / 8 = 512.
    std::vector<float> iq = ToFloats(Tone(64, -3, 1.0));
    std::vector<double> spectrum;
    bool ready = false;
    ASSERT_TRUE(longLived.ProcessFloats(iq.data(), 64, spectrum, ready));
    EXPECT_NEAR(spectrum[(32 - 3) / 8], 4096.0 / 8, 1e-3);
}

TEST(FFTProcessor, WindowNamesAndPowersOfTwo) {
    EXPECT_EQ(FFTWindowName(kFftWindowHann), "Hann");
    EXPECT_EQ(FFTWindowName(kFftWindowHamming), "Hamming");
    EXPECT_EQ(FFTWindowName(kFftWindowBlackman), "Blackman");
    EXPECT_EQ(FFTWindowName(kFftWindowBlackmanHarris), "Blackman-Harris (4-term)");
    EXPECT_EQ(FFTWindowName(4), "Unknown");
    EXPECT_EQ(FFTWindowName(-1), "Unknown");
    struct Case {
        std::uint32_t value;
        bool power;
    };
    // Zero and one are not powers of two here; the top bit alone counts as one, and all bits set
    // does not.
    for (Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, false}, Case{4096, true},
                   Case{4097, false}, Case{0x80000000u, true}, Case{0xFFFFFFFFu, false}})
        EXPECT_EQ(IsPowerOfTwo(c.value), c.power) << c.value;
}

// The frame's arithmetic written out from its definition around a plan of the same library, size and
// flags: window, scaled 8-bit or float input, the plan, the shifted powers, the channel means. The
// channeliser's spectra are the same to the last bit, at the receivers' FFT sizes.
TEST(FFTProcessor, SpectraAreThePlainArithmeticAroundThePlanBitForBit) {
    // FFTW is loaded and its functions are resolved by name, so the test can build its own plan
    // alongside the processor's.
    platform::DynamicLibrary fftw;
    ASSERT_TRUE(fftw.Load(kFftwLibraryName)) << fftw.LastError();
    const auto fftwMalloc = fftw.Resolve<void* (*)(std::size_t)>("fftw_malloc");
    const auto fftwFree = fftw.Resolve<void (*)(void*)>("fftw_free");
    const auto planDft1d =
        fftw.Resolve<fftw_plan (*)(int, fftw_complex*, fftw_complex*, int, unsigned)>("fftw_plan_dft_1d");
    const auto execute = fftw.Resolve<void (*)(const fftw_plan)>("fftw_execute");
    const auto destroyPlan = fftw.Resolve<void (*)(fftw_plan)>("fftw_destroy_plan");
    ASSERT_TRUE(fftwMalloc && fftwFree && planDft1d && execute && destroyPlan);
    constexpr std::uint32_t kFrames = 3;
    std::mt19937 random(5);
    for (const std::uint32_t n : {8u, 1024u, 4096u})
        for (const std::int32_t type : {kFftWindowHann, kFftWindowBlackmanHarris})
            for (const bool bytes : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "N " << n << ", " << FFTWindowName(type) << (bytes ? ", bytes" : ", floats"));
                // Every size gets 4 bins per channel; for n = 8 that is 2 channels.
                const std::uint32_t channels = n / 4;
                TFFTProcessor processor;
                ASSERT_TRUE(processor.Configure(MakeConfig(n, channels, kFrames, true, type)))
                    << processor.LastError();
                // The window as defined: Hann's power for every type.
                std::vector<double> window(n);
                double sumHann = 0.0, sumW = 0.0;
                for (std::uint32_t i = 0; i < n; ++i) {
                    const double x = i * kTwoPi / (n - 1);
                    const double hann = 0.5 - 0.5 * std::cos(x);
                    const double w = type == kFftWindowHann
                                         ? hann
                                         : 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                                               0.01168 * std::cos(3 * x);
                    window[i] = w;
                    sumHann += hann * hann;
                    sumW += w * w;
                }
                if (type != kFftWindowHann)
                    for (double& w : window)
                        w *= std::sqrt(sumHann / sumW);
                // Memory from fftw_malloc is released with fftw_free further down, as FFTW
                // requires.
                auto* in = static_cast<fftw_complex*>(fftwMalloc(n * sizeof(fftw_complex)));
                auto* out = static_cast<fftw_complex*>(fftwMalloc(n * sizeof(fftw_complex)));
                fftw_plan plan = nullptr;
                {
                    // Plans are created and destroyed under the processor's planner lock because
                    // FFTW's planner is not thread-safe, unlike fftw_execute.
                    std::lock_guard<std::mutex> lock(FftwPlannerLock());
                    plan = planDft1d(static_cast<int>(n), in, out, -1, 64);
                }
                std::vector<double> accumulators(n, 0.0);
                std::vector<double> spectrum;
                bool ready = false;
                for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
                    std::vector<std::uint8_t> raw(2 * n);
                    std::vector<float> iq(2 * n);
                    // A byte and a float are drawn for every slot, so the random stream advances
                    // the same way whichever input type is used.
                    for (std::uint32_t j = 0; j < 2 * n; ++j) {
                        raw[j] = static_cast<std::uint8_t>(random());
                        iq[j] = static_cast<float>(static_cast<int>(random() % 20001) - 10000) / 7919.0f;
                    }
                    // For the exact comparison below to hold, each rounding step here has to match
                    // the processor's own. That includes multiplying by 1/127.5 rather than
                    // dividing, and applying the window last.
                    for (std::uint32_t i = 0; i < n; ++i)
                        for (int part = 0; part < 2; ++part)
                            in[i][part] = bytes ? (raw[2 * i + part] - 127.5) * (1.0 / 127.5) * window[i]
                                                : static_cast<double>(iq[2 * i + part]) * window[i];
                    execute(plan);
                    for (std::uint32_t i = 0; i < n; ++i) {
                        // k = (i + n/2) % n reorders FFTW's output so that accumulator 0 is the
                        // most negative bin. For n = 8, i = 0 reads k = 4 and i = 4 reads k = 0,
                        // the DC term.
                        const std::uint32_t k = (i + n / 2) % n;
                        accumulators[i] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
                    }
                    // The processor receives the same frame, so both sides integrate identical
                    // data.
                    ASSERT_TRUE(bytes ? processor.ProcessBytes(raw.data(), 2 * n, spectrum, ready)
                                      : processor.ProcessFloats(iq.data(), n, spectrum, ready));
                }
                ASSERT_TRUE(ready);
                {
                    std::lock_guard<std::mutex> lock(FftwPlannerLock());
                    destroyPlan(plan);
                }
                fftwFree(in);
                fftwFree(out);
                ASSERT_EQ(spectrum.size(), channels);
                const std::uint32_t bins = n / channels;
                for (std::uint32_t c = 0; c < channels; ++c) {
                    double sum = 0.0;
                    for (std::uint32_t j = 0; j < bins; ++j)
                        sum += accumulators[c * bins + j];
                    // Dividing by the frame count and then by the bin count, in that order, is
                    // part of the arithmetic the exact ASSERT_EQ pins down.
                    ASSERT_EQ(spectrum[c], sum / static_cast<double>(kFrames) / static_cast<double>(bins))
                        << "channel " << c;
                }
            }
}
