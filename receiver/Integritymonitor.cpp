/*
 * Checks a finished recording against what it should have produced and writes a text report.
 * EvaluateRecordingIntegrity reads the file's size and sets Passed only when every counter matches
 * its expectation and nothing was dropped or failed. It scores the same conditions with fixed
 * penalties and builds the report from the input counters and that result. An unreadable size
 * fails the check and is reported as unknown, while a missing file or an empty path counts as a
 * size of 0.
 */
#include "receiver/Integritymonitor.h"

#include "app/Formatting.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Report lines end in CR LF.
const char kEol[] = "\r\n";

class ReportText {
public:
    void Line(const std::string& text = std::string()) { text_ += text + kEol; }
    void Line(const std::string& label, std::uint64_t value) { Line(label + std::to_string(value)); }
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
};

// A zero denominator gives 0.0, so a run with no depth samples or no profiled callbacks shows
// 0.00.
double Ratio(std::uint64_t numerator, std::uint64_t denominator) {
    return denominator == 0 ? 0.0 : static_cast<double>(numerator) / static_cast<double>(denominator);
}

std::string BuildReport(const TIntegrityInput& in, const TIntegrityResult& result) {
    ReportText r;
    r.Line("Tessoral");
    r.Line("FINAL RECORDING INTEGRITY REPORT");
    r.Line(std::string(32, '='));
    r.Line();
    r.Line("RESULT .................. " + result.ResultText);
    r.Line("Integrity score ......... " + FormatFloat("0.0000", result.Score) + " %");
    r.Line();
    r.Line("Expected spectra ........ ", in.ExpectedSpectra);
    r.Line("Written spectra ......... ", in.WrittenSpectra);
    r.Line();
    r.Line("Expected data bytes ..... ", in.ExpectedDataBytes);
    r.Line("Written data bytes ...... ", in.WrittenDataBytes);
    r.Line();
    r.Line("Expected total file ..... " + FormatByteSize(in.ExpectedFileBytes));
    if (result.FileSizeError.empty()) {
        r.Line("Actual total file ....... " + FormatByteSize(result.ActualFileBytes));
        r.Line("File-size difference .... " + std::to_string(result.FileSizeDifference) + " bytes");
    } else {
        // A size we could not read is not a size of 0: say so instead of inventing a difference.
        r.Line("Actual total file ....... unreadable: " + result.FileSizeError);
        r.Line("File-size difference .... unknown");
    }
    r.Line();
    r.Line("I/Q samples received  ", in.ComplexSamplesAccepted);
    r.Line("I/Q samples used by FFT . ", in.ComplexSamplesProcessed);
    r.Line("FFT frames processed .... ", in.FftFramesProcessed);
    r.Line();
    r.Line("FIFO dropped blocks ..... ", in.FifoDroppedBlocks);
    r.Line("FIFO dropped bytes ...... ", in.FifoDroppedBytes);
    // Printed only when nonzero, unlike the FIFO counters, which always print.
    if (in.LibraryDroppedSamples != 0)
        r.Line("Receiver dropped samples  ", in.LibraryDroppedSamples);
    r.Line("Odd trailing bytes ...... ", in.OddTrailingBytes);
    r.Line("File write errors ....... ", in.WriteErrors);
    r.Line();
    r.Line("FIFO DIAGNOSTICS");
    r.Line("Callback blocks received  ", in.CallbackBlocks);
    r.Line("Blocks accepted in FIFO . ", in.AcceptedBlocks);
    r.Line("Blocks processed ........ ", in.ProcessedBlocks);
    r.Line("Configured FIFO depth ... " + std::to_string(in.ConfiguredDepth) + " blocks");
    r.Line("Maximum FIFO depth ...... " + std::to_string(in.MaximumDepth) + " blocks");
    r.Line("Average FIFO depth ...... " + FormatFloat("0.00", Ratio(in.DepthSum, in.DepthSamples)) +
           " blocks");
    // The first-drop snapshot is printed only when a FIFO block was dropped.
    if (in.FifoDroppedBlocks != 0) {
        r.Line("First drop queue depth  " + std::to_string(in.FirstDropQueueDepth) + " blocks");
        r.Line("Accepted at first drop  " + std::to_string(in.FirstDropAcceptedBlocks) + " blocks");
        r.Line("Processed at first drop " + std::to_string(in.FirstDropProcessedBlocks) + " blocks");
    }
    r.Line();
    r.Line("PROCESSING PROFILER");
    r.Line("Profiled callback blocks  ", in.ProfiledCallbackBlocks);
    r.Line("Profiled FFT frames ..... ", in.ProfiledFftFrames);
    r.Line("Ready spectra ............ ", in.ReadySpectra);
    r.Line("Average FFT/callback ..... " +
           FormatFloat("0.00", Ratio(in.ProfiledFftFrames, in.ProfiledCallbackBlocks)));
    // Timings are held in microseconds and shown in milliseconds; tsamp is held in seconds.
    r.Line("FFT processing time ..... " + FormatFloat("0.000", in.FftMicroseconds / 1000.0) + " ms");
    r.Line("Writer time .............. " + FormatFloat("0.000", in.WriterMicroseconds / 1000.0) + " ms");
    r.Line("Processing thread time .. " + FormatFloat("0.000", in.TotalMicroseconds / 1000.0) + " ms");
    r.Line();
    r.Line("Automatic averaging ..... " + std::to_string(in.FftsPerIntegration));
    r.Line("Actual tsamp ............. " + FormatFloat("0.000000", in.TsampSec * 1000.0) + " ms");
    r.Line("Pulse coverage ........... " + FormatFloat("0.00", in.ActualPulseSamples) + " samples");
    r.Line();
    r.Line("Verification scope:");
    r.Line("- application FIFO overflow;");
    r.Line("- malformed callback bytes;");
    r.Line("- processed/written counters;");
    r.Line("- expected and actual file size;");
    r.Line("- file-write errors.");
    r.Line();
    if (in.RtlSdrRun) {
        r.Line("Important RTL-SDR limitation:");
        r.Line("librtlsdr callback blocks contain no sequence number.");
        r.Line("The program cannot independently prove losses hidden below");
        r.Line("librtlsdr before callback delivery.");
    }
    return r.Take();
}

} // namespace

std::string FormatByteSize(std::uint64_t bytes) {
    return FormatByteCountExact(bytes);
}

bool FileSizeBytes(const std::string& path, std::uint64_t& size, std::string& error) {
    // A missing file or an empty path returns true with size 0: the size counts as known, and the
    // later comparison passes only when the expected size is 0.
    size = 0;
    if (path.empty() || !platform::FileExists(path))
        return true;
    int errorNumber = 0;
    // When TakeFileFault returns true, the open is skipped and the message is built from the
    // errorNumber that call left.
    if (!platform::TakeFileFault(platform::FileStep::Open, errorNumber)) {
        // Non-blocking, so a named pipe left at the output path cannot hang the report.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat info {};
            const bool examined = ::fstat(fd, &info) == 0;
            // errno is saved before close can change it; it is used only when fstat failed.
            errorNumber = errno;
            ::close(fd);
            if (examined) {
                size = static_cast<std::uint64_t>(info.st_size);
                return true;
            }
        } else {
            errorNumber = errno;
        }
    }
    error = "Cannot open file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber);
    return false;
}

double IntegrityScore(const TIntegrityInput& in, std::uint64_t actualFileBytes) {
    // Penalties are 25 for drops, 10 for odd trailing bytes, 30 for write errors, 15 for the
    // spectrum count, 10 for data bytes, 10 for file size and 10 for processing beyond acceptance.
    // They total 110, hence the floor at 0. A FIFO drop that also cost spectra scores 100 - 25 -
    // 15 = 60.
    double score = 100.0;
    if (in.FifoDroppedBytes != 0 || in.LibraryDroppedSamples != 0)
        score -= 25.0;
    if (in.OddTrailingBytes != 0)
        score -= 10.0;
    if (in.WriteErrors != 0)
        score -= 30.0;
    if (in.WrittenSpectra != in.ExpectedSpectra)
        score -= 15.0;
    if (in.WrittenDataBytes != in.ExpectedDataBytes)
        score -= 10.0;
    if (actualFileBytes != in.ExpectedFileBytes)
        score -= 10.0;
    if (in.ComplexSamplesProcessed > in.ComplexSamplesAccepted)
        score -= 10.0;
    return score < 0.0 ? 0.0 : score;
}

TIntegrityResult EvaluateRecordingIntegrity(const TIntegrityInput& in) {
    TIntegrityResult result;
    const bool sizeKnown = FileSizeBytes(in.OutputFile, result.ActualFileBytes, result.FileSizeError);
    // The unsigned subtraction wraps and the cast brings it back as signed: actual 1000 against
    // expected 1200 gives -200. With an unknown size, ActualFileBytes stays 0 and the report
    // prints "unknown" instead.
    result.FileSizeDifference = static_cast<std::int64_t>(result.ActualFileBytes - in.ExpectedFileBytes);
    // These conditions match IntegrityScore's penalties one for one, plus sizeKnown, so Passed
    // holds exactly when the score is 100.
    result.Passed = sizeKnown && in.FifoDroppedBytes == 0 && in.LibraryDroppedSamples == 0 &&
                    in.OddTrailingBytes == 0 && in.WriteErrors == 0 &&
                    in.WrittenSpectra == in.ExpectedSpectra && in.WrittenDataBytes == in.ExpectedDataBytes &&
                    result.ActualFileBytes == in.ExpectedFileBytes &&
                    in.ComplexSamplesProcessed <= in.ComplexSamplesAccepted;
    // An unknown size takes the size penalty: any value other than the expected one does.
    result.Score = IntegrityScore(in, sizeKnown ? result.ActualFileBytes : ~in.ExpectedFileBytes);
    result.ResultText = result.Passed ? "PASS" : "CHECK REQUIRED";
    result.ReportText = BuildReport(in, result);
    return result;
}
