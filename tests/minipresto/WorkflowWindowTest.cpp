// The three workflow steps on the real window, as a user drives them on tutorial.fil: open the file,
// look up the pulsar, build the series without RFI mitigation; the build's reports, the RFI memo, the
// DETECTION page and the new archive record.
#include "app/NameValueList.h"
#include "archive/MainWindowRecords.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "minipresto/Miniprestocontroller.h"
#include "tests/app/RegionalLocales.h"
#include "tests/forms/MainWindowFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

using namespace tessoral_test;

const std::string kTutorial = std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil";

// tutorial.fil simulates a 250 ms pulsar at DM 30; the catalogue knows it under this name.
TessoralAtnf::Row TutorialPulsar() {
    TessoralAtnf::Row row;
    row.PSRJ = "J0250+3000";
    row.PSRB = "*";
    row.RAJ = "02:50:00.0";
    row.DECJ = "+30:00:00.0";
    row.P0 = "0.25";
    row.P1 = "*";
    row.PEPOCH = "*";
    row.DM = "30";
    return row;
}

// The three build sections for tutorial.fil (2-bit, 64 channels from 1510 MHz down by 1.09 MHz,
// 0.32 ms, 187520 spectra) at DM 30 without mitigation, written with '.' as the decimal point. The
// numbers were computed apart from the program, by a short script that decodes the file and applies
// the delay rule 4148.808 DM (1/f_low^2 - 1/f^2), linear interpolation between neighbouring spectra,
// the channel mean and the 10 s Welford block normalisation.
const char* const kBuildReports[] = {
    "",
    "[ DEDISPERSION ]",
    "------------------------------------------------------------------------------",
    "Dispersion measure (pc/cm^3): 30.000000",
    "Reference frequency: lowest-frequency channel",
    "Interpolation method: fractional linear",
    "Low frequency (MHz): 1441.330000000",
    "High frequency (MHz): 1510.000000000",
    "Dispersion delay across band (ms): 5.325356",
    "Maximum delay (samples): 16.641738",
    "History spectra retained: 19",
    "Initial spectra discarded: 17",
    "Input spectra: 187520",
    "Dedispersed output samples: 187503",
    "",
    "[ TOTAL-POWER TIME SERIES ]",
    "------------------------------------------------------------------------------",
    "Samples processed: 187503",
    "Samples stored: 187503",
    "Sample interval (ms): 0.320000",
    "Time-series duration (s): 60.000960",
    "Minimum time-series value: 1.40475368499756",
    "Maximum time-series value: 1.85850667953491",
    "Mean time-series value: 1.63638994396698",
    "RMS time-series value: 1.63718964625998",
    "Time-series standard deviation: 0.0511653115366912",
    "",
    "[ LOCAL BASELINE NORMALIZATION ]",
    "------------------------------------------------------------------------------",
    "Valid samples used in statistics/folding: 187503 / 187503",
    "Normalization equation: (x - block mean) / block sigma",
    "Block duration (s): 10.000",
    "Samples per block: 31250",
    "Normalized samples: 187503",
    "Normalized mean: 4.92490984856119E-14",
    "Normalized standard deviation: 1",
    "Analysis data source: locally normalized time series",
};

std::vector<std::string> Lines(const QPlainTextEdit* memo) {
    std::vector<std::string> lines;
    for (const QString& line : memo->toPlainText().split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

class Workflow : public MainWindowTest, public ::testing::WithParamInterface<RegionalCase> {};

TEST_P(Workflow, OpenTimingAndBuildWithoutMitigationOnTutorialFil) {
    RegionalScope regional(GetParam());
    TessoralAtnf::Catalog catalog;
    catalog.version = kTestCatalogueVersion;
    catalog.rows.push_back(TutorialPulsar());
    WriteCatalogue(TessoralAtnf::SerializeCatalog(catalog));
    TForm1& form = Start();
    form.show();
    TMiniPrestoController& c = *form.Controller;

    Dialogs().ExpectOpenFile(kTutorial);
    QTest::mouseClick(form.btnOpenFil, Qt::LeftButton);
    ASSERT_TRUE(c.FileValid);
    form.edPulsarName->clear();
    QTest::keyClicks(form.edPulsarName, "J0250+3000");
    QTest::mouseClick(form.btnGetATNF, Qt::LeftButton);
    ASSERT_TRUE(c.TimingLoaded);
    EXPECT_EQ(form.edPeriodMs->text().toStdString(), RegionalScope::Regional("250.00000000"));
    EXPECT_EQ(form.edDM->text().toStdString(), RegionalScope::Regional("30.000000"));
    ASSERT_TRUE(form.btnBuildTimeSeries->isEnabled());

    form.chkRfiMitigation->setChecked(false);
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
    const std::string settingsBefore = BuildAnalysisSettingsText(form);
    const QImage seriesBefore = form.PaintBoxTimeSeries->grab().toImage();
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
    QTest::mouseClick(form.btnBuildTimeSeries, Qt::LeftButton);

    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text, "Build the time series with RFI mitigation OFF?");
    EXPECT_EQ(form.lblProgress->text(), "Step 3/3 complete - time series ready for Fold/Search");
    EXPECT_EQ(form.pcMiniPrestoAnalysis->currentWidget(), form.tsMiniDetection);
    EXPECT_EQ(c.BuildCounter, 1);
    EXPECT_TRUE(c.SeriesBuilt);
    auto* dmShift = form.findChild<QLabel*>("lblResultDmShiftValue");
    ASSERT_NE(dmShift, nullptr);
    EXPECT_EQ(dmShift->text().toStdString(), RegionalScope::Regional("16.642 samples"));

    const std::vector<std::string> memo = Lines(form.memoHeader);
    const std::size_t sectionLines = std::size(kBuildReports);
    ASSERT_GE(memo.size(), sectionLines);
    std::vector<std::string> expected;
    for (const char* line : kBuildReports)
        expected.push_back(RegionalScope::Regional(line));
    EXPECT_EQ(std::vector<std::string>(memo.end() - static_cast<std::ptrdiff_t>(sectionLines), memo.end()),
              expected);
    EXPECT_EQ(
        Lines(form.memoRfiMitigation),
        (std::vector<std::string>{"", "[ RFI MITIGATION ]", std::string(78, '-'), "RFI mitigation: OFF"}));
    EXPECT_EQ(form.lblRfiApplied->text(), "RFI mitigation OFF for the last build.");

    // The new archive record carries the settings as they were when Build was clicked.
    EXPECT_TRUE(ArchiveState.HasAnalysis);
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_EQ(ArchiveState.AppliedSettings, settingsBefore);
    const NameValueList applied(ArchiveState.AppliedSettings);
    EXPECT_EQ(applied.Value("pulsar"), "J0250+3000");
    EXPECT_EQ(applied.Value("DM"), form.edDM->text().toStdString());
    EXPECT_EQ(applied.Value("mitigation"), "off");
    EXPECT_EQ(ArchiveState.StatusLabel->text(), "Unsaved changes");
    // The DETECTION page shows the new series.
    EXPECT_NE(form.PaintBoxTimeSeries->grab().toImage(), seriesBefore);
}

INSTANTIATE_TEST_SUITE_P(Regional, Workflow, ::testing::ValuesIn(kRegionalCases), RegionalCaseName);

} // namespace
