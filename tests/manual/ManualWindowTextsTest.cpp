// What the manual and the README say the window shows, against the real window: the analysis status
// line after MULTI-BIN, the ceiling of the theoretical significance, Save all's archive panel and the
// file that CHECK .FIL makes current. The screen texts quoted here are read on the window first.
#include "filterbank/Filterbankreadertest.h"
#include "minipresto/Miniprestocontroller.h"
#include "tests/app/RegionalLocales.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/forms/ModalWindow.h"
#include "tests/manual/ManualText.h"
#include "tests/minipresto/NoisySeries.h"
#include "tests/minipresto/TextFits.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>

using namespace tessoral_test;

namespace {

// The text from a heading line up to the next heading of its level or a higher one.
QString Section(const QString& markdown, const QString& heading) {
    const qsizetype start = markdown.indexOf("\n" + heading + "\n");
    if (start < 0)
        return {};
    const qsizetype level = heading.indexOf(' ');
    for (qsizetype at = markdown.indexOf("\n#", start + 1); at >= 0; at = markdown.indexOf("\n#", at + 1)) {
        const qsizetype hashes = markdown.mid(at + 1).indexOf(' ');
        if (hashes <= level && markdown.mid(at + 1, hashes) == QString(hashes, '#'))
            return markdown.mid(start, at - start);
    }
    return markdown.mid(start);
}

// Markdown read as the reader reads it: a line break and the indent after it are one blank.
QString Flowing(const QString& text) {
    return text.simplified();
}

QString Quoted(const QString& text) {
    return '"' + text + '"';
}

class ManualWindowTexts : public MainWindowTest {};

// A strong pulse every 250 ms (781.25 samples of 0.32 ms) searched, then MULTI-BIN run on it.
TEST_F(ManualWindowTexts, FiguresAndStatusLineAreDescribedAsTheWindowShowsThemAroundMultiBin) {
    const RegionalScope pointDecimals(kRegionalCases[0]); // as the manual writes numbers
    TForm1& form = StartWithCatalogue();
    form.show();
    form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
    SetNoisySeries(*form.Controller, 40000, 0.00032, 5,
                   [](std::size_t i) { return std::fmod(i, 781.25) < 4.0 ? 30.0f : 0.0f; });
    form.edPeriodMs->setText("250");
    form.edSearchRangeMs->setText("0.075");
    form.btnSearchPeriod->setEnabled(true);
    QTest::mouseClick(form.btnSearchPeriod, Qt::LeftButton);
    ASSERT_TRUE(form.Controller->Searched);
    const QString sigma = form.findChild<QLabel*>("lblResultSigmaValue")->text();
    const QString theoP = form.findChild<QLabel*>("lblValidationTheoPValue")->text();
    const QString searched = form.lblProgress->text();

    QTest::mouseClick(form.btnRunMultiBin, Qt::LeftButton);
    ASSERT_EQ(form.MultiBinResults.size(), 4u);
    EXPECT_EQ(form.lblProgress->text(), searched);
    EXPECT_EQ(TextFaults(form.lblProgress), std::vector<std::string>());

    const QString manual = ReadText(TESSORAL_MANUAL_SOURCE);
    const QString figures = Flowing(Section(manual, "### What the figures mean"));
    ASSERT_FALSE(figures.isEmpty());
    // A profile this strong is past the ceiling: the manual names it as shown and the p it gives.
    EXPECT_EQ(sigma, "38.00");
    EXPECT_TRUE(figures.contains(sigma + " is a ceiling")) << sigma.toStdString();
    EXPECT_TRUE(figures.contains(Quoted(theoP))) << theoP.toStdString();
    EXPECT_EQ(theoP.toDouble(), 0.0);
    const QString multiBin = Flowing(Section(manual, "### MULTI-BIN"));
    EXPECT_TRUE(
        multiBin.contains("show again what they showed before the run (for example " + Quoted(searched)))
        << searched.toStdString();
    // The chapter promises no more than that.
    EXPECT_FALSE(Flowing(manual).contains("always says which step comes next"));
}

// The archive panel's texts of a save, as the manual quotes them in the order a failed save shows
// them (the window shows them so in tests/archive/SaveAllTextsTest.cpp).
TEST(Manual, SaveAllQuotesThePanelWhileSavingAndWhileAFailureIsShown) {
    const QString section =
        Flowing(Section(ReadText(TESSORAL_MANUAL_SOURCE), "### Keeping the results: Save all"));
    ASSERT_FALSE(section.isEmpty());
    qsizetype at = 0;
    for (const char* text :
         {"Saving archive; calculating input identity if needed...",
          "Archive save failed. Results remain in memory.", "Incomplete - retry Save all"}) {
        SCOPED_TRACE(text);
        const qsizetype next = section.indexOf(Quoted(text), at);
        EXPECT_GE(next, at);
        at = std::max(at, next);
    }
}

// CHECK .FIL makes a file current for WATERFALL only; the analysis still asks for Step 1.
TEST_F(ManualWindowTexts, CheckFilIsDescribedAsGivingItsFileToTheInspectionToolsOnly) {
    TForm1& form = StartWithCatalogue();
    const QString stepOne = form.lblProgress->text();
    Dialogs().ExpectOpenFile(std::string(TESSORAL_TEST_DATA "/filterbank/tutorial.fil"));
    ClickAndInspect<TFormFilterbankReaderTest>(form.btnReaderTest, [](TFormFilterbankReaderTest&) {});
    EXPECT_TRUE(form.btnWaterfallTest->isEnabled());
    EXPECT_EQ(form.lblCurrentFil->text(), "tutorial.fil");
    EXPECT_EQ(form.edFileName->text(), "");
    EXPECT_FALSE(form.Controller->FileValid);
    EXPECT_FALSE(form.btnGetATNF->isEnabled());
    EXPECT_EQ(form.lblProgress->text(), stepOne);

    const QString readme = ReadText(TESSORAL_README);
    const qsizetype item = readme.indexOf("**CHECK .FIL** checks the recording");
    ASSERT_GE(item, 0);
    const QString readmeItem = Flowing(readme.mid(item, readme.indexOf("\n\n", item) - item));
    const QString manualItem =
        Flowing(Section(ReadText(TESSORAL_MANUAL_SOURCE), "## Sixth step: checking the file"));
    for (const QString& text : {readmeItem, manualItem}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.contains("current file of the inspection tools"));
        EXPECT_TRUE(text.contains("opens its") && text.contains("with **" + form.btnOpenFil->text() + "**"));
    }
}

} // namespace
