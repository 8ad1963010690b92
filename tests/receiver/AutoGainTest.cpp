// The automatic gain search against the simulated receivers. A small harness stands in for the main
// window: its Band Watch runs stream from the simulated librtlsdr or libairspy (free-running, so the
// test does not wait for real time), each block advances an injected clock by the time it stands for,
// RTL-SDR blocks go through the I/Q level sampling, a spectrum per 100 ms goes through the Band Watch
// delivery (which feeds the noise window), and the search is stepped every 200 ms as the UI timer does.
#include "receiver/AutoGain.h"

#include "receiver/Bandwatch.h"
#include "receiver/IqLevel.h"
#include "receiver/Processingengine.h"
#include "receiver/Receiverconfig.h"
#include "receiver/Rtldevice.h"
#include "tests/receiver/GainTestClock.h"
#include "tests/sim/SimInstall.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <gtest/gtest.h>
#include <libairspy/airspy.h>
#include <thread>

namespace {

using gain_test::TickClock;

// PowerSpectrum and the Band Watch delivery both use this channel count; ChannelsText reports the
// matching "32".
constexpr std::uint32_t kChannels = 32;
// A spectrum needs 32 * 32 = 1024 consecutive samples; a block with fewer yields none.
constexpr std::uint32_t kFramesPerSpectrum = 32;
// In free-running mode each block moves the clock by this much. Five blocks make one spectrum
// period and ten make one timer tick.
constexpr std::uint32_t kBlockMs = 20;     // what one streamed block stands for
constexpr std::uint32_t kSpectrumMs = 100; // one integrated spectrum per 100 ms
constexpr std::uint32_t kTimerMs = 200;    // the UI timer
// This is 8192 byte pairs per buffer: all of them are level-sampled, but only the first 1024
// become a spectrum.
constexpr std::uint32_t kRtlBufferBytes = 16384;
constexpr std::uint32_t kAirspyTransferSamples = 4096;
constexpr std::uint32_t kSampleRateHz = 2400000;
constexpr std::uint32_t kAirspyRateHz = 2500000;
constexpr std::uint32_t kFrequencyHz = 100000000;
// The gain in the settings before the button is pressed; every failed search must show it again.
const char kSavedGain[] = "12.5";

enum class Receiver { Rtl, Airspy };

// Power per channel of kFramesPerSpectrum frames of kChannels samples, by a plain DFT, zero frequency
// in the middle as the channeliser delivers it.
std::vector<double> PowerSpectrum(const std::vector<std::complex<double>>& samples) {
    // Each frame's 32-point DFT adds |X[k]|^2 / 32, so the result is the mean over frames. Bin k
    // is stored at (k + 16) % 32, so k = 0 lands at index 16 and k = 17 at index 1.
    std::vector<double> power(kChannels, 0.0);
    const double step = -2.0 * M_PI / kChannels;
    for (std::uint32_t frame = 0; frame < kFramesPerSpectrum; ++frame) {
        const std::complex<double>* x = samples.data() + frame * kChannels;
        for (std::uint32_t k = 0; k < kChannels; ++k) {
            std::complex<double> sum = 0.0;
            for (std::uint32_t t = 0; t < kChannels; ++t)
                sum += x[t] * std::polar(1.0, step * k * t);
            power[(k + kChannels / 2) % kChannels] += std::norm(sum) / kFramesPerSpectrum;
        }
    }
    return power;
}

// The host drives both the streaming runs and the 200 ms search steps from one injected clock, so
// all the search's time limits run in clock time.
class Harness final : public TAutoGainHost {
public:
    Harness(Receiver receiver, const std::string& folder) : receiver_(receiver) {
        if (receiver_ == Receiver::Rtl) {
            // The RTL-SDR simulation is installed into the test's folder, while the AirSpy one is
            // shared and must be reset. Pulses are switched off so that only noise reaches the
            // search.
            rtl_ = std::make_unique<sim::RtlSimInstall>(folder);
            rtl_->Control().SetPulse(0.0, 0.0, 0.0);
            rtl_->Control().SetPaced(false);
        } else {
            sim::AirspySim().Reset();
            sim::AirspySim().SetPulse(0.0, 0.0, 0.0);
            sim::AirspySim().SetPaced(false);
            sim::AirspySim().SetTransferSamples(kAirspyTransferSamples);
        }
        // These globals outlive a harness, so each test starts with sampling off and an empty
        // monitor.
        IqSamplingActive.store(0);
        IqLastSampleTick.store(0);
        ResetIqMonitor();
    }
    ~Harness() {
        IqSamplingActive.store(0);
        // The device is opened lazily by Configure and kept across runs, so it is closed only
        // here.
        if (airspy_)
            airspy_close(airspy_);
    }

    sim::SimControl& Control() { return receiver_ == Receiver::Rtl ? rtl_->Control() : sim::AirspySim(); }
    // Each call builds a new search object over the same state, so nothing lasts between steps
    // except TAutoGainState.
    TAutoGainSearch Search() { return TAutoGainSearch(state, *this); }

    // Presses the button, then runs timer ticks and Band Watch runs until the search has ended or
    // `limitMs` of clock time have passed.
    void PressAndRun(std::uint32_t limitMs = 400000) {
        Search().ButtonClick();
        const std::uint32_t end = clock.TickMs() + limitMs;
        // The first step comes one timer period after the press, as with the UI timer.
        nextStep_ = clock.TickMs() + kTimerMs;
        // The signed difference still works if the tick wraps. A started run streams to its end
        // inside StreamRun; otherwise time passes one timer period at a time.
        while (state.Active && static_cast<std::int32_t>(end - clock.TickMs()) > 0) {
            if (runMode_ == 1)
                StreamRun();
            else
                Advance(kTimerMs);
        }
    }

    // What happened, for the assertions.
    bool LogHas(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    int LogCount(const std::string& line) const {
        return static_cast<int>(std::count(log.begin(), log.end(), line));
    }

    TickClock clock;
    TAutoGainState state;
    std::vector<std::string> log;
    // The success flag and text of each result box; the tests expect exactly one per search.
    std::vector<std::pair<bool, std::string>> boxes;
    // The gain text at each successful start, one entry per run, which counts runs and retries.
    std::vector<std::string> gainsStarted;
    std::vector<double> tableOverride; // probe answer when set
    // Called at every timer tick, before the step, for faults and button presses.
    std::function<void(Harness&)> onTick;
    // Every spectrum's power is zeroed before delivery.
    bool zeroSpectra = false;
    bool startFails = false;
    bool scheduleArmed = false;
    bool validates = true;
    std::string validationMessage = "Centre frequency is outside the receiver's range.";
    double tsamp = 0.01;
    std::int32_t deviceIndex = 0;
    std::uint64_t dropped = 0;
    int qualityInvalidShown = 0;
    int runControlUpdates = 0;
    std::string gainText = kSavedGain;
    bool agc = true;
    std::int32_t gainMode = 2;
    std::int32_t channelsIndex = 3;
    int externalStopsAt = -1; // timer tick of a stop from outside the search
    // Real cadence: RTL-SDR buffers of the read thread's size for the rate, each standing for its own
    // time, with the spectra it completes published together when it arrives, as the processing
    // thread does.
    bool realCadence = false;
    std::uint32_t rtlRateHz = kSampleRateHz;
    std::vector<std::uint32_t> logTicks; // the clock at each log line

    // TAutoGainHost
    bool IsAirspy() override { return receiver_ == Receiver::Airspy; }
    std::int32_t RunMode() override { return runMode_; }
    bool IsStopRequested() override { return stopRequested_; }
    bool ScheduleArmed() override { return scheduleArmed; }
    // The search must mark the start as its own before asking for it. A failed start leaves
    // runMode_ at 0, so PressAndRun keeps ticking with no run. The drop and spectrum counts
    // restart with every run, which the sample-loss tests rely on.
    void StartBandWatch() override {
        EXPECT_TRUE(state.OwnStart);
        if (startFails || !Configure())
            return;
        gainsStarted.push_back(gainText);
        dropped = 0;
        spectra_ = 0;
        stopRequested_ = false;
        runMode_ = 1;
    }
    void RequestStop() override {
        // A stop is flagged only while streaming; Block and RtlBlock end the stream on it. The
        // search state is told in every case.
        if (runMode_ != 0)
            stopRequested_ = true;
        AutoGainStopFromOutside(state);
    }
    std::uint64_t DroppedBlocks() override { return dropped; }
    std::uint32_t SpectraDeliveredThisRun() override { return spectra_; }
    double TsampSec() override { return tsamp; }
    std::string GainText() override { return gainText; }
    void SetGainText(const std::string& text) override { gainText = text; }
    bool Agc() override { return agc; }
    void SetAgc(bool on) override { agc = on; }
    std::int32_t GainModeIndex() override { return gainMode; }
    void SetGainModeIndex(std::int32_t index) override { gainMode = index; }
    std::int32_t ChannelsIndex() override { return channelsIndex; }
    void SetChannelsIndex(std::int32_t index) override { channelsIndex = index; }
    std::string ChannelsText() override { return "32"; }
    std::int32_t RtlDeviceIndex() override { return deviceIndex; }
    bool ReadRtlGainTable(std::int32_t index, std::vector<double>& gains, std::string& error) override {
        TRtlGainProbe probe;
        // The probe reads the table from the installed RTL-SDR simulation, so SetGainTable decides
        // the candidates.
        return probe.ReadGainTable(rtl_->Path(), index, gains, error);
    }
    void UpdateGainControls() override {}
    void AgcClicked() override {}
    bool ValidateConfiguration(std::string& message) override {
        if (!validates)
            message = validationMessage;
        return validates;
    }
    void ShowQualityInvalid() override { ++qualityInvalidShown; }
    void UpdateRunControls() override { ++runControlUpdates; }
    void ShowAutoGainControls(bool enabled, const std::string& caption, bool active) override {
        buttonEnabled = enabled;
        buttonCaption = caption;
        stateWordShown = active;
    }
    void LogLine(const std::string& text) override {
        log.push_back(text);
        logTicks.push_back(clock.TickMs());
    }
    void ShowResult(bool success, const std::string& text) override { boxes.emplace_back(success, text); }

    // AirSpy: a new Linearity level in the middle of a run, as if the band had changed.
    void ChangeAirspyLevel(int level) {
        ASSERT_NE(airspy_, nullptr);
        airspy_set_linearity_gain(airspy_, static_cast<std::uint8_t>(level));
    }

    bool buttonEnabled = false;
    std::string buttonCaption;
    bool stateWordShown = false;
    int ticks = 0;

private:
    bool Configure() {
        // The gain text is the candidate under test. For AirSpy it becomes the Linearity level by
        // truncation, so "7" gives 7.
        const double gain = std::stod(gainText);
        if (receiver_ == Receiver::Rtl) {
            // The library loads once, but the device is opened again for each run because
            // StreamRun closes it.
            if (!rtlDevice_.IsLoaded() && !rtlDevice_.Load(rtl_->Path()))
                return false;
            return rtlDevice_.Open(0) && rtlDevice_.Configure(rtlRateHz, kFrequencyHz, false, gain, 0);
        }
        if (!airspy_ && airspy_open(&airspy_) != AIRSPY_SUCCESS)
            return false;
        // Samples arrive as float32 I/Q pairs, which AirspyTransfer reads two floats at a time.
        return airspy_set_sample_type(airspy_, AIRSPY_SAMPLE_FLOAT32_IQ) == AIRSPY_SUCCESS &&
               airspy_set_samplerate(airspy_, kAirspyRateHz) == AIRSPY_SUCCESS &&
               airspy_set_linearity_gain(airspy_, static_cast<std::uint8_t>(gain)) == AIRSPY_SUCCESS;
    }

    // One timer period without a run, or the time of one block within a run.
    void Advance(std::uint32_t ms) {
        clock.Advance(ms);
        // Every 200 ms crossing of nextStep_ gives one tick, so in free-running mode only every
        // tenth block steps the search. The condition rereads the clock, so a jump made by onTick
        // is caught up tick by tick in this same loop.
        while (static_cast<std::int32_t>(clock.TickMs() - nextStep_) >= 0) {
            nextStep_ += kTimerMs;
            ++ticks;
            if (onTick)
                onTick(*this);
            // The outside stop comes before the step of the same tick, so that step already sees
            // it.
            if (ticks == externalStopsAt)
                RequestStop();
            Search().Step();
        }
    }

    void StreamRun() {
        if (receiver_ == Receiver::Rtl) {
            // ReadAsync returns once a callback has cancelled it. Closing here makes Configure
            // reopen the device at the next candidate's gain.
            rtlDevice_.ReadAsync(&Harness::RtlBlock, this, 4,
                                 realCadence ? RtlReadBufferBytes(rtlRateHz) : kRtlBufferBytes);
            rtlDevice_.Close();
        } else {
            streamEnded_ = false;
            ASSERT_EQ(airspy_start_rx(airspy_, &Harness::AirspyTransfer, this), AIRSPY_SUCCESS);
            // This waits until AirspyTransfer has returned nonzero and set streamEnded_.
            ASSERT_TRUE(sim::Eventually([this] { return streamEnded_.load(); }));
            airspy_stop_rx(airspy_);
        }
        // After the stream nothing is running or pending, so PressAndRun goes back to timer
        // periods until the search starts another run.
        runMode_ = 0;
        stopRequested_ = false;
    }

    // Returns false when the run must end.
    bool Block(const std::vector<std::complex<double>>& samples) {
        const std::size_t needed = kChannels * kFramesPerSpectrum;
        // A spectrum is due if its time falls within this block. After a delivery at T,
        // nextSpectrum_ is T+100; blocks at T+20, 40 and 60 fail, and at T+80 the test gives
        // 80+20-100 = 0, so every fifth block delivers.
        if (static_cast<std::int32_t>(clock.TickMs() + kBlockMs - nextSpectrum_) >= 0 &&
            samples.size() >= needed) {
            nextSpectrum_ = clock.TickMs() + kSpectrumMs;
            std::vector<double> spectrum = PowerSpectrum(samples);
            if (zeroSpectra)
                std::fill(spectrum.begin(), spectrum.end(), 0.0);
            std::string error;
            if (DeliverSpectrumToBandWatch(bandWatch_, spectrum, kChannels, true, error))
                ++spectra_;
        }
        // The clock moves only after delivery, so a step triggered by this block already counts
        // its spectrum.
        Advance(kBlockMs);
        return !stopRequested_ && state.Active;
    }

    // One RTL-SDR buffer at the real cadence: it arrives once its time has passed, the read thread
    // samples its levels, and the spectra it completes (one per tsamp of samples) are published at
    // once.
    bool RealBlock(const unsigned char* buffer, std::uint32_t length) {
        const std::uint32_t pairs = length / 2;
        // Whole milliseconds move the clock and the fraction carries. For example, 8192 pairs at
        // 2.4 MHz stand for 3.413 ms: 3 ms now and 0.413 kept for the next buffer.
        blockMs_ += pairs * 1000.0 / rtlRateHz;
        const auto ms = static_cast<std::uint32_t>(blockMs_);
        blockMs_ -= ms;
        Advance(ms);
        // A buffer whose time passes a stop is dropped before level sampling, as is a buffer after
        // the search has ended.
        if (stopRequested_ || !state.Active)
            return false;
        SampleIqLevels(buffer, pairs);
        const std::size_t needed = kChannels * kFramesPerSpectrum;
        pairsTowardsSpectrum_ += pairs;
        // At 2.4 MHz with tsamp 0.1, a spectrum takes 240000 pairs. The count carries across
        // buffers, so a buffer may complete none or several, and spectra average one per tsamp.
        const double pairsPerSpectrum = rtlRateHz * tsamp;
        for (std::uint32_t k = 0; pairsTowardsSpectrum_ >= pairsPerSpectrum; ++k) {
            pairsTowardsSpectrum_ -= pairsPerSpectrum;
            // Spectra completed by one buffer take successive 1024-pair stretches of it, wrapping
            // over the pairs - 1023 possible starts.
            const std::size_t first = (k * needed) % (pairs - needed + 1);
            std::vector<std::complex<double>> samples(needed);
            for (std::size_t i = 0; i < needed; ++i)
                samples[i] = {buffer[2 * (first + i)] - 127.5, buffer[2 * (first + i) + 1] - 127.5};
            std::string error;
            if (DeliverSpectrumToBandWatch(bandWatch_, PowerSpectrum(samples), kChannels, true, error))
                ++spectra_;
        }
        return true;
    }

    static void RtlBlock(unsigned char* buffer, std::uint32_t length, void* context) {
        Harness& h = *static_cast<Harness*>(context);
        // Buffers that arrive after a stop are ignored without moving the clock.
        if (h.stopRequested_)
            return;
        if (h.realCadence) {
            if (!h.RealBlock(buffer, length))
                h.rtlDevice_.CancelAsync();
            return;
        }
        // Every pair of the buffer goes through level sampling, though only the first 1024 are
        // turned into a spectrum.
        SampleIqLevels(buffer, length / 2);
        const std::size_t count = std::min<std::size_t>(length / 2, kChannels * kFramesPerSpectrum);
        std::vector<std::complex<double>> samples(count);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = {buffer[2 * i] - 127.5, buffer[2 * i + 1] - 127.5};
        if (!h.Block(samples))
            h.rtlDevice_.CancelAsync();
    }

    // Returning nonzero ends the libairspy stream; streamEnded_ then releases the wait in
    // StreamRun.
    static int AirspyTransfer(airspy_transfer* transfer) {
        Harness& h = *static_cast<Harness*>(transfer->ctx);
        const float* iq = static_cast<const float*>(transfer->samples);
        // sample_count counts I/Q pairs, each two floats, and at most 1024 pairs are used.
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(transfer->sample_count),
                                                        kChannels * kFramesPerSpectrum);
        std::vector<std::complex<double>> samples(count);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = {iq[2 * i], iq[2 * i + 1]};
        if (h.Block(samples))
            return 0;
        h.streamEnded_ = true;
        return 1;
    }

    Receiver receiver_;
    std::unique_ptr<sim::RtlSimInstall> rtl_;
    TRTLDevice rtlDevice_;
    airspy_device* airspy_ = nullptr;
    TBandWatch bandWatch_;
    // 1 while streaming and 0 otherwise, as RunMode reports to the search.
    std::int32_t runMode_ = 0;
    bool stopRequested_ = false;
    std::uint32_t spectra_ = 0;
    // The tick of the next search step, kept 200 ms apart by Advance.
    std::uint32_t nextStep_ = 0;
    // The tick from which the next spectrum is due; it is not reset between runs.
    std::uint32_t nextSpectrum_ = 0;
    double blockMs_ = 0.0;
    double pairsTowardsSpectrum_ = 0.0;
    // This is atomic because it is set in the transfer callback and polled by the wait in
    // StreamRun.
    std::atomic<bool> streamEnded_{false};
};

class AutoGain : public ::testing::Test {
protected:
    tessoral_test::TempFolder folder_;
};

// The ends other than success: the sentence logged, the warning box, the settings as before.
void ExpectStoppedAndRestored(const Harness& h, const std::string& sentence) {
    EXPECT_FALSE(h.state.Active);
    EXPECT_TRUE(h.LogHas("AUTO GAIN STOPPED: " + sentence)) << (h.log.empty() ? "" : h.log.back());
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_FALSE(h.boxes[0].first);
    EXPECT_EQ(h.boxes[0].second, sentence + "\r\n\r\nOriginal gain, AGC and gain mode restored.");
    EXPECT_EQ(h.gainText, kSavedGain);
    EXPECT_TRUE(h.agc);
    EXPECT_EQ(h.gainMode, 2);
    EXPECT_EQ(h.channelsIndex, 3);
    EXPECT_EQ(IqSamplingActive.load(), 0);
    EXPECT_EQ(h.buttonCaption, "Auto gain");
}

TEST_F(AutoGain, AirspyStopsAtTheFirstLinearityLevelFiveDbAboveLevelZero) {
    // The level the simulation was built for: its noise sigma per Linearity level.
    airspy_device* device = nullptr;
    // The expected level comes from the simulation's own noise sigma before any search runs.
    ASSERT_EQ(airspy_open(&device), AIRSPY_SUCCESS);
    airspy_set_linearity_gain(device, 0);
    const double sigma0 = sim::AirspySim().NoiseSigma();
    int expected = -1;
    for (int level = 1; level <= 21 && expected < 0; ++level) {
        airspy_set_linearity_gain(device, static_cast<std::uint8_t>(level));
        const double rise = 20.0 * std::log10(sim::AirspySim().NoiseSigma() / sigma0);
        // Each level must be more than 0.3 dB from +5 dB, so measurement noise cannot move the
        // result by a level.
        ASSERT_GT(std::fabs(rise - 5.0), 0.3) << "the simulation puts a level too close to the target";
        if (rise >= 5.0)
            expected = level;
    }
    airspy_close(device);
    ASSERT_GT(expected, 0);

    Harness h(Receiver::Airspy, folder_.Path());
    h.PressAndRun();
    ASSERT_EQ(h.boxes.size(), 1u) << (h.log.empty() ? "" : h.log.back());
    EXPECT_TRUE(h.boxes[0].first) << h.boxes[0].second;
    const std::string prefix =
        "Initial gain=" + std::to_string(expected) + " (Airspy Linearity); confirmed noise rise +";
    EXPECT_EQ(h.boxes[0].second.rfind(prefix, 0), 0u) << h.boxes[0].second;
    EXPECT_NE(h.boxes[0].second.find(" dB from minimum gain.\r\n\r\nGain retained; AGC OFF."),
              std::string::npos);
    EXPECT_EQ(h.gainText, std::to_string(expected));
    EXPECT_EQ(h.gainMode, kAirspyGainModeLinearity);
    EXPECT_FALSE(h.agc);
    // One run per level from 0, the levels below the result measured once.
    std::vector<std::string> levels;
    for (int level = 0; level <= expected; ++level)
        levels.push_back(std::to_string(level));
    // Confirmation runs as a second window in the same run, so the result's level is started only
    // once as well.
    EXPECT_EQ(h.gainsStarted, levels);
    EXPECT_TRUE(h.LogHas("AUTO GAIN: minimum-gain noise reference stored."));
    EXPECT_TRUE(h.LogHas("AUTO GAIN: checking the candidate in a second independent window."));
    EXPECT_EQ(h.log.back().rfind("AUTO GAIN COMPLETE: " + prefix, 0), 0u);
    EXPECT_EQ(h.buttonCaption, "Auto gain");
    EXPECT_TRUE(h.buttonEnabled);
}

// 6 sigma of the simulated RTL-SDR bytes as a share of 0..255 at a gain in dB.
double RtlSpanPercent(sim::RtlSimInstall& rtl, TRTLDevice& device, double gainDb) {
    // Configuring sets the gain from which the simulation derives its byte sigma.
    EXPECT_TRUE(device.Configure(kSampleRateHz, kFrequencyHz, false, gainDb, 0));
    // Six sigma as a percentage of 255. For example, a sigma of 21.25 codes gives 50%.
    return rtl.Control().NoiseSigma() * 600.0 / 255.0;
}

TEST_F(AutoGain, RtlStopsAtTheTunerStepWhereSixSigmaSpansHalfTheScale) {
    // Steps are in tenths of a dB, so 280 is 28.0 dB.
    const std::vector<int> table = {0, 100, 200, 280, 315, 400};
    double expected = -1;
    {
        sim::RtlSimInstall rtl(folder_.Path());
        rtl.Control().SetGainTable(table);
        TRTLDevice device;
        ASSERT_TRUE(device.Load(rtl.Path()));
        ASSERT_TRUE(device.Open(0));
        for (int tenths : table) {
            const double span = RtlSpanPercent(rtl, device, tenths / 10.0);
            // A margin of two percentage points around 50% keeps the expected step unambiguous.
            ASSERT_GT(std::fabs(span - 50.0), 2.0) << "the simulation puts a step too close to the target";
            if (span >= 50.0) {
                expected = tenths / 10.0;
                break;
            }
        }
    }
    ASSERT_GT(expected, 0);

    Harness h(Receiver::Rtl, folder_.Path());
    h.Control().SetGainTable(table);
    h.PressAndRun();
    ASSERT_EQ(h.boxes.size(), 1u) << (h.log.empty() ? "" : h.log.back());
    EXPECT_TRUE(h.boxes[0].first) << h.boxes[0].second;
    char gain[16];
    // One decimal matches the gain text the search writes, as in "0.0".
    std::snprintf(gain, sizeof gain, "%.1f", expected);
    EXPECT_EQ(h.gainText, gain);
    EXPECT_FALSE(h.agc);
    EXPECT_EQ(
        h.boxes[0].second.rfind(std::string("RTL gain=") + gain + " dB; confirmed 6-sigma span I/Q=", 0), 0u)
        << h.boxes[0].second;
    EXPECT_TRUE(h.LogHas("AUTO GAIN RTL: confirming digital occupancy in a second independent window."));
    EXPECT_EQ(h.gainsStarted.front(), "0.0");
    EXPECT_EQ(h.gainsStarted.back(), gain);
    EXPECT_TRUE(h.LogHas("AUTO GAIN: trying " + std::string(gain) + " dB."));
}

TEST_F(AutoGain, RtlSearchFitsItsTimeLimitsAtTheRealCadenceOfEveryOfferedRate) {
    // A step below the target and the first of the simulated tuner's steps that reaches it.
    std::vector<int> table = {0};
    {
        sim::RtlSimInstall rtl(folder_.Path());
        TRTLDevice device;
        ASSERT_TRUE(device.Load(rtl.Path()));
        ASSERT_TRUE(device.Open(0));
        // Starting below 48% and taking the first step above 52% gives a two-step table, clear of
        // the target on both sides.
        ASSERT_LT(RtlSpanPercent(rtl, device, 0.0), 48.0);
        for (int tenths : {100, 200, 280, 315, 400})
            if (table.size() == 1 && RtlSpanPercent(rtl, device, tenths / 10.0) > 52.0)
                table.push_back(tenths);
    }
    ASSERT_EQ(table.size(), 2u);
    char target[16];
    std::snprintf(target, sizeof target, "%.1f", table[1] / 10.0);
    // A tuner such as the R820T offers 29 steps: the five minutes of the search must leave each of
    // them its measurement, and a confirmed step must end within its 45 seconds.
    constexpr std::uint32_t kTunerSteps = 29;
    // This is 300000 / 29 = 10344 ms for each candidate.
    constexpr std::uint32_t kStepBudgetMs = 300000 / kTunerSteps;
    constexpr std::uint32_t kCandidateLimitMs = 45000;
    for (const std::string& rate : SampleRateList(0)) {
        SCOPED_TRACE(rate + " MS/s");
        Harness h(Receiver::Rtl, folder_.Path());
        h.Control().SetGainTable(table);
        h.realCadence = true;
        // The rate text is in MS/s, so "2.4" becomes 2400000 Hz.
        h.rtlRateHz = static_cast<std::uint32_t>(std::lround(std::stod(rate) * 1e6));
        // A longer tsamp means fewer spectra per second of samples, which is the hardest case for
        // the time limits.
        h.tsamp = 0.1; // the slowest spectra the search accepts
        h.PressAndRun();
        ASSERT_EQ(h.boxes.size(), 1u) << (h.log.empty() ? "" : h.log.back());
        EXPECT_TRUE(h.boxes[0].first) << h.boxes[0].second;
        EXPECT_EQ(h.gainText, target);
        std::vector<std::uint32_t> starts;
        // The clock at each "trying" line marks a candidate's start, and the last log line marks
        // the end of the search.
        for (std::size_t i = 0; i < h.log.size(); ++i)
            if (h.log[i].rfind("AUTO GAIN: trying ", 0) == 0)
                starts.push_back(h.logTicks[i]);
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_LE(starts[1] - starts[0], kStepBudgetMs);
        EXPECT_LT(h.logTicks.back() - starts[1], kCandidateLimitMs);
    }
}

TEST_F(AutoGain, RtlTableThatNeverReachesTheTargetIsExhausted) {
    Harness h(Receiver::Rtl, folder_.Path());
    h.Control().SetGainTable({0, 50, 100});
    h.PressAndRun();
    ExpectStoppedAndRestored(
        h, "RTL 50% digital occupancy was not reached on both I and Q in the supported gain "
           "range. No setting accepted.");
    // All three steps stay below 50%, and each is started once.
    EXPECT_EQ(h.gainsStarted, (std::vector<std::string>{"0.0", "5.0", "10.0"}));
}

TEST_F(AutoGain, SettlingLastsThreeThousandTsampPlus1500Ms) {
    for (double tsamp : {0.1, 0.01}) {
        Harness h(Receiver::Airspy, folder_.Path());
        h.tsamp = tsamp;
        std::uint32_t firstSpectrum = 0, measuring = 0;
        h.onTick = [&](Harness& harness) {
            if (harness.state.State == 1 && harness.state.FirstSpectrumSeen && firstSpectrum == 0)
                firstSpectrum = harness.state.SettleStart;
            if (harness.state.State == 2 && measuring == 0) {
                measuring = harness.state.WindowStart;
                harness.Search().ButtonClick(); // cancel: this test is about the settling only
            }
        };
        h.PressAndRun();
        // This gives 3000 * 0.1 + 1500 = 1800 ms and 3000 * 0.01 + 1500 = 1530 ms. Measuring is
        // only noticed on a step, so it starts within one timer period after that.
        const std::uint32_t settle = static_cast<std::uint32_t>(std::lround(3000 * tsamp + 1500));
        EXPECT_GE(measuring - firstSpectrum, settle) << tsamp;
        EXPECT_LT(measuring - firstSpectrum, settle + kTimerMs) << tsamp;
        ExpectStoppedAndRestored(h, "Cancelled by operator.");
    }
}

TEST_F(AutoGain, SampleLossRestartsTheCandidateThreeTimesThenStops) {
    Harness h(Receiver::Rtl, folder_.Path());
    h.Control().SetGainTable({0, 50, 100});
    // One new dropped block in every measuring window of the run.
    h.onTick = [](Harness& harness) {
        if (harness.state.State == 2 && harness.dropped == 0)
            harness.dropped = 1;
    };
    h.PressAndRun();
    ExpectStoppedAndRestored(
        h, "Sample loss persisted during measurement after three retries at the same gain. "
           "Check CPU/USB load; try a lower sample rate and recalibrate at the rate used for "
           "recording.");
    // Dropped restarts at 0 with every run, so each run loses exactly one block: the first run
    // plus three retries gives four runs at 0.0.
    EXPECT_EQ(h.gainsStarted, (std::vector<std::string>(4, "0.0")));
    for (int retry = 1; retry <= 3; ++retry)
        EXPECT_TRUE(h.LogHas("AUTO GAIN: restarting this gain to clear queued samples, retry " +
                             std::to_string(retry) + "/3."));
    // Because the count restarts per run, each discarded window reports total 1 and previous 0.
    EXPECT_EQ(h.LogCount("AUTO GAIN: sample loss during measurement; total dropped=1, previous=0. Discarding "
                         "window at gain 0.0."),
              4);
}

TEST_F(AutoGain, LossesWhileSettlingRestartTheSettlingInterval) {
    Harness h(Receiver::Airspy, folder_.Path());
    std::uint32_t measuring = 0, firstSpectrum = 0;
    h.onTick = [&](Harness& harness) {
        // The first three ticks after the first spectrum each add a drop. Each restarts settling,
        // so measuring comes at least two ticks plus 1530 ms (tsamp 0.01) after the first.
        if (harness.state.State == 1 && harness.state.FirstSpectrumSeen) {
            if (firstSpectrum == 0)
                firstSpectrum = harness.clock.TickMs();
            if (harness.dropped < 3)
                ++harness.dropped; // three drops on three ticks
        }
        if (harness.state.State == 2 && measuring == 0) {
            measuring = harness.clock.TickMs();
            harness.Search().ButtonClick();
        }
    };
    h.PressAndRun();
    EXPECT_GE(measuring - firstSpectrum, 1530u + 2 * kTimerMs);
    EXPECT_TRUE(
        h.LogHas("AUTO GAIN: startup/settling losses=3 blocks; now starting a fresh measurement after a "
                 "loss-free settling interval."));
    ExpectStoppedAndRestored(h, "Cancelled by operator.");
}

TEST_F(AutoGain, EndsByTimeAndFromOutsideWithTheirSentences) {
    const struct {
        const char* name;
        std::function<void(Harness&)> onTick;
        int externalStopAt;
        const char* sentence;
    } cases[] = {
        {"five minutes",
         [](Harness& h) {
             // Jump while measuring a candidate that is well inside its 45 s.
             if (h.state.State == 2 && h.state.CandidateIndex == 1)
                 h.clock.Advance(300000);
         },
         -1, "Automatic gain exceeded 5 minutes."},
        {"45 seconds",
         [](Harness& h) {
             // Checking GainStart means one jump at most: afterwards more than 40 s have passed at
             // this gain.
             if (h.state.State == 2 && h.state.CandidateIndex == 1 &&
                 h.clock.TickMs() - h.state.GainStart < 40000)
                 h.clock.Advance(45000);
         },
         -1, "No complete stable noise measurement within 45 seconds at this gain."},
        {"stop from outside", nullptr, 20, "Cancelled or acquisition stopped before completion."},
    };
    for (const auto& c : cases) {
        Harness h(Receiver::Airspy, folder_.Path());
        h.onTick = c.onTick;
        h.externalStopsAt = c.externalStopAt;
        h.PressAndRun();
        ExpectStoppedAndRestored(h, c.sentence);
    }
}

TEST_F(AutoGain, AConfirmingWindowAtAnotherLevelFailsTheSearch) {
    Harness h(Receiver::Airspy, folder_.Path());
    bool changed = false;
    h.onTick = [&changed](Harness& harness) {
        if (harness.state.Confirming && !changed) {
            changed = true;
            // The level moves one above the candidate during confirmation, so the confirming
            // window's noise differs from the candidate's measurement.
            harness.ChangeAirspyLevel(static_cast<int>(harness.state.CandidateIndex) + 1);
        }
    };
    h.PressAndRun();
    EXPECT_TRUE(changed);
    ExpectStoppedAndRestored(h,
                             "The +5 dB result was not stable in the confirmation window. Retry under stable "
                             "conditions.");
}

TEST_F(AutoGain, ZeroSpectraStopTheMeasurement) {
    Harness h(Receiver::Airspy, folder_.Path());
    h.zeroSpectra = true;
    h.PressAndRun();
    ExpectStoppedAndRestored(h, "Invalid or zero spectral power prevents noise measurement.");
}

TEST_F(AutoGain, PreparationFailuresEndBeforeAnyRun) {
    const struct {
        const char* name;
        Receiver receiver;
        std::function<void(Harness&)> setUp;
        std::string sentence;
    } cases[] = {
        {"no device", Receiver::Rtl, [](Harness& h) { h.deviceIndex = -1; },
         "Select an RTL-SDR device before Auto gain."},
        {"one gain step", Receiver::Rtl,
         [](Harness& h) {
             // Two entries but one distinct value.
             h.Control().SetGainTable({30, 30});
         },
         "RTL tuner has fewer than two distinct gain steps."},
        {"invalid configuration", Receiver::Airspy, [](Harness& h) { h.validates = false; },
         "Centre frequency is outside the receiver's range."},
        {"tsamp too long", Receiver::Airspy, [](Harness& h) { h.tsamp = 0.1001; },
         "Auto gain needs Actual tsamp <= 100 ms. Reduce Expected pulse width or increase Desired samples "
         "per "
         "pulse, then retry."},
        {"no tsamp", Receiver::Rtl, [](Harness& h) { h.tsamp = 0.0; },
         "Auto gain needs Actual tsamp <= 100 ms. Reduce Expected pulse width or increase Desired samples "
         "per "
         "pulse, then retry."},
        {"run does not start", Receiver::Airspy, [](Harness& h) { h.startFails = true; },
         "SDR did not start at the requested gain. See the configuration error in the log."},
    };
    for (const auto& c : cases) {
        Harness h(c.receiver, folder_.Path());
        c.setUp(h);
        h.PressAndRun();
        EXPECT_TRUE(h.gainsStarted.empty()) << c.name;
        // This case's restored settings also fail validation.
        if (c.name == std::string("invalid configuration")) {
            // The restored settings fail the same check: said, and the search still ends.
            EXPECT_EQ(h.qualityInvalidShown, 1);
            EXPECT_TRUE(h.LogHas("AUTO GAIN: restored configuration requires attention: " + c.sentence));
        }
        ExpectStoppedAndRestored(h, c.sentence);
    }
}

TEST_F(AutoGain, ButtonDoesNothingWhileAScheduleIsArmedOrARunIsActive) {
    Harness h(Receiver::Airspy, folder_.Path());
    h.scheduleArmed = true;
    // With a schedule armed, the press changes nothing, not even the run controls.
    h.Search().ButtonClick();
    EXPECT_FALSE(h.state.Active);
    EXPECT_EQ(h.runControlUpdates, 0);
    // Busy: a press inside a step or the preparation returns at once.
    h.scheduleArmed = false;
    // Busy marks a step or the preparation in progress.
    h.state.Busy = true;
    h.Search().ButtonClick();
    EXPECT_FALSE(h.state.Active);
}

} // namespace

namespace {

TEST_F(AutoGain, AirspyWithoutANoiseRiseTriesEveryLevelAndRestores) {
    Harness h(Receiver::Airspy, folder_.Path());
    // Every run is put back to Linearity 0 as soon as it streams: the noise never rises.
    h.onTick = [](Harness& harness) {
        // Each settling period puts the device back at level 0, so every window measures the noise
        // of level 0.
        if (harness.state.State == 1)
            harness.ChangeAirspyLevel(0);
    };
    h.PressAndRun();
    ExpectStoppedAndRestored(h,
                             "Noise did not rise by +5 dB anywhere in the supported gain range. No setting "
                             "accepted.");
    // Linearity levels 0 to 21 are each started once.
    ASSERT_EQ(h.gainsStarted.size(), 22u);
    EXPECT_EQ(h.gainsStarted.front(), "0");
    EXPECT_EQ(h.gainsStarted.back(), "21");
    const std::string lastRise = "AUTO GAIN: gain=21, noise rise=";
    // The level-21 rise is logged once because no window reached confirmation.
    EXPECT_EQ(std::count_if(h.log.begin(), h.log.end(),
                            [&](const std::string& line) { return line.rfind(lastRise, 0) == 0; }),
              1);
}

TEST_F(AutoGain, RtlSamplesAtTheRailsStopTheSearch) {
    Harness h(Receiver::Rtl, folder_.Path());
    // 49.6 dB drives the simulated bytes far beyond 0..255.
    h.Control().SetGainTable({0, 496});
    h.PressAndRun();
    ExpectStoppedAndRestored(h, "RTL samples reached 98% of the delivered I/Q range. Gain search stopped "
                                "before accepting this setting.");
    EXPECT_EQ(h.gainsStarted, (std::vector<std::string>{"0.0", "49.6"}));
}

TEST_F(AutoGain, UnstableNoiseStopsAirspyAtOnceAndRtlAfterThreeRetries) {
    const struct {
        Receiver receiver;
        int retries;
    } cases[] = {{Receiver::Airspy, 0}, {Receiver::Rtl, 3}};
    for (const auto& c : cases) {
        Harness h(c.receiver, folder_.Path());
        h.Control().SetGainTable({0, 100});
        // While a window collects, the band's power jumps by 10 dB and back on alternate ticks.
        h.onTick = [](Harness& harness) {
            // While a window collects, even ticks switch the simulated pulse on and odd ticks
            // switch it off.
            const bool loud = harness.state.State == 2 && harness.ticks % 2 == 0;
            harness.Control().SetPulse(loud ? 1.0 : 0.0, 1.0, 9.0);
        };
        h.PressAndRun();
        ExpectStoppedAndRestored(h, "Noise remains unstable: drift >0.5 dB or spread >1.5 dB. Check "
                                    "interference and see the Acquisition log.");
        for (int retry = 1; retry <= 3; ++retry)
            EXPECT_EQ(h.LogHas("AUTO GAIN: RTL noise unstable; discarding window. Retry " +
                               std::to_string(retry) + "/3 at the same gain."),
                      retry <= c.retries);
        // All of it at the first candidate, in one run.
        EXPECT_EQ(h.gainsStarted.size(), 1u);
    }
}

TEST_F(AutoGain, ARunThatEndsWhileMeasuringStopsTheSearch) {
    Harness h(Receiver::Rtl, folder_.Path());
    h.Control().SetGainTable({0, 100});
    h.onTick = [](Harness& harness) {
        // Once measuring, the simulated stream is told to end, so the run ends in the middle of a
        // window.
        if (harness.state.State == 2)
            harness.Control().EndStreamAfter(0, 0);
    };
    h.PressAndRun();
    ExpectStoppedAndRestored(h, "Acquisition stopped during noise measurement.");
    // The search stops at the first candidate without trying another.
    EXPECT_EQ(h.gainsStarted, (std::vector<std::string>{"0.0"}));
}

} // namespace
