// Fixed Fold and Search Period refusing their inputs on the real main window with the service pages
// hidden: the report goes to the VALIDATION page's memo as ever, and the status line tells the reason,
// since the user cannot see that page; with the pages revealed the status line is left alone.
#include "minipresto/Miniprestocontroller.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/TutorialWindow.h"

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
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
    QTest::mouseClick(form.btnBuildTimeSeries, Qt::LeftButton);
    ASSERT_TRUE(form.Controller->SeriesBuilt);
    ASSERT_TRUE(form.btnFold->isEnabled());
    const int validation = form.pcMiniPrestoAnalysis->indexOf(form.tsMiniValidation);
    ASSERT_FALSE(form.pcMiniPrestoAnalysis->isTabVisible(validation));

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
