// The simulated receivers themselves: what the driver calls answer, and what the streams carry.
#include "tests/sim/SimInstall.h"
#include "tests/support/TempFolder.h"

#include <rtl-sdr.h>
#pragma GCC visibility push(default)
#include <libairspy/airspy.h>
#pragma GCC visibility pop

#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tessoral_test::TempFolder;

using sim::Eventually;
using sim::PulseFold;

// Members are initialised in declaration order. The temp folder comes first, then the install of
// the complete build (whose constructor resets the device), then its control, then open and close
// resolved from the loaded copy. Each test therefore starts from a fresh device.
class RtlSim : public ::testing::Test {
protected:
    // A missing export records a failure naming it but does not stop the test, and the null
    // pointer is still returned.
    template <typename Function> Function Driver(const char* name) {
        auto function = install.Library().Resolve<Function>(name);
        EXPECT_NE(function, nullptr) << name;
        return function;
    }

    // Opens index 0 and expects success. On failure the returned pointer is null.
    rtlsdr_dev_t* OpenDevice() {
        rtlsdr_dev_t* dev = nullptr;
        EXPECT_EQ(open(&dev, 0), 0);
        return dev;
    }

    TempFolder folder;
    sim::RtlSimInstall install{folder.Path()};
    sim::SimControl& control = install.Control();
    decltype(&rtlsdr_open) open = Driver<decltype(&rtlsdr_open)>("rtlsdr_open");
    decltype(&rtlsdr_close) close = Driver<decltype(&rtlsdr_close)>("rtlsdr_close");
};

// The log keeps every call in order with its arguments, including calls the driver refused, such
// as the 500000 rate.
TEST_F(RtlSim, LogsEveryCallInOrderWithItsArguments) {
    auto setRate = Driver<decltype(&rtlsdr_set_sample_rate)>("rtlsdr_set_sample_rate");
    auto setPpm = Driver<decltype(&rtlsdr_set_freq_correction)>("rtlsdr_set_freq_correction");
    auto gains = Driver<decltype(&rtlsdr_get_tuner_gains)>("rtlsdr_get_tuner_gains");
    rtlsdr_dev_t* dev = OpenDevice();
    EXPECT_EQ(setRate(dev, 2400000), 0);
    EXPECT_EQ(setRate(dev, 500000), -22) << "a rate the RTL2832U cannot make";
    // The handle's correction starts at 0, so asking for 0 changes nothing.
    EXPECT_EQ(setPpm(dev, 0), -2) << "the driver answers -2 when the correction does not change";
    EXPECT_EQ(setPpm(dev, 5), 0);
    // A null table asks only for the size, which is the 29 steps of the R820T list.
    EXPECT_EQ(gains(dev, nullptr), 29);
    close(dev);
    EXPECT_EQ(control.Calls(),
              (std::vector<std::string>{"rtlsdr_open(0)", "rtlsdr_set_sample_rate(2400000)",
                                        "rtlsdr_set_sample_rate(500000)", "rtlsdr_set_freq_correction(0)",
                                        "rtlsdr_set_freq_correction(5)", "rtlsdr_get_tuner_gains(null)",
                                        "rtlsdr_close()"}));
}

TEST_F(RtlSim, AnInjectedErrorStrikesAfterTheGivenSuccesses) {
    auto gains = Driver<decltype(&rtlsdr_get_tuner_gains)>("rtlsdr_get_tuner_gains");
    control.SetGainTable({250, 240, 240});
    // The trailing 1 lets one call succeed before -9 strikes. Setting the code to 0 later clears
    // the error.
    control.SetError("rtlsdr_get_tuner_gains", -9, 1);
    rtlsdr_dev_t* dev = OpenDevice();
    std::vector<int> table(3);
    EXPECT_EQ(gains(dev, nullptr), 3);
    // The error strikes before the table is copied, so table holds zeros until the call after it
    // is cleared.
    EXPECT_EQ(gains(dev, table.data()), -9);
    control.SetError("rtlsdr_get_tuner_gains", 0);
    EXPECT_EQ(gains(dev, table.data()), 3);
    EXPECT_EQ(table, (std::vector<int>{250, 240, 240}));
    control.SetError("rtlsdr_open", -3);
    rtlsdr_dev_t* second = nullptr;
    EXPECT_EQ(open(&second, 0), -3);
    // A refused open leaves the out-pointer as the caller set it.
    EXPECT_EQ(second, nullptr);
    close(dev);
}

TEST_F(RtlSim, DeviceCountAndNamesAreTheTestsChoice) {
    auto count = Driver<decltype(&rtlsdr_get_device_count)>("rtlsdr_get_device_count");
    auto name = Driver<decltype(&rtlsdr_get_device_name)>("rtlsdr_get_device_name");
    EXPECT_EQ(count(), 1u);
    EXPECT_STREQ(name(0), "Generic RTL2832U OEM");
    // Two devices but only one name: index 0 takes the name, and index 1 has none, so its lookup
    // answers null.
    control.SetDevices(2, {"Blog V4"});
    EXPECT_EQ(count(), 2u);
    EXPECT_STREQ(name(0), "Blog V4");
    EXPECT_EQ(name(1), nullptr);
    rtlsdr_dev_t* dev = nullptr;
    // Index 2 is not below the count of 2, so open answers -1.
    EXPECT_NE(open(&dev, 2), 0) << "no third device";
}

TEST_F(RtlSim, ReadCarriesThePulseUntilCancelledFromTheCallback) {
    auto setRate = Driver<decltype(&rtlsdr_set_sample_rate)>("rtlsdr_set_sample_rate");
    auto gainMode = Driver<decltype(&rtlsdr_set_tuner_gain_mode)>("rtlsdr_set_tuner_gain_mode");
    auto gain = Driver<decltype(&rtlsdr_set_tuner_gain)>("rtlsdr_set_tuner_gain");
    auto read = Driver<decltype(&rtlsdr_read_async)>("rtlsdr_read_async");
    control.SetPaced(false);
    // 0.01 s at 250 kHz is 2500 samples per period. A quarter, 625, is the pulse, and a strength
    // of 3.0 makes the pulse power 1 + 3 = 4 times the noise.
    control.SetPulse(0.01, 0.25, 3.0); // 2500 samples at 250 kHz, a quarter of them four times the power
    rtlsdr_dev_t* dev = OpenDevice();
    ASSERT_EQ(setRate(dev, 250000), 0);
    gainMode(dev, 1);
    gain(dev, 200); // 20 dB keeps the noise well inside the byte range
    struct Context {
        // The period and pulse lengths match SetPulse's 2500 and 625 samples.
        PulseFold fold{2500, 625};
        rtlsdr_dev_t* dev = nullptr;
        decltype(&rtlsdr_cancel_async) cancel = nullptr;
        uint32_t lastLength = 0;
    } context;
    context.dev = dev;
    context.cancel = Driver<decltype(&rtlsdr_cancel_async)>("rtlsdr_cancel_async");
    auto callback = [](unsigned char* buffer, uint32_t length, void* opaque) {
        auto* ctx = static_cast<Context*>(opaque);
        ctx->lastLength = length;
        for (uint32_t i = 0; i < length; i += 2)
            ctx->fold.Add(buffer[i] - 127.5, buffer[i + 1] - 127.5);
        // After 100 periods (250000 samples) the callback cancels its own read, which must then
        // return 0.
        if (ctx->fold.samples >= 100 * 2500)
            ctx->cancel(ctx->dev);
    };
    // 16384 is a multiple of 512, so it is kept: blocks of 8192 complex samples arrive as 16384
    // bytes.
    EXPECT_EQ(read(dev, callback, &context, 0, 16384), 0);
    EXPECT_EQ(context.lastLength, 16384u);
    EXPECT_NEAR(context.fold.Ratio(), 4.0, 0.3);
    close(dev);
}

TEST_F(RtlSim, AnEarlyEndReturnsItsCodeWithoutACancel) {
    auto setRate = Driver<decltype(&rtlsdr_set_sample_rate)>("rtlsdr_set_sample_rate");
    auto read = Driver<decltype(&rtlsdr_read_async)>("rtlsdr_read_async");
    control.SetPaced(false);
    // The stream ends itself with -5 after 24576 samples. At 8192 samples per 16384-byte buffer,
    // that is exactly three callbacks.
    control.EndStreamAfter(3 * 8192, -5);
    rtlsdr_dev_t* dev = OpenDevice();
    setRate(dev, 2048000);
    uint32_t buffers = 0;
    EXPECT_EQ(read(
                  dev, [](unsigned char*, uint32_t, void* ctx) { ++*static_cast<uint32_t*>(ctx); }, &buffers,
                  0, 16384),
              -5);
    EXPECT_EQ(buffers, 3u);
    EXPECT_EQ(control.SamplesDelivered(), 3u * 8192);
    close(dev);
}

TEST_F(RtlSim, NoiseGrowsWithTheManualGain) {
    auto gainMode = Driver<decltype(&rtlsdr_set_tuner_gain_mode)>("rtlsdr_set_tuner_gain_mode");
    auto gain = Driver<decltype(&rtlsdr_set_tuner_gain)>("rtlsdr_set_tuner_gain");
    rtlsdr_dev_t* dev = OpenDevice();
    gainMode(dev, 1);
    gain(dev, 100);
    const double low = control.NoiseSigma();
    gain(dev, 300);
    const double high = control.NoiseSigma();
    // 100 tenths is 10 dB and 300 is 30 dB. The 20 dB difference is a factor of 10 in amplitude.
    EXPECT_NEAR(high / low, 10.0, 1e-9) << "20 dB more gain is ten times the noise amplitude";
    close(dev);
}

// Each variant goes into its own folder, because both install under the same file name,
// librtlsdr.so.0.
TEST(RtlSimBuilds, AVariantLacksExactlyItsExport) {
    TempFolder folder;
    sim::RtlSimInstall noCancel(folder.Path(), sim::RtlSimBuild::WithoutCancelAsync);
    EXPECT_EQ(noCancel.Library().Symbol("rtlsdr_cancel_async"), nullptr);
    EXPECT_NE(noCancel.Library().Symbol("rtlsdr_read_async"), nullptr);
    TempFolder other;
    sim::RtlSimInstall noGains(other.Path(), sim::RtlSimBuild::WithoutTunerGains);
    EXPECT_EQ(noGains.Library().Symbol("rtlsdr_get_tuner_gains"), nullptr);
    EXPECT_NE(noGains.Library().Symbol("rtlsdr_cancel_async"), nullptr);
}

// The AirSpy simulation is linked: the test calls the library functions by their own names.
class AirspySim : public ::testing::Test {
protected:
    // Collect fills this on the library's receive thread. The mutex guards the vectors, and
    // samples is atomic so Eventually can poll it without the lock. Once any transfer fails the
    // check, recordOk stays false.
    struct Received {
        std::mutex mutex;
        std::vector<int> counts;
        std::vector<uint64_t> dropped;
        std::atomic<uint64_t> samples{0};
        bool recordOk = true;
        airspy_device* device = nullptr;
    };

    // Records each transfer's count and dropped total, and checks the device, the float I/Q type
    // and the sample pointer. It returns 0 so that the stream goes on.
    static int Collect(airspy_transfer* transfer) {
        auto* received = static_cast<Received*>(transfer->ctx);
        std::lock_guard lock(received->mutex);
        received->counts.push_back(transfer->sample_count);
        received->dropped.push_back(transfer->dropped_samples);
        received->recordOk = received->recordOk && transfer->device == received->device &&
                             transfer->sample_type == AIRSPY_SAMPLE_FLOAT32_IQ &&
                             transfer->samples != nullptr;
        received->samples += static_cast<uint64_t>(transfer->sample_count);
        return 0;
    }

    // The linked AirSpy simulation persists between tests, so SetUp resets it before opening. The
    // device is kept for Collect's check.
    void SetUp() override {
        control.Reset();
        ASSERT_EQ(airspy_open(&device), AIRSPY_SUCCESS);
        received.device = device;
    }
    // Closes only if SetUp's open succeeded.
    void TearDown() override {
        if (device)
            airspy_close(device);
    }

    sim::SimControl& control = sim::AirspySim();
    airspy_device* device = nullptr;
    Received received;
};

TEST_F(AirspySim, ListsItsRatesAndAcceptsOnlyThose) {
    uint32_t count = 0;
    // A length of 0 asks for the number of rates, written into the first element.
    ASSERT_EQ(airspy_get_samplerates(device, &count, 0), AIRSPY_SUCCESS);
    ASSERT_EQ(count, 2u);
    std::vector<uint32_t> rates(count);
    ASSERT_EQ(airspy_get_samplerates(device, rates.data(), count), AIRSPY_SUCCESS);
    EXPECT_EQ(rates, (std::vector<uint32_t>{10000000, 2500000}));
    EXPECT_EQ(airspy_set_samplerate(device, 2500000), AIRSPY_SUCCESS);
    EXPECT_EQ(airspy_set_samplerate(device, 3000000), AIRSPY_ERROR_INVALID_PARAM);
    uint8_t status = 0;
    ASSERT_EQ(airspy_si5351c_read(device, 0, &status), AIRSPY_SUCCESS);
    // Bit 0x10 is set in the default register value, and SetReferenceRegister replaces the whole
    // value.
    EXPECT_EQ(status & 0x10, 0x10) << "no reference clock by default";
    control.SetReferenceRegister(0x00);
    airspy_si5351c_read(device, 0, &status);
    EXPECT_EQ(status, 0x00);
}

TEST_F(AirspySim, OpenFindsNoDeviceWhenNoneIsAttached) {
    control.SetDevices(0, {});
    airspy_device* none = nullptr;
    // With no device attached, open answers not-found and leaves the pointer null.
    EXPECT_EQ(airspy_open(&none), AIRSPY_ERROR_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
}

TEST_F(AirspySim, StreamsFloatTransfersThroughTheLibrarysRecord) {
    control.SetPaced(false);
    control.SetTransferSamples(4096);
    // 0.002 s at 2.5 MS/s is 5000 samples, half of them the pulse. A strength of 1.0 gives a ratio
    // of 1 + 1 = 2.
    control.SetPulse(0.002, 0.5, 1.0); // 5000 samples at 2.5 MS/s, half of them twice the power
    airspy_set_samplerate(device, 2500000);
    airspy_set_sensitivity_gain(device, 10);
    PulseFold fold{5000, 2500};
    auto fromThread = [](airspy_transfer* transfer) {
        auto* fold = static_cast<PulseFold*>(transfer->ctx);
        const float* iq = static_cast<const float*>(transfer->samples);
        for (int i = 0; i < transfer->sample_count; ++i)
            fold->Add(iq[2 * i], iq[2 * i + 1]);
        return fold->samples >= 200000 ? 1 : 0; // a non-zero answer ends the stream
    };
    ASSERT_EQ(airspy_start_rx(device, fromThread, &fold), AIRSPY_SUCCESS);
    // airspy_is_streaming answers AIRSPY_TRUE while streaming, so AIRSPY_SUCCESS (zero) means the
    // callback's non-zero answer has ended the thread.
    EXPECT_TRUE(Eventually([&] { return airspy_is_streaming(device) == AIRSPY_SUCCESS; }));
    airspy_stop_rx(device);
    EXPECT_GE(fold.samples, 200000u);
    EXPECT_NEAR(fold.Ratio(), 2.0, 0.15);

    // A second start on the same device shows that rx can restart after a stop. The first count is
    // the 4096 set above.
    ASSERT_EQ(airspy_start_rx(device, Collect, &received), AIRSPY_SUCCESS);
    EXPECT_TRUE(Eventually([&] { return received.samples >= 10 * 4096; }));
    airspy_stop_rx(device);
    std::lock_guard lock(received.mutex);
    EXPECT_TRUE(received.recordOk);
    EXPECT_EQ(received.counts.front(), 4096);
}

TEST_F(AirspySim, ADroppedBurstIsReportedByTheNextTransfer) {
    control.SetPaced(false);
    control.SetTransferSamples(1000);
    // After 2000 delivered samples (two 1000-sample transfers), 5000 are dropped. The third
    // transfer reports them, and later ones report zero again.
    control.DropSamples(2000, 5000);
    ASSERT_EQ(airspy_start_rx(device, Collect, &received), AIRSPY_SUCCESS);
    EXPECT_TRUE(Eventually([&] { return received.samples >= 5000; }));
    airspy_stop_rx(device);
    std::lock_guard lock(received.mutex);
    ASSERT_GE(received.dropped.size(), 5u);
    EXPECT_EQ(received.dropped[0], 0u);
    EXPECT_EQ(received.dropped[1], 0u);
    EXPECT_EQ(received.dropped[2], 5000u);
    EXPECT_EQ(received.dropped[3], 0u);
}

TEST_F(AirspySim, AStallHoldsDeliveryUntilCleared) {
    control.SetPaced(false);
    control.SetTransferSamples(1000);
    // Delivery halts at 3000 samples. The 50 ms sleep shows no more arrive, while the stream still
    // counts as running.
    control.SetStall(3000);
    ASSERT_EQ(airspy_start_rx(device, Collect, &received), AIRSPY_SUCCESS);
    EXPECT_TRUE(Eventually([&] { return received.samples >= 3000; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(received.samples.load(), 3000u);
    EXPECT_TRUE(airspy_is_streaming(device));
    control.ClearStall();
    EXPECT_TRUE(Eventually([&] { return received.samples >= 6000; }));
    airspy_stop_rx(device);
}

TEST_F(AirspySim, AnEarlyEndStopsTheReceiveThreadByItself) {
    control.SetPaced(false);
    control.SetTransferSamples(1000);
    // The stream ends with code 0 after exactly three 1000-sample transfers.
    control.EndStreamAfter(3000, 0);
    ASSERT_EQ(airspy_start_rx(device, Collect, &received), AIRSPY_SUCCESS);
    // No stop from the program: the library's thread ends on its own, as an unplugged receiver's does.
    EXPECT_TRUE(Eventually([&] { return airspy_is_streaming(device) == AIRSPY_SUCCESS; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(received.samples.load(), 3000u);
    EXPECT_EQ(control.SamplesDelivered(), 3000u);
    airspy_stop_rx(device);
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.counts, (std::vector<int>{1000, 1000, 1000}));
}

// The stream is paced here, since SetPaced(false) is not called.
TEST_F(AirspySim, APacedStreamNeverRunsAheadOfItsRate) {
    control.SetTransferSamples(8192);
    airspy_set_samplerate(device, 2500000);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(airspy_start_rx(device, Collect, &received), AIRSPY_SUCCESS);
    EXPECT_TRUE(Eventually([&] { return received.samples >= 5 * 8192; }));
    airspy_stop_rx(device);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Time is measured from before the start, so the bound is loose. Delivered samples may never
    // exceed elapsed seconds times 2.5 MS/s.
    EXPECT_LE(static_cast<double>(received.samples.load()), elapsed * 2500000.0);
}

TEST_F(AirspySim, NoiseFollowsTheGainStages) {
    // With both AGCs off, the manual stage gains set the noise. Sensitivity 21 is compared against
    // the lower setting 3.
    airspy_set_lna_agc(device, 0);
    airspy_set_mixer_agc(device, 0);
    airspy_set_lna_gain(device, 5);
    airspy_set_mixer_gain(device, 5);
    airspy_set_vga_gain(device, 5);
    const double low = control.NoiseSigma();
    airspy_set_vga_gain(device, 15);
    EXPECT_GT(control.NoiseSigma(), low);
    airspy_set_sensitivity_gain(device, 21);
    const double top = control.NoiseSigma();
    airspy_set_sensitivity_gain(device, 3);
    EXPECT_LT(control.NoiseSigma(), top);
}

} // namespace
