// Random access to the spectra of a SIGPROC filterbank file: parses the header, derives the geometry
// from the file size and decodes single spectra or blocks to float32. The checker, the waterfall and
// the spectrum inspector read filterbank files only through it. It never writes.
#pragma once

#include "filterbank/Filterbankdatadecoder.h"
#include "filterbank/Sigprocheaderparser.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The header as the reader keeps it.
struct TFilterbankHeader {
    std::string rawdatafile;
    std::string source_name;
    std::int32_t machine_id = 0;
    std::int32_t telescope_id = 0;
    std::int32_t data_type = 0;
    std::int32_t nchans = 0;
    std::int32_t nbits = 0;
    std::int32_t nifs = 0;
    std::int32_t nbeams = 0;
    std::int32_t ibeam = 0;
    std::int32_t signed_ = 0; // the keyword "signed"
    double fch1 = 0.0;        // MHz
    double foff = 0.0;        // MHz
    double tsamp = 0.0;       // s
    double tstart = 0.0;      // MJD (UTC)
    double src_raj = 0.0;
    double src_dej = 0.0;
    double refdm = 0.0;
    double period = 0.0;
    std::uint64_t HeaderSize = 0; // bytes
};

// Largest raw spectrum or read block the reader allocates; a header asking for more is refused before
// allocating, since Linux would promise the memory and fail only when it is touched.
inline constexpr std::uint64_t kMaxRawSpectrumBytes = std::uint64_t{1} << 28; // 256 MiB
// Largest decoded spectrum, in float32 values (64 MiB), that a caller allocates buffers for: far above
// any real receiver's channel count. A packed 1-bit spectrum decodes to 32 times its raw size, so a
// hostile nchans within the raw limit would still ask for gigabytes; callers refuse such a file as a
// failed allocation.
inline constexpr std::uint64_t kMaxDecodedSpectrumValues = std::uint64_t{1} << 24;

class TFilterbankReader {
public:
    TFilterbankReader() = default;
    ~TFilterbankReader();
    TFilterbankReader(const TFilterbankReader&) = delete;
    TFilterbankReader& operator=(const TFilterbankReader&) = delete;

    // Opens `path`, parses its header and derives the geometry; the file stays open on success.
    bool Open(const std::string& path);
    // Closes the file; the header and the geometry stay readable.
    void Close();
    bool IsOpen() const { return file_ != nullptr && headerParsed_; }
    const std::string& LastError() const { return lastError_; }
    const std::string& FileName() const { return fileName_; }

    const TFilterbankHeader& Header() const { return header_; }
    std::uint64_t FileSize() const { return fileSize_; }
    std::uint64_t DataBytes() const { return dataBytes_; }
    std::uint64_t BytesPerSpectrum() const { return bytesPerSpectrum_; }
    std::uint64_t SpectrumCount() const { return spectrumCount_; }
    std::uint64_t TrailingBytes() const { return trailingBytes_; }
    std::uint64_t SamplesPerSpectrum() const { return samplesPerSpectrum_; } // nchans x nifs

    double Duration() const;              // s
    double LastChannelFrequency() const;  // MHz
    double Bandwidth() const;             // MHz
    double ChannelFrequency(int i) const; // MHz; 0 outside 0 <= i < nchans
    TFilterbankSampleLayout SampleLayout() const;

    // Positions the file at the start of spectrum `index` (does not clear LastError).
    bool SeekSpectrum(std::uint64_t index);
    // Decodes one spectrum (SamplesPerSpectrum values, all channels of IF 0 first) into `out`;
    // `capacity` in values.
    bool ReadSpectrum(std::uint64_t index, float* out, std::uint32_t capacity);
    // Decodes `count` consecutive spectra one after another into `out`; `capacity` in values.
    bool ReadSpectra(std::uint64_t first, std::uint32_t count, float* out, std::uint64_t capacity);

private:
    bool Fail(const std::string& message);
    bool FailAndClose(const std::string& message);
    bool SeekTo(std::uint64_t offset);
    std::uint64_t ReadRaw(std::uint64_t bytes); // into raw_ at the current position; bytes read
    bool EnsureRawBuffer(std::uint64_t bytes);

    std::FILE* file_ = nullptr;
    std::string fileName_;
    std::string lastError_;
    TFilterbankHeader header_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::uint64_t bytesPerSpectrum_ = 0;
    std::uint64_t spectrumCount_ = 0;
    std::uint64_t trailingBytes_ = 0;
    std::uint64_t samplesPerSpectrum_ = 0;
    std::uint64_t bitsPerSpectrum_ = 0;
    bool headerParsed_ = false;
    TSigprocHeaderParser parser_;
    TFilterbankDataDecoder decoder_;

    // Reused between reads; sequential reads skip the seek when the file is already there.
    std::vector<std::uint8_t> raw_;
    std::uint64_t position_ = 0;
    bool positionKnown_ = false;
};
