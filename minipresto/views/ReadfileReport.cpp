/*
 * Writes two text reports about an opened SIGPROC filterbank file into a line sink.
 * WriteReadfileReport clears the sink and divides the data block into whole spectra. It then emits
 * the identification, time, optional pulsar, frequency, sample-format and layout sections, in that
 * order, using the spectrum count in more than one section. AppendInputQuickCheck adds one section
 * of first-spectrum statistics without clearing. The two controller methods wrap their memo
 * widgets as sinks and do nothing when the widget is absent.
 */
#include "minipresto/views/ReadfileReport.h"

#include "app/NumberText.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/MjdDateText.h"
#include "minipresto/SigprocReader.h"
#include "minipresto/views/ControlLines.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

const char kNotSpecified[] = "(not specified)";
const char kNoStartTimeWarning[] =
    "WARNING - no start time (tstart), so this file's analysis cannot be archived";
constexpr std::int32_t kFloatBits = 32;
constexpr std::int32_t kPacked2Bits = 2;

// Negative flag values mean the header did not set them and are shown as "(not specified)".
std::string FlagText(std::int32_t flag) {
    return flag < 0 ? kNotSpecified : FormatInteger(flag);
}

std::string Megahertz(double value) {
    return FormatFixed(value, 9, 18);
}

void AppendIdentification(ReportLineSink& memo, const std::string& fileName, const TMPSigprocHeader& header) {
    AppendReportSection(memo, "FILE AND OBSERVATION IDENTIFICATION");
    AppendReportLine(memo, "Data file", fileName);
    AppendReportLine(memo, "Raw data file", header.rawdatafile.empty() ? kNotSpecified : header.rawdatafile);
    AppendReportLine(memo, "Object being observed", header.source_name);
    AppendReportLine(memo, "Telescope ID", FormatInteger(header.telescope_id));
    AppendReportLine(memo, "Machine ID", FormatInteger(header.machine_id));
    AppendReportLine(memo, "Data type", FormatInteger(header.data_type));
    AppendReportLine(memo, "Barycentric flag", FlagText(header.barycentric));
    AppendReportLine(memo, "Pulsarcentric flag", FlagText(header.pulsarcentric));
    // Omitted entirely when negative, rather than printed as not specified.
    if (header.scan_number >= 0)
        AppendReportLine(memo, "Scan number", FormatInteger(header.scan_number));
    AppendReportLine(memo, "Number of beams", FormatInteger(header.nbeams));
    AppendReportLine(memo, "Beam number", FormatInteger(header.ibeam));
    AppendReportLine(memo, "J2000 Right Ascension", FormatGeneral(header.src_raj, 15));
    AppendReportLine(memo, "J2000 Declination", FormatGeneral(header.src_dej, 15));
    AppendReportLine(memo, "Azimuth at start (deg)", FormatGeneral(header.az_start, 15));
    AppendReportLine(memo, "Zenith angle at start (deg)", FormatGeneral(header.za_start, 15));
}

void AppendTimeAxis(ReportLineSink& memo, const TMPSigprocHeader& header, std::int64_t completeSpectra) {
    AppendReportSection(memo, "TIME AXIS");
    AppendReportLine(memo, "Epoch of observation (MJD)", FormatFixed(header.tstart, 12, 20));
    // A start that is not positive, NaN included, gets the archive warning.
    AppendReportLine(memo, "Epoch of observation (UTC)", FormatMjdAsUtc(header.tstart, true));
    // The archive names an observation by its start: said here, before the whole analysis is run.
    // (A start the calendar cannot hold was refused by the reader.)
    if (!(header.tstart > 0.0))
        AppendReportLine(memo, "Archive", kNoStartTimeWarning);
    if (header.mjdobs > 0.0)
        AppendReportLine(memo, "Legacy MJDOBS", FormatFixed(header.mjdobs, 12, 20));
    AppendReportLine(memo, "Width of each time bin (s)", FormatGeneral(header.tsamp, 15));
    AppendReportLine(memo, "Width of each time bin (ms)", FormatFixed(header.tsamp * 1000.0, 6, 15));
    // Zero or negative nsamples counts as absent, and then no consistency line is written below.
    AppendReportLine(memo, "Header nsamples",
                     header.nsamples > 0 ? FormatInteger(header.nsamples) : kNotSpecified);
    AppendReportLine(memo, "Time samples derived from file", FormatInteger(completeSpectra));
    if (header.nsamples > 0)
        AppendReportLine(memo, "nsamples consistency",
                         header.nsamples == completeSpectra ? "MATCH" : "WARNING");
    // Duration comes from the spectra actually in the file, not from the header's nsamples.
    AppendReportLine(memo, "Observation duration (s)",
                     FormatFixed(static_cast<double>(completeSpectra) * header.tsamp, 6, 18));
}

void AppendPulsarMetadata(ReportLineSink& memo, const TMPSigprocHeader& header) {
    // Both values zero means no pulsar metadata, so the section is left out.
    if (header.refdm == 0.0 && header.period == 0.0)
        return;
    AppendReportSection(memo, "PULSAR METADATA");
    AppendReportLine(memo, "Reference DM (pc/cm^3)", FormatGeneral(header.refdm, 15));
    AppendReportLine(memo, "Stored pulsar period (s)", FormatGeneral(header.period, 15));
}

void AppendFrequencyAxis(ReportLineSink& memo, const TMPSigprocHeader& header) {
    // In double: nchans - 1 of a hostile header must not wrap.
    const double last = header.fch1 + (static_cast<double>(header.nchans) - 1.0) * header.foff;
    const double lowest = std::min(header.fch1, last);
    const double highest = std::max(header.fch1, last);
    AppendReportSection(memo, "FREQUENCY AXIS");
    AppendReportLine(memo, "Frequency of first channel (MHz)", Megahertz(header.fch1));
    AppendReportLine(memo, "Channel bandwidth / offset (MHz)", Megahertz(header.foff));
    AppendReportLine(memo, "Number of channels", FormatInteger(header.nchans));
    AppendReportLine(memo, "Lowest channel frequency (MHz)", Megahertz(lowest));
    AppendReportLine(memo, "Highest channel frequency (MHz)", Megahertz(highest));
    AppendReportLine(memo, "Nominal center frequency (MHz)", Megahertz((lowest + highest) * 0.5));
    AppendReportLine(memo, "Total nominal bandwidth (MHz)",
                     Megahertz(static_cast<double>(header.nchans) * std::fabs(header.foff)));
    AppendReportLine(memo, "Frequency order", header.foff < 0.0 ? "HIGH -> LOW" : "LOW -> HIGH");
}

void AppendSampleFormat(ReportLineSink& memo, const TMPSigprocHeader& header, std::int64_t bytesPerSpectrum) {
    AppendReportSection(memo, "SAMPLE FORMAT");
    AppendReportLine(memo, "Bits per sample", FormatInteger(header.nbits));
    AppendReportLine(memo, "Signed-data flag", FlagText(header.signed_));
    // Only 32-bit float and 2-bit packed are named; any other bit count is reported as
    // unsupported.
    AppendReportLine(memo, "Sample encoding",
                     header.nbits == kFloatBits     ? "IEEE float32"
                     : header.nbits == kPacked2Bits ? "packed unsigned 2-bit"
                                                    : "unsupported");
    AppendReportLine(memo, "Number of IFs / polarizations", FormatInteger(header.nifs));
    AppendReportLine(memo, "Bytes per spectrum", FormatInteger(bytesPerSpectrum));
}

} // namespace

void WriteReadfileReport(ReportLineSink& memo, const std::string& fileName, const TMPSigprocHeader& header,
                         std::int64_t headerSize, std::int64_t fileSize) {
    memo.Clear();
    memo.AddLine("MiniPRESTO READFILE - SIGPROC FILTERBANK HEADER");
    memo.AddLine(ReportTitleRule());

    const std::int64_t dataBytes = fileSize - headerSize;
    const std::int64_t bytesPerSpectrum = SigprocBytesPerSpectrum(header);
    std::int64_t completeSpectra = 0;
    std::int64_t remainder = 0;
    // A zero or negative spectrum size leaves both counts at 0 instead of dividing by it, which
    // also makes the integrity line below a WARNING.
    if (bytesPerSpectrum > 0) {
        // For example, 10000 data bytes at 4096 bytes per spectrum give 2 complete spectra and
        // 1808 trailing bytes.
        completeSpectra = dataBytes / bytesPerSpectrum;
        remainder = dataBytes % bytesPerSpectrum;
    }

    AppendIdentification(memo, fileName, header);
    AppendTimeAxis(memo, header, completeSpectra);
    AppendPulsarMetadata(memo, header);
    AppendFrequencyAxis(memo, header);
    AppendSampleFormat(memo, header, bytesPerSpectrum);

    AppendReportSection(memo, "FILE LAYOUT AND INTEGRITY");
    AppendReportLine(memo, "Bytes in file header", FormatInteger(headerSize));
    AppendReportLine(memo, "Bytes in complete file", FormatInteger(fileSize));
    AppendReportLine(memo, "Bytes in data block", FormatInteger(dataBytes));
    AppendReportLine(memo, "Complete spectra in file", FormatInteger(completeSpectra));
    AppendReportLine(memo, "Trailing remainder bytes", FormatInteger(remainder));
    // A file without one whole spectrum cannot be read past its header: never PASS above that error.
    AppendReportLine(memo, "Basic file integrity",
                     remainder == 0 && completeSpectra > 0 ? "PASS" : "WARNING");
}

void AppendInputQuickCheck(ReportLineSink& memo, const TMPSigprocHeader& header,
                           const QuickCheckStats& stats) {
    AppendReportSection(memo, "INPUT DATA QUICK CHECK");
    AppendReportLine(memo, "Decoded input format",
                     header.nbits == kPacked2Bits ? "2-bit packed -> unsigned levels 0..3" : "32-bit float");
    AppendReportLine(memo, "Values read in first spectrum", FormatInteger(stats.Channels));
    AppendReportLine(memo, "First channel value", FormatGeneral(stats.FirstValue, 15));
    AppendReportLine(memo, "Last channel value", FormatGeneral(stats.LastValue, 15));
    AppendReportLine(memo, "Minimum channel value", FormatGeneral(stats.Minimum, 15));
    AppendReportLine(memo, "Maximum channel value", FormatGeneral(stats.Maximum, 15));
    AppendReportLine(memo, "Mean channel value", FormatGeneral(stats.Mean, 15));
    AppendReportLine(memo, "RMS channel value", FormatGeneral(stats.Rms, 15));
    AppendReportLine(memo, "Channel standard deviation", FormatGeneral(stats.StdDev, 15));
}

void TMiniPrestoController::ReportSigprocHeader(const TMPSigprocHeader& header, std::int64_t headerSize,
                                                std::int64_t fileSize) {
    if (!memoReadfile)
        return;
    // Only the base name of the path in the file-name edit goes into the report; with no edit, the
    // name is empty.
    const std::string path = edFileName ? edFileName->Text() : std::string();
    ControlLines memo(*memoReadfile);
    WriteReadfileReport(memo, std::filesystem::path(path).filename().string(), header, headerSize, fileSize);
}

void TMiniPrestoController::ReportInputQuickCheck(const TMPSigprocHeader& header,
                                                  const QuickCheckStats& stats) {
    if (!memoHeader)
        return;
    // Appends to whatever memoHeader already holds, so the quick check follows the lines written
    // there before it.
    ControlLines memo(*memoHeader);
    AppendInputQuickCheck(memo, header, stats);
}
