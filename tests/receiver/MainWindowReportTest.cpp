// The end of an observation on the real main window: the integrity report copied into the log, the
// JSON sidecar, the problem list and the final box, for a run whose counters the test sets; and the
// UI timer's periodic FIFO and AirSpy level lines.
#include "platform/FileFaults.h"
#include "tests/receiver/RecordingWindowFixture.h"

#include <QRegularExpression>
#include <cerrno>
#include <filesystem>

using namespace tessoral_test;
using platform::DialogResult;

namespace {

class RunEnd : public RecordingWindow {
protected:
    void TearDown() override {
        platform::ClearFileFaults();
        RecordingWindow::TearDown();
    }

    // A window whose observation has just ended as planned: every spectrum written, the file of the
    // expected size on disk, nothing dropped.
    TForm1& CleanEnd() {
        TForm1& form = Ready(false, output);
        WriteFileBytes(output, std::string(form.ExpectedFileBytes, 'x'));
        AtomicStore64(form.spectra_written, form.TargetSpectra);
        AtomicStore64(form.written_data_bytes, form.ExpectedDataBytes);
        form.FifoDepth = kFifoBlocksObservation;
        form.ReaderFinished.store(1);
        form.ProcessingFinished.store(1);
        return form;
    }

    // The log's texts without their time stamps.
    QStringList LogTexts() const {
        QStringList texts;
        for (const QString& line : LogLines())
            texts << line.mid(14);
        return texts;
    }

    std::string output = recordings.File("J0332.fil");
};

} // namespace

TEST_F(RunEnd, CleanEndCopiesTheReportIntoTheLogAndShowsPass) {
    TForm1& form = CleanEnd();
    Dialogs().ExpectMessage(DialogResult::Ok, "Recording: PASS");
    platform::CurrentDialogs().ShowMessage(form.ReportRecordingIntegrity());
    EXPECT_EQ(Dialogs().Shown().back().request.icon, platform::DialogIcon::Information);

    const QStringList lines = LogLines();
    const QStringList texts = LogTexts();
    const int header = texts.indexOf("FINAL RECORDING INTEGRITY REPORT");
    ASSERT_GT(header, 0);
    // An empty log line: the time stamp alone.
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d.\\d\\d.\\d\\d.\\d\\d\\d\\s*$").match(lines[header - 1]).hasMatch())
        << lines[header - 1].toStdString();
    // The report's empty lines are not logged; its '=' line is, with two blanks.
    const QStringList expected = {
        "FINAL RECORDING INTEGRITY REPORT",
        QString(32, '-'),
        "  Tessoral",
        "  FINAL RECORDING INTEGRITY REPORT",
        "  " + QString(32, '='),
        "  RESULT .................. PASS",
        "  Integrity score ......... 100.0000 %",
        "  Expected spectra ........ " + QString::number(form.TargetSpectra),
    };
    EXPECT_EQ(texts.mid(header, expected.size()), expected);
    const int last = texts.indexOf("  librtlsdr before callback delivery.");
    ASSERT_GT(last, header);
    EXPECT_EQ(texts.mid(last + 1),
              (QStringList{QString::fromStdString("JSON metadata written: " + JsonSidecarPath(output)),
                           "FINAL RESULT: PASS"}));
    for (int i = header; i <= last; ++i)
        EXPECT_FALSE(texts[i].trimmed().isEmpty()) << i;
    EXPECT_TRUE(platform::FileExists(JsonSidecarPath(output)));
}

TEST_F(RunEnd, GainBoxOfTheUnusedReceiverThatIsNoNumberIsWrittenAsZero) {
    TForm1& form = CleanEnd();
    form.edAirspyMixerGain->setText("n/a");
    form.edAirspyVgaGain->setText("");
    Dialogs().ExpectMessage(DialogResult::Ok, "Recording: PASS");
    platform::CurrentDialogs().ShowMessage(form.ReportRecordingIntegrity());
    const QJsonObject receiver = Sidecar(output)["receiver"].toObject();
    EXPECT_EQ(receiver["airspy_mixer_gain"].toDouble(-1), 0.0);
    EXPECT_EQ(receiver["airspy_vga_gain"].toDouble(-1), 0.0);
    EXPECT_EQ(receiver["gain_db_or_lna"].toDouble(), form.edGainDb->text().toDouble());
}

TEST_F(RunEnd, UnreadableOutputSizeStillWritesTheSidecarAndShowsCheckRequired) {
    TForm1& form = CleanEnd();
    platform::InjectFileFault(platform::FileStep::Open, EACCES);
    Dialogs().ExpectMessage(DialogResult::Ok, "Recording: CHECK REQUIRED");
    platform::CurrentDialogs().ShowMessage(form.ReportRecordingIntegrity());
    EXPECT_EQ(Dialogs().Shown().back().request.text,
              "CHECK REQUIRED\n\nProblems detected:\n- Output file size: Cannot open file \"" + output +
                  "\". Permission denied.\n\nFull details are available in the Acquisition log.");
    EXPECT_EQ(Dialogs().Shown().back().request.icon, platform::DialogIcon::Warning);
    const QStringList texts = LogTexts();
    EXPECT_TRUE(texts.contains("  Actual total file ....... unreadable: Cannot open file \"" +
                               QString::fromStdString(output) + "\". Permission denied"));
    EXPECT_TRUE(texts.contains(QString::fromStdString("JSON metadata written: " + JsonSidecarPath(output))));
    EXPECT_EQ(texts.last(), "FINAL RESULT: CHECK REQUIRED");
    const QJsonObject integrity = Sidecar(output)["integrity"].toObject();
    EXPECT_FALSE(integrity["passed"].toBool(true));
    EXPECT_TRUE(integrity["report"].toString().contains("RESULT .................. CHECK REQUIRED\r\n"));
}

TEST_F(RunEnd, SidecarThatCannotBeWrittenIsTheOnlyProblemOfAGoodRecording) {
    TForm1& form = CleanEnd();
    const std::string sidecar = JsonSidecarPath(output);
    WriteFileBytes(sidecar, "older sidecar");
    platform::InjectFileFault(platform::FileStep::Replace, ENOSPC);
    Dialogs().ExpectMessage(DialogResult::Ok, "Recording: CHECK REQUIRED");
    platform::CurrentDialogs().ShowMessage(form.ReportRecordingIntegrity());
    const std::string error = "Cannot write " + sidecar + ": No space left on device";
    EXPECT_EQ(Dialogs().Shown().back().request.text,
              "CHECK REQUIRED\n\nProblems detected:\n- JSON metadata: " + error +
                  ".\n\nFull details are available in the Acquisition log.");
    const QStringList texts = LogTexts();
    // The monitor itself passed: the report in the log says so.
    EXPECT_TRUE(texts.contains("  RESULT .................. PASS"));
    EXPECT_TRUE(texts.contains(QString::fromStdString("JSON metadata ERROR: " + error)));
    EXPECT_EQ(texts.last(), "FINAL RESULT: CHECK REQUIRED");
    EXPECT_EQ(ReadFileBytes(sidecar), "older sidecar");
    // Nothing but the recording and the older sidecar is left in the folder.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(recordings.Path()))
        ++files;
    EXPECT_EQ(files, 2);
}

TEST_F(RunEnd, FifoLineGivesDepthAndUseAndAnAirspyRunItsLevels) {
    TForm1& form = Ready(true, output);
    RegionalScope german{kRegionalCases[1]};
    form.Engine.Reset();
    form.FifoDepth = kFifoBlocksObservation;
    form.Engine.SetMaxQueueDepth(form.FifoDepth);
    // Every I at 0.95 of full scale, every Q at -0.5: half the values above 90 %, none above 99 %.
    std::vector<float> iq(2 * 4096);
    for (std::size_t k = 0; k < iq.size(); k += 2) {
        iq[k] = 0.95f;
        iq[k + 1] = -0.5f;
    }
    for (int block = 0; block < 3; ++block)
        form.Engine.PushFloatBlock(iq.data(), 4096);
    std::unique_ptr<TAcquisitionBlock> taken;
    ASSERT_TRUE(form.Engine.PopBlock(taken));

    form.LogFifoLines(12345);
    EXPECT_EQ(form.LastFifoLineTick, 12345u);
    const QStringList texts = LogTexts();
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts.mid(texts.size() - 3),
              (QStringList{"[FIFO]   depth=2/1024   use=0,2%   max=3",
                           "[AIRSPY] RMS    I=0,950000   Q=0,500000   IQ=1,073546",
                           "[AIRSPY] LEVEL  Peak=0,950000   >90=50,000000%   >99=0,000000%"}));

    // An RTL-SDR run has no level lines.
    form.Backend = 0;
    form.LogFifoLines(22345);
    EXPECT_EQ(LogTexts().last(), "[FIFO]   depth=2/1024   use=0,2%   max=3");
}
