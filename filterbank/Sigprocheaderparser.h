// Reads the keyword/value header of a SIGPROC filterbank file from an open stream, checks the fields
// every reader needs and reports where the data begin. Owned by TFilterbankReader, one per reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The header as parsed. Texts keep the file's 8-bit bytes (UTF-8 for our own files).
struct TSigprocHeader {
    std::string rawdatafile;
    std::string source_name;

    std::int32_t machine_id = 0;
    std::int32_t telescope_id = 0;
    std::int32_t data_type = 0;
    std::int32_t barycentric = 0;
    std::int32_t pulsarcentric = 0;
    std::int32_t nbits = 0;
    std::int32_t nchans = 0;
    std::int32_t nifs = 0;
    std::int32_t nbeams = 0;
    std::int32_t ibeam = 0;
    std::int32_t nbins = 0;
    std::int32_t nsamples = 0;
    std::int32_t npuls = 0;
    std::int32_t signed_ = 0; // the keyword "signed"; nonzero: 8- and 16-bit samples are signed

    double tstart = 0.0; // MJD (UTC)
    double tsamp = 0.0;  // s
    double fch1 = 0.0;   // MHz
    double foff = 0.0;   // MHz
    double src_raj = 0.0;
    double src_dej = 0.0;
    double az_start = 0.0; // degrees
    double za_start = 0.0; // degrees
    double refdm = 0.0;    // pc cm^-3
    double period = 0.0;   // s

    std::uint64_t HeaderSize = 0; // byte offset of the first data byte

    // Set when the keyword was read.
    bool has_rawdatafile = false;
    bool has_source_name = false;
    bool has_machine_id = false;
    bool has_telescope_id = false;
    bool has_data_type = false;
    bool has_nbits = false;
    bool has_nchans = false;
    bool has_nifs = false;
    bool has_nbeams = false;
    bool has_ibeam = false;
    bool has_tstart = false;
    bool has_tsamp = false;
    bool has_fch1 = false;
    bool has_foff = false;
    bool has_signed = false;
};

class TSigprocHeaderParser {
public:
    enum class TKeywordClass { None, String, Int32, Byte, Float64 };

    // Parses from the start of `file`; on success the file is positioned right after "HEADER_END".
    // On failure `header` holds what was stored before it and LastError says why.
    bool Parse(std::FILE* file, TSigprocHeader& header);
    const std::string& LastError() const { return lastError_; }

    static TKeywordClass ClassifyKeyword(const std::string& keyword);

private:
    bool ReadToken(std::FILE* file, std::string& token);
    bool ReadInt32(std::FILE* file, std::int32_t& value);
    bool ReadFloat64(std::FILE* file, double& value);
    void StoreString(TSigprocHeader& header, const std::string& keyword, const std::string& value);
    void StoreInt(TSigprocHeader& header, const std::string& keyword, std::int32_t value);
    void StoreDouble(TSigprocHeader& header, const std::string& keyword, double value);
    bool Fail(const std::string& message);

    std::string lastError_;
};
