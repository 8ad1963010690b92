// Band Watch and the Auto gain button on the real main window: the delivery of a spectrum, a frame
// drawn for Clear Hold, and the button's refusals and its stop sentence through the timer step.
#include "receiver/Runtimer.h"
#include "tests/forms/MainWindowFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace tessoral_test;
using platform::DialogResult;

namespace {

// Fixture for the gain tests: it clears the shared IqSamplingActive flag on teardown and adds a
// helper that takes the latched SDR error.
class GainWindow : public MainWindowTest {
protected:
    // Tests set the global IqSamplingActive to 1, so it is cleared before the base teardown and
    // the next test does not start with sampling flagged on.
    void TearDown() override {
        IqSamplingActive.store(0);
        MainWindowTest::TearDown();
    }
    // Swaps FirstSdrError out under SdrErrorLock, so each call returns the latched text once and
    // leaves it empty; an empty result means no error was latched since the last call.
    std::string TakeSdrError() {
        std::lock_guard<std::mutex> guard(SdrErrorLock.Lock());
        std::string text;
        text.swap(FirstSdrError);
        return text;
    }
};

TEST_F(GainWindow, DeliveredSpectrumIsStoredAndAnnounced) {
    TForm1& form = StartWithCatalogue();
    // Eight output channels match the eight values delivered next; a spectrum of any other length
    // takes the error path checked further down.
    form.RecordingPlan.OutputChannels = 8;
    BandWatchSpectrumReady.store(0);
    const std::uint32_t before = BandWatchSpectrumCount.load();
    // The expected stored spectrum has 3 in place of the 500 at index 4, which is the mean of its
    // neighbours 2 and 4; the other seven values are expected unchanged.
    form.DeliverBandWatchSpectrum({1, 1, 1, 2, 500, 4, 1, 1});
    EXPECT_EQ(form.BandWatch.Spectrum(), (std::vector<double>{1, 1, 1, 2, 3, 4, 1, 1}));
    EXPECT_EQ(BandWatchSpectrumReady.load(), 1);
    EXPECT_EQ(BandWatchSpectrumCount.load(), before + 1);
    EXPECT_EQ(TakeSdrError(), "");

    // A spectrum of another length is latched and feeds nothing, not even an open noise window.
    BandWatchSpectrumReady.store(0);
    // Opens a fresh noise window with sampling flagged on, so the checks below can show that a
    // mismatched spectrum adds nothing to AutoGainNoiseCount.
    ResetIqMonitor();
    IqSamplingActive.store(1);
    // Sixteen values against the eight configured channels.
    form.DeliverBandWatchSpectrum(std::vector<double>(16, 1.0));
    IqSamplingActive.store(0);
    EXPECT_EQ(TakeSdrError(), "BAND WATCH: FFT output channel count does not match Channels.");
    EXPECT_EQ(BandWatchSpectrumReady.load(), 0);
    // The Auto gain noise counters are read under IqLevelLock.
    std::lock_guard<std::mutex> guard(IqLevelLock);
    EXPECT_EQ(AutoGainNoiseCount, 0u);
    EXPECT_FALSE(AutoGainNoiseFailed);
}

TEST_F(GainWindow, ClearHoldDrawsAFrameInTheWindowColours) {
    TForm1& form = StartWithCatalogue();
    ASSERT_NE(BandWatchBitmap, nullptr);
    // The bitmap is expected to take the paint box size, 120 by 80, so (119, 79) below is its
    // bottom-right pixel.
    form.pbSpectrum->resize(120, 80);
    form.BandWatch.UpdateSpectrum({1.0, 4.0, 2.0, 8.0});
    BandWatchSpectrumReady.store(1);
    // Clear Hold must clear the ready flag, empty the peak hold and redraw the frame at the new
    // size.
    form.btnClearHoldClick(nullptr);
    EXPECT_EQ(BandWatchSpectrumReady.load(), 0);
    EXPECT_TRUE(form.BandWatch.PeakHoldValues().empty());
    ASSERT_EQ(BandWatchBitmap->size(), QSize(120, 80));
    // The frame background is the window palette colour passed through DarkenColor.
    const QRgb background = DarkenColor(form.palette().color(QPalette::Window)).rgb();
    EXPECT_EQ(BandWatchBitmap->pixel(119, 79), background);
    EXPECT_NE(form.BandWatch.Caption(), "");
}

// Auto gain must refuse to start while Band Watch runs and again while a schedule is armed; each
// condition is set alone.
TEST_F(GainWindow, AutoGainButtonWaitsForAnIdleReceiver) {
    TForm1& form = StartWithCatalogue();
    form.RunMode.store(kRunBandWatch);
    form.btnAutoGainClick(form.btnAutoGain);
    EXPECT_FALSE(AutoGain.Active);
    form.RunMode.store(kRunIdle);
    ScheduleArmed = true;
    form.btnAutoGainClick(form.btnAutoGain);
    EXPECT_FALSE(AutoGain.Active);
    ScheduleArmed = false;
}

// With backend 0 and an empty device list the click must enter the stop state at once, and the
// next AutoGainStep must finish the stop.
TEST_F(GainWindow, RtlSearchWithoutADeviceStopsAndRestores) {
    TForm1& form = StartWithCatalogue();
    form.Backend = 0;
    form.cbDevice->clear();
    form.edGainDb->setText("7.5");
    form.btnAutoGainClick(form.btnAutoGain);
    ASSERT_TRUE(AutoGain.Active);
    // State 4 is the stop state; the timer step then restores the saved settings and ends the
    // search.
    EXPECT_EQ(AutoGain.State, 4);
    // Queued before the step so the warning box it shows is answered with Ok.
    Dialogs().ExpectMessage(DialogResult::Ok, "Auto gain");
    form.AutoGainStep();
    EXPECT_FALSE(AutoGain.Active);
    // The gain text saved at the click, 7.5, is put back.
    EXPECT_EQ(form.edGainDb->text().toStdString(), "7.5");
    EXPECT_EQ(form.btnAutoGain->text().toStdString(), "Auto gain");
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text,
              "Select an RTL-SDR device before Auto gain.\r\n\r\nOriginal gain, AGC and gain mode restored.");
    EXPECT_EQ(Dialogs().Shown()[0].request.icon, platform::DialogIcon::Warning);
    EXPECT_TRUE(LogLines().last().endsWith("AUTO GAIN STOPPED: Select an RTL-SDR device before Auto gain."))
        << LogLines().last().toStdString();
}

} // namespace

namespace {

// An SDR error latched during the search ends it through the timer, in place of the error box, and
// the next tick restores the settings and says so.
TEST_F(GainWindow, SdrErrorDuringTheSearchStopsItWithTheError) {
    TForm1& form = StartWithCatalogue();
    form.edGainDb->setText("7.5");
    // A search is built by hand in State 2 with its saved gain, channel and gain-mode values, so
    // no real device is needed for the timer to act on it.
    AutoGain = TAutoGainState();
    AutoGain.Active = true;
    AutoGain.State = 2;
    AutoGain.SavedGainText = "7.5";
    AutoGain.SavedChannels = form.cbChannels->currentIndex();
    AutoGain.SavedGainMode = form.cbAirspyGainMode->currentIndex();
    // The edit holds a different candidate, 30.0, so the restore to 7.5 is visible.
    form.edGainDb->setText("30.0"); // the candidate being measured
    IqSamplingActive.store(1);

    // First tick: the latched error moves the search to State 4 with the error as its message and
    // clears IQ sampling, and no error box is shown.
    form.LatchSdrError("RTL-SDR asynchronous read ended.");
    form.UiTimerTimer(nullptr);
    EXPECT_EQ(AutoGain.State, 4);
    EXPECT_EQ(AutoGain.Message, "SDR error: RTL-SDR asynchronous read ended.");
    EXPECT_EQ(IqSamplingActive.load(), 0);
    EXPECT_TRUE(Dialogs().Shown().empty()) << "no SDR error box while the search runs";

    Dialogs().ExpectMessage(DialogResult::Ok, "Auto gain");
    // Second tick: the stop is finished, the original gain is restored and the single warning box
    // carries the error plus the restore sentence.
    form.UiTimerTimer(nullptr);
    EXPECT_FALSE(AutoGain.Active);
    EXPECT_EQ(form.edGainDb->text().toStdString(), "7.5");
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text,
              "SDR error: RTL-SDR asynchronous read ended.\r\n\r\nOriginal "
              "gain, AGC and gain mode restored.");
    EXPECT_EQ(Dialogs().Shown()[0].request.icon, platform::DialogIcon::Warning);
    EXPECT_TRUE(
        LogLines().join("\n").contains("AUTO GAIN STOPPED: SDR error: RTL-SDR asynchronous read ended."));
}

} // namespace
