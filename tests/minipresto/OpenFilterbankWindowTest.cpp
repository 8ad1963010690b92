// Step 1 on the real main window: the file chooser, the settings it remembers, the two reports, the
// start time, the source name and the step buttons.
#include "app/Settings.h"
#include "filterbank/Filterbankwriter.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/LockFile.h"
#include "platform/RegionalSettings.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/TextFits.h"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

namespace {

using namespace tessoral_test;

// TESSORAL_TEST_DATA is the root of the bundled data. The real files used below sit in its
// filterbank folder.
const std::string kData = TESSORAL_TEST_DATA;
const std::string kTutorial = kData + "/filterbank/tutorial.fil";
const std::string kParkes8Bit = kData + "/filterbank/parkes_8bit_1.fil";

// A trailing newline would leave an empty last element, so exact line counts below include any
// such line.
QStringList MemoLines(const QPlainTextEdit* memo) {
    return memo->toPlainText().split('\n');
}

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

std::string Text(const QLabel* label) {
    return label->text().toStdString();
}

// Pixels that differ from the memo's empty background: text that the memo shows.
int InkPixels(QWidget* widget) {
    // The background colour is sampled 3 px in from the bottom-right corner, where the empty memo
    // shows no text. Borders and frame also count as ink, so callers compare against a baseline
    // taken before the open.
    const QImage image = widget->grab().toImage();
    const QRgb background = image.pixel(image.width() - 3, image.height() - 3);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixel(x, y) != background ? 1 : 0;
    return ink;
}

class OpenFilterbankTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // en_US fixes date forms such as 10/10/1995 in the expected text. TearDown resets it
        // before the base teardown, the reverse of SetUp.
        platform::SetRegionalLocaleForTesting(QLocale(QStringLiteral("en_US")));
    }
    void TearDown() override {
        platform::ResetRegionalLocaleForTesting();
        MainWindowTest::TearDown();
    }

    // Answers the file dialog with `path` (nothing: Cancel) and clicks "1. Open .fil".
    void OpenWith(std::optional<std::string> path) {
        // The dialog's answer must be queued before the click, because the click is what asks for
        // the file. std::nullopt answers Cancel.
        Dialogs().ExpectOpenFile(std::move(path));
        QTest::mouseClick(window->btnOpenFil, Qt::LeftButton);
    }

    // This is the folder the dialog falls back to when the stored folder is stale or missing,
    // written with the trailing slash the request carries.
    std::string ProgramFolderWithSlash() const { return program.Path() + "/"; }

    // A 32-bit file of four channels and `spectra` spectra with this source name and position.
    std::string WriteFloatFile(const std::string& name, const std::string& sourceName, double raj = 0.0,
                               double dej = 0.0, int spectra = 3) {
        // Four channels of 32-bit floats are a supported encoding, so these files pass step 1.
        // Each spectrum is 1, 2, 3, 4, and spectra = 0 writes a header with no data after it.
        TFilterbankMetadata metadata;
        metadata.SourceName = sourceName;
        metadata.SrcRaj = raj;
        metadata.SrcDej = dej;
        metadata.CenterFrequencyHz = 1420000000;
        metadata.SampleRateHz = 2000000;
        metadata.ChannelCount = 4;
        metadata.TsampSeconds = 0.001;
        TFilterbankWriter writer;
        const std::string path = files.File(name);
        // EXPECT rather than ASSERT: a writer failure is reported, but the path is still returned
        // to the caller.
        EXPECT_TRUE(writer.Open(path, metadata)) << writer.LastError();
        for (int i = 0; i < spectra; ++i)
            EXPECT_TRUE(writer.WriteSpectrum({1.0f, 2.0f, 3.0f, 4.0f}));
        EXPECT_TRUE(writer.Close());
        return path;
    }

    // Holds every file the test writes for the length of one test.
    TempFolder files;
};

TEST_F(OpenFilterbankTest, CancelledDialogChangesNothingAndWritesNothing) {
    // The settings file is written with a UTF-8 byte-order mark and \r\n line ends. Comparing raw
    // bytes afterwards shows that a cancel does not rewrite the file, not even into another form.
    WriteFileBytes(SettingsFilePath(),
                   "\xEF\xBB\xBF[MiniPRESTO]\r\nLastInputDirectory=" + files.Path() + "/\r\n");
    const std::string settingsBefore = ReadFileBytes(SettingsFilePath());
    StartWithCatalogue();
    const std::string progressBefore = Text(window->lblProgress);
    OpenWith(std::nullopt);

    ASSERT_EQ(Dialogs().FileRequests().size(), 1u);
    const platform::FileDialogRequest& request = Dialogs().FileRequests()[0];
    // The stored LastInputDirectory, slash included, is offered as the start folder, with no file
    // name preset.
    EXPECT_EQ(request.initialFolder, files.Path() + "/");
    EXPECT_EQ(request.filter, "SIGPROC Filterbank (*.fil);;All files (*)");
    EXPECT_EQ(request.fileName, "");
    EXPECT_EQ(ReadFileBytes(SettingsFilePath()), settingsBefore);
    EXPECT_EQ(Text(window->edFileName), "");
    EXPECT_EQ(Text(window->lblProgress), progressBefore);
    // The period edit keeps its startup value: a cancelled open resets none of the timing inputs.
    EXPECT_EQ(Text(window->edPeriodMs), "714.52000");
    EXPECT_TRUE(window->memoReadfile->toPlainText().isEmpty());
    EXPECT_FALSE(window->btnGetATNF->isEnabled());
}

TEST_F(OpenFilterbankTest, StaleOrMissingFolderOpensTheDialogInTheProgramFolder) {
    // Covers both fallbacks: a stored folder that does not exist, and a settings file that was
    // removed.
    for (const std::string& stored : {std::string("/no/such/folder/"), std::string()}) {
        if (stored.empty())
            std::filesystem::remove(SettingsFilePath());
        else
            WriteFileBytes(SettingsFilePath(), "[MiniPRESTO]\r\nLastInputDirectory=" + stored + "\r\n");
        StartWithCatalogue();
        OpenWith(std::nullopt);
        ASSERT_FALSE(Dialogs().FileRequests().empty());
        EXPECT_EQ(Dialogs().FileRequests().back().initialFolder, ProgramFolderWithSlash()) << stored;
    }
}

TEST_F(OpenFilterbankTest, TutorialFileShowsItsReportsAndIsReadyForTiming) {
    StartWithCatalogue();
    // The baseline is taken before the open, so the later check measures only the report's text.
    const int emptyInk = InkPixels(window->memoReadfile);
    OpenWith(kTutorial);

    TForm1& form = *window;
    EXPECT_EQ(Text(form.edFileName), kTutorial);
    // The folder of the opened file is remembered with a trailing slash, in the same form the
    // dialog is later given.
    EXPECT_EQ(ReadSettingString("MiniPRESTO", "LastInputDirectory", ""), kData + "/filterbank/");

    const QStringList readfile = MemoLines(form.memoReadfile);
    ASSERT_GT(readfile.size(), 50);
    EXPECT_EQ(readfile[0], "MiniPRESTO READFILE - SIGPROC FILTERBANK HEADER");
    EXPECT_TRUE(readfile.contains("Data file: tutorial.fil"));
    EXPECT_TRUE(readfile.contains("Complete spectra in file: 187520"));
    EXPECT_TRUE(readfile.contains("Observation duration (s): 60.006400"));
    EXPECT_TRUE(readfile.contains("Basic file integrity: PASS"));

    const QStringList header = MemoLines(form.memoHeader);
    ASSERT_GE(header.size(), 14);
    EXPECT_EQ(header[0], "MiniPRESTO VALIDATION REPORT");
    EXPECT_EQ(header[1], QString(78, '='));
    EXPECT_EQ(header[3], "[ INPUT DATA QUICK CHECK ]");
    // The tutorial file is 2-bit packed, the second supported encoding; its first spectrum yields
    // 64 values.
    EXPECT_EQ(header[5], "Decoded input format: 2-bit packed -> unsigned levels 0..3");
    EXPECT_EQ(header[6], "Values read in first spectrum: 64");

    // Step 1 writes the date first; the timing panel's refresh at its end writes the epoch first.
    EXPECT_EQ(Text(form.edTStart), "50000.000000 = 10/10/1995");
    EXPECT_EQ(form.edTStart->toolTip().toStdString(), "10/10/1995 00:00:00 UTC");
    EXPECT_EQ(Text(form.lblTimingTStartValue), "50000.000000  (10/10/1995)");
    EXPECT_EQ(Text(form.edPulsarName), "P: 250.000000000000 ms, DM: 30.000");
    EXPECT_EQ(Text(form.lblProgress), "Step 1/3 complete - click Get ATNF Timing");
    EXPECT_TRUE(form.btnGetATNF->isEnabled());
    EXPECT_TRUE(form.btnOpenFil->isEnabled());
    // Only step 1 and step 2 are clickable. The later steps stay disabled until timing has been
    // fetched.
    for (QPushButton* later : {form.btnBuildTimeSeries, form.btnFold, form.btnSearchPeriod,
                               form.btnCalibrateNoise, form.btnPhaseScramble})
        EXPECT_FALSE(later->isEnabled()) << later->objectName().toStdString();
    // A new file forgets the page's timing inputs.
    EXPECT_EQ(Text(form.edPeriodMs), "");
    EXPECT_EQ(Text(form.edDM), "");
    // Profile bins go back to 100, while the period, DM, P1 and epoch are emptied or shown as
    // "--".
    EXPECT_EQ(Text(form.edProfileBins), "100");
    EXPECT_EQ(Text(form.edP1), "--");
    EXPECT_EQ(Text(form.edPEpoch), "--");
    ASSERT_NE(form.Controller, nullptr);
    EXPECT_TRUE(form.Controller->FileValid);
    // The tutorial header is 244 bytes long.
    EXPECT_EQ(form.Controller->HeaderSize, 244);

    // The memo is grabbed only after its tab is brought to the front. Then the report's text must
    // add more than 500 ink pixels over the empty baseline.
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
    EXPECT_GT(InkPixels(form.memoReadfile), emptyInk + 500);
}

TEST_F(OpenFilterbankTest, EightBitFileShowsTheHeaderThenTheFirstSpectrumError) {
    StartWithCatalogue();
    OpenWith(kParkes8Bit);
    TForm1& form = *window;
    const QStringList readfile = MemoLines(form.memoReadfile);
    ASSERT_FALSE(readfile.isEmpty());
    EXPECT_EQ(readfile[0], "MiniPRESTO READFILE - SIGPROC FILTERBANK HEADER");
    EXPECT_TRUE(readfile.contains("Sample encoding: unsupported"));
    const QStringList header = MemoLines(form.memoHeader);
    // Five lines: the report's opening lines, a blank line, the error title and the reason. The
    // reason is the same sentence the status line carries.
    ASSERT_EQ(header.size(), 5);
    EXPECT_EQ(header[2], "");
    EXPECT_EQ(header[3], "ERROR READING FIRST SPECTRUM");
    EXPECT_EQ(header[4],
              "MiniPresto currently supports 32-bit float and packed unsigned 2-bit filterbank data.");
    // The VALIDATION page with the report is a service page, hidden here: the reason is told in the
    // status line too.
    EXPECT_EQ(Text(form.lblProgress),
              "Step 1/3 failed - MiniPresto currently supports 32-bit float and packed unsigned 2-bit "
              "filterbank data.");
    EXPECT_FALSE(form.btnGetATNF->isEnabled());
    EXPECT_FALSE(form.Controller->FileValid);
    // The panel refresh after the failure shows no start time for a file that is not valid.
    EXPECT_EQ(Text(form.edTStart), "--");
    EXPECT_EQ(Text(form.edPulsarName), "");
}

TEST_F(OpenFilterbankTest, TruncatedHeaderShowsTheHeaderError) {
    const std::string cut = files.File("cut.fil");
    // 100 bytes cut the header before HEADER_END, so reading fails at the header stage. HeaderSize
    // stays 0 and both memos hold two lines.
    WriteFileBytes(cut, ReadFileBytes(kTutorial).substr(0, 100));
    StartWithCatalogue();
    OpenWith(cut);
    TForm1& form = *window;
    const QStringList readfile = MemoLines(form.memoReadfile);
    ASSERT_EQ(readfile.size(), 2);
    EXPECT_EQ(readfile[0], "ERROR READING SIGPROC HEADER");
    EXPECT_EQ(readfile[1], "The header ends before its HEADER_END keyword.");
    EXPECT_EQ(Text(form.lblProgress), "Step 1/3 failed - The header ends before its HEADER_END keyword.");
    EXPECT_FALSE(form.btnGetATNF->isEnabled());
    EXPECT_EQ(form.Controller->HeaderSize, 0);
    EXPECT_EQ(MemoLines(form.memoHeader).size(), 2);
}

// Files the analysis cannot read, opened with the service pages hidden: the user reads why in the
// status line, whole, beside the report on the READFILE page or the hidden VALIDATION page.
TEST_F(OpenFilterbankTest, WhyAFileCannotBeAnalysedIsToldWhereTheUserLooks) {
    const std::string unsupported =
        "MiniPresto currently supports 32-bit float and packed unsigned 2-bit filterbank data.";
    // Zero spectra produce a valid header with no data. The integrity line then reads WARNING
    // rather than PASS, and the status line gets its own sentence.
    const std::string headerOnly = WriteFloatFile("header_only.fil", "J0332+5434", 0.0, 0.0, 0);
    const struct {
        std::string path;
        std::string sentence;
        const char* integrity;
    } spectrumCases[] = {
        {kData + "/filterbank/parkes_1bit.fil", unsupported, "PASS"},
        {kData + "/filterbank/parkes_4bit.fil", unsupported, "PASS"},
        {kParkes8Bit, unsupported, "PASS"},
        {headerOnly, "No complete spectrum after the header.", "WARNING"},
    };
    StartWithCatalogue();
    TForm1& form = *window;
    // Precondition: the VALIDATION tab starts hidden, which is the case where the status line must
    // tell the whole reason.
    ASSERT_FALSE(
        form.pcMiniPrestoAnalysis->isTabVisible(form.pcMiniPrestoAnalysis->indexOf(form.tsMiniValidation)));
    // The window at its narrowest, where the status line has the least room.
    form.resize(TForm1Layout::kClientWidth, TForm1Layout::kClientHeight);
    form.show();
    form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
    QApplication::processEvents();
    for (const auto& c : spectrumCases) {
        SCOPED_TRACE(c.path);
        OpenWith(c.path);
        EXPECT_EQ(Text(form.lblProgress), "Step 1/3 failed - " + c.sentence);
        // No faults from TextFaults means the label shows its sentence whole, not clipped.
        EXPECT_EQ(TextFaults(form.lblProgress), std::vector<std::string>()); // read whole on the screen
        const QStringList header = MemoLines(form.memoHeader);
        ASSERT_EQ(header.size(), 5);
        EXPECT_EQ(header[3], "ERROR READING FIRST SPECTRUM");
        EXPECT_EQ(header[4].toStdString(), c.sentence);
        EXPECT_TRUE(MemoLines(form.memoReadfile).contains(QString("Basic file integrity: ") + c.integrity));
        EXPECT_FALSE(form.btnGetATNF->isEnabled());
    }

    const std::string empty = files.File("empty.fil");
    WriteFileBytes(empty, "");
    const std::string cut = files.File("cut_in_a_value.fil");
    // 60 bytes end inside a header value rather than between keywords, yet the reader reports the
    // same missing HEADER_END.
    WriteFileBytes(cut, ReadFileBytes(kTutorial).substr(0, 60));
    const struct {
        std::string path;
        const char* sentence;
    } headerCases[] = {{empty, "The file is empty."},
                       {cut, "The header ends before its HEADER_END keyword."}};
    for (const auto& c : headerCases) {
        SCOPED_TRACE(c.path);
        OpenWith(c.path);
        EXPECT_EQ(MemoLines(form.memoReadfile), QStringList({"ERROR READING SIGPROC HEADER", c.sentence}));
        // The READFILE page is not the one in front: the status line tells the reader's sentence, whole.
        ASSERT_NE(form.pcMiniPrestoAnalysis->currentWidget(), form.tsMiniReadfile);
        EXPECT_EQ(Text(form.lblProgress), std::string("Step 1/3 failed - ") + c.sentence);
        EXPECT_EQ(TextFaults(form.lblProgress), std::vector<std::string>());
        EXPECT_FALSE(form.btnGetATNF->isEnabled());
    }

    // With the service pages revealed the report is where the user can read it; the status line keeps
    // its own words.
    form.pcMiniPrestoAnalysis->setTabVisible(form.pcMiniPrestoAnalysis->indexOf(form.tsMiniValidation), true);
    OpenWith(kParkes8Bit);
    EXPECT_EQ(Text(form.lblProgress), "Step 1/3 failed - first-spectrum read error");
    EXPECT_EQ(MemoLines(form.memoHeader).back().toStdString(), unsupported);
}

TEST_F(OpenFilterbankTest, SourceNameGoesIntoThePulsarNameUnlessItMeansNoName) {
    struct Case {
        const char* sourceName;
        const char* edit;
    };
    // Surrounding spaces are trimmed. " unknown " and "NONE" count as no name and clear the edit.
    const Case cases[] = {{" unknown ", ""}, {"NONE", ""}, {"B0329+54 ", "B0329+54"}};
    StartWithCatalogue();
    int index = 0;
    for (const Case& c : cases) {
        // Setting "previous" first shows that an empty result is an active clear, not an edit left
        // untouched.
        window->edPulsarName->setText("previous");
        // The index gives each case its own file, so every open is of a new path.
        OpenWith(WriteFloatFile("name" + std::to_string(index++) + ".fil", c.sourceName));
        EXPECT_EQ(Text(window->edPulsarName), c.edit) << '"' << c.sourceName << '"';
        EXPECT_TRUE(window->Controller->FileValid) << c.sourceName;
    }
}

// The MULTI-BIN rows belong to a file: another letter case of its path (the same file where names
// ignore case) and a cancelled dialog keep them, another path clears them.
TEST_F(OpenFilterbankTest, MultiBinRowsStayUnlessAnotherFileIsOpened) {
    StartWithCatalogue();
    OpenWith(WriteFloatFile("obs.fil", "B0329+54"));
    struct Case {
        const char* name;
        std::optional<std::string> path;
        bool rowsKept;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, true},
        {"same path, other case", WriteFloatFile("OBS.fil", "B0329+54"), true},
        {"another path", WriteFloatFile("other.fil", "B0329+54"), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Three rows are planted before each open, so each case starts with rows to keep or clear.
        window->MultiBinResults.resize(3);
        OpenWith(k.path);
        EXPECT_EQ(window->MultiBinResults.size(), k.rowsKept ? 3u : 0u);
        // The busy flag must be down after every open, whether the rows were kept or not.
        EXPECT_FALSE(ArchiveState.Busy);
    }
}

// A long recording's series is held for the next build of the same file, not once another file is open.
TEST_F(OpenFilterbankTest, OpeningAnotherFileGivesBackTheSeriesMemory) {
    StartWithCatalogue();
    OpenWith(WriteFloatFile("long.fil", "B0329+54"));
    TMiniPrestoController& c = *window->Controller;
    // 2^20 samples give each vector a real allocation. Capacity 0 afterwards shows the memory was
    // released, not just emptied.
    constexpr std::size_t kSamples = 1 << 20;
    c.RawSeries.assign(kSamples, 1.0f);
    c.ValidMask.assign(kSamples, 1);
    c.NormalizedSeries.assign(kSamples, 0.5f);
    OpenWith(WriteFloatFile("short.fil", "B0329+54"));
    EXPECT_TRUE(c.FileValid);
    EXPECT_EQ(c.RawSeries.capacity(), 0u);
    EXPECT_EQ(c.ValidMask.capacity(), 0u);
    EXPECT_EQ(c.NormalizedSeries.capacity(), 0u);
}

TEST_F(OpenFilterbankTest, UnwritableSettingsFileIsReportedAndTheStepGoesOn) {
    StartWithCatalogue();
    // Another writer holds the settings lock.
    platform::LockFile other;
    int error = 0;
    ASSERT_TRUE(other.Acquire(SettingsFilePath() + ".lock", error));
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    OpenWith(kTutorial);
    ASSERT_FALSE(Dialogs().Shown().empty());
    // rfind at position 0 tests only that the text begins with this prefix; the path that follows
    // is not checked.
    EXPECT_EQ(Dialogs().Shown().back().request.text.rfind("Cannot save preferences to:\n", 0), 0u);
    EXPECT_TRUE(window->Controller->FileValid);
    // The failed save does not stop step 1 from completing.
    EXPECT_EQ(Text(window->lblProgress), "Step 1/3 complete - click Get ATNF Timing");
}

TEST_F(OpenFilterbankTest, TimingPanelOfTheOpenFileInBoldEightPointValues) {
    StartWithCatalogue();
    OpenWith(kTutorial);
    TForm1& form = *window;
    // The four timing values share one font: bold, 8 point.
    for (QLabel* value : {form.lblAtnfP0Value, form.lblTimingTStartValue, form.lblPredictedTopoValue,
                          form.lblDeltaPeriodValue}) {
        EXPECT_TRUE(value->font().bold()) << value->objectName().toStdString();
        EXPECT_EQ(value->font().pointSize(), 8) << value->objectName().toStdString();
    }
    // The SNR label is looked up by object name inside the results group. Its text is "--" before
    // any result exists.
    auto* snr = form.grpMainResults->findChild<QLabel*>("lblResultSnrValue");
    ASSERT_NE(snr, nullptr);
    EXPECT_TRUE(snr->font().bold());
    EXPECT_EQ(snr->text(), "--");
    // The file's start shows in the panel; its header has no position (0, 0) and no lookup gave one.
    EXPECT_EQ(Text(form.lblTimingTStartValue), "50000.000000  (10/10/1995)");
    EXPECT_EQ(Text(form.lblPredictedTopoValue), "--");
    EXPECT_EQ(
        form.lblPredictedTopoValue->toolTip().toStdString(),
        "Prediction unavailable: no usable source coordinates were found in the filterbank header or the "
        "current ATNF Timing lookup.");
    // Only checks that the period comparison group paints something once a file is open.
    EXPECT_GT(InkPixels(form.grpPeriodComparison), 0);
}

} // namespace
