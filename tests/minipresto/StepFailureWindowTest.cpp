// Fixed Fold and Search Period refusing their inputs on the real main window with the service pages
// hidden: the report goes to the VALIDATION page's memo as ever, and the status line tells the reason,
// since the user cannot see that page, whole even at the window's narrowest; with the pages revealed the
// status line is left alone.
#include "minipresto/Miniprestocontroller.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/TextFits.h"
#include "tests/minipresto/TutorialWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace tessoral_test;

namespace {

std::string LastReportLine(const TForm1& form) {
    return form.memoHeader->toPlainText().split('\n').back().toStdString();
}

std::string ReportLineBeforeLast(const TForm1& form) {
    const QStringList lines = form.memoHeader->toPlainText().split('\n');
    return lines.size() < 2 ? std::string() : lines[lines.size() - 2].toStdString();
}

TEST_F(MainWindowTest, FoldAndSearchRefusalsAreToldInTheStatusLineWhileTheirReportIsHidden) {
    TForm1& form = StartWithCatalogue();
    ASSERT_NO_FATAL_FAILURE(ShowTutorialReadyForBuild(form));
    form.edPeriodMs->setText(kTutorialPeriodMs);
    form.edSearchRangeMs->setText("0.214");
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
    QTest::mouseClick(form.btnBuildTimeSeries, Qt::LeftButton);
    ASSERT_TRUE(form.Controller->SeriesBuilt);
    ASSERT_TRUE(form.btnFold->isEnabled());
    const int validation = form.pcMiniPrestoAnalysis->indexOf(form.tsMiniValidation);
    ASSERT_FALSE(form.pcMiniPrestoAnalysis->isTabVisible(validation));
    // The narrowest the window gets, where the status line has the least room.
    form.resize(TForm1Layout::kClientWidth, TForm1Layout::kClientHeight);
    form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
    QApplication::processEvents();

    const struct {
        QLineEdit* edit;
        const char* text;
        QPushButton* button;
        const char* title;
        const char* status;
        const char* sentence; // empty: the step's own, whatever its wording
    } cases[] = {
        {form.edProfileBins, "4", form.btnFold, "ERROR DURING FIXED FOLD", "Fixed Fold failed",
         "Profile bins must be between 8 and 4096."},
        {form.edPeriodMs, "0", form.btnFold, "ERROR DURING FIXED FOLD", "Fixed Fold failed", ""},
        {form.edSearchRangeMs, "20", form.btnSearchPeriod, "ERROR DURING PERIOD SEARCH",
         "Period search failed", "Search half-range must be > 0 and <= 10 ms."},
        // The longest sentence a step gives: 0.5 - 0.214 ms against two samples of 0.32 ms.
        {form.edPeriodMs, "0.5", form.btnSearchPeriod, "ERROR DURING PERIOD SEARCH", "Period search failed",
         "Lowest trial period 0.286 ms is below two sampling intervals (0.64 ms); a fold cannot resolve a "
         "shorter period."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + std::string(" ") + c.text);
        const QString kept = c.edit->text();
        c.edit->setText(c.text);
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(ReportLineBeforeLast(form), c.title);
        const std::string sentence = LastReportLine(form);
        if (*c.sentence) {
            EXPECT_EQ(sentence, c.sentence);
        }
        EXPECT_FALSE(sentence.empty());
        EXPECT_EQ(form.lblProgress->text().toStdString(), c.status + std::string(" - ") + sentence);
        // Read whole on the screen, not only in the label's text.
        EXPECT_EQ(TextFaults(form.lblProgress), std::vector<std::string>());
        c.edit->setText(kept);
    }

    form.pcMiniPrestoAnalysis->setTabVisible(validation, true);
    form.lblProgress->setText("Step 3/3 complete - time series ready for Fold/Search");
    form.edProfileBins->setText("4");
    QTest::mouseClick(form.btnFold, Qt::LeftButton);
    EXPECT_EQ(LastReportLine(form), "Profile bins must be between 8 and 4096.");
    EXPECT_EQ(form.lblProgress->text().toStdString(),
              "Step 3/3 complete - time series ready for Fold/Search");
    EXPECT_EQ(Dialogs().Pending(), 0u);
}

} // namespace
