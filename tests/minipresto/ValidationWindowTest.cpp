// Calibrate Noise and Phase Scramble on the real main window: the buttons run their steps, the
// null-distribution plot grabbed as the user sees it shows each selection where its layout puts the
// bars and the candidate, the VALIDATION page becomes active only when its tab has been revealed, and
// edits and clicks that arrive while a calibration lets window messages run change nothing.
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/NoisySeries.h"
#include "tests/minipresto/PlotGrab.h"

#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/NullPlotLayout.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cmath>

using namespace tessoral_test;

namespace {

constexpr double kTsamp = 0.00032;
constexpr double kPeriodMs = 250.0;
const char kReservedObservatoryName[] = "p4rlv_hxkm";

// A searched normalised series of 60 s with a weak pulse in every 250 ms rotation and a masked stretch.
void FillSearchedSeries(TForm1& form) {
    TMiniPrestoController& c = *form.Controller;
    SetNoisySeries(c, static_cast<std::size_t>(60.0 / kTsamp), kTsamp, 23, [](std::size_t i) {
        const double phase = std::fmod(i * kTsamp / (kPeriodMs / 1000.0), 1.0);
        return std::abs(phase - 0.5) < 0.02 ? 0.3f : 0.0f;
    });
    for (std::size_t i = 50000; i < 53000; ++i) {
        c.NormalizedSeries[i] = 0.0f;
        c.ValidMask[i] = 0;
    }
    c.Searched = true;
    c.BestPeriodMs = kPeriodMs;
    form.edProfileBins->setText("64");
    for (QPushButton* button : {form.btnCalibrateNoise, form.btnPhaseScramble})
        button->setEnabled(true);
}

const QRgb kSkyBlue = qRgb(0xA6, 0xCA, 0xF0);
const QRgb kNavy = qRgb(0x00, 0x00, 0x80);
const QRgb kRed = qRgb(0xFF, 0x00, 0x00);

// The grab of the plot against the layout of the controller's current selection.
void ExpectPlotOfSelection(TForm1& form, int selection, const char* pngName) {
    const TMiniPrestoController& c = *form.Controller;
    ASSERT_EQ(c.ValidationPlotSelection, selection);
    const QImage image = GrabPlot(form.PaintBoxCalibration, pngName);
    const TNullPlotLayout plot =
        LayoutNullDistribution(image.width(), image.height(), c.ValidationPlotSelection, c.ValidationPlotData,
                               c.ValidationPlotCandidate);
    ASSERT_TRUE(plot.FrameShown) << image.width() << " x " << image.height();
    if (selection == 0) {
        EXPECT_EQ(plot.Title, "Calibration Null Distribution");
        EXPECT_FALSE(plot.HistogramShown);
        EXPECT_EQ(CountColour(image, kSkyBlue), 0);
        EXPECT_EQ(CountColour(image, kRed), 0);
        return;
    }
    EXPECT_EQ(plot.Title, selection == 1 ? "Calibrate Noise - Off-Peak Null Distribution"
                                         : "Phase Scramble - Null Distribution");
    ASSERT_TRUE(plot.HistogramShown);
    int filledBars = 0;
    for (const TNullPlotBar& bar : plot.Bars) {
        if (bar.X2 - bar.X1 < 3 || bar.Y2 - bar.Y1 < 3)
            continue;
        ++filledBars;
        EXPECT_EQ(image.pixel(bar.X1, bar.Y2 - 2), kNavy) << bar.X1;
        EXPECT_EQ(image.pixel(bar.X1 + 1, bar.Y2 - 2), kSkyBlue) << bar.X1;
    }
    EXPECT_GT(filledBars, 3);
    const int middle = kNullPlotTop + plot.PlotHeight / 2;
    EXPECT_TRUE(image.pixel(plot.CandidateX, middle) == kRed ||
                image.pixel(plot.CandidateX - 1, middle) == kRed)
        << "candidate line at " << plot.CandidateX;
}

TEST_F(MainWindowTest, ValidationButtonsDrawEachNullDistribution) {
    TForm1& form = StartWithCatalogue();
    FillSearchedSeries(form);
    ExpectPlotOfSelection(form, 0, "NullPlotNone.png");

    form.btnCalibrateNoise->click();
    ASSERT_TRUE(form.Controller->CalibrationResultValid) << form.memoHeader->toPlainText().toStdString();
    EXPECT_EQ(form.lblProgress->text().toStdString(), "Noise calibration complete - calibrated sigma = " +
                                                          form.Controller->lblResultCalSigmaValue->Text());
    ExpectPlotOfSelection(form, 1, "NullPlotCalibration.png");

    form.btnPhaseScramble->click();
    ASSERT_TRUE(form.Controller->ScrambleResultValid) << form.memoHeader->toPlainText().toStdString();
    EXPECT_EQ(form.Controller->ScrambleResult.Trials, 2000);
    EXPECT_EQ(form.Controller->ScrambleResult.SubintCount, 6);
    ExpectPlotOfSelection(form, 2, "NullPlotScramble.png");
    EXPECT_TRUE(ArchiveState.Busy == false);
}

// The VALIDATION tab starts hidden: a step leaves the active page alone until the reserved observatory
// name has revealed the tab.
TEST_F(MainWindowTest, ValidationPageBecomesActiveOnlyWhenItsTabIsShown) {
    TForm1& form = StartWithCatalogue();
    FillSearchedSeries(form);
    QTabWidget* pages = form.pcMiniPrestoAnalysis;
    pages->setCurrentWidget(form.tsMiniRfiMitigation);
    ASSERT_FALSE(pages->isTabVisible(pages->indexOf(form.tsMiniValidation)));
    form.btnCalibrateNoise->click();
    ASSERT_TRUE(form.Controller->CalibrationResultValid);
    EXPECT_EQ(pages->currentWidget(), form.tsMiniRfiMitigation);
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(form.tsMiniValidation)));

    QTest::keyClicks(form.edObservatoryName, kReservedObservatoryName);
    ASSERT_TRUE(pages->isTabVisible(pages->indexOf(form.tsMiniValidation)));
    form.btnCalibrateNoise->click();
    EXPECT_EQ(pages->currentWidget(), form.tsMiniValidation);
    pages->setCurrentWidget(form.tsMiniDetection);
    form.btnPhaseScramble->click();
    ASSERT_TRUE(form.Controller->ScrambleResultValid);
    EXPECT_EQ(pages->currentWidget(), form.tsMiniValidation);
}

// While a calibration lets window messages run, the user types into the DM edit and clicks Phase
// Scramble: the edit is locked, the button is off and the window is busy, so the calibration ends as an
// undisturbed one does.
TEST_F(MainWindowTest, EditsAndClicksDuringACalibrationChangeNothing) {
    TForm1& form = StartWithCatalogue();
    FillSearchedSeries(form);
    const QString dm = form.edDM->text();
    bool disturbed = false;
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, &form, [&] {
        if (disturbed || !form.lblProgress->text().startsWith("Noise calibration: "))
            return;
        disturbed = true;
        EXPECT_TRUE(ArchiveState.Busy);
        EXPECT_FALSE(form.edDM->isEnabled());
        EXPECT_FALSE(form.btnPhaseScramble->isEnabled());
        form.edDM->setFocus();
        QTest::keyClicks(form.edDM, "5");
        form.btnPhaseScramble->click();
        form.btnPhaseScrambleClick(form.btnPhaseScramble);
        form.btnCalibrateNoiseClick(form.btnCalibrateNoise);
    });
    user.start();
    form.btnCalibrateNoise->click();
    user.stop();
    ASSERT_TRUE(disturbed);
    TMiniPrestoController& c = *form.Controller;
    ASSERT_TRUE(c.CalibrationResultValid);
    EXPECT_EQ(form.edDM->text(), dm);
    EXPECT_TRUE(form.edDM->isEnabled());
    EXPECT_TRUE(c.SeriesBuilt);
    EXPECT_FALSE(c.ScrambleResultValid);
    EXPECT_EQ(c.ValidationPlotSelection, 1);

    const TMPNoiseCalibrationResult disturbedRun = c.CalibrationResult;
    const std::vector<double> disturbedNull = c.CalibrationNull;
    form.btnCalibrateNoise->click();
    EXPECT_EQ(c.CalibrationNull, disturbedNull);
    EXPECT_EQ(c.CalibrationResult.OffPeakTrials, disturbedRun.OffPeakTrials);
    EXPECT_EQ(c.CalibrationResult.CalibratedSigma, disturbedRun.CalibratedSigma);
    EXPECT_EQ(c.CalibrationResult.CandidateRawStatistic, disturbedRun.CandidateRawStatistic);
}

} // namespace
