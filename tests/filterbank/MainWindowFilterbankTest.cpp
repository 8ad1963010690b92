/*
 * Tests of the main window's CHECK .FIL and WATERFALL buttons, and of how the checker's verdict
 * decides the current analysis file. A file that passes, with or without warnings, becomes current
 * and enables WATERFALL, while a file with errors leaves any earlier current file and the button
 * state untouched. Each click is driven through ClickAndInspect with a callback that receives the
 * opened window, after the dialog answers have been queued. The current-file label shows the file
 * name, and its tooltip shows the full path.
 */
#include "filterbank/Filterbankreadertest.h"
#include "filterbank/Waterfalltest.h"
#include "tests/filterbank/FilterbankSessionWindow.h"
#include "tests/filterbank/InspectionFixtures.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/forms/ModalWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace tessoral_test;
using platform::DialogResult;

namespace {

class MainWindowFilterbank : public FilterbankSessionWindowTest {
protected:
    // A clean float32 file and the real 8-bit file, which passes with warnings.
    std::string CleanFile(const std::string& name) {
        // Each value s x 16 + c + 1 is distinct and at least 1, so the file has no zero samples;
        // spectrum 2, channel 3 holds 36.
        return WriteFloatFilterbank(files.File(name), 16, 60, [](std::uint64_t s, std::uint32_t c) {
            return static_cast<float>(s * 16 + c + 1);
        });
    }
    std::string WarningsFile() {
        // The real 8-bit file is copied into the temporary folder, so the path made current is one
        // the test owns.
        const std::string path = files.File("parkes.fil");
        std::filesystem::copy_file(TESSORAL_TEST_DATA "/filterbank/parkes_8bit_1.fil", path);
        return path;
    }

    TempFolder files;
};

} // namespace

TEST_F(MainWindowFilterbank, StartsWithoutCurrentFile) {
    // Before any check, WATERFALL is disabled and the label reads "none".
    TForm1& w = StartWithCatalogue();
    EXPECT_EQ(w.btnReaderTest->text(), "CHECK .FIL");
    EXPECT_EQ(w.btnWaterfallTest->text(), "WATERFALL");
    EXPECT_FALSE(w.btnWaterfallTest->isEnabled());
    EXPECT_EQ(w.lblCurrentFil->text(), "none");
}

TEST_F(MainWindowFilterbank, CheckCancelledShowsNothing) {
    TForm1& w = StartWithCatalogue();
    // A cancelled open dialog creates no checker window and leaves the last folder empty.
    Dialogs().ExpectOpenFile(std::nullopt);
    QTest::mouseClick(w.btnReaderTest, Qt::LeftButton);
    EXPECT_FALSE(w.btnWaterfallTest->isEnabled());
    EXPECT_EQ(w.lblCurrentFil->text(), "none");
    EXPECT_EQ(LastFilterbankDir(), "");
    EXPECT_EQ(w.findChildren<TFormFilterbankReaderTest*>().size(), 0);
}

TEST_F(MainWindowFilterbank, WarningsOnlyFileBecomesCurrentAndEnablesWaterfall) {
    TForm1& w = StartWithCatalogue();
    const std::string path = WarningsFile();
    Dialogs().ExpectOpenFile(path);
    ClickAndInspect<TFormFilterbankReaderTest>(w.btnReaderTest, [&](TFormFilterbankReaderTest& checker) {
        EXPECT_EQ(checker.windowTitle().toStdString(), "Tessoral - Filterbank Check - parkes.fil");
        EXPECT_TRUE(checker.MemoReport->toPlainText().contains("PASS WITH WARNINGS"));
    });
    // A file that passes with warnings becomes current: WATERFALL turns on and the label shows its
    // name, with the path as tooltip.
    EXPECT_TRUE(w.btnWaterfallTest->isEnabled());
    EXPECT_EQ(w.lblCurrentFil->text(), "parkes.fil");
    EXPECT_EQ(w.lblCurrentFil->toolTip().toStdString(), path);
    // The checker window is freed when it closes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.findChildren<TFormFilterbankReaderTest*>().size(), 0);
}

TEST_F(MainWindowFilterbank, ErrorFileKeepsTheEarlierCurrentFile) {
    TForm1& w = StartWithCatalogue();
    const std::string good = CleanFile("good.fil");
    Dialogs().ExpectOpenFile(good);
    // The first check makes the clean file current, so the failing file that follows has something
    // to leave in place.
    ClickAndInspect<TFormFilterbankReaderTest>(w.btnReaderTest, [](TFormFilterbankReaderTest&) {});
    // An all-zero file fails two checks.
    const std::string bad = WriteFloatFilterbank(files.File("zeros.fil"), 16, 10,
                                                 [](std::uint64_t, std::uint32_t) { return 0.0f; });
    Dialogs().ExpectOpenFile(bad);
    // The error dialog after a failed check must be queued, or the scripted dialogs have no answer
    // for it.
    Dialogs().ExpectMessage(DialogResult::Ok);
    ClickAndInspect<TFormFilterbankReaderTest>(w.btnReaderTest, [](TFormFilterbankReaderTest& checker) {
        EXPECT_TRUE(checker.MemoReport->toPlainText().contains("OVERALL RESULT .......... CHECK REQUIRED"));
    });
    EXPECT_EQ(CurrentFilterbank(), good);
    EXPECT_TRUE(w.btnWaterfallTest->isEnabled());
    EXPECT_EQ(w.lblCurrentFil->text(), "good.fil");

    // WATERFALL still opens the earlier file.
    ClickAndInspect<TFormWaterfallTest>(w.btnWaterfallTest, [&](TFormWaterfallTest& waterfall) {
        EXPECT_EQ(waterfall.FileName, good);
        EXPECT_EQ(waterfall.windowTitle().toStdString(), "Tessoral Inspector - good.fil");
    });
}

TEST_F(MainWindowFilterbank, FilesThatCannotBeReadNeverBecomeCurrent) {
    struct Case {
        const char* file;
        const char* finding;
    };
    // Both data files fail the check with the given finding in the report.
    const Case cases[] = {{"nan_inf_float32.fil", "  NaN/Inf values detected: 32. "},
                          {"nbits12.fil", "  nbits 12 cannot be decoded. "}};
    TForm1& w = StartWithCatalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Dialogs().ExpectOpenFile(std::string(TESSORAL_TEST_DATA "/filterbank/") + c.file);
        Dialogs().ExpectMessage(DialogResult::Ok);
        ClickAndInspect<TFormFilterbankReaderTest>(w.btnReaderTest, [&](TFormFilterbankReaderTest& checker) {
            const QString report = checker.MemoReport->toPlainText();
            EXPECT_TRUE(report.contains("OVERALL RESULT .......... CHECK REQUIRED")) << report.toStdString();
            EXPECT_TRUE(report.contains(c.finding)) << report.toStdString();
        });
        EXPECT_EQ(Dialogs().Shown().back().request.text,
                  "The selected filterbank contains one or more errors.\nIt has NOT been selected as the "
                  "current analysis file.");
        // No case ever sets a current file, so the same three checks hold after each one.
        EXPECT_FALSE(HasCurrentFilterbank());
        EXPECT_FALSE(w.btnWaterfallTest->isEnabled());
        EXPECT_EQ(w.lblCurrentFil->text(), "none");
    }
}

TEST_F(MainWindowFilterbank, WaterfallWithoutCurrentFileShowsNoWindow) {
    TForm1& w = StartWithCatalogue();
    Dialogs().ExpectMessage(DialogResult::Ok);
    // The click handler is called directly; with no current file it shows the hint message and
    // creates no waterfall window.
    w.btnWaterfallTestClick(w.btnWaterfallTest);
    ASSERT_FALSE(Dialogs().Shown().empty());
    EXPECT_EQ(Dialogs().Shown().back().request.text,
              "No filterbank file is currently selected.\nUse CHECK .FIL first.");
    EXPECT_EQ(w.findChildren<TFormWaterfallTest*>().size(), 0);
}
