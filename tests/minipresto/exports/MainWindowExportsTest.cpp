// The data files written from the real main window: the controller reads the page's own edits and
// labels through the window's binding and moves the page's real progress bar and label.
#include "minipresto/Miniprestocontroller.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/exports/ExportTestSupport.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

using tessoral_test::FileLines;
using tessoral_test::Golden;
using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;

// Starts the real main window through MainWindowTest, so the controller reads and drives the
// page's own widgets.
class MainWindowExports : public tessoral_test::MainWindowTest {};

// Header and result lines copy the page's edits and labels, ATNF caption included as the page
// shows it. The two-sample series at 1 ms is the only section, so the file has 24 + 2 + 2 lines
// with no trailing blank line; row 1 reads time 0.001, value -0.25, valid 0. The bar ends at 1000
// and the label shows 100%.
TEST_F(MainWindowExports, DetectionFileCopiesThePageAndFillsTheProgressBar) {
    TForm1& form = StartWithCatalogue();
    TMiniPrestoController& controller = *form.Controller;
    form.show();
    form.edFileName->setText("/obs/J0332+5434.fil");
    form.edPulsarName->setText("J0332+5434");
    // Found by object name and given a caption, which must reach the SNR_linear result line
    // unchanged.
    QLabel* snr = form.findChild<QLabel*>("lblResultSnrValue");
    ASSERT_NE(snr, nullptr);
    snr->setText("12.34");
    const std::string atnfCaption = form.lblAtnfP0Value->text().toStdString();
    const QImage barBefore = form.pbMiniPrestoProgress->grab().toImage();
    controller.NormalizedSeries = {0.5f, -0.25f};
    controller.ValidMask = {1, 0};
    controller.Header.tsamp = 0.001;
    controller.SeriesBuilt = true;

    TempFolder folder;
    std::string message;
    ASSERT_TRUE(controller.ExportDetectionCsv(folder.File("Detection.csv"), message));
    const std::vector<std::string> lines = FileLines(ReadFileBytes(folder.File("Detection.csv")));
    ASSERT_EQ(lines.size(), 24u + 2u + 2u);
    EXPECT_EQ(lines[2], "# Filterbank;/obs/J0332+5434.fil");
    EXPECT_EQ(lines[3], "# Source;J0332+5434");
    EXPECT_EQ(lines[4], "# Nominal_period_ms;" + form.edPeriodMs->text().toStdString());
    EXPECT_EQ(lines[10], "ATNF_P0_at_PEPOCH;" + atnfCaption);
    EXPECT_EQ(lines[15], "SNR_linear;12.34");
    EXPECT_EQ(lines[27], Golden("1;0@001000000;-0@25;0"));

    EXPECT_EQ(form.pbMiniPrestoProgress->value(), 1000);
    EXPECT_EQ(form.lblProgress->text().toStdString(), "DETECTION data saved  100%");
    EXPECT_NE(form.pbMiniPrestoProgress->grab().toImage(), barBefore) << "the full bar looks different";
}

// Kind 1 has no data and fails with a message; kind 2 copies ScrambleNull into ValidationPlotData;
// kind 0 can be selected again afterwards.
TEST_F(MainWindowExports, ValidationPlotSelectionOnTheRealPage) {
    TForm1& form = StartWithCatalogue();
    TMiniPrestoController& controller = *form.Controller;
    controller.ScrambleNull = {1.0, 2.0};
    controller.ScrambleCandidate = 1.5;
    std::string message;
    EXPECT_FALSE(controller.SelectValidationPlot(1, message));
    EXPECT_EQ(message, "The requested VALIDATION plot has not been generated.");
    ASSERT_TRUE(controller.SelectValidationPlot(2, message));
    EXPECT_EQ(controller.ValidationPlotKind(), 2);
    EXPECT_EQ(controller.ValidationPlotData, controller.ScrambleNull);
    ASSERT_TRUE(controller.SelectValidationPlot(0, message));
    EXPECT_EQ(controller.ValidationPlotKind(), 0);
}
