/*
 * Checks two things on the MiniPresto tab. First, that the analysis settings text records each
 * named control of the tab together with keys derived from the form. Second, that
 * RecordRunSettings only records once an analysis exists, prefixes its keys with the run's name,
 * and leaves the text it already holds untouched when it throws. Both tests read the produced text
 * back through NameValueList and compare single values by key.
 */
#include "tests/forms/MainWindowFixture.h"

#include "archive/ArchiveFiles.h"
#include "archive/ArchiveText.h"
#include "archive/MainWindowRecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace tessoral_test;

TEST_F(MainWindowTest, SettingsTextRecordsTheMiniPrestoTabsNamedControls) {
    TForm1& form = StartWithCatalogue();
    // The edits, RFI boxes and check boxes of the tab, in the order of the window's layout.
    std::vector<std::string> names;
    // MiniPrestoControlTexts yields name and text pairs; only the names are kept here, for the set
    // comparison below.
    for (const auto& [name, text] : MiniPrestoControlTexts(form))
        names.push_back(name);
    const std::vector<std::string> expected = {"edFileName",
                                               "edPulsarName",
                                               "edP1",
                                               "edPEpoch",
                                               "edPeriodMs",
                                               "edSearchRangeMs",
                                               "edDM",
                                               "edProfileBins",
                                               "edTStart",
                                               "edCalSpanMs",
                                               "edCalExcludeMs",
                                               "edCalStepMs",
                                               "edScrambleSubintSec",
                                               "edScrambleTrials",
                                               "edScrambleSeed",
                                               "cbRfiBlock",
                                               "cbRfiThreshold",
                                               "cbRfiOccupancy",
                                               "cbRfiBroadband",
                                               "cbRfiNarrowband",
                                               "chkRfiMitigation",
                                               "chkSmoothProfilePlot"};
    // Both lists are sorted before comparing, so the test checks which controls are recorded, not
    // the order in which MiniPrestoControlTexts returns them.
    std::vector<std::string> sortedNames = names, sortedExpected = expected;
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedNames, sortedExpected);

    form.edPulsarName->setText("J0332+5434");
    form.edDM->setText("26.7641");
    form.chkRfiMitigation->setChecked(true);
    // The tooltip's line break is expected to come back as a single space under timing_details, so
    // a value never spans two lines of the settings text.
    form.lblPredictedTopoValue->setToolTip("line one\nline two");
    const NameValueList settings(BuildAnalysisSettingsText(form));
    // The version line must be the first line of the text, not merely present somewhere in it.
    EXPECT_EQ(settings.Lines().front(), "version=1.0.0");
    EXPECT_EQ(settings.Value("atnf_catalogue_version"), "unknown");
    EXPECT_EQ(settings.Value("pulsar"), "J0332+5434");
    EXPECT_EQ(settings.Value("DM"), "26.7641");
    EXPECT_EQ(settings.Value("mitigation"), "on");
    // The strength value follows whatever the threshold box currently shows, so the test does not
    // depend on the box's default entry.
    EXPECT_EQ(settings.Value("strength"), form.cbRfiThreshold->currentText().toStdString());
    EXPECT_EQ(settings.Value("timing_details"), "line one line two");
    EXPECT_EQ(settings.Value("control.chkRfiMitigation"), "true");
    EXPECT_EQ(settings.Value("control.chkSmoothProfilePlot"),
              form.chkSmoothProfilePlot->isChecked() ? "true" : "false");
    // An edit holding no text gets no control.<name> line at all, rather than an empty value.
    EXPECT_FALSE(settings.Has("control.edFileName")); // empty edit
    EXPECT_FALSE(settings.Has("input_stamp"));
    EXPECT_FALSE(settings.Has("latitude_deg"));
}

TEST_F(MainWindowTest, RecordRunSettingsNeedsAnAnalysisAndKeepsItsTextOnAFailure) {
    TForm1& form = StartWithCatalogue();
    // With HasAnalysis still false, recording a run leaves RunSettings empty.
    RecordRunSettings(form, "Fold");
    EXPECT_EQ(ArchiveState.RunSettings, "");

    form.edDM->setText("30");
    ArchiveState.HasAnalysis = true;
    // The applied settings carry a DM that differs from the edit's 30, so the expectations below
    // can tell which source each key was taken from.
    ArchiveState.AppliedSettings = "DM=26.7641\r\n";
    RecordRunSettings(form, "Fold");
    const NameValueList run(ArchiveState.RunSettings);
    // Fold.DM takes 26.7641 from the applied settings, while Fold.control.edDM takes 30 from the
    // edit as it stands. The unprefixed DM also reads 26.7641.
    EXPECT_EQ(run.Value("Fold.DM"), "26.7641");
    EXPECT_EQ(run.Value("Fold.control.edDM"), "30");
    EXPECT_EQ(run.Value("DM"), "26.7641");

    const std::string before = ArchiveState.RunSettings;
    // An index of -1 leaves the threshold box with no selection, which must make RecordRunSettings
    // throw ArchiveError with the message "Invalid RFI settings.".
    form.cbRfiThreshold->setCurrentIndex(-1);
    try {
        RecordRunSettings(form, "Search");
        FAIL() << "no exception";
    } catch (const ArchiveError& error) {
        EXPECT_STREQ(error.what(), "Invalid RFI settings.");
    }
    // After the throw, RunSettings must equal the copy taken before the failed Search run, with
    // nothing of that run appended.
    EXPECT_EQ(ArchiveState.RunSettings, before);
}
