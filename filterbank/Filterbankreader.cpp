/*
 * Opens a SIGPROC filterbank file for reading, parses its header with the parser member and
 * derives the spectrum geometry from the file size. It then decodes single spectra or blocks of
 * spectra into float buffers through the decoder member. Open must succeed before any seek or
 * read. Each read seeks by spectrum index, fills the reused raw_ buffer and decodes from it.
 * position_ and positionKnown_ track the stream offset, so a read that continues where the last
 * one ended skips the seek; a short read or a failed seek clears that knowledge.
 */
#include "filterbank/Filterbankreader.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Block reads fetch about this much per read call (at least one spectrum) and decode it at once, while
// the raw bytes are still in the processor's second-level cache.
constexpr std::uint64_t kBlockReadBytes = std::uint64_t{64} << 10;
// Size of the stdio buffer that Open installs right after the file is opened.
constexpr std::size_t kStreamBufferBytes = std::size_t{64} << 10;

// True when a times b fits in 64 bits, with the result in product; on overflow it returns false
// and product must not be used.
bool MultiplyChecked(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
    return !__builtin_mul_overflow(a, b, &product);
}

// Opens for reading bytes, refusing anything but a regular file: opening a named pipe would wait for a
// writer forever, and a device has no size to derive the spectrum count from.
std::FILE* OpenRegularFile(const std::string& path) {
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer; the flag is
    // cleared again below so later reads block normally.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // F_SETFL 0 clears the status flags, including O_NONBLOCK. O_CLOEXEC is a descriptor flag and
    // stays set.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor; if fdopen fails, the descriptor is closed here so
    // it does not leak.
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

// Only the fields that TFilterbankHeader declares are carried over from the parsed header.
TFilterbankHeader ReaderHeaderOf(const TSigprocHeader& parsed) {
    TFilterbankHeader h;
    h.rawdatafile = parsed.rawdatafile;
    h.source_name = parsed.source_name;
    h.machine_id = parsed.machine_id;
    h.telescope_id = parsed.telescope_id;
    h.data_type = parsed.data_type;
    h.nchans = parsed.nchans;
    h.nbits = parsed.nbits;
    h.nifs = parsed.nifs;
    h.nbeams = parsed.nbeams;
    h.ibeam = parsed.ibeam;
    h.signed_ = parsed.signed_;
    h.fch1 = parsed.fch1;
    h.foff = parsed.foff;
    h.tsamp = parsed.tsamp;
    h.tstart = parsed.tstart;
    h.src_raj = parsed.src_raj;
    h.src_dej = parsed.src_dej;
    h.refdm = parsed.refdm;
    h.period = parsed.period;
    h.HeaderSize = parsed.HeaderSize;
    return h;
}

} // namespace

TFilterbankReader::~TFilterbankReader() {
    Close();
}

bool TFilterbankReader::Fail(const std::string& message) {
    lastError_ = message;
    return false;
}

bool TFilterbankReader::FailAndClose(const std::string& message) {
    Close();
    return Fail(message);
}

// Header and geometry fields are kept. Swapping with an empty vector releases raw_'s memory, which
// clear() would keep. Forgetting the position forces the next read to seek.
void TFilterbankReader::Close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    positionKnown_ = false;
    std::vector<std::uint8_t>().swap(raw_);
}

bool TFilterbankReader::Open(const std::string& path) {
    // Every derived value is reset before opening, so a failed Open leaves no geometry from a
    // previously opened file.
    Close();
    fileName_ = path;
    lastError_.clear();
    header_ = TFilterbankHeader{};
    fileSize_ = dataBytes_ = bytesPerSpectrum_ = spectrumCount_ = trailingBytes_ = 0;
    samplesPerSpectrum_ = bitsPerSpectrum_ = 0;
    headerParsed_ = false;

    file_ = OpenRegularFile(path);
    if (!file_)
        return Fail("Cannot open filterbank file.");
    // Small spectra read one at a time then cost one system call per 64 KiB rather than per 4 KiB.
    std::setvbuf(file_, nullptr, _IOFBF, kStreamBufferBytes);

    // The parser reads from the start of the stream, after setvbuf: setvbuf is only valid before
    // the first operation on a stream.
    TSigprocHeader parsed;
    if (!parser_.Parse(file_, parsed))
        return FailAndClose(parser_.LastError());
    header_ = ReaderHeaderOf(parsed);
    headerParsed_ = true;

    // The stream is left at its end here; positionKnown_ stays false, so the first read seeks to
    // its spectrum.
    if (fseeko(file_, 0, SEEK_END) != 0)
        return FailAndClose("Cannot determine filterbank file size.");
    const off_t end = ftello(file_);
    if (end < 0)
        return FailAndClose("Cannot determine filterbank file size.");
    fileSize_ = static_cast<std::uint64_t>(end);
    if (fileSize_ < header_.HeaderSize)
        return FailAndClose("Filterbank file is smaller than its header.");

    // Example: nchans 1024, nifs 1, nbits 8 gives 8192 bits, so 1024 bytes per spectrum. A file of
    // 1,048,876 bytes with a 300-byte header holds 1,048,576 data bytes, which is 1024 spectra
    // with 0 trailing bytes.
    dataBytes_ = fileSize_ - header_.HeaderSize;
    // nchans and nifs are positive 32-bit values, so their product fits; nbits may not.
    samplesPerSpectrum_ =
        static_cast<std::uint64_t>(header_.nchans) * static_cast<std::uint64_t>(header_.nifs);
    if (!MultiplyChecked(samplesPerSpectrum_, static_cast<std::uint64_t>(header_.nbits), bitsPerSpectrum_))
        return FailAndClose("Invalid filterbank spectrum geometry.");
    if (samplesPerSpectrum_ == 0 || bitsPerSpectrum_ == 0)
        return FailAndClose("Invalid filterbank spectrum geometry.");
    // Example: nbits 1 with 12 channels and 1 IF is 12 bits, which is refused; nbits 2 with 4
    // channels is 8 bits, or 1 byte.
    if (bitsPerSpectrum_ % 8 != 0)
        return FailAndClose("Spectrum size is not byte aligned. Non-byte-aligned spectrum packing is not "
                            "supported in v2.00.");
    bytesPerSpectrum_ = bitsPerSpectrum_ / 8;
    if (bytesPerSpectrum_ == 0)
        return FailAndClose("Bytes per spectrum is zero.");
    // A partial spectrum at the end is not readable; its size is reported only through
    // TrailingBytes.
    spectrumCount_ = dataBytes_ / bytesPerSpectrum_;
    trailingBytes_ = dataBytes_ % bytesPerSpectrum_;
    if (spectrumCount_ == 0)
        return FailAndClose("Filterbank contains no complete spectra.");
    positionKnown_ = false;
    return true;
}

double TFilterbankReader::Duration() const {
    // Example: 1024 spectra at a tsamp of 0.001 s gives 1.024 s.
    return headerParsed_ ? static_cast<double>(spectrumCount_) * header_.tsamp : 0.0;
}

double TFilterbankReader::LastChannelFrequency() const {
    if (!headerParsed_ || header_.nchans <= 0)
        return 0.0;
    // Example: fch1 1420, foff -0.5, nchans 4 gives 1420 + 3 * -0.5 = 1418.5 MHz.
    return header_.fch1 + static_cast<double>(header_.nchans - 1) * header_.foff;
}

double TFilterbankReader::Bandwidth() const {
    // foff is often negative, hence the absolute value: 4 channels of -0.5 MHz give 2 MHz.
    return headerParsed_ ? std::fabs(static_cast<double>(header_.nchans) * header_.foff) : 0.0;
}

double TFilterbankReader::ChannelFrequency(int i) const {
    if (!headerParsed_ || i < 0 || i >= header_.nchans)
        return 0.0;
    return header_.fch1 + static_cast<double>(i) * header_.foff;
}

// The layout is chosen from nbits alone. Fields not set here keep the defaults of
// TFilterbankSampleLayout.
TFilterbankSampleLayout TFilterbankReader::SampleLayout() const {
    TFilterbankSampleLayout layout;
    layout.BitsPerSample = header_.nbits;
    switch (header_.nbits) {
    case 1:
    case 2:
    case 4:
        layout.Encoding = kEncodingUnsigned;
        // SIGPROC packs the first sample of a byte into its least significant bits.
        layout.BitOrder = kBitOrderLeastSignificantFirst;
        break;
    case 8:
    case 16:
        // Only the 8-bit and 16-bit widths consult the header's signed keyword.
        layout.Encoding = header_.signed_ != 0 ? kEncodingSigned : kEncodingUnsigned;
        break;
    default:
        layout.Encoding = kEncodingFloat; // 32-bit float; any other width is refused by the decoder
        break;
    }
    return layout;
}

// Skips the fseeko when the stream is already at offset. Offsets above off_t's maximum are refused
// before the cast, so they never wrap into a wrong position.
bool TFilterbankReader::SeekTo(std::uint64_t offset) {
    if (positionKnown_ && position_ == offset)
        return true;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        positionKnown_ = false;
        return false;
    }
    position_ = offset;
    positionKnown_ = true;
    return true;
}

bool TFilterbankReader::SeekSpectrum(std::uint64_t index) {
    if (!IsOpen())
        return Fail("No filterbank file is open.");
    if (index >= spectrumCount_)
        return Fail("Spectrum index is outside the file.");
    // index < spectrum count keeps this within the file size.
    if (!SeekTo(header_.HeaderSize + index * bytesPerSpectrum_))
        return Fail("Cannot seek to requested spectrum.");
    return true;
}

// Grows raw_ and never shrinks it; the size cap is checked before allocating. A bad_alloc is
// caught, so a huge request returns false instead of throwing out of the reader.
bool TFilterbankReader::EnsureRawBuffer(std::uint64_t bytes) {
    if (bytes > kMaxRawSpectrumBytes)
        return false;
    if (raw_.size() >= bytes)
        return true;
    try {
        raw_.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Precondition: raw_ already holds at least bytes (EnsureRawBuffer). Only a complete read advances
// position_; a short read makes the position unknown, so the next seek is not skipped.
std::uint64_t TFilterbankReader::ReadRaw(std::uint64_t bytes) {
    const std::size_t got = std::fread(raw_.data(), 1, static_cast<std::size_t>(bytes), file_);
    if (got == bytes)
        position_ += got;
    else
        positionKnown_ = false;
    return got;
}

// Clears the previous error, validates the buffer against SamplesPerSpectrum, then seeks, reads
// one raw spectrum and decodes it. Any step that fails returns false with its message.
bool TFilterbankReader::ReadSpectrum(std::uint64_t index, float* out, std::uint32_t capacity) {
    lastError_.clear();
    if (!IsOpen())
        return Fail("No filterbank file is open.");
    if (!out)
        return Fail("Spectrum output buffer is NULL.");
    if (capacity < samplesPerSpectrum_)
        return Fail("Spectrum output buffer is too small.");
    if (!SeekSpectrum(index))
        return false;
    if (!EnsureRawBuffer(bytesPerSpectrum_))
        return Fail("Cannot allocate raw spectrum buffer.");
    if (ReadRaw(bytesPerSpectrum_) != bytesPerSpectrum_)
        return Fail("Cannot read complete raw spectrum.");
    if (!decoder_.Decode(raw_.data(), bytesPerSpectrum_, out, samplesPerSpectrum_, SampleLayout()))
        return Fail(decoder_.LastError());
    return true;
}

bool TFilterbankReader::ReadSpectra(std::uint64_t first, std::uint32_t count, float* out,
                                    std::uint64_t capacity) {
    lastError_.clear();
    if (!IsOpen())
        return Fail("No filterbank file is open.");
    if (count == 0)
        return Fail("Spectrum count must be greater than zero.");
    std::uint64_t end = 0;
    // The add is checked so that a first index near 2^64 cannot wrap past the count. For example,
    // UINT64_MAX plus 2 would otherwise become 1 and pass.
    if (__builtin_add_overflow(first, std::uint64_t{count}, &end) || end > spectrumCount_)
        return Fail("Requested spectrum block extends beyond the file.");
    std::uint64_t valuesNeeded = 0;
    // The output must hold samplesPerSpectrum_ * count values. The product is checked, since count
    // alone is only 32-bit.
    if (!out || !MultiplyChecked(samplesPerSpectrum_, count, valuesNeeded) || capacity < valuesNeeded)
        return Fail("Spectrum block buffer is too small.");

    // Whole spectra per read call, decoded straight into the caller's buffer.
    const std::uint64_t spectraPerRead = std::max<std::uint64_t>(1, kBlockReadBytes / bytesPerSpectrum_);
    const TFilterbankSampleLayout layout = SampleLayout();
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t spectra = std::min<std::uint64_t>(spectraPerRead, count - done);
        const std::uint64_t bytes = spectra * bytesPerSpectrum_;
        // After a complete read the tracked position already equals the next spectrum's offset, so
        // this seek costs nothing.
        if (!SeekSpectrum(first + done))
            return false;
        // A chunk is at most 64 KiB, or one spectrum when a spectrum is larger, so raw_ stays that
        // small.
        if (!EnsureRawBuffer(bytes))
            return Fail("Cannot allocate raw spectrum buffer.");
        const std::uint64_t got = ReadRaw(bytes);
        // Spectra that arrived whole are kept even when the read fell short (the file shrank).
        const std::uint64_t whole = got / bytesPerSpectrum_;
        float* target = out + done * samplesPerSpectrum_;
        // Spectra before a short read are decoded into their place in out before the failure is
        // reported.
        if (whole > 0 && !decoder_.Decode(raw_.data(), whole * bytesPerSpectrum_, target,
                                          whole * samplesPerSpectrum_, layout))
            return Fail(decoder_.LastError());
        if (whole < spectra)
            return Fail("Cannot read complete raw spectrum.");
        done += spectra;
    }
    return true;
}
