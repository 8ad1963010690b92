// The verdict on a finished observation: the plan against the run's counters and the file on disk,
// a pass flag, a score from 0 to 100 and the plain-text "FINAL RECORDING INTEGRITY REPORT". The main
// window fills the input at the end of each observation, logs the report and writes it into the JSON
// sidecar. Plain values, no widgets.
#pragma once

#include <cstdint>
#include <string>

struct TIntegrityInput {
    std::string OutputFile;
    std::uint64_t ExpectedSpectra = 0;
    std::uint64_t WrittenSpectra = 0;
    std::uint64_t ExpectedDataBytes = 0;
    std::uint64_t WrittenDataBytes = 0;
    std::uint64_t ExpectedFileBytes = 0;
    std::uint64_t FifoDroppedBlocks = 0;
    std::uint64_t FifoDroppedBytes = 0;
    std::uint64_t OddTrailingBytes = 0;
    std::uint64_t WriteErrors = 0;
    std::uint64_t ComplexSamplesAccepted = 0;
    std::uint64_t ComplexSamplesProcessed = 0;
    std::uint64_t FftFramesProcessed = 0;
    std::uint64_t CallbackBlocks = 0;
    std::uint64_t AcceptedBlocks = 0;
    std::uint64_t ProcessedBlocks = 0;
    std::uint64_t MaximumDepth = 0;
    std::uint64_t DepthSamples = 0;
    std::uint64_t DepthSum = 0;
    std::uint32_t ConfiguredDepth = 0;
    std::uint64_t FirstDropQueueDepth = 0;
    std::uint64_t FirstDropAcceptedBlocks = 0;
    std::uint64_t FirstDropProcessedBlocks = 0;
    std::uint64_t ProfiledCallbackBlocks = 0;
    std::uint64_t ProfiledFftFrames = 0;
    std::uint64_t ReadySpectra = 0;
    std::uint64_t FftMicroseconds = 0;
    std::uint64_t WriterMicroseconds = 0;
    std::uint64_t TotalMicroseconds = 0;
    std::uint32_t FftsPerIntegration = 0;
    double TsampSec = 0.0;
    double ActualPulseSamples = 0.0;
    bool RtlSdrRun = false;
    // Samples the receiver library reported lost before delivery (AirSpy); a gap in the recording.
    std::uint64_t LibraryDroppedSamples = 0;
};

struct TIntegrityResult {
    bool Passed = false;
    std::uint64_t ActualFileBytes = 0; // 0 when the file is missing or its size could not be read
    std::int64_t FileSizeDifference = 0;
    double Score = 0.0;
    std::string ResultText = "CHECK REQUIRED";
    std::string ReportText; // CR LF line ends
    // Why the output file's size could not be read; empty when it could (or the file is missing).
    // A recording whose size is unknown never passes.
    std::string FileSizeError;
};

TIntegrityResult EvaluateRecordingIntegrity(const TIntegrityInput& input);

// 100 minus a fixed penalty per kind of problem, never below 0.
double IntegrityScore(const TIntegrityInput& input, std::uint64_t actualFileBytes);

// Size of the file opened read-only; 0 for an empty path or a missing file. False with the reason in
// `error` when the file is there but cannot be opened or examined.
bool FileSizeBytes(const std::string& path, std::uint64_t& size, std::string& error);

// The same text as FormatByteCountExact: "1000 bytes", "1.500 KiB (1536 bytes)".
std::string FormatByteSize(std::uint64_t bytes);
