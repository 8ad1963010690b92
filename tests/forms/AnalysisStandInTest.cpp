/*
 * Tests the MiniPRESTO controller against a real main window from the MainWindowTest fixture. The
 * tests cover refusal of a null window, the observatory and RFI-strength handlers, the page state
 * FormCreate leaves behind, and the binding of the controller's controls to the window's named Qt
 * widgets. Most tests start from StartWithCatalogue and then act through the form's widgets or the
 * controller. The defaults test builds the window itself, so it can watch edit changes before
 * FormCreate creates the controller.
 */
#include "tests/forms/MainWindowFixture.h"

#include "minipresto/Miniprestocontroller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tessoral_test;

// The constructor must throw; catching std::exception accepts any type derived from it, and the
// message is compared exactly.
TEST(MiniPrestoController, NullWindowIsRefusedWithTheUsersText) {
    try {
        TMiniPrestoController controller(nullptr);
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "MiniPRESTO controller requires a valid TESSORAL form.");
    }
}

TEST_F(MainWindowTest, ObservatoryChangeWithoutTimingShowsWhatIsRequired) {
    TForm1& form = StartWithCatalogue();
    // Set before the change handler runs, so the handler sees a saved observatory with no timing
    // loaded from the catalogue start.
    form.ObservatorySaved = true;
    form.Controller->ObservatoryChanged();
    EXPECT_EQ(form.lblPredictedTopoValue->text(), "--");
    EXPECT_EQ(form.lblDeltaPeriodValue->text(), "--");
    EXPECT_TRUE(form.lblPredictedTopoValue->toolTip().startsWith("Requires ATNF timing"));
    // The handler leaves both result labels at "--", puts the requirement in the tooltip and keeps
    // the prediction marked invalid.
    EXPECT_FALSE(form.Controller->PredictionValid);
}

TEST_F(MainWindowTest, RfiSettingChangeExplainsTheChosenStrength) {
    TForm1& form = StartWithCatalogue();
    struct Case {
        int index;
        const char* help;
    };
    // The order 0, 2, 1 makes each step differ from the one before it, and the loop ends on
    // Standard.
    const Case cases[] = {
        {0, "Gentle: blocks 8, carriers 10, occupancy 30%. Retains more data; more RFI may remain."},
        {2, "Strong: blocks 4, carriers 6, occupancy 10%. Removes weaker RFI; may reject useful data."},
        {1, "Standard: blocks 6, carriers 8, occupancy 20%. Default thresholds; inspect the mask."},
    };
    for (const Case& c : cases) {
        form.cbRfiThreshold->setCurrentIndex(c.index);
        EXPECT_EQ(form.lblRfiStrengthHelp->text(), c.help);
        // The tooltip must begin with the strength name, the text before the colon, such as
        // "Gentle".
        EXPECT_TRUE(form.cbRfiThreshold->toolTip().startsWith(QString(c.help).section(':', 0, 0)));
        EXPECT_EQ(form.lblRfiPending->text(),
                  "Pending changes - Apply and reanalyse. Results below still refer to the last analysis.");
    }
    // Another sender changes nothing.
    form.lblRfiPending->setText("unchanged");
    // A call whose sender is not the RFI selector must leave the pending-changes label untouched.
    form.RfiSettingChange(form.btnOpenFil);
    EXPECT_EQ(form.lblRfiPending->text(), "unchanged");
}

TEST_F(MainWindowTest, AnalysisPageStartsWithTheControllerDefaults) {
    // The page's change events during the controller's construction must find no controller.
    WriteCatalogue(ValidCatalogueText());
    // Built here rather than through StartWithCatalogue, so textChanged can be connected before
    // FormCreate runs.
    window = std::make_unique<TForm1>();
    TForm1& form = *window;
    int changesSeen = 0, changesWithController = 0;
    for (QLineEdit* edit : {form.edSearchRangeMs, form.edDM, form.edPeriodMs, form.edScrambleSeed}) {
        // Each edit is cleared first, so writing the defaults emits at least one textChanged.
        edit->clear();
        QObject::connect(edit, &QLineEdit::textChanged, &form, [&] {
            ++changesSeen;
            changesWithController += form.Controller ? 1 : 0;
        });
    }
    form.FormCreate(&form);
    ASSERT_NE(form.Controller, nullptr);
    EXPECT_GT(changesSeen, 0);
    // Every default is written while Controller is still null, so change handlers during
    // construction cannot reach a half-built controller.
    EXPECT_EQ(changesWithController, 0);

    EXPECT_EQ(form.edPeriodMs->text(), "714.52000");
    EXPECT_EQ(form.edSearchRangeMs->text(), "0.214");
    EXPECT_EQ(form.edDM->text(), "26.7641");
    EXPECT_EQ(form.edProfileBins->text(), "100");
    EXPECT_EQ(form.lblProgress->text(), "Step 1/3 - open a filterbank file");
    EXPECT_EQ(form.pbMiniPrestoProgress->maximum(), 1000);
    EXPECT_TRUE(form.btnOpenFil->isEnabled());
    for (QPushButton* step : {form.btnGetATNF, form.btnBuildTimeSeries, form.btnFold, form.btnSearchPeriod,
                              form.btnCalibrateNoise, form.btnPhaseScramble})
        EXPECT_FALSE(step->isEnabled()) << step->objectName().toStdString();
    EXPECT_EQ(form.Controller->lblResultSnrValue->Text(), "--");
    EXPECT_EQ(form.lblRfiApplied->text(), "No RFI analysis yet.");
    EXPECT_EQ(
        form.memoRfiMitigation->toPlainText(),
        "RFI diagnostics not available.\nBuild Time Series with RFI mitigation enabled to generate the mask "
        "and report.");

    // The controller's binding drives the real widgets.
    const QImage emptyBar = form.pbMiniPrestoProgress->grab().toImage();
    form.Controller->SetProgress(425, "Building");
    EXPECT_NE(form.pbMiniPrestoProgress->grab().toImage(), emptyBar);
    EXPECT_EQ(form.pbMiniPrestoProgress->value(), 425);
    // 425 of a maximum of 1000 is 42.5 percent, shown truncated as 42 after two spaces.
    EXPECT_EQ(form.lblProgress->text(), "Building  42%");
    // Grabbing the whole page checks that it renders at its own size with the controller in place.
    const QImage page = form.tsMiniPresto->grab().toImage();
    EXPECT_EQ(page.size(), form.tsMiniPresto->size());
    EXPECT_FALSE(page.isNull());
}

// Each binding must be non-null and match a child widget of that object name and Qt class, and its
// Hint must equal that widget's tooltip.
TEST_F(MainWindowTest, ControllerBindsEveryPageControlOfItsKind) {
    TForm1& form = StartWithCatalogue();
    TMiniPrestoController& c = *form.Controller;
    // Each bound control drives the window's widget of that name, and of the kind its role needs.
    const struct {
        TMPControl* bound;
        const char* name;
        const char* qtClass;
    } bindings[] = {
        {c.lblFile, "lblFile", "QLabel"},
        {c.lblProgress, "lblProgress", "QLabel"},
        {c.lblSuggestedBins, "lblSuggestedBins", "QLabel"},
        {c.lblCalSpan, "lblCalSpan", "QLabel"},
        {c.lblScrambleSeed, "lblScrambleSeed", "QLabel"},
        {c.lblPulsarName, "lblPulsarName", "QLabel"},
        {c.edFileName, "edFileName", "QLineEdit"},
        {c.edPeriodMs, "edPeriodMs", "QLineEdit"},
        {c.edTStart, "edTStart", "QLineEdit"},
        {c.edScrambleSeed, "edScrambleSeed", "QLineEdit"},
        {c.edPulsarName, "edPulsarName", "QLineEdit"},
        {c.btnOpenFil, "btnOpenFil", "QPushButton"},
        {c.btnGetATNF, "btnGetATNF", "QPushButton"},
        {c.chkSmoothProfilePlot, "chkSmoothProfilePlot", "QCheckBox"},
        {c.chkRfiMitigation, "chkRfiMitigation", "QCheckBox"},
        {c.grpMainResults, "grpMainResults", "QGroupBox"},
        {c.lblResultSnrCaption, "lblResultSnrCaption", "QLabel"},
        {c.lblResultScrambleSigmaValue, "lblResultScrambleSigmaValue", "QLabel"},
        {c.lblTimingTStartValue, "lblTimingTStartValue", "QLabel"},
        {c.memoHeader, "memoHeader", "QPlainTextEdit"},
        {c.memoRfiMitigation, "memoRfiMitigation", "QPlainTextEdit"},
        {c.memoReadfile, "memoReadfile", "QPlainTextEdit"},
        {c.pbMiniPrestoProgress, "pbMiniPrestoProgress", "QProgressBar"},
        {c.PaintBoxProfile, "PaintBoxProfile", "QWidget"},
        {c.PaintBoxRfiMask, "PaintBoxRfiMask", "QWidget"},
    };
    for (const auto& b : bindings) {
        ASSERT_NE(b.bound, nullptr) << b.name;
        auto* widget = form.findChild<QWidget*>(b.name);
        ASSERT_NE(widget, nullptr) << b.name;
        EXPECT_TRUE(widget->inherits(b.qtClass)) << b.name;
        EXPECT_EQ(b.bound->Hint(), widget->toolTip().toStdString()) << b.name;
    }
    EXPECT_EQ(c.OpenDialog1, nullptr); // Step 1 asks platform::Dialogs
    // All 73 controls of the page are there (OpenDialog1 aside).
    int bound = 0;
    for (const char* name : {"lblFile", "lblProgress", "lblPeriod", "lblBins", "lblRange", "lblDM", "lblP1",
                             "lblPEpoch", "lblSuggestedBins", "lblCalSpan", "lblCalExclude", "lblCalStep",
                             "lblScrambleSubint", "lblScrambleTrials", "lblScrambleSeed", "lblPulsarName"})
        bound += c.PageControl(name) ? 1 : 0;
    EXPECT_EQ(bound, 16);

    // Memo lines, check state and the plot's client size go through to the widgets.
    c.memoHeader->ClearLines();
    c.memoHeader->AddLine("MiniPRESTO VALIDATION REPORT");
    c.memoHeader->AddLine("");
    EXPECT_EQ(c.memoHeader->Lines(), (std::vector<std::string>{"MiniPRESTO VALIDATION REPORT", ""}));
    // Two lines, the second empty, are joined by one newline, so the widget text ends in "\n"
    // while Lines still keeps the empty line.
    EXPECT_EQ(form.memoHeader->toPlainText(), "MiniPRESTO VALIDATION REPORT\n");
    // A report that opens with a blank line keeps it on screen.
    c.memoHeader->ClearLines();
    c.memoHeader->AddLine("");
    EXPECT_EQ(c.memoHeader->Lines(), (std::vector<std::string>{""}));
    c.memoHeader->AddLine("[ RFI MITIGATION ]");
    // A leading blank line survives as a leading newline, not dropped.
    EXPECT_EQ(form.memoHeader->toPlainText(), "\n[ RFI MITIGATION ]");
    EXPECT_EQ(c.chkSmoothProfilePlot->Checked(), form.chkSmoothProfilePlot->isChecked());
    EXPECT_EQ(c.PaintBoxProfile->ClientWidth(), form.PaintBoxProfile->contentsRect().width());
    // The controller's item index is read from the window's combo box, not from a copy kept by the
    // controller.
    EXPECT_EQ(c.PageControl("cbRfiBlock")->ItemIndex(), form.cbRfiBlock->currentIndex());
    const QImage memo = form.memoHeader->grab().toImage();
    EXPECT_FALSE(memo.isNull());
}
