// Build Time Series on the real window: while the pass lets window messages run, a user's typing into
// the analysis inputs reaches nothing, the bar and the status label move, and everything is given back
// at the end.
#include "minipresto/Miniprestocontroller.h"

#include "tests/forms/MainWindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

using namespace tessoral_test;

namespace {

class TimeSeriesWindow : public MainWindowTest {};

TEST_F(TimeSeriesWindow, TypingDuringTheBuildChangesNothingAndTheInputsComeBack) {
    TForm1& form = StartWithCatalogue();
    ASSERT_TRUE(form.Controller);
    TMiniPrestoController& c = *form.Controller;
    const std::string path = std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil";
    std::string error;
    ASSERT_TRUE(TMiniPrestoController::ReadSigprocHeader(path, c.Header, c.HeaderSize, c.FileSize, error))
        << error;
    form.show();
    const QImage barBefore = form.pbMiniPrestoProgress->grab().toImage();
    const QString dmBefore = form.edDM->text();
    const QString nameBefore = form.edPulsarName->text();
    const bool rfiBefore = form.chkRfiMitigation->isChecked();

    bool inputsDisabled = false;
    int pumpsSeen = 0;
    // Runs inside the pass's first message pump, as a click or a key press would.
    QTimer::singleShot(0, &form, [&] {
        ++pumpsSeen;
        inputsDisabled = !form.edDM->isEnabled() && !form.edPulsarName->isEnabled() &&
                         !form.edPeriodMs->isEnabled() && !form.chkRfiMitigation->isEnabled() &&
                         !form.cbRfiBlock->isEnabled();
        QTest::keyClicks(form.edDM, "9");
        QTest::keyClicks(form.edPulsarName, "J0000+0000");
        QTest::mouseClick(form.chkRfiMitigation, Qt::LeftButton);
    });
    TMPTimeSeriesStats stats;
    TMPDedispersionInfo info;
    ASSERT_TRUE(c.BuildDedispersedTimeSeries(path, c.Header, c.HeaderSize, c.FileSize, 30.0, false, stats,
                                             info, error))
        << error;

    EXPECT_EQ(pumpsSeen, 1);
    EXPECT_TRUE(inputsDisabled);
    EXPECT_EQ(form.edDM->text(), dmBefore);
    EXPECT_EQ(form.edPulsarName->text(), nameBefore);
    EXPECT_EQ(form.chkRfiMitigation->isChecked(), rfiBefore);
    EXPECT_EQ(c.RawSeries.size(), 187503u);
    EXPECT_TRUE(c.SeriesBuilt);
    for (QWidget* input : std::initializer_list<QWidget*>{form.edDM, form.edPulsarName, form.edPeriodMs,
                                                          form.chkRfiMitigation, form.cbRfiBlock})
        EXPECT_TRUE(input->isEnabled()) << input->objectName().toStdString();
    EXPECT_EQ(form.pbMiniPrestoProgress->value(), 1000);
    EXPECT_EQ(form.lblProgress->text().toStdString(), "Dedispersed time series complete - search ready");
    // The full bar looks different from the empty one the user saw before.
    EXPECT_NE(form.pbMiniPrestoProgress->grab().toImage(), barBefore);
}

} // namespace
