/*
 * Tests how recording integrity is scored and reported. Each test starts from CleanInput, whose
 * counters all agree, and changes a few fields. It then passes the input to
 * EvaluateRecordingIntegrity, which reads the size of the output file and returns a pass flag, a
 * result word, a score and a CRLF report. The fixture pins the regional locale and writes a
 * 460-byte file so that size checks and decimal separators give known results. It also clears
 * injected file faults after each test so that none carry over.
 */
#include "receiver/Integritymonitor.h"

#include "platform/FileFaults.h"
#include "platform/RegionalSettings.h"
#include "tests/support/TempFolder.h"

#include <QLocale>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>

using namespace tessoral_test;

namespace {

// A clean recording of 10 spectra of 4 channels: a 300-byte header and 160 data bytes.
TIntegrityInput CleanInput(const std::string& outputFile) {
    TIntegrityInput in;
    in.OutputFile = outputFile;
    // Written counts equal expected counts, so no shortfall penalty applies to the clean
    // recording.
    in.ExpectedSpectra = in.WrittenSpectra = 10;
    // 10 spectra of 16 bytes each give 160 data bytes.
    in.ExpectedDataBytes = in.WrittenDataBytes = 160;
    // The 300-byte header plus 160 data bytes must equal the 460 bytes SetUp writes, or the
    // file-size penalty applies.
    in.ExpectedFileBytes = 460;
    in.ComplexSamplesAccepted = 81920;
    in.ComplexSamplesProcessed = 10240;
    in.FftFramesProcessed = 10;
    in.CallbackBlocks = in.AcceptedBlocks = in.ProcessedBlocks = 2;
    in.MaximumDepth = 1;
    in.DepthSamples = 4;
    in.DepthSum = 3;
    in.ConfiguredDepth = 1024;
    in.ProfiledCallbackBlocks = 2;
    in.ProfiledFftFrames = 10;
    in.ReadySpectra = 10;
    in.FftMicroseconds = 1234;
    in.WriterMicroseconds = 56;
    in.TotalMicroseconds = 98765;
    in.FftsPerIntegration = 1;
    in.TsampSec = 0.000426666666;
    in.ActualPulseSamples = 46.875;
    in.RtlSdrRun = true;
    return in;
}

// Runs every test against a real file in a temporary folder, under a fixed regional locale.
class IntegrityMonitor : public ::testing::Test {
protected:
    // UK English makes report decimals use a dot. Tests that need another locale switch it after
    // SetUp.
    void SetUp() override {
        platform::SetRegionalLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // The file size matches CleanInput's ExpectedFileBytes, so the clean case has no size
        // difference.
        WriteFileBytes(file, std::string(460, 'x'));
    }
    // Resetting the locale and clearing injected faults keeps one test's settings from reaching
    // the next.
    void TearDown() override {
        platform::ResetRegionalLocaleForTesting();
        platform::ClearFileFaults();
    }
    // Declared before file because members initialise in declaration order, and file's initialiser
    // calls folder.File.
    TempFolder folder;
    std::string file = folder.File("J0332.fil");
};

} // namespace

// Pins the full report text, so any change to its labels, dot padding, line order or CRLF endings
// fails here.
TEST_F(IntegrityMonitor, CleanRtlSdrRecordingPassesWithTheWholeReport) {
    const TIntegrityResult result = EvaluateRecordingIntegrity(CleanInput(file));
    EXPECT_TRUE(result.Passed);
    EXPECT_EQ(result.ResultText, "PASS");
    EXPECT_EQ(result.Score, 100.0);
    EXPECT_EQ(result.ActualFileBytes, 460u);
    EXPECT_EQ(result.FileSizeDifference, 0);
    // Derived lines: average FIFO depth 0.75 is DepthSum 3 / DepthSamples 4, FFT per callback 5.00
    // is 10 frames / 2 blocks, and 1234 µs prints as 1.234 ms. The 46.875-sample pulse coverage is
    // rounded to 46.88.
    EXPECT_EQ(result.ReportText, "Tessoral\r\n"
                                 "FINAL RECORDING INTEGRITY REPORT\r\n"
                                 "================================\r\n"
                                 "\r\n"
                                 "RESULT .................. PASS\r\n"
                                 "Integrity score ......... 100.0000 %\r\n"
                                 "\r\n"
                                 "Expected spectra ........ 10\r\n"
                                 "Written spectra ......... 10\r\n"
                                 "\r\n"
                                 "Expected data bytes ..... 160\r\n"
                                 "Written data bytes ...... 160\r\n"
                                 "\r\n"
                                 "Expected total file ..... 460 bytes\r\n"
                                 "Actual total file ....... 460 bytes\r\n"
                                 "File-size difference .... 0 bytes\r\n"
                                 "\r\n"
                                 "I/Q samples received  81920\r\n"
                                 "I/Q samples used by FFT . 10240\r\n"
                                 "FFT frames processed .... 10\r\n"
                                 "\r\n"
                                 "FIFO dropped blocks ..... 0\r\n"
                                 "FIFO dropped bytes ...... 0\r\n"
                                 "Odd trailing bytes ...... 0\r\n"
                                 "File write errors ....... 0\r\n"
                                 "\r\n"
                                 "FIFO DIAGNOSTICS\r\n"
                                 "Callback blocks received  2\r\n"
                                 "Blocks accepted in FIFO . 2\r\n"
                                 "Blocks processed ........ 2\r\n"
                                 "Configured FIFO depth ... 1024 blocks\r\n"
                                 "Maximum FIFO depth ...... 1 blocks\r\n"
                                 "Average FIFO depth ...... 0.75 blocks\r\n"
                                 "\r\n"
                                 "PROCESSING PROFILER\r\n"
                                 "Profiled callback blocks  2\r\n"
                                 "Profiled FFT frames ..... 10\r\n"
                                 "Ready spectra ............ 10\r\n"
                                 "Average FFT/callback ..... 5.00\r\n"
                                 "FFT processing time ..... 1.234 ms\r\n"
                                 "Writer time .............. 0.056 ms\r\n"
                                 "Processing thread time .. 98.765 ms\r\n"
                                 "\r\n"
                                 "Automatic averaging ..... 1\r\n"
                                 "Actual tsamp ............. 0.426667 ms\r\n"
                                 "Pulse coverage ........... 46.88 samples\r\n"
                                 "\r\n"
                                 "Verification scope:\r\n"
                                 "- application FIFO overflow;\r\n"
                                 "- malformed callback bytes;\r\n"
                                 "- processed/written counters;\r\n"
                                 "- expected and actual file size;\r\n"
                                 "- file-write errors.\r\n"
                                 "\r\n"
                                 "Important RTL-SDR limitation:\r\n"
                                 "librtlsdr callback blocks contain no sequence number.\r\n"
                                 "The program cannot independently prove losses hidden below\r\n"
                                 "librtlsdr before callback delivery.\r\n");
}

// Under the German locale the score reads 75,0000 and the average depth reads 0,75.
TEST_F(IntegrityMonitor, OneDroppedBlockFailsWithTheFirstDropLinesAndRegionalDecimals) {
    platform::SetRegionalLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    TIntegrityInput in = CleanInput(file);
    // With RtlSdrRun false, the closing RTL-SDR limitation paragraph is left out of the report.
    in.RtlSdrRun = false;
    // A dropped block alone costs nothing (see the score table). The 25 points here come from
    // FifoDroppedBytes.
    in.FifoDroppedBlocks = 1;
    in.FifoDroppedBytes = 262144;
    in.FirstDropQueueDepth = 1024;
    in.FirstDropAcceptedBlocks = 3000;
    in.FirstDropProcessedBlocks = 1976;
    const TIntegrityResult result = EvaluateRecordingIntegrity(in);
    EXPECT_FALSE(result.Passed);
    EXPECT_EQ(result.ResultText, "CHECK REQUIRED");
    EXPECT_EQ(result.Score, 75.0);
    const std::string& report = result.ReportText;
    EXPECT_NE(
        report.find("RESULT .................. CHECK REQUIRED\r\nIntegrity score ......... 75,0000 %\r\n"),
        std::string::npos);
    // The three first-drop lines follow the average depth only in this report. The clean report
    // shows they are absent when nothing was dropped.
    EXPECT_NE(report.find("Average FIFO depth ...... 0,75 blocks\r\n"
                          "First drop queue depth  1024 blocks\r\n"
                          "Accepted at first drop  3000 blocks\r\n"
                          "Processed at first drop 1976 blocks\r\n\r\n"),
              std::string::npos);
    // AirSpy: the report ends after the verification scope.
    EXPECT_EQ(report.substr(report.size() - 24), "- file-write errors.\r\n\r\n");
}

// Each case damages a clean input in one way and checks the resulting score. Passed must be true
// exactly when the score is 100.
TEST_F(IntegrityMonitor, ScoreTakesEachPenaltyOnceAndNeverGoesBelowZero) {
    struct Case {
        const char* name;
        void (*damage)(TIntegrityInput&);
        double score;
    };
    // Penalties read from this table: dropped bytes or library drops cost 25, counted once when
    // both occur. An odd byte, or processing more samples than were accepted, costs 10. Three
    // write errors cost 30. Stopping at 100 of 281250 spectra scores 65, which includes the
    // 10-point file-size mismatch.
    const Case cases[] = {
        {"clean", [](TIntegrityInput&) {}, 100.0},
        {"dropped bytes", [](TIntegrityInput& in) { in.FifoDroppedBytes = 1; }, 75.0},
        {"dropped blocks alone", [](TIntegrityInput& in) { in.FifoDroppedBlocks = 1; }, 100.0},
        {"library drops", [](TIntegrityInput& in) { in.LibraryDroppedSamples = 65536; }, 75.0},
        {"library and FIFO drops",
         [](TIntegrityInput& in) {
             in.LibraryDroppedSamples = 1;
             in.FifoDroppedBytes = 1;
         },
         75.0},
        {"odd bytes", [](TIntegrityInput& in) { in.OddTrailingBytes = 1; }, 90.0},
        {"write errors", [](TIntegrityInput& in) { in.WriteErrors = 3; }, 70.0},
        {"processed beyond accepted", [](TIntegrityInput& in) { in.ComplexSamplesProcessed = 90000; }, 90.0},
        {"stopped after 100 of 281250",
         [](TIntegrityInput& in) {
             in.ExpectedSpectra = 281250;
             in.WrittenSpectra = 100;
             in.ExpectedDataBytes = 281250 * 16;
             in.ExpectedFileBytes = 300 + 281250 * 16;
         },
         65.0},
        {"everything",
         [](TIntegrityInput& in) {
             in.FifoDroppedBytes = in.OddTrailingBytes = in.WriteErrors = 1;
             in.WrittenSpectra = 9;
             in.WrittenDataBytes = 1;
             in.ExpectedFileBytes = 1;
             in.ComplexSamplesProcessed = 90000;
         },
         0.0},
    };
    for (const Case& c : cases) {
        TIntegrityInput in = CleanInput(file);
        c.damage(in);
        const TIntegrityResult result = EvaluateRecordingIntegrity(in);
        EXPECT_EQ(result.Score, c.score) << c.name;
        EXPECT_EQ(result.Passed, c.score == 100.0) << c.name;
    }
    // A file one byte short of the expected 460 already costs the full 10-point size penalty.
    EXPECT_EQ(IntegrityScore(CleanInput(file), 459), 90.0);
}

// The receiver-dropped line sits between FIFO dropped bytes and odd trailing bytes, and only when
// the count is nonzero.
TEST_F(IntegrityMonitor, SamplesLostInTheReceiverLibraryAreReported) {
    TIntegrityInput in = CleanInput(file);
    in.LibraryDroppedSamples = 65536;
    const TIntegrityResult result = EvaluateRecordingIntegrity(in);
    EXPECT_FALSE(result.Passed);
    EXPECT_NE(result.ReportText.find("FIFO dropped bytes ...... 0\r\nReceiver dropped samples  65536\r\n"
                                     "Odd trailing bytes"),
              std::string::npos);
    EXPECT_EQ(EvaluateRecordingIntegrity(CleanInput(file)).ReportText.find("Receiver dropped"),
              std::string::npos);
}

// A file that does not exist counts as 0 bytes and is not an error. It costs the size penalty
// only.
TEST_F(IntegrityMonitor, MissingFileGivesZeroSizeAndANegativeDifference) {
    const TIntegrityResult result = EvaluateRecordingIntegrity(CleanInput(folder.File("absent.fil")));
    EXPECT_FALSE(result.Passed);
    EXPECT_EQ(result.ActualFileBytes, 0u);
    // 0 actual minus 460 expected.
    EXPECT_EQ(result.FileSizeDifference, -460);
    EXPECT_EQ(result.Score, 90.0);
    EXPECT_NE(result.ReportText.find(
                  "Actual total file ....... 0 bytes\r\nFile-size difference .... -460 bytes\r\n"),
              std::string::npos);
}

// A failing open gives the same 10-point penalty as a wrong size. The difference is reported as
// unknown, because the size cannot be compared.
TEST_F(IntegrityMonitor, UnreadableFileSizeNeverPassesAndSaysWhy) {
    // Every later open fails with EACCES until TearDown clears the fault.
    platform::InjectFileFault(platform::FileStep::Open, EACCES);
    const TIntegrityResult result = EvaluateRecordingIntegrity(CleanInput(file));
    EXPECT_FALSE(result.Passed);
    EXPECT_EQ(result.Score, 90.0);
    EXPECT_EQ(result.FileSizeError, "Cannot open file \"" + file + "\". Permission denied");
    EXPECT_NE(result.ReportText.find("Actual total file ....... unreadable: Cannot open file"),
              std::string::npos);
    EXPECT_NE(result.ReportText.find("File-size difference .... unknown\r\n"), std::string::npos);
}

// Sizes below 1024 print as plain bytes. Larger sizes print in KiB or MiB with three decimals,
// followed by the exact count.
TEST_F(IntegrityMonitor, ByteSizesUseTheExactCountText) {
    EXPECT_EQ(FormatByteSize(1023), "1023 bytes");
    // 1536 / 1024 = 1.5.
    EXPECT_EQ(FormatByteSize(1536), "1.500 KiB (1536 bytes)");
    EXPECT_EQ(FormatByteSize(3u << 20), "3.000 MiB (3145728 bytes)");
}
