// Search Period on the real main window: the period-search paint box, grabbed as the user sees it,
// shows only its frame before a search, and the curve with the best period's red line after it; the
// mouse over the plot reads the nearest curve point into the status label, and leaving the plot area
// puts "Period search complete" back. The grabs are kept as PNG files in the test's folder.
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/NoisySeries.h"
#include "tests/minipresto/PlotGrab.h"

#include "app/MainWindowGlobals.h"
#include "app/NumberText.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PlainPageControls.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cmath>

using namespace tessoral_test;

namespace {

constexpr double kTsamp = 0.00032;
constexpr double kPeriodMs = 250.0;

void FillSeries(TMiniPrestoController& controller) {
    SetNoisySeries(controller, static_cast<std::size_t>(30.0 / kTsamp), kTsamp, 23, [](std::size_t i) {
        const double phase = std::fmod(i * kTsamp * 1000.0 / kPeriodMs, 1.0);
        return 2.0 * std::exp(-0.5 * std::pow((phase - 0.5) / 0.01, 2));
    });
}

// The pixels from column fromX to toX and row fromY to toY, both ends included.
QRect Span(int fromX, int toX, int fromY, int toY) {
    return QRect(QPoint(fromX, fromY), QPoint(toX, toY));
}

void MoveMouse(QWidget* box, int x, int y) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), box->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &move);
}

TEST_F(MainWindowTest, SearchPeriodDrawsTheCurveWithTheBestLineAndReadsTheCursor) {
    TForm1& form = StartWithCatalogue();
    TMiniPrestoController& controller = *form.Controller;
    QWidget* box = form.PaintBoxSearch;
    const int pw = box->width() - 116;
    const int ph = box->height() - 60;
    ASSERT_GT(pw, 10);
    ASSERT_GT(ph, 10);

    const QImage before = GrabPlot(box, "SearchPlotBeforeSearch.png");
    EXPECT_EQ(CountColour(before, qRgb(255, 0, 0)), 0);
    EXPECT_EQ(CountColour(before, qRgb(0, 0, 255)), 0);
    MoveMouse(box, 58 + pw / 2, 30 + ph / 2);
    EXPECT_FALSE(controller.SearchCursorActive);

    FillSeries(controller);
    form.pcMiniPrestoAnalysis->setCurrentIndex(form.pcMiniPrestoAnalysis->count() - 1);
    form.edPeriodMs->setText("250");
    form.edSearchRangeMs->setText("0.03");
    form.edProfileBins->setText("64");
    controller.DoSearchPeriod();
    ASSERT_TRUE(controller.Searched);
    EXPECT_EQ(form.pcMiniPrestoAnalysis->currentWidget(), form.tsMiniDetection);
    // 30 s of a 250 ms pulsar: the peak is about 0.05 ms wide at half height.
    EXPECT_NEAR(controller.BestPeriodMs, kPeriodMs, 0.02);

    const std::vector<double>& periods = controller.SearchPlotPeriods;
    const double x0 = periods.front();
    const double x1 = periods.back();
    const int bestX =
        58 + static_cast<int>(std::trunc((controller.BestPeriodMs - x0) / (x1 - x0) * pw + 0.5));
    const QImage after = GrabPlot(box, "SearchPlotAfterSearch.png");
    // The dashed red line stands in the best period's column inside the frame, and nowhere else.
    EXPECT_GT(CountColour(after, qRgb(255, 0, 0), Span(bestX, bestX, 31, 29 + ph)), ph / 4);
    EXPECT_EQ(CountColour(after, qRgb(255, 0, 0), Span(0, bestX - 1, 0, box->height())), 0);
    EXPECT_EQ(CountColour(after, qRgb(255, 0, 0), Span(bestX + 1, box->width(), 0, box->height())), 0);
    // The blue curve spans the frame from its left to its right edge and reaches the top (its peak).
    EXPECT_GT(CountColour(after, qRgb(0, 0, 255), Span(58, 60, 30, 30 + ph)), 0);
    EXPECT_GT(CountColour(after, qRgb(0, 0, 255), Span(56 + pw, 58 + pw, 30, 30 + ph)), 0);
    EXPECT_GT(CountColour(after, qRgb(0, 0, 255), Span(58, 58 + pw, 30, 40)), 0);

    MoveMouse(box, 58, 30 + ph / 2);
    EXPECT_TRUE(controller.SearchCursorActive);
    EXPECT_EQ(form.lblProgress->text().toStdString(),
              "Period cursor: " + FormatFixed(x0, 6) +
                  " ms    Reduced chi-square: " + FormatFixed(controller.SearchPlotScores.front(), 4));
    MoveMouse(box, 58 + pw, 30);
    EXPECT_EQ(form.lblProgress->text().toStdString(),
              "Period cursor: " + FormatFixed(x1, 6) +
                  " ms    Reduced chi-square: " + FormatFixed(controller.SearchPlotScores.back(), 4));
    const QImage cursor = GrabPlot(box, "SearchPlotCursor.png");
    EXPECT_GT(CountColour(cursor, qRgb(128, 128, 128), Span(58 + pw, 58 + pw, 31, 29 + ph)), 0);

    form.lblProgress->setText("Fixed-period fold complete");
    MoveMouse(box, 20, 20);
    EXPECT_FALSE(controller.SearchCursorActive);
    EXPECT_EQ(form.lblProgress->text().toStdString(), "Period search complete");
}

// The search lets window messages run hundreds of times. Search, Build and Open clicked then (on the
// buttons and through their handlers) and the period typed into its edit change nothing: no second
// step starts, no box asks anything, and the result is that of an undisturbed search.
TEST_F(MainWindowTest, SearchIsUndisturbedByClicksAndTypingWhileItRuns) {
    TForm1& form = StartWithCatalogue();
    TMiniPrestoController& controller = *form.Controller;
    form.show();
    FillSeries(controller);
    form.edPeriodMs->setText("250");
    form.edSearchRangeMs->setText("0.03");
    form.edProfileBins->setText("64");
    form.btnSearchPeriod->setEnabled(true);
    const int builds = controller.BuildCounter;

    bool interrupted = false;
    QTimer::singleShot(0, &form, [&] {
        interrupted = true;
        EXPECT_TRUE(ArchiveState.Busy);
        EXPECT_LT(form.pbMiniPrestoProgress->value(), 1000);
        EXPECT_FALSE(form.edPeriodMs->isEnabled());
        for (QPushButton* button : {form.btnSearchPeriod, form.btnBuildTimeSeries, form.btnOpenFil})
            QTest::mouseClick(button, Qt::LeftButton);
        form.btnSearchPeriodClick(form.btnSearchPeriod);
        form.btnBuildTimeSeriesClick(form.btnBuildTimeSeries);
        form.btnOpenFilClick(form.btnOpenFil);
        QTest::keyClicks(form.edPeriodMs, "9");
    });
    QTest::mouseClick(form.btnSearchPeriod, Qt::LeftButton);
    ASSERT_TRUE(interrupted);
    ASSERT_TRUE(controller.SearchResultValid);
    EXPECT_FALSE(ArchiveState.Busy);
    EXPECT_TRUE(form.edPeriodMs->isEnabled());
    EXPECT_EQ(form.edPeriodMs->text(), "250");
    EXPECT_TRUE(Dialogs().Shown().empty());
    EXPECT_EQ(controller.BuildCounter, builds);
    EXPECT_EQ(form.memoHeader->toPlainText().count("PERIOD SEARCH CENTRE"), 1);
    const TMPPeriodSearchResult disturbed = controller.SearchResult;
    const std::vector<double> periods = controller.SearchPlotPeriods;
    const std::vector<double> scores = controller.SearchPlotScores;

    QTest::mouseClick(form.btnSearchPeriod, Qt::LeftButton);
    ASSERT_TRUE(controller.SearchResultValid);
    EXPECT_EQ(controller.SearchResult.BestPeriodMs, disturbed.BestPeriodMs);
    EXPECT_EQ(controller.SearchResult.BestScore, disturbed.BestScore);
    EXPECT_EQ(controller.SearchResult.BestCoarsePeriodMs, disturbed.BestCoarsePeriodMs);
    EXPECT_EQ(controller.SearchResult.SnrLinear, disturbed.SnrLinear);
    EXPECT_EQ(controller.SearchPlotPeriods, periods);
    EXPECT_EQ(controller.SearchPlotScores, scores);
    EXPECT_NEAR(disturbed.BestPeriodMs, kPeriodMs, 0.02);
}

} // namespace
