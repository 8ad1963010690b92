// "Apply and reanalyse" on the real window over tutorial.fil (a simulated 250 ms pulsar at DM 30) with
// the default 2 s / Standard settings: 187,520 spectra of 0.32 ms make blocks of 6250 spectra, 30 of
// them whole and a last one of 20. The build succeeds, the RFI report and the mask plot show the
// analysis record's figures, and the series still folds to a strong pulse at 250 ms.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/RfiMaskPlot.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/TutorialWindow.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>

using namespace tessoral_test;

namespace {

bool HasLine(const QStringList& lines, const std::string& line) {
    return lines.contains(QString::fromStdString(line));
}

TEST_F(MainWindowTest, ApplyAndReanalyseCleansTheTutorialRecording) {
    TForm1& form = StartWithCatalogue();
    TMiniPrestoController& c = *form.Controller;
    ASSERT_NO_FATAL_FAILURE(ShowTutorialReadyForBuild(form));
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
    QTest::mouseClick(form.btnRfiApply, Qt::LeftButton);
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    ASSERT_TRUE(c.SeriesBuilt);
    ASSERT_TRUE(c.RfiAvailable);
    EXPECT_EQ(form.pcMiniPrestoAnalysis->currentWidget(), form.tsMiniRfiMitigation);

    constexpr std::int64_t kSpectra = 187520, kBlock = 6250;
    const std::int64_t blocks = (kSpectra + kBlock - 1) / kBlock;
    const TMPDedispersionInfo& info = c.BuildInfo;
    EXPECT_EQ(info.block_samples, kBlock);
    EXPECT_EQ(info.Time_blocks, blocks);
    EXPECT_EQ(blocks, 31);
    EXPECT_EQ(kSpectra - (blocks - 1) * kBlock, 20);
    EXPECT_EQ(info.InputSpectra, kSpectra);
    EXPECT_DOUBLE_EQ(info.Block_duration_s, kBlock * 0.00032);
    EXPECT_EQ(info.total_cells, blocks * 64);
    EXPECT_EQ(c.RfiMask.size(), static_cast<std::size_t>(blocks * 64));
    // A clean simulation: nothing is masked.
    EXPECT_EQ(info.masked_cells, 0);
    EXPECT_EQ(std::count(c.RfiMask.begin(), c.RfiMask.end(), 1), 0);

    // The report and the applied-settings line.
    const QStringList report = form.memoRfiMitigation->toPlainText().split('\n');
    EXPECT_TRUE(HasLine(report, "RFI mitigation: ON - selected presets"));
    EXPECT_TRUE(HasLine(report, "Spectra per RFI block: 6250"));
    EXPECT_TRUE(HasLine(report, "RFI blocks: 31"));
    EXPECT_TRUE(HasLine(report, "Analysis block duration (s): 2.000000"));
    EXPECT_TRUE(HasLine(report, "Masked time-frequency cells: 0 / 1984 (0.00 %)"));
    EXPECT_TRUE(HasLine(report, "Permanently masked channels: 0 / 64"));
    EXPECT_EQ(form.findChild<QLabel*>("lblRfiApplied")->text().toStdString(),
              "Last analysis: actual block 2.000 s; permanent channels 0.0%; masked cells 0.0%; broadband "
              "time 0.0 s.");

    // The mask plot: a picture of unmasked (white) cells, the same plot as one drawn from the record.
    QWidget* box = form.PaintBoxRfiMask;
    const int pictureWidth = box->width() - 68, pictureHeight = box->height() - 70;
    ASSERT_GT(pictureWidth, 100);
    ASSERT_GT(pictureHeight, 100);
    const QImage shown = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shown.save("RfiTutorialMask.png", "PNG");
    // Inside the frame, below the legend.
    for (int y = 62; y < 42 + pictureHeight - 1; y += 3)
        for (int x = 56; x < 54 + pictureWidth - 1; x += 3)
            ASSERT_EQ(shown.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    QImage drawn(box->size(), QImage::Format_RGB32);
    {
        QPainter canvas(&drawn);
        canvas.setFont(box->font());
        PaintRfiMaskPlot(
            canvas, box->width(), box->height(),
            {true, &info, c.RfiChannelPermanent, c.RfiChannelClass, c.RfiMask, c.Header.fch1, c.Header.foff});
    }
    EXPECT_EQ(shown, drawn);

    // The pulse survives the cleaning: the plain build of this file folds to S/N 55 at 250 ms in 64
    // bins, peak in bin 32, and to about 15 at 250.2 ms.
    TMPFoldResult fold;
    std::string error;
    ASSERT_TRUE(c.FoldAtPeriod(0.25, 64, fold, error)) << error;
    EXPECT_EQ(fold.PeakBin, 32);
    EXPECT_GT(fold.SnrLinear, 40.0);
}

} // namespace
