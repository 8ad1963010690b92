// Every figure of the MiniPRESTO page and the archive pages is readable whole on the real window: after a
// whole analysis of tutorial.fil (a simulated 250 ms pulsar at DM 30) with the service pages revealed, and
// with the widest values the number formats give, at the design size and at 1600 x 1000. Each visible
// label's and edit's text, measured in the control's own font, fits the room the control draws it in, and
// no visible control overlaps another or runs past its page.
#include "app/NumberText.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/MultiBinCounts.h"
#include "minipresto/views/MultiBinTable.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/TextFits.h"
#include "tests/minipresto/TutorialWindow.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <string>
#include <vector>

using namespace tessoral_test;

namespace {

const char kReservedObservatoryName[] = "p4rlv_hxkm";
const QSize kSizes[] = {{TForm1Layout::kClientWidth, TForm1Layout::kClientHeight}, {1600, 1000}};

// The catalogue row under which the page looks tutorial.fil's pulsar up.
TessoralAtnf::Row CatalogueRow(const char* p0, const char* p1, const char* pepoch) {
    TessoralAtnf::Row row;
    row.PSRJ = "J0250+3000";
    row.PSRB = "*";
    row.RAJ = "02:50:00.0";
    row.DECJ = "+30:00:00.0";
    row.P0 = p0;
    row.P1 = p1;
    row.PEPOCH = pepoch;
    row.DM = "30";
    return row;
}

QLabel* Label(TForm1& form, const char* name) {
    auto* label = form.findChild<QLabel*>(name);
    EXPECT_NE(label, nullptr) << name;
    return label;
}

// A plain container whose children are controls of the page: the page itself, a group box, the archive
// panel.
bool IsContainer(const QWidget* widget) {
    const QString kind = widget->metaObject()->className();
    return qobject_cast<const QGroupBox*>(widget) || kind == "QWidget" || kind == "QFrame";
}

// Walks the visible controls below `container`, the current page of each page control included.
void CheckContainer(const QWidget* container, std::vector<std::string>& faults) {
    std::vector<const QWidget*> shown;
    for (const QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !child->objectName().startsWith("qt_"))
            shown.push_back(child);
    const QRect inside = container->rect();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QWidget* control = shown[i];
        if (!inside.contains(control->geometry()))
            faults.push_back(Describe(control) + " runs past " + Describe(container));
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            if (control->geometry().intersects(shown[j]->geometry()))
                faults.push_back(Describe(control) + " overlaps " + Describe(shown[j]));
        CheckText(control, faults);
        if (const auto* pages = qobject_cast<const QTabWidget*>(control))
            CheckContainer(pages->currentWidget(), faults);
        else if (IsContainer(control))
            CheckContainer(control, faults);
    }
}

// Shows the MiniPRESTO page at `size` and checks it with each visible analysis page in turn.
void ExpectEverythingFits(TForm1& form, QSize size) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    form.resize(size);
    form.show();
    form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
    QApplication::processEvents();
    ASSERT_EQ(form.size(), size);
    QTabWidget* pages = form.pcMiniPrestoAnalysis;
    QWidget* before = pages->currentWidget();
    int checked = 0;
    for (int i = 0; i < pages->count(); ++i) {
        if (!pages->isTabVisible(i))
            continue;
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        std::vector<std::string> faults;
        CheckContainer(form.tsMiniPresto, faults);
        std::string all;
        for (const std::string& fault : faults)
            all += "\n  " + fault;
        EXPECT_TRUE(faults.empty()) << pages->tabText(i).toStdString() << ":" << all;
        ++checked;
    }
    EXPECT_EQ(checked, 8) << "every analysis page, the service pages included";
    pages->setCurrentWidget(before);
}

class PageFit : public MainWindowTest {
protected:
    // Starts the window with `row` in the catalogue, reveals the service pages, saves an observatory (so
    // that the prediction is shown), opens tutorial.fil and looks the pulsar up, all through the page.
    TForm1& OpenedAndTimed(const TessoralAtnf::Row& row) {
        TessoralAtnf::Catalog catalog;
        catalog.version = kTestCatalogueVersion;
        catalog.rows.push_back(row);
        WriteCatalogue(TessoralAtnf::SerializeCatalog(catalog));
        TForm1& form = Start();
        form.show();
        QTest::keyClicks(form.edObservatoryName, kReservedObservatoryName);
        form.edObservatoryName->clear();
        QTest::keyClicks(form.edObservatoryName, "Parkes");
        for (const auto& [edit, text] :
             {std::pair{form.edObservatoryLat, "-32.998"}, std::pair{form.edObservatoryLon, "148.263"},
              std::pair{form.edObservatoryAlt, "415"}}) {
            edit->clear();
            QTest::keyClicks(edit, text);
        }
        QTest::mouseClick(form.btnSaveObservatory, Qt::LeftButton);
        EXPECT_TRUE(form.ObservatorySaved);

        Dialogs().ExpectOpenFile(TutorialFilePath());
        QTest::mouseClick(form.btnOpenFil, Qt::LeftButton);
        EXPECT_TRUE(form.Controller->FileValid);
        form.edPulsarName->clear();
        QTest::keyClicks(form.edPulsarName, "J0250+3000");
        QTest::mouseClick(form.btnGetATNF, Qt::LeftButton);
        EXPECT_TRUE(form.Controller->TimingLoaded);
        return form;
    }
};

TEST_F(PageFit, WholeTutorialAnalysisIsReadableAtBothSizes) {
    TForm1& form = OpenedAndTimed(CatalogueRow("0.25", "-1.234567890123456E-15", "59000.5"));
    TMiniPrestoController& c = *form.Controller;
    QTabWidget* pages = form.pcMiniPrestoAnalysis;
    ASSERT_TRUE(pages->isTabVisible(pages->indexOf(form.tsMiniValidation)));

    form.chkRfiMitigation->setChecked(false);
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
    QTest::mouseClick(form.btnBuildTimeSeries, Qt::LeftButton);
    ASSERT_TRUE(c.SeriesBuilt);
    QTest::mouseClick(form.btnFold, Qt::LeftButton);
    ASSERT_TRUE(c.Folded);
    QTest::mouseClick(form.btnSearchPeriod, Qt::LeftButton);
    ASSERT_TRUE(c.Searched);
    // Fewer scramble trials than the default keep the run short; the labels' formats are the same.
    form.edScrambleTrials->setText("200");
    QTest::mouseClick(form.btnCalibrateNoise, Qt::LeftButton);
    ASSERT_TRUE(c.CalibrationResultValid);
    QTest::mouseClick(form.btnPhaseScramble, Qt::LeftButton);
    ASSERT_TRUE(c.ScrambleResultValid);
    pages->setCurrentWidget(form.tsMiniMultiBin);
    QTest::mouseClick(form.btnRunMultiBin, Qt::LeftButton);
    ASSERT_EQ(form.MultiBinResults.size(), 4u);
    ASSERT_TRUE(form.lblMultiBinStatus->text().startsWith("Suggested: "));
    QTest::keyClicks(ArchiveState.CommentMemo, "Strong pulses throughout the tutorial recording.");
    EXPECT_EQ(Dialogs().Pending(), 0u);

    // The figures the user reads, as the steps left them.
    for (QLabel* value : {Label(form, "lblValidationCalPValue"), Label(form, "lblValidationScrDirectPValue"),
                          Label(form, "lblValidationScrFitPValue"), Label(form, "lblValidationTheoPValue")})
        EXPECT_TRUE(value->text().contains('E')) << value->text().toStdString();
    EXPECT_TRUE(Label(form, "lblResultDmShiftValue")->text().endsWith(" samples"));
    EXPECT_NE(form.lblPredictedTopoValue->text(), "--");
    EXPECT_NE(form.lblDeltaPeriodValue->text(), "--");
    EXPECT_NE(form.edP1->text(), "--");
    EXPECT_NE(form.edPEpoch->text(), "--");

    for (const QSize& size : kSizes) {
        ExpectEverythingFits(form, size);
        // The search plot's cursor readout with its reduced chi-square.
        pages->setCurrentWidget(form.tsMiniDetection);
        QApplication::processEvents();
        const QRect plot = form.PaintBoxSearch->rect();
        form.PaintBoxSearchMouseMove(plot.width() / 2, plot.height() / 2);
        ASSERT_TRUE(form.lblProgress->text().startsWith("Period cursor: "))
            << form.lblProgress->text().toStdString();
        ExpectEverythingFits(form, size);
    }
}

TEST_F(PageFit, WidestFiguresOfTheFormatsAreReadableAtBothSizes) {
    // A period of 88.9 s (the catalogue's slowest pulsars take five integer digits of milliseconds), a
    // negative P1 and an epoch with a five-digit MJD.
    TForm1& form = OpenedAndTimed(CatalogueRow("88.888888888", "-8.888888888888888E-13", "88888.888888"));
    TMiniPrestoController& c = *form.Controller;
    EXPECT_EQ(form.edP1->text(), "-8.888888888888888E-13");

    // A DM of 9000 pc/cm^3 typed (a shift of four integer digits), then the same shift with the minus sign
    // the format has room for; and 4096 profile bins.
    QLabel* dmShift = Label(form, "lblResultDmShiftValue");
    form.edDM->clear();
    QTest::keyClicks(form.edDM, "9000");
    EXPECT_EQ(dmShift->text().indexOf('.'), 4) << dmShift->text().toStdString();
    EXPECT_TRUE(dmShift->text().endsWith(" samples"));
    dmShift->setText("-" + dmShift->text());
    form.edProfileBins->clear();
    QTest::keyClicks(form.edProfileBins, "4096");
    EXPECT_EQ(form.lblSuggestedBins->text(), "Suggested: 4096");

    // Results at the edges of their formats: p-values with three-digit exponents, the largest sigmas,
    // trial counts and statistics, and a measured period 90 ms away from the prediction.
    c.ShowFoldStatistics(99999.99, 49.99, 9999.99, 9999999.99, 99999.999);
    c.SearchResult.TheoreticalP = 4.9e-324;
    c.SearchResult.TheoreticalSigma = 9999.99;
    c.CalibrationResult.CalibratedP = 1.459e-309;
    c.CalibrationResult.CalibratedSigma = -9999.99;
    c.ScrambleResult.Exceedances = 99999;
    c.ScrambleResult.Trials = 99999;
    c.ScrambleResult.DirectP = 2.225e-308;
    c.ScrambleResult.DirectSigma = 9999.99;
    c.ScrambleResult.FittedP = 4.998e-300;
    c.ScrambleResult.FittedSigma = 9999.99;
    c.SearchResultValid = c.CalibrationResultValid = c.ScrambleResultValid = true;
    c.UpdateValidationLabels();
    Label(form, "lblResultCalSigmaValue")->setText(Label(form, "lblValidationCalSigmaValue")->text());
    Label(form, "lblResultScrambleSigmaValue")->setText(Label(form, "lblValidationScrFitSigmaValue")->text());
    EXPECT_EQ(Label(form, "lblValidationTheoPValue")->text(), "4.940656458E-324");
    ASSERT_TRUE(c.PredictionValid);
    c.Searched = true;
    c.BestPeriodMs = c.PredictedTopoMs + 90.0;
    c.UpdatePeriodComparison();
    EXPECT_EQ(form.lblDeltaPeriodValue->text(), QString::fromUtf8("+90000.000 \u00B5s"));
    EXPECT_EQ(form.lblMeasuredBestValue->text().indexOf('.'), 5)
        << form.lblMeasuredBestValue->text().toStdString();

    // The MULTI-BIN line for a suggestion of 4096 bins, as a run would write it.
    std::vector<TMPMultiBinResult> rows;
    for (const std::int32_t bins : MultiBinCounts(4096)) {
        TMPMultiBinResult row;
        row.ProfileBins = bins;
        row.CalibratedSigma = 9999.99;
        rows.push_back(row);
    }
    form.lblMultiBinStatus->setText(
        QString::fromStdString(MultiBinBestRowStatus(form.lblSuggestedBins->text().toStdString(), rows, 0)));
    form.lblProgress->setText(
        QString::fromStdString("Period cursor: " + FormatFixed(88888.888888, 6) +
                               " ms    Reduced chi-square: " + FormatFixed(99999.9999, 4)));

    for (const QSize& size : kSizes)
        ExpectEverythingFits(form, size);
}

} // namespace
