// The program's only writer of SIGPROC filterbank files (.fil): the header serialiser and a writer that
// creates a file, appends float32 spectra and closes it. Used by the recording and the diagnostics
// generators; the configuration check calls BuildSigprocHeader only to learn the header size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a header is built from; the caller fills it.
struct TFilterbankMetadata {
    TFilterbankMetadata(); // StartTime := the local clock now

    std::string SourceName = "UNKNOWN"; // UTF-8, written as its bytes
    double SrcRaj = 0.0;                // hhmmss.s
    double SrcDej = 0.0;                // signed ddmmss.s
    double AzStart = 0.0;               // degrees
    double ZaStart = 0.0;               // degrees
    std::uint32_t CenterFrequencyHz = 0;
    std::uint32_t SampleRateHz = 0;
    std::uint32_t ChannelCount = 0;
    double TsampSeconds = 0.0;
    double StartTime = 0.0; // date value: days since 30 December 1899, time of day as the fraction
};

// Appends a string token: signed 32-bit little-endian byte count, then the bytes, no terminator.
void WriteSigprocString(std::vector<std::uint8_t>& bytes, const std::string& text);
// Append the keyword token, then the 4-byte or 8-byte little-endian value.
void WriteSigprocInt(std::vector<std::uint8_t>& bytes, const std::string& keyword, std::int32_t value);
void WriteSigprocDouble(std::vector<std::uint8_t>& bytes, const std::string& keyword, double value);

// Clears `bytes`, appends the whole header (288 + source name bytes) and returns its size.
// Never fails and validates nothing.
std::uint64_t BuildSigprocHeader(const TFilterbankMetadata& metadata, std::vector<std::uint8_t>& bytes);

// Date value (days since 30 December 1899) to Modified Julian Date.
double DateTimeToMJD(double dateValue);

// One output file: Open once, WriteSpectrum any number of times, Close. Failures return false and
// leave one English sentence in LastError; nothing throws. Destruction closes the file.
class TFilterbankWriter {
public:
    TFilterbankWriter() = default;
    ~TFilterbankWriter();
    TFilterbankWriter(const TFilterbankWriter&) = delete;
    TFilterbankWriter& operator=(const TFilterbankWriter&) = delete;

    // Creates (truncates) `path` and writes the header; a previous file is closed first.
    bool Open(const std::string& path, const TFilterbankMetadata& metadata);
    // One float32 per channel, channel 0 first.
    bool WriteSpectrum(const std::vector<float>& values);
    // Flushes and closes; false with LastError when the flush or the close fails (a full disk shows
    // here when the last spectra were still buffered). Counters and LastError are kept.
    bool Close();

    bool IsOpen() const { return open_ && file_ != nullptr; }
    const std::string& LastError() const { return lastError_; }
    const std::string& FileName() const { return fileName_; }
    std::uint64_t HeaderBytes() const { return headerBytes_; }
    std::uint64_t DataBytes() const { return dataBytes_; }
    std::uint64_t SpectraWritten() const { return spectraWritten_; }
    std::uint32_t ChannelCount() const { return channelCount_; }

private:
    std::FILE* file_ = nullptr;
    std::string fileName_;
    std::string lastError_;
    std::uint64_t headerBytes_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::uint64_t spectraWritten_ = 0;
    std::uint32_t channelCount_ = 0;
    int writeErrorNumber_ = 0; // errno of the last failed spectrum write, reported again by Close
    bool open_ = false;
};
