// A main window ready to record into a temporary folder through the simulated receivers, with a
// clock whose tick count starts just before the 32-bit wrap and can be pushed forward; shared by the
// tests of run control, the UI timer and the end-of-observation report.
#pragma once

#include "app/DateValue.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "receiver/Jsonsidecar.h"
#include "receiver/Runtimer.h"
#include "tests/app/RegionalLocales.h"
#include "tests/filterbank/HeaderOfFile.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/receiver/RecordingHostFixture.h"
#include "tests/sim/SimInstall.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace tessoral_test {

// The system clock, with a tick count that starts just before the 32-bit wrap and that a test can
// push forward to let a watchdog's five seconds pass at once.
class SteppingClock final : public platform::Clock {
public:
    explicit SteppingClock(platform::Clock& system) : system_(system), base_(system.TickMs()) {}
    platform::BrokenDownTime UtcNow() override { return system_.UtcNow(); }
    bool UtcToLocal(const platform::BrokenDownTime& utc, platform::BrokenDownTime& local) override {
        return system_.UtcToLocal(utc, local);
    }
    platform::BrokenDownTime LocalClockNow() override { return system_.LocalClockNow(); }
    std::uint32_t TickMs() override {
        return held_.load() ? heldTick_.load() : system_.TickMs() - base_ + kNearWrap + skipped_.load();
    }
    void Skip(std::uint32_t ms) { skipped_ += ms; }
    // Stops the tick count where it is, so a case at a watchdog's exact limit cannot drift past it
    // on a loaded machine.
    void Hold() {
        heldTick_ = TickMs();
        held_ = true;
    }
    void Release() { held_ = false; }

private:
    static constexpr std::uint32_t kNearWrap = 0xFFFFFFFFu - 3000;
    platform::Clock& system_;
    std::uint32_t base_;
    std::atomic<std::uint32_t> skipped_{0};
    std::atomic<bool> held_{false};
    std::atomic<std::uint32_t> heldTick_{0};
};

class RecordingWindow : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        rtl = std::make_unique<sim::RtlSimInstall>(program.Path());
        rtl->Control().SetDevices(1, {"Blog V4"});
        rtl->Control().SetPulse(0.1, 0.1, 1.0);
        sim::AirspySim().Reset();
        sim::AirspySim().SetPulse(0.1, 0.1, 1.0);
        platform::InstallClockForTesting(&clock);
        RunWatch = TRunWatchState();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        platform::InstallClockForTesting(nullptr);
    }

    // A ready window: source from the catalogue, observatory saved, a two-second observation
    // into `output` on the chosen receiver.
    TForm1& Ready(bool airspy, const std::string& output) {
        TForm1& form = StartWithCatalogue();
        form.edAcqSourceName->setText("J0332+5434");
        form.btnAcqGetATNFClick(form.btnAcqGetATNF);
        form.edObservatoryName->setText("Dwingeloo");
        form.edObservatoryLat->setText("52.81");
        form.edObservatoryLon->setText("6.40");
        form.edObservatoryAlt->setText("20");
        form.btnSaveObservatoryClick(form.btnSaveObservatory);
        if (airspy) {
            form.cbSdrDevice->setCurrentIndex(1);
            form.cbSdrDeviceChange(form.cbSdrDevice);
            form.cbSampleRate->setCurrentIndex(form.cbSampleRate->findText("10.000"));
        }
        form.edObservationTimeSec->setText("2");
        form.edOutputFile->setText(QString::fromStdString(output));
        form.ConfigurationCommit(nullptr);
        EXPECT_TRUE(form.btnStartObservation->isEnabled());
        return form;
    }

    // Clicks START OBSERVATION and lets the window run until the final box has been answered; the
    // minute's limit only turns a run that never ends into a failure.
    void Record(TForm1& form, const char* finalTitle, const std::function<void()>& whileRunning = {}) {
        Dialogs().ExpectMessage(platform::DialogResult::Ok, finalTitle);
        QTest::mouseClick(form.btnStartObservation, Qt::LeftButton);
        EXPECT_EQ(form.RunMode.load(), kRunObservation);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (Dialogs().Pending() != 0 && std::chrono::steady_clock::now() < limit) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (whileRunning)
                whileRunning();
        }
        EXPECT_EQ(form.RunMode.load(), kRunIdle);
    }

    std::string FinalBoxText() const {
        const auto& shown = Dialogs().Shown();
        return shown.empty() ? std::string() : shown.back().request.text;
    }

    std::uint64_t SizeOf(const std::string& path) const {
        std::uint64_t size = 0;
        int error = 0;
        return platform::FileSize(path, size, error) ? size : 0;
    }

    QJsonObject Sidecar(const std::string& output) const {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromStdString(ReadFileBytes(JsonSidecarPath(output))), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
        return document.object();
    }

    double FoldedContrast(TForm1& form, const std::string& output, double period) const {
        return FoldedPulseContrast(ReadFileBytes(output), form.OutputChannels, form.TargetSpectra,
                                   form.TsampSec, period);
    }

    void ExpectCompleteRecording(TForm1& form, const std::string& output) {
        const std::uint64_t planned = form.TargetSpectra;
        ASSERT_GT(planned, 0u);
        EXPECT_EQ(form.ExpectedFileBytes, form.ExpectedHeaderBytes + 4ull * form.OutputChannels * planned);
        EXPECT_EQ(SizeOf(output), form.ExpectedFileBytes);
        EXPECT_GT(FoldedContrast(form, output, 0.1), 1.5);
        EXPECT_LT(FoldedContrast(form, output, 0.137), 1.3);

        const QJsonObject sidecar = Sidecar(output);
        EXPECT_EQ(sidecar["files"]["actual_file_bytes"].toDouble(), double(SizeOf(output)));
        EXPECT_EQ(sidecar["observation"]["spectra_written"].toDouble(), double(planned));
        EXPECT_EQ(sidecar["files"]["written_data_bytes"].toDouble(),
                  double(4ull * form.OutputChannels * planned));
        EXPECT_TRUE(sidecar["observation"]["recording_completed"].toBool());
        EXPECT_TRUE(sidecar["integrity"]["passed"].toBool());
        EXPECT_EQ(sidecar["acquisition"]["dropped_blocks"].toDouble(), 0.0);
        EXPECT_EQ(sidecar["source"]["name"].toString(), "J0332+5434");
        EXPECT_EQ(sidecar["catalogue"]["atnf_version"].toString(), kTestCatalogueVersion);
        EXPECT_GT(sidecar["observation"]["wall_clock_duration_s"].toDouble(), 0.0);
        // The processing counters agree with the file: the loop ends with the spectrum that reaches
        // the target, so every processed frame went into a written spectrum.
        const double frames = sidecar["acquisition"]["fft_frames_processed"].toDouble();
        EXPECT_EQ(frames, double(planned) * form.FftsPerIntegration);
        EXPECT_EQ(sidecar["profiler"]["fft_frames"].toDouble(), frames);
        EXPECT_EQ(sidecar["profiler"]["ready_spectra"].toDouble(), double(planned));
        EXPECT_EQ(sidecar["acquisition"]["complex_samples_processed"].toDouble(),
                  frames * form.InternalFftSize);
        EXPECT_LE(sidecar["acquisition"]["complex_samples_processed"].toDouble(),
                  sidecar["acquisition"]["complex_samples_accepted"].toDouble());
        EXPECT_EQ(sidecar["acquisition"]["write_errors"].toDouble(), 0.0);
        EXPECT_TRUE(sidecar["integrity"]["report"].toString().contains("RESULT .................. PASS\r\n"));
        EXPECT_TRUE(LogLines().join('\n').contains("FINAL RESULT: PASS"));
        ExpectHeaderMatchesSidecar(form, output, sidecar);
    }

    // The file's header and the sidecar describe the same recording: its size, channels, frequencies,
    // position and the actual start time in UTC.
    void ExpectHeaderMatchesSidecar(TForm1& form, const std::string& output, const QJsonObject& sidecar) {
        TSigprocHeader header;
        std::string error;
        ASSERT_TRUE(ParseHeaderOfFile(output, header, error)) << error;
        const QJsonObject processing = sidecar["filterbank_processing"].toObject();
        const QJsonObject observatory = sidecar["observatory"].toObject();
        EXPECT_EQ(double(header.HeaderSize), sidecar["files"]["expected_header_bytes"].toDouble());
        EXPECT_EQ(header.HeaderSize, form.ExpectedHeaderBytes);
        EXPECT_EQ(header.source_name, "J0332+5434");
        EXPECT_EQ(header.nchans, std::int32_t(processing["output_channels"].toInt()));
        EXPECT_EQ(header.nbits, 32);
        EXPECT_NEAR(header.tsamp, processing["tsamp_s"].toDouble(), header.tsamp * 1e-12); // 15 digits
        EXPECT_NEAR(header.fch1, processing["high_channel_mhz"].toDouble(), 1e-9);
        EXPECT_NEAR(header.foff, processing["foff_hz"].toDouble() / 1e6, 1e-12);
        EXPECT_NEAR(header.az_start, observatory["az_start_deg"].toDouble(), 1e-9);
        EXPECT_NEAR(header.za_start, observatory["za_start_deg"].toDouble(), 1e-9);
        const QDateTime started =
            QDateTime::fromString(sidecar["observation"]["start_utc"].toString(), Qt::ISODateWithMs);
        ASSERT_TRUE(started.isValid());
        constexpr double kMjdOfUnixEpoch = 40587.0;
        const double startMjd = started.toMSecsSinceEpoch() / 86400000.0 + kMjdOfUnixEpoch;
        EXPECT_NEAR(header.tstart, startMjd, 2.0 / 86400000.0); // within 2 ms
    }

    RegionalScope regional{kRegionalCases[0]};
    SteppingClock clock{platform::CurrentClock()};
    std::unique_ptr<sim::RtlSimInstall> rtl;
    TempFolder recordings;
};

inline double LocalNowValue() {
    double local = 0.0;
    double utc = 0.0;
    NowUtcAndLocal(local, utc);
    return local;
}

} // namespace tessoral_test
