// The MULTI-BIN page on the real main window: the plot grabbed as the user sees it, and MultiBin.csv.
#include "app/MainWindow.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/MultiBinTestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QTabWidget>
#include <filesystem>

using namespace tessoral_test;

namespace {

TEST_F(MainWindowTest, MultiBinPlotShowsTheRowsProfiles) {
    TForm1& form = StartWithCatalogue();
    form.show();
    form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniMultiBin);
    QCoreApplication::processEvents();
    const QImage empty = form.PaintBoxMultiBin->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(CountColour(empty, qRgb(255, 255, 255), empty.rect()), empty.width() * empty.height() / 2);
    for (std::int32_t bins : {512, 256, 128, 64}) {
        TMPMultiBinResult row;
        row.ProfileBins = bins;
        for (std::int32_t k = 0; k < bins; ++k)
            row.Profile.push_back(k == bins / 2 ? 10.0 : 0.0);
        form.MultiBinResults.push_back(row);
    }
    form.PaintBoxMultiBin->update();
    const QImage plot = form.PaintBoxMultiBin->grab().toImage().convertToFormat(QImage::Format_RGB32);
    plot.save("MultiBinPlotWindow.png", "PNG");
    for (const QRgb colour : {qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(255, 0, 255)})
        EXPECT_GT(CountColour(plot, colour, plot.rect()), 50) << std::hex << colour;
}

TEST_F(MainWindowTest, MultiBinCsvNeedsRowsAndAWritableFolder) {
    TForm1& form = StartWithCatalogue();
    std::string error;
    EXPECT_FALSE(form.BuildMultiBinCsv(program.Path() + "/MultiBin.csv", error));
    EXPECT_EQ(error, "Run MULTI-BIN analysis first.");
    EXPECT_FALSE(std::filesystem::exists(program.Path() + "/MultiBin.csv"));
    form.MultiBinResults.resize(1);
    EXPECT_FALSE(form.BuildMultiBinCsv(program.Path() + "/missing/MultiBin.csv", error));
    EXPECT_FALSE(error.empty());
}

} // namespace
