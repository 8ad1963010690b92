/*
 * Serialises SIGPROC headers as length-prefixed keyword tokens and writes a file made of one
 * header followed by raw float32 spectra. Open checks the metadata, builds the header in memory,
 * creates the file and writes the header. WriteSpectrum then appends exactly channelCount_ floats
 * per call, and Close flushes and closes the file, reporting an earlier write error or a flush or
 * close error through LastError. Integers, doubles and floats are copied as host memory, which the
 * static assertion ties to little-endian.
 */
#include "filterbank/Filterbankwriter.h"

#include "app/DateValue.h"
#include "platform/SystemError.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

// Values are appended as their in-memory bytes, which gives the file's byte order only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "SIGPROC files are little-endian, as is this host");

namespace {

// Every file written here is float32, with one IF, and its data_type is the filterbank kind.
constexpr std::int32_t kWrittenNbits = 32;
constexpr std::int32_t kWrittenNifs = 1;
constexpr std::int32_t kDataTypeFilterbank = 1;
constexpr long double kHzPerMHz = 1000000.0L;

void AppendRaw(std::vector<std::uint8_t>& bytes, const void* data, std::size_t size) {
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + size);
}

// Treats space and every byte below it as blank; a path made only of these, or an empty one, is
// refused.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

bool IsBlankPath(const std::string& path) {
    for (char c : path)
        if (!IsBlankOrControl(c))
            return false;
    return true;
}

} // namespace

TFilterbankMetadata::TFilterbankMetadata() {
    double utcNow = 0.0;
    NowUtcAndLocal(StartTime, utcNow);
}

void WriteSigprocString(std::vector<std::uint8_t>& bytes, const std::string& text) {
    const auto length = static_cast<std::int32_t>(text.size());
    AppendRaw(bytes, &length, sizeof length);
    AppendRaw(bytes, text.data(), text.size());
}

void WriteSigprocInt(std::vector<std::uint8_t>& bytes, const std::string& keyword, std::int32_t value) {
    WriteSigprocString(bytes, keyword);
    AppendRaw(bytes, &value, sizeof value);
}

void WriteSigprocDouble(std::vector<std::uint8_t>& bytes, const std::string& keyword, double value) {
    WriteSigprocString(bytes, keyword);
    AppendRaw(bytes, &value, sizeof value);
}

double DateTimeToMJD(double dateValue) {
    return dateValue + kDateValueToMjdDays;
}

std::uint64_t BuildSigprocHeader(const TFilterbankMetadata& metadata, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    // The band of SampleRateHz centred on CenterFrequencyHz, channel 0 at its top.
    const long double sampleRate = metadata.SampleRateHz;
    // Example: 2,048,000 Hz over 1024 channels gives a 0.002 MHz channel. With a 1,420,000,000 Hz
    // centre, fch1 = 1420 + 1.024 - 0.001 = 1421.023 MHz: channel 0's centre lies half a channel
    // below the band's top. Long double keeps the rounding small. Zero channels yield an infinite
    // width, but Open refuses them before building.
    const double channelWidthMHz =
        metadata.ChannelCount == 0
            ? std::numeric_limits<double>::infinity()
            : static_cast<double>(sampleRate / static_cast<long double>(metadata.ChannelCount) / kHzPerMHz);
    const double foff = -channelWidthMHz;
    const double fch1 = static_cast<double>(static_cast<long double>(metadata.CenterFrequencyHz) / kHzPerMHz +
                                            sampleRate / (2.0L * kHzPerMHz) -
                                            static_cast<long double>(channelWidthMHz) / 2.0L);

    // HEADER_START must be the first token and HEADER_END the last; the data follows HEADER_END
    // directly.
    WriteSigprocString(bytes, "HEADER_START");
    WriteSigprocString(bytes, "source_name");
    WriteSigprocString(bytes, metadata.SourceName);
    WriteSigprocInt(bytes, "machine_id", 0);
    WriteSigprocInt(bytes, "telescope_id", 0);
    WriteSigprocInt(bytes, "data_type", kDataTypeFilterbank);
    WriteSigprocDouble(bytes, "src_raj", metadata.SrcRaj);
    WriteSigprocDouble(bytes, "src_dej", metadata.SrcDej);
    WriteSigprocDouble(bytes, "az_start", metadata.AzStart);
    WriteSigprocDouble(bytes, "za_start", metadata.ZaStart);
    WriteSigprocDouble(bytes, "fch1", fch1);
    WriteSigprocDouble(bytes, "foff", foff);
    WriteSigprocInt(bytes, "nchans", static_cast<std::int32_t>(metadata.ChannelCount));
    WriteSigprocInt(bytes, "nbits", kWrittenNbits);
    WriteSigprocDouble(bytes, "tstart", DateTimeToMJD(metadata.StartTime));
    WriteSigprocDouble(bytes, "tsamp", metadata.TsampSeconds);
    WriteSigprocInt(bytes, "nifs", kWrittenNifs);
    WriteSigprocString(bytes, "HEADER_END");
    return bytes.size();
}

TFilterbankWriter::~TFilterbankWriter() {
    Close();
}

// All checks run before fopen, so bad metadata never creates or truncates a file.
bool TFilterbankWriter::Open(const std::string& path, const TFilterbankMetadata& metadata) {
    Close();
    lastError_.clear();
    fileName_ = path;

    if (IsBlankPath(path)) {
        lastError_ = "Filterbank output file name is empty.";
        return false;
    }
    if (metadata.ChannelCount == 0) {
        lastError_ = "Filterbank channel count is zero.";
        return false;
    }
    if (metadata.SampleRateHz == 0) {
        lastError_ = "Filterbank sample rate is zero.";
        return false;
    }
    if (!(metadata.TsampSeconds > 0.0)) {
        lastError_ = "Filterbank tsamp must be positive.";
        return false;
    }

    std::vector<std::uint8_t> header;
    headerBytes_ = BuildSigprocHeader(metadata, header);

    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        lastError_ = "Cannot create filterbank file: " + path;
        return false;
    }
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        lastError_ = "Cannot write the complete SIGPROC header.";
        std::fclose(file_); // the partial file stays; its header is already known to be broken
        file_ = nullptr;
        return false;
    }
    // Counters and the open state are reset only once the header is fully written.
    channelCount_ = metadata.ChannelCount;
    writeErrorNumber_ = 0;
    dataBytes_ = 0;
    spectraWritten_ = 0;
    open_ = true;
    return true;
}

bool TFilterbankWriter::WriteSpectrum(const std::vector<float>& values) {
    lastError_.clear();
    if (!open_ || !file_) {
        lastError_ = "Filterbank file is not open.";
        return false;
    }
    if (values.size() != channelCount_) {
        lastError_ = "Spectrum channel count does not match the filterbank.";
        return false;
    }
    if (std::fwrite(values.data(), sizeof(float), values.size(), file_) != values.size()) {
        lastError_ = "Cannot write a complete filterbank spectrum.";
        writeErrorNumber_ = errno;
        return false;
    }
    spectraWritten_ += 1;
    // Example: 1024 channels add 4096 bytes per spectrum.
    dataBytes_ += sizeof(float) * static_cast<std::uint64_t>(channelCount_);
    return true;
}

bool TFilterbankWriter::Close() {
    // Cleared first, so the writer counts as closed even when the flush or close below fails.
    open_ = false;
    if (!file_)
        return true;
    // Buffered spectra reach the disk only here, so a full disk may first show now. A write that
    // failed earlier also leaves the file incomplete, whatever this flush says.
    const bool failedBefore = std::ferror(file_) != 0;
    bool flushed = std::fflush(file_) == 0 && !failedBefore;
    // Prefers the errno saved by an earlier failed spectrum write. Otherwise it takes the flush's
    // errno.
    int errorNumber = flushed ? 0 : (failedBefore ? writeErrorNumber_ : errno);
    const bool closed = std::fclose(file_) == 0;
    // The close's errno is used only when the flush succeeded, so the first failure is the one
    // reported.
    if (flushed && !closed)
        errorNumber = errno;
    file_ = nullptr;
    if (flushed && closed)
        return true;
    // Falls back to EIO when no errno was recorded, so the message always names a cause.
    if (errorNumber == 0)
        errorNumber = EIO;
    lastError_ = "Cannot complete the filterbank file: " + platform::SystemErrorText(errorNumber) + ".";
    return false;
}
