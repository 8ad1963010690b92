/*
 * Reads a SIGPROC header and the first spectrum of a filterbank file, and supplies the byte
 * geometry and 2-bit unpacking for later passes. SigprocFile wraps a descriptor opened read-only
 * and refuses any read past the size taken at open, so a short file surfaces as an exception
 * rather than a partial buffer. ParseHeader walks keyword/value pairs from HEADER_START to
 * HEADER_END into TMPSigprocHeader through ReadKeywordValue, then validates the fields the
 * analysis relies on. ReadSpectrum reopens the file, seeks past the header and hands one spectrum
 * to FillStatistics. The controller methods at the end turn the runtime_error exceptions thrown
 * underneath into false plus the message.
 */
#include "minipresto/SigprocReader.h"

#include "app/DateValue.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Upper bound on a header string's declared length; a larger or negative count is rejected before
// any buffer is allocated.
constexpr std::int32_t kMaxStringBytes = 65536;
// One day in seconds: the largest tsamp ParseHeader accepts.
constexpr double kMaxTsampSec = 86400.0;
const char kStreamReadError[] = "Stream read error";

// A failure the reader reports as its text; anything else (a programming error) passes through.
class ReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read that would pass the end of the file; the header parser says what that means for a header.
class PastEndOfFile : public ReadFailure {
public:
    PastEndOfFile() : ReadFailure(kStreamReadError) {}
};

// Header strings are 8-bit text; Latin-1 keeps every byte and ASCII unchanged.
std::string Latin1ToUtf8(const char* bytes, std::size_t count) {
    std::string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Each byte at 0x80 or above becomes two UTF-8 bytes, so the output holds between count
        // and 2 × count bytes; e.g. 0xE9 becomes 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29).
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

// A read-only file with its size; reads at the current position never pass the end.
class SigprocFile {
public:
    // Throws ReadFailure with the system's message when the path cannot be opened, and with
    // EINVAL's message for anything that is not a regular file.
    explicit SigprocFile(const std::string& path) {
        // O_NONBLOCK: a named pipe must not wait for a writer; only regular files have a size to trust.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw ReadFailure("Cannot open file \"" + path + "\". " + platform::SystemErrorMessage(errno));
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
            const int error = S_ISREG(info.st_mode) ? errno : EINVAL;
            ::close(fd_);
            throw ReadFailure("Cannot open file \"" + path + "\". " + platform::SystemErrorMessage(error));
        }
        // The size is taken once; every later read is bounded by this value, not by the file's
        // current length.
        size_ = static_cast<std::int64_t>(info.st_size);
    }
    ~SigprocFile() { ::close(fd_); }
    SigprocFile(const SigprocFile&) = delete;
    SigprocFile& operator=(const SigprocFile&) = delete;

    std::int64_t Size() const { return size_; }
    std::int64_t Position() const { return position_; }
    // No check here; Read rejects a negative position and any span beyond Size().
    void Seek(std::int64_t position) { position_ = position; }

    void Read(void* buffer, std::int64_t count) {
        if (count < 0 || position_ < 0)
            throw ReadFailure(kStreamReadError);
        // Written as count > size_ - position_, a difference of two non-negative values, so the
        // comparison cannot overflow as position_ + count could.
        if (count > size_ - position_)
            throw PastEndOfFile();
        auto* out = static_cast<char*>(buffer);
        std::int64_t done = 0;
        // pread may return fewer bytes than asked, so the loop continues from where it got to; an
        // interrupted call is retried, while 0 (the file now shorter than its recorded size) or an
        // error ends the read.
        while (done < count) {
            const ssize_t got =
                ::pread(fd_, out + done, static_cast<std::size_t>(count - done), position_ + done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw ReadFailure(kStreamReadError);
            done += got;
        }
        // The position moves only after the whole span arrived, so a failed read leaves it
        // unchanged.
        position_ += count;
    }

    std::int32_t ReadInt32() {
        std::int32_t value = 0;
        Read(&value, sizeof value);
        return value;
    }
    // Reads the byte as signed and widens it, so a stored 0xFF gives -1, not 255.
    std::int32_t ReadByte() {
        std::int8_t value = 0;
        Read(&value, sizeof value);
        return value;
    }
    double ReadDouble() {
        double value = 0.0;
        Read(&value, sizeof value);
        return value;
    }
    // Length-prefixed: a 32-bit count, then that many bytes.
    std::string ReadString() {
        const std::int32_t count = ReadInt32();
        if (count < 0 || count > kMaxStringBytes)
            throw ReadFailure("Invalid SIGPROC string length.");
        if (count == 0)
            return std::string();
        std::string bytes(static_cast<std::size_t>(count), '\0');
        Read(bytes.data(), count);
        // The text stops at the first zero byte inside the declared length, but the whole length
        // was consumed, so the position lands after it.
        return Latin1ToUtf8(bytes.data(), std::strlen(bytes.c_str()));
    }

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
};

// Reads the value of a known keyword into the header; false for a keyword the analysis does not know.
bool ReadKeywordValue(SigprocFile& file, const std::string& keyword, TMPSigprocHeader& h) {
    // Each table pairs a keyword with a pointer to the header member it fills, typed by the width
    // of the value that follows the keyword in the file.
    struct StringField {
        const char* keyword;
        std::string TMPSigprocHeader::*field;
    };
    struct Int32Field {
        const char* keyword;
        std::int32_t TMPSigprocHeader::*field;
    };
    struct DoubleField {
        const char* keyword;
        double TMPSigprocHeader::*field;
    };
    static const StringField kStrings[] = {{"rawdatafile", &TMPSigprocHeader::rawdatafile},
                                           {"source_name", &TMPSigprocHeader::source_name}};
    static const Int32Field kInts[] = {
        {"machine_id", &TMPSigprocHeader::machine_id},
        {"telescope_id", &TMPSigprocHeader::telescope_id},
        {"data_type", &TMPSigprocHeader::data_type},
        {"barycentric", &TMPSigprocHeader::barycentric},
        {"pulsarcentric", &TMPSigprocHeader::pulsarcentric},
        {"nchans", &TMPSigprocHeader::nchans},
        {"nbeams", &TMPSigprocHeader::nbeams},
        {"ibeam", &TMPSigprocHeader::ibeam},
        {"nbits", &TMPSigprocHeader::nbits},
        {"nifs", &TMPSigprocHeader::nifs},
        {"nsamples", &TMPSigprocHeader::nsamples},
        {"scan_number", &TMPSigprocHeader::scan_number},
    };
    static const DoubleField kDoubles[] = {
        {"src_raj", &TMPSigprocHeader::src_raj},   {"src_dej", &TMPSigprocHeader::src_dej},
        {"az_start", &TMPSigprocHeader::az_start}, {"za_start", &TMPSigprocHeader::za_start},
        {"fch1", &TMPSigprocHeader::fch1},         {"foff", &TMPSigprocHeader::foff},
        {"tstart", &TMPSigprocHeader::tstart},     {"tsamp", &TMPSigprocHeader::tsamp},
        {"refdm", &TMPSigprocHeader::refdm},       {"period", &TMPSigprocHeader::period},
        {"mjdobs", &TMPSigprocHeader::mjdobs},
    };
    for (const StringField& f : kStrings) {
        if (keyword == f.keyword) {
            // A repeated keyword overwrites the earlier value.
            h.*f.field = file.ReadString();
            return true;
        }
    }
    for (const Int32Field& f : kInts) {
        if (keyword == f.keyword) {
            h.*f.field = file.ReadInt32();
            return true;
        }
    }
    for (const DoubleField& f : kDoubles) {
        if (keyword == f.keyword) {
            h.*f.field = file.ReadDouble();
            return true;
        }
    }
    // signed is the only one-byte value, so it sits outside the tables.
    if (keyword == "signed") {
        h.signed_ = file.ReadByte();
        return true;
    }
    // The width of an unknown keyword's value is unknown too, so the caller cannot skip it and
    // must stop.
    return false;
}

// Every failure is a ReadFailure with a user-facing message; fileSize is set first, headerSize
// only once HEADER_END has been found.
void ParseHeader(const std::string& path, TMPSigprocHeader& header, std::int64_t& headerSize,
                 std::int64_t& fileSize) {
    SigprocFile file(path);
    fileSize = file.Size();
    // A stream read error would tell the user nothing about an empty file or a header cut short.
    if (fileSize == 0)
        throw ReadFailure("The file is empty.");
    bool ended = false;
    try {
        // The first string must be HEADER_START; a file whose first four bytes claim a negative or
        // oversized length fails in ReadString with its length message.
        if (file.ReadString() != "HEADER_START")
            throw ReadFailure("Missing SIGPROC HEADER_START.");
        // Stops when the keywords use up the file exactly; a read that would go further throws
        // PastEndOfFile instead.
        while (file.Position() < file.Size()) {
            const std::string keyword = file.ReadString();
            if (keyword == "HEADER_END") {
                ended = true;
                break;
            }
            if (!ReadKeywordValue(file, keyword, header))
                throw ReadFailure(
                    "Unsupported SIGPROC header keyword: " + keyword +
                    ". The keyword is not part of the common SIGPROC schema supported by MiniPRESTO.");
        }
    } catch (const PastEndOfFile&) {
        // Only a read past the end is reworded; other ReadFailures keep their own text.
        throw ReadFailure("The header ends before its HEADER_END keyword.");
    }
    // Reached when the last value ends exactly at the end of the file.
    if (!ended)
        throw ReadFailure("SIGPROC HEADER_END was not found.");
    // The bytes consumed through HEADER_END's string form the header; spectra start at this
    // offset.
    headerSize = file.Position();
    // A field still at its default means the keyword never appeared, and zero fails these checks
    // just as a negative value does.
    if (header.nchans < 1)
        throw ReadFailure("Invalid or missing nchans.");
    if (header.nbits < 1)
        throw ReadFailure("Invalid or missing nbits.");
    if (header.nifs < 1)
        throw ReadFailure("Invalid or missing nifs.");
    // No recording takes a day per spectrum; an infinite or absurd interval would reach every duration,
    // rate and series length the analysis computes.
    if (!(header.tsamp > 0.0) || !(header.tsamp <= kMaxTsampSec))
        throw ReadFailure("Invalid or missing tsamp.");
    // Non-finite frequencies are rejected; a zero or negative foff passes.
    if (!std::isfinite(header.fch1))
        throw ReadFailure("Invalid fch1.");
    if (!std::isfinite(header.foff))
        throw ReadFailure("Invalid foff.");
    // 0 is a header without a start time; any other value names the observation's date in the archive,
    // so one the calendar cannot hold would fail every save after the whole analysis.
    platform::BrokenDownTime start;
    // Only MjdToSystemTime's success matters here; the broken-down time in start is not used
    // afterwards.
    if (header.tstart != 0.0 && !MjdToSystemTime(header.tstart, start))
        throw ReadFailure("Invalid tstart.");
}

// Requires at least one value, since front() and back() are read before the loop. Minimum and
// maximum start at channel 0 with index 0, and the strict comparisons keep the first channel
// holding each extreme.
void FillStatistics(const std::vector<float>& values, QuickCheckStats& stats) {
    const std::size_t n = values.size();
    stats.Channels = static_cast<std::int32_t>(n);
    stats.FirstValue = values.front();
    stats.LastValue = values.back();
    stats.Minimum = stats.Maximum = values.front();
    double sum = 0.0, sumSquares = 0.0;
    for (std::size_t c = 0; c < n; ++c) {
        const float v = values[c];
        if (v < stats.Minimum) {
            stats.Minimum = v;
            stats.MinimumChannel = static_cast<std::int32_t>(c);
        }
        if (v > stats.Maximum) {
            stats.Maximum = v;
            stats.MaximumChannel = static_cast<std::int32_t>(c);
        }
        sum += v;
        sumSquares += static_cast<double>(v) * v;
    }
    stats.Mean = sum / static_cast<double>(n);
    stats.Rms = std::sqrt(sumSquares / static_cast<double>(n));
    // Two passes: deviations are taken from the finished mean rather than from the sums; e.g.
    // values 1, 2, 3 give Mean 2, Rms √(14/3) ≈ 2.160 and StdDev √(2/3) ≈ 0.816.
    double deviations = 0.0;
    for (const float v : values)
        deviations += (v - stats.Mean) * (v - stats.Mean);
    stats.StdDev = std::sqrt(deviations / static_cast<double>(n));
}

// Opens the file again on its own; headerSize comes from ReadSigprocHeader and bytesPerSpectrum
// from SigprocBytesPerSpectrum.
void ReadSpectrum(const std::string& path, const TMPSigprocHeader& header, std::int64_t headerSize,
                  std::int64_t bytesPerSpectrum, QuickCheckStats& stats) {
    SigprocFile file(path);
    // Checked before anything is allocated: a hostile header may claim billions of channels.
    std::int64_t spectrumEnd = 0;
    // headerSize + bytesPerSpectrum is computed with overflow detection and must fit inside the
    // file: e.g. a 400-byte header and a 4096-byte spectrum need a file of at least 4496 bytes.
    if (headerSize < 0 || __builtin_add_overflow(headerSize, bytesPerSpectrum, &spectrumEnd) ||
        spectrumEnd > file.Size())
        throw ReadFailure("No complete spectrum after the header.");
    file.Seek(headerSize);
    std::vector<float> values;
    if (header.nbits == 32) {
        // For 32-bit data the byte count must be exactly 4 per channel, so the raw read fills the
        // float buffer completely, in the machine's byte order.
        if (bytesPerSpectrum != static_cast<std::int64_t>(header.nchans) * 4)
            throw ReadFailure("Unexpected float32 spectrum size.");
        values.resize(static_cast<std::size_t>(header.nchans));
        file.Read(values.data(), bytesPerSpectrum);
    } else {
        // Any other nbits reaching here is 2, since ReadFirstSpectrum lets only 32 and 2 through:
        // one byte per four channels, e.g. 1024 channels in 256 bytes.
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(bytesPerSpectrum));
        file.Read(packed.data(), bytesPerSpectrum);
        values.resize(static_cast<std::size_t>(header.nchans));
        DecodePacked2Bit(packed.data(), bytesPerSpectrum, values.data(), header.nchans);
    }
    FillStatistics(values, stats);
}

} // namespace

std::int64_t SigprocBytesPerSpectrum(const TMPSigprocHeader& header) {
    if (header.nchans <= 0 || header.nifs <= 0 || header.nbits <= 0)
        return 0;
    std::int64_t samples = 0, bits = 0;
    // Both products are checked, so a header with huge nchans, nifs and nbits gives 0 instead of a
    // wrapped size.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(header.nchans),
                               static_cast<std::int64_t>(header.nifs), &samples) ||
        __builtin_mul_overflow(samples, static_cast<std::int64_t>(header.nbits), &bits))
        return 0;
    // A total that is not whole bytes gives 0, the same value as invalid input: e.g. nchans 1000,
    // nifs 1, nbits 2 is 2000 bits, 250 bytes, while nchans 3 with nbits 2 is 6 bits and gives 0.
    return bits % 8 == 0 ? bits / 8 : 0;
}

namespace {

// The four values of every byte, the least significant pair first.
struct PackedByteTable {
    // Values[b][k] holds bits 2k and 2k+1 of b; e.g. 0xE4 (binary 11100100) gives 0, 1, 2, 3.
    float Values[256][4] = {};
    constexpr PackedByteTable() {
        for (unsigned byte = 0; byte < 256; ++byte)
            for (unsigned pair = 0; pair < 4; ++pair)
                Values[byte][pair] = static_cast<float>((byte >> (2 * pair)) & 0x3);
    }
};
// constexpr, so the table is complete before any call without run-time setup.
constexpr PackedByteTable kPackedBytes;

} // namespace

void DecodePacked2Bit(const std::uint8_t* bytes, std::int64_t byteCount, float* values,
                      std::int64_t valueCount) {
    if (!bytes || !values || byteCount < 0 || valueCount < 0)
        throw std::runtime_error("Invalid buffer passed to 2-bit SIGPROC decoder.");
    // Whole bytes four values at a time through a table (the build streams billions of them), then the
    // rest one by one.
    const std::int64_t wholeBytes = std::min(byteCount, valueCount / 4);
    // wholeBytes never exceeds either count, so each four-float memcpy stays inside both buffers;
    // e.g. 3 bytes and 10 values give 2 whole bytes and 8 values here.
    for (std::int64_t i = 0; i < wholeBytes; ++i)
        std::memcpy(values + 4 * i, kPackedBytes.Values[bytes[i]], sizeof kPackedBytes.Values[0]);
    std::int64_t written = 4 * wholeBytes;
    // The remainder takes pairs from the next bytes until valueCount is reached; continuing the
    // example, byte 2 supplies values 8 and 9 from its two low pairs.
    for (std::int64_t i = wholeBytes; i < byteCount && written < valueCount; ++i) {
        const std::uint8_t byte = bytes[i];
        for (int shift = 0; shift < 8 && written < valueCount; shift += 2)
            values[written++] = static_cast<float>((byte >> shift) & 0x3);
    }
    // Too few bytes: e.g. 2 bytes for 10 values stop at 8 written. Bytes beyond what valueCount
    // needs are ignored.
    if (written < valueCount)
        throw std::runtime_error("2-bit SIGPROC block did not decode to the expected number of values.");
}

std::int64_t TMiniPrestoController::CompleteSpectrumCount(const TMPSigprocHeader& header,
                                                          std::int64_t headerSize, std::int64_t fileSize) {
    const std::int64_t bytesPerSpectrum = SigprocBytesPerSpectrum(header);
    // 0 spectra for an unusable geometry or a file shorter than its header.
    if (bytesPerSpectrum <= 0 || headerSize < 0 || fileSize < headerSize)
        return 0;
    // Integer division drops a partial spectrum at the end: e.g. a 10000-byte file with a 400-byte
    // header and 4096-byte spectra holds 2.
    return (fileSize - headerSize) / bytesPerSpectrum;
}

bool TMiniPrestoController::ReadSigprocHeader(const std::string& path, TMPSigprocHeader& header,
                                              std::int64_t& headerSize, std::int64_t& fileSize,
                                              std::string& error) {
    // Outputs are reset first, but on failure header may still hold the fields parsed before the
    // error.
    header = TMPSigprocHeader();
    headerSize = 0;
    fileSize = 0;
    error.clear();
    try {
        ParseHeader(path, header, headerSize, fileSize);
        return true;
    } catch (const std::runtime_error& failure) {
        error = failure.what();
        return false;
    }
}

bool TMiniPrestoController::ReadFirstSpectrum(const std::string& path, const TMPSigprocHeader& header,
                                              std::int64_t headerSize, QuickCheckStats& stats,
                                              std::string& error) {
    stats = QuickCheckStats();
    error.clear();
    // The checks run in this order, so a file with both an unsupported nbits and nifs reports
    // nbits.
    if (header.nbits != 32 && header.nbits != 2) {
        error = "MiniPresto currently supports 32-bit float and packed unsigned 2-bit filterbank data.";
        return false;
    }
    if (header.nifs != 1) {
        error = "Only nifs = 1 is currently supported.";
        return false;
    }
    if (header.nchans <= 0) {
        error = "Invalid number of channels.";
        return false;
    }
    const std::int64_t bytesPerSpectrum = SigprocBytesPerSpectrum(header);
    // nchans, nifs and nbits are already positive here, so 0 means the bits are not whole bytes;
    // with nifs 1 that happens only for 2-bit data whose nchans is not a multiple of 4.
    if (bytesPerSpectrum == 0) {
        error = "Filterbank spectrum does not end on a byte boundary.";
        return false;
    }
    try {
        ReadSpectrum(path, header, headerSize, bytesPerSpectrum, stats);
        return true;
    } catch (const std::runtime_error& failure) {
        stats = QuickCheckStats();
        error = failure.what();
        return false;
    } catch (const std::bad_alloc&) {
        stats = QuickCheckStats();
        error = "Not enough memory to read the first spectrum.";
        return false;
    }
}
