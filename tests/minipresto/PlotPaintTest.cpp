// The plot painters on an image: the panel's background, edge, interior and title placement, and the
// curves in their colours where the layout puts them.
#include "minipresto/views/PlotPainters.h"
#include "minipresto/views/PlotPanel.h"
#include "minipresto/views/SearchPlotPainter.h"
#include "platform/RegionalSettings.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

QImage Canvas(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

QRgb Rgb(const int (&rgb)[3]) {
    return qRgb(rgb[0], rgb[1], rgb[2]);
}

// Bounding box of the pixels in `area` that are not white (the title's ink).
QRect InkBox(const QImage& image, const QRect& area) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

TEST(PlotPanel, FaceEdgeInteriorAndCentredTitle) {
    const QPalette palette = QGuiApplication::palette();
    QImage image = Canvas(300, 120);
    int titleWidth = 0;
    {
        QPainter canvas(&image);
        DrawPlotPanel(canvas, 300, 120, "Normalized Time Series");
        titleWidth = PlotTextWidth(canvas, "Normalized Time Series");
        EXPECT_EQ(canvas.brush().style(), Qt::NoBrush);
        EXPECT_EQ(canvas.pen().color(), palette.color(QPalette::WindowText));
    }
    EXPECT_EQ(image.pixel(0, 0), palette.color(QPalette::Midlight).rgb());
    EXPECT_EQ(image.pixel(299, 119), palette.color(QPalette::Shadow).rgb());
    EXPECT_EQ(image.pixel(1, 1), palette.color(QPalette::Light).rgb());
    EXPECT_EQ(image.pixel(298, 118), palette.color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixel(2, 60), palette.color(QPalette::Button).rgb());
    EXPECT_EQ(image.pixel(297, 60), palette.color(QPalette::Button).rgb());
    EXPECT_EQ(image.pixel(3, 3), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(296, 116), qRgb(255, 255, 255));
    const QRect ink = InkBox(image, QRect(3, 3, 294, 114));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.top(), 6);
    EXPECT_LE(ink.bottom(), 30); // the title stays above the plots' top margin
    EXPECT_NEAR(ink.left(), (300 - titleWidth) / 2, 2);
}

TEST(PlotPanel, WideTitleStartsSixPixelsIn) {
    QImage image = Canvas(60, 60);
    {
        QPainter canvas(&image);
        DrawPlotPanel(canvas, 60, 60, "2 Pulses of Best Profile - Smoothed");
    }
    const QRect ink = InkBox(image, QRect(3, 3, 54, 54));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 6);
    EXPECT_LE(ink.left(), 8);
}

TEST(PlotPainters, ProfileCurveLinesAndFrame) {
    platform::SetRegionalLocaleForTesting(QLocale(QLocale::English));
    std::vector<double> profile(64, 0.0);
    for (int i = 0; i < 64; ++i)
        profile[i] = std::exp(-0.5 * (i - 32) * (i - 32) / 4.0);
    const TProfilePlotLayout plot = LayoutProfilePlot(700, 197, false, true, profile);
    QImage image = Canvas(700, 197);
    {
        QPainter canvas(&image);
        PaintProfilePlot(canvas, 700, 197, plot);
    }
    platform::ResetRegionalLocaleForTesting();
    for (int rotation : {0, 1}) {
        const TPlotPoint peak = plot.Curve[32 + 64 * rotation];
        EXPECT_EQ(image.pixel(peak.X, peak.Y), Rgb(kPlotNavy)) << rotation;
        // The dotted peak line runs through the frame: some of its pixels are silver.
        int silver = 0;
        for (int y = 31; y < 30 + plot.PlotHeight; ++y)
            silver += image.pixel(plot.PeakLineX[rotation], y) == Rgb(kPlotSilver);
        EXPECT_GT(silver, 10) << rotation;
    }
    EXPECT_EQ(image.pixel(54, 100), qRgb(0, 0, 0));                  // left frame edge
    EXPECT_EQ(image.pixel(54 + plot.PlotWidth, 100), qRgb(0, 0, 0)); // right frame edge
    EXPECT_EQ(image.pixel(300, 30 + plot.PlotHeight), qRgb(0, 0, 0));
}

TEST(PlotPainters, TimeSeriesColumnsZeroLineAndEmptyState) {
    platform::SetRegionalLocaleForTesting(QLocale(QLocale::English));
    std::vector<float> series(100000, 0.0f);
    for (std::size_t i = 0; i < series.size(); ++i)
        series[i] = static_cast<float>(std::sin(i * 0.001)) + (i == 50000 ? 8.0f : 0.0f);
    const TTimeSeriesPlotLayout plot = LayoutTimeSeriesPlot(400, 180, true, series.data(), 100000, 0.001);
    ASSERT_EQ(plot.Columns.size(), 284u);
    QImage image = Canvas(400, 180);
    QImage empty = Canvas(400, 180);
    {
        QPainter canvas(&image);
        PaintTimeSeriesPlot(canvas, 400, 180, plot);
        QPainter emptyCanvas(&empty);
        PaintTimeSeriesPlot(emptyCanvas, 400, 180, LayoutTimeSeriesPlot(400, 180, false, nullptr, 0, 0.0));
    }
    platform::ResetRegionalLocaleForTesting();
    const TColumnStroke spike = plot.Columns[142]; // sample 50000 sits in column 142
    EXPECT_EQ(spike.YMax, ValuePixelY(series[50000], plot.Lo, plot.Hi - plot.Lo, 30, 120));
    EXPECT_LT(spike.YMax, 35); // the spike is the series' maximum, 3 % below the top
    EXPECT_EQ(image.pixel(spike.X, spike.YMax + 1), Rgb(kPlotNavy));
    int silver = 0;
    for (int x = 59; x < 58 + 284; ++x)
        silver += image.pixel(x, *plot.ZeroLineY) == Rgb(kPlotSilver);
    EXPECT_GT(silver, 20);
    // Without a series: the frame and nothing inside it or beside it.
    EXPECT_EQ(empty.pixel(58, 90), qRgb(0, 0, 0));
    EXPECT_TRUE(InkBox(empty, QRect(59, 31, 282, 118)).isEmpty());
    EXPECT_TRUE(InkBox(empty, QRect(3, 31, 54, 118)).isEmpty());
}

// The predicted period's grey dotted line stands in its column when the prediction lies in the searched
// window, and is left out when it lies outside (a 516 x 260 box: plot area 400 x 200 from (58, 30)).
TEST(PlotPainters, SearchPlotPredictedLineOnlyInsideTheWindow) {
    const std::vector<double> periods{100.0, 100.25, 100.5, 100.75, 101.0};
    const std::vector<double> scores{1.0, 2.0, 9.0, 2.0, 1.0};
    auto paint = [&](bool predicted, double predictedMs) {
        QImage image = Canvas(516, 260);
        QPainter canvas(&image);
        TSearchPlotData plot;
        plot.Searched = true;
        plot.Periods = &periods;
        plot.Scores = &scores;
        plot.BestPeriodMs = 100.5;
        plot.PredictionValid = predicted;
        plot.PredictedTopoMs = predictedMs;
        PaintSearchPlot(canvas, 516, 260, plot);
        canvas.end();
        return image;
    };
    auto greyInColumn = [](const QImage& image, int x) {
        int grey = 0;
        for (int y = 31; y < 230; ++y)
            grey += image.pixel(x, y) == qRgb(128, 128, 128);
        return grey;
    };
    // 100.25 ms is a quarter of the way across: column 58 + 100.
    const QImage inside = paint(true, 100.25);
    EXPECT_GT(greyInColumn(inside, 158), 50);
    EXPECT_EQ(greyInColumn(inside, 157), 0);
    EXPECT_EQ(greyInColumn(paint(false, 100.25), 158), 0);
    // Just outside the window on either side, where a line would still fall inside the box.
    const QImage without = paint(false, 0.0);
    EXPECT_EQ(paint(true, 101.1), without);
    EXPECT_EQ(paint(true, 99.95), without);
}

} // namespace
