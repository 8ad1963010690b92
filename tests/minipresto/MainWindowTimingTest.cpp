// Step 2 through the real window: the name typed into the edit, "2. Get Pulsar timing" clicked, the
// edits, buttons and report on screen.
#include "minipresto/Miniprestocontroller.h"
#include "tests/forms/MainWindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace {

using tessoral_test::MainWindowTest;

// A file as Step 1 leaves it: 256 channels from 1420 MHz down by 0.5 MHz at 64 us.
void PretendAFileIsOpen(TForm1& form) {
    TMiniPrestoController& c = *form.Controller;
    c.FileValid = true;
    c.Header.nchans = 256;
    c.Header.fch1 = 1420.0;
    c.Header.foff = -0.5;
    c.Header.tsamp = 64e-6;
    form.btnGetATNF->setEnabled(true);
}

TEST_F(MainWindowTest, GetPulsarTimingFillsThePageAndASecondClickDuringTheLookupDoesNothing) {
    TForm1& form = StartWithCatalogue();
    form.show();
    PretendAFileIsOpen(form);
    const QImage emptyMemo = form.memoHeader->grab().toImage();

    // Typing the name is a user edit: it forgets the default period and DM.
    form.edPulsarName->clear();
    QTest::keyClicks(form.edPulsarName, "b0329+54");
    EXPECT_EQ(form.edPeriodMs->text(), "");
    EXPECT_EQ(form.lblProgress->text(), "Pulsar changed - Step 2/3: click Get ATNF Timing");

    // The step lets window messages run once; a click that arrives then finds the button disabled and
    // the archive busy, and starts no second lookup.
    bool clickedDuringLookup = false;
    QTimer::singleShot(0, &form, [&] {
        clickedDuringLookup = true;
        EXPECT_FALSE(form.btnGetATNF->isEnabled());
        EXPECT_TRUE(ArchiveState.Busy);
        form.btnGetATNFClick(form.btnGetATNF);
    });
    QTest::mouseClick(form.btnGetATNF, Qt::LeftButton);
    EXPECT_TRUE(clickedDuringLookup);
    EXPECT_FALSE(ArchiveState.Busy);

    EXPECT_EQ(form.edPulsarName->text(), "b0329+54 (J0332+5434)");
    EXPECT_EQ(form.edPeriodMs->text(), "714.51969973");
    EXPECT_EQ(form.edDM->text(), "26.764100");
    EXPECT_EQ(form.edSearchRangeMs->text(), "0.214");
    EXPECT_EQ(form.lblSuggestedBins->text(), "Suggested: 4096");
    EXPECT_EQ(form.Controller->lblResultDmShiftValue->Text(), "178.130 samples");
    EXPECT_EQ(form.lblProgress->text(), "Step 2/3 complete - click Build Time Series (J0332+5434)");
    EXPECT_TRUE(form.btnBuildTimeSeries->isEnabled());
    EXPECT_TRUE(form.btnOpenFil->isEnabled());
    // The controller's own write of the display name is not a user edit: the timing stays.
    EXPECT_TRUE(form.Controller->TimingLoaded);
    const QStringList memo = form.memoHeader->toPlainText().split('\n');
    EXPECT_EQ(memo.count("[ ATNF PULSAR CATALOGUE ]"), 1);
    EXPECT_EQ(memo.last(), "ATNF lookup status: OK - Period and DM loaded");

    // The report is on screen, not only in the memo's document.
    const QImage shown = form.memoHeader->grab().toImage();
    ASSERT_EQ(shown.size(), emptyMemo.size());
    EXPECT_NE(shown, emptyMemo);
}

} // namespace

namespace {

TEST_F(MainWindowTest, FixedFoldButtonFoldsTheSeriesAndDrawsTheProfile) {
    TForm1& form = StartWithCatalogue();
    form.show();
    TMiniPrestoController& c = *form.Controller;
    // A normalised series at 1 ms with a pulse every 100 samples, at sample 50 of each period.
    constexpr int kSamples = 100000;
    c.Header.tsamp = 1e-3;
    c.NormalizedSeries.assign(kSamples, 0.0f);
    for (int i = 50; i < kSamples; i += 100)
        c.NormalizedSeries[i] = 10.0f;
    c.ValidMask.assign(kSamples, 1);
    c.NormMean = 0.1;    // one sample in a hundred at 10
    c.NormSigma = 0.995; // sqrt(100 / 100 - 0.1^2)
    c.SeriesBuilt = true;
    form.btnFold->setEnabled(true);
    form.edPeriodMs->setText("100");
    form.edProfileBins->setText("100");
    const QImage before = form.PaintBoxProfile->grab().toImage();

    QTest::mouseClick(form.btnFold, Qt::LeftButton);

    ASSERT_TRUE(c.Folded);
    ASSERT_EQ(c.Profile.size(), 100u);
    EXPECT_EQ(std::max_element(c.Profile.begin(), c.Profile.end()) - c.Profile.begin(), 50);
    EXPECT_FALSE(ArchiveState.Busy);
    EXPECT_TRUE(form.edDM->isEnabled()); // the inputs come back after the step
    const QImage after = form.PaintBoxProfile->grab().toImage();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
}

} // namespace
