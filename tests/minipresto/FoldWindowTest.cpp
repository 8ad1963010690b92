// Fixed Fold on the real main window: the profile and time-series paint boxes, grabbed as the user
// sees them, show the empty plots before the fold and the pulse after it, in the plots' colours where
// their layouts put the curves. The grabs are kept as PNG files in the test's folder. Fixed Fold and
// Search Period clicked with periods below two sampling intervals are refused before they fold.
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/NoisySeries.h"
#include "tests/minipresto/PlotGrab.h"

#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/PlotPainters.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>

using namespace tessoral_test;

namespace {

constexpr double kTsamp = 0.00032;
constexpr double kPeriodSec = 0.25;

// A normalised series of 60 s with a pulse in every 250 ms rotation at phase 0.5, Gaussian noise, and
// a masked stretch left at zero, as a build leaves it.
void FillSeries(TMiniPrestoController& controller) {
    const std::size_t samples = static_cast<std::size_t>(60.0 / kTsamp);
    SetNoisySeries(controller, samples, kTsamp, 17, [](std::size_t i) {
        const double phase = std::fmod(i * kTsamp / kPeriodSec, 1.0);
        return 1.5 * std::exp(-0.5 * std::pow((phase - 0.5) / 0.01, 2));
    });
    double sum = 0.0, squares = 0.0;
    for (std::size_t i = 0; i < samples; ++i) {
        if (i >= 50000 && i < 53000) {
            controller.NormalizedSeries[i] = 0.0f;
            controller.ValidMask[i] = 0;
            continue;
        }
        sum += controller.NormalizedSeries[i];
        squares += controller.NormalizedSeries[i] * static_cast<double>(controller.NormalizedSeries[i]);
    }
    const double valid = static_cast<double>(samples - 3000);
    controller.NormMean = sum / valid;
    controller.NormSigma = std::sqrt(squares / valid - controller.NormMean * controller.NormMean);
    controller.SeriesBuilt = true;
}

QRgb Rgb(const int (&rgb)[3]) {
    return qRgb(rgb[0], rgb[1], rgb[2]);
}

TEST_F(MainWindowTest, FixedFoldShowsThePulseInTheProfileAndTheSeriesPlot) {
    TForm1& form = StartWithCatalogue();
    TMiniPrestoController& controller = *form.Controller;

    const QImage emptyProfile = GrabPlot(form.PaintBoxProfile, "ProfilePlotBeforeFold.png");
    const QImage emptySeries = GrabPlot(form.PaintBoxTimeSeries, "TimeSeriesPlotBeforeBuild.png");
    EXPECT_EQ(CountColour(emptyProfile, Rgb(kPlotNavy)), 0);
    EXPECT_EQ(CountColour(emptySeries, Rgb(kPlotNavy)), 0);

    FillSeries(controller);
    form.edPeriodMs->setText("250.0");
    form.edProfileBins->setText("64");
    controller.DoFixedFold();
    ASSERT_TRUE(controller.Folded) << form.memoHeader->toPlainText().toStdString();
    EXPECT_EQ(form.lblProgress->text(), "Fixed-period fold complete");

    const QImage profile = GrabPlot(form.PaintBoxProfile, "ProfilePlotAfterFold.png");
    ASSERT_EQ(profile.width(), form.PaintBoxProfile->width());
    const TProfilePlotLayout plot = LayoutProfilePlot(
        profile.width(), profile.height(), form.chkSmoothProfilePlot->isChecked(), true, controller.Profile);
    const std::size_t peak = std::max_element(plot.Values.begin(), plot.Values.end()) - plot.Values.begin();
    EXPECT_NEAR((peak + 0.5) / plot.Values.size(), 0.5, 1.0 / 64); // the pulse's phase
    for (std::size_t rotation : {0u, 1u}) {
        const TPlotPoint top = plot.Curve[peak + rotation * plot.Values.size()];
        EXPECT_EQ(profile.pixel(top.X, top.Y), Rgb(kPlotNavy)) << rotation;
        EXPECT_LT(top.Y, 30 + plot.PlotHeight / 4) << "the pulse stands above the baseline";
    }

    const QImage series = GrabPlot(form.PaintBoxTimeSeries, "TimeSeriesPlotAfterFold.png");
    const TTimeSeriesPlotLayout seriesPlot =
        LayoutTimeSeriesPlot(series.width(), series.height(), true, controller.NormalizedSeries.data(),
                             static_cast<std::int64_t>(controller.NormalizedSeries.size()), kTsamp);
    ASSERT_FALSE(seriesPlot.Columns.empty());
    const auto highest =
        std::min_element(seriesPlot.Columns.begin(), seriesPlot.Columns.end(),
                         [](const TColumnStroke& a, const TColumnStroke& b) { return a.YMax < b.YMax; });
    EXPECT_EQ(series.pixel(highest->X, highest->YMax), Rgb(kPlotNavy));
}

TEST_F(MainWindowTest, SmoothingChoiceSelectsTheProfileTitleAndCurve) {
    TForm1& form = StartWithCatalogue();
    TMiniPrestoController& controller = *form.Controller;
    FillSeries(controller);
    std::string error;
    TMPFoldResult result;
    ASSERT_TRUE(controller.FoldAtPeriod(kPeriodSec, 32, result, error));
    for (bool smoothed : {true, false}) {
        form.chkSmoothProfilePlot->setChecked(smoothed);
        const QImage image = form.PaintBoxProfile->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const TProfilePlotLayout plot =
            LayoutProfilePlot(image.width(), image.height(), smoothed, true, controller.Profile);
        EXPECT_EQ(plot.Title,
                  smoothed ? "2 Pulses of Best Profile - Smoothed" : "2 Pulses of Best Profile - Raw");
        for (const TPlotPoint& point : plot.Curve)
            EXPECT_EQ(image.pixel(point.X, point.Y), Rgb(kPlotNavy)) << smoothed << " " << point.X;
    }
}

// 1 ms samples: a search whose lowest trial period, or a fold whose period, is below 2 ms is refused
// with one sentence under the step's error title before anything is folded (no centre lines, no
// curve, no profile, the progress bar where it stood); a lowest trial of exactly 2 ms is searched.
TEST_F(MainWindowTest, PeriodsBelowTwoSamplingIntervalsAreRefusedBeforeAnyFold) {
    TForm1& form = StartWithCatalogue();
    TMiniPrestoController& controller = *form.Controller;
    constexpr double tsamp = 0.001;
    SetNoisySeries(controller, 20000, tsamp, 29,
                   [](std::size_t i) { return std::fmod(i / 3.1, 1.0) < 0.2 ? 2.0 : 0.0; });
    form.edProfileBins->setText("8");
    const std::string tail = " ms); a fold cannot resolve a shorter period.";
    struct TCase {
        QPushButton* button;
        const char* periodMs;
        const char* halfRangeMs;
        std::string refusal; // empty: the step runs
    };
    const TCase cases[] = {
        {form.btnSearchPeriod, "0.000000001", "0.214",
         "Lowest trial period -0.213999999 ms is below two sampling intervals (2" + tail},
        {form.btnSearchPeriod, "0.5", "0.214",
         "Lowest trial period 0.286 ms is below two sampling intervals (2" + tail},
        {form.btnSearchPeriod, "2.1", "0.2",
         "Lowest trial period 1.9 ms is below two sampling intervals (2" + tail},
        {form.btnFold, "0.5", "0.214", "Period 0.5 ms is below two sampling intervals (2" + tail},
        {form.btnFold, "1.999", "0.214", "Period 1.999 ms is below two sampling intervals (2" + tail},
        {form.btnSearchPeriod, "3", "1", ""},
        {form.btnFold, "3.1", "1", ""},
    };
    for (const TCase& c : cases) {
        const bool search = c.button == form.btnSearchPeriod;
        SCOPED_TRACE(std::string(search ? "search at " : "fold at ") + c.periodMs);
        form.edPeriodMs->setText(c.periodMs);
        form.edSearchRangeMs->setText(c.halfRangeMs);
        form.btnSearchPeriod->setEnabled(true);
        form.btnFold->setEnabled(true);
        form.pbMiniPrestoProgress->setValue(123);
        form.memoHeader->setPlainText("before");
        QTest::mouseClick(c.button, Qt::LeftButton);
        if (c.refusal.empty()) {
            EXPECT_EQ(form.lblProgress->text(),
                      search ? "Period search complete" : "Fixed-period fold complete");
            EXPECT_TRUE(search ? controller.Searched : controller.Folded);
            if (search) {
                EXPECT_EQ(controller.SearchPlotPeriods.front(), 2.0);
            }
            continue;
        }
        const std::string title = search ? "ERROR DURING PERIOD SEARCH" : "ERROR DURING FIXED FOLD";
        EXPECT_EQ(form.memoHeader->toPlainText().toStdString(), "before\n\n" + title + "\n" + c.refusal);
        EXPECT_EQ(form.pbMiniPrestoProgress->value(), 123);
        EXPECT_FALSE(controller.Searched);
        EXPECT_FALSE(controller.Folded);
        EXPECT_TRUE(controller.Profile.empty());
        EXPECT_TRUE(controller.SearchPlotPeriods.empty());
        EXPECT_EQ(controller.SearchCentreMs, 0.0);
        EXPECT_TRUE(form.btnFold->isEnabled());
    }
}

} // namespace
