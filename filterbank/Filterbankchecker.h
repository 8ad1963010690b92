// Judges whether a SIGPROC filterbank file is fit for analysis: seven checks over the header, the file
// geometry and statistics of the first spectra, a quality score and a plain-text report (CRLF).
// The CHECK .FIL window runs it; it holds no state and never fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TFilterbankReader;

inline constexpr std::int32_t kCheckPass = 0;
inline constexpr std::int32_t kCheckWarning = 1;
inline constexpr std::int32_t kCheckError = 2;
inline constexpr int kFilterbankCheckCount = 7;

struct TFilterbankCheckItem {
    std::string Name; // empty when the file failed to open
    std::int32_t Severity = kCheckPass;
    std::string Message; // the findings, or the check's all-clear sentence
};

struct TFilterbankSampleStatistics {
    std::uint64_t ValuesChecked = 0; // finite values
    double Minimum = 0.0;
    double Maximum = 0.0;
    double Mean = 0.0;
    double Rms = 0.0;
    double Variance = 0.0;
    double StdDeviation = 0.0;
    std::uint64_t NanInfCount = 0;
    std::uint64_t NegativeCount = 0;
    std::uint64_t ZeroCount = 0;
    std::uint64_t NearMinimumCount = 0;
    std::uint64_t NearMaximumCount = 0;
    std::int32_t ZeroVarianceChannels = 0;
    std::int32_t ConstantChannels = 0;
    double DynamicRange = 0.0;
    double ClippingFraction = 0.0; // 0..1 normally; a value at both extrema counts twice
};

struct TFilterbankCheckerResult {
    bool Passed = false;
    std::array<TFilterbankCheckItem, kFilterbankCheckCount> Items; // in the order the checks run
    TFilterbankSampleStatistics Statistics;
    std::int32_t Warnings = 0;
    std::int32_t Errors = 0;
    std::int32_t QualityScore = 0;
    std::string Summary;
    std::string Report;
};

// "ERROR", "WARNING", or "PASS" for any other value.
std::string FilterbankCheckSeverityName(std::int32_t severity);
// A check only ever raises a severity.
void RaiseCheckSeverity(TFilterbankCheckItem& item, std::int32_t level);

class TFilterbankChecker {
public:
    // Opens `path` with its own reader, runs every step below in order and closes the file.
    // An unreadable file gives a result with one error and the reader's sentence.
    TFilterbankCheckerResult Check(const std::string& path) const;

    // The steps; each works on an open reader and fills its part of the result.
    void CheckHeader(const TFilterbankReader& reader, TFilterbankCheckerResult& result) const;
    void CheckGeometry(const TFilterbankReader& reader, TFilterbankCheckerResult& result) const;
    void CheckFrequencyAxis(const TFilterbankReader& reader, TFilterbankCheckerResult& result) const;
    void CheckSampling(const TFilterbankReader& reader, TFilterbankCheckerResult& result) const;
    void CollectStatistics(TFilterbankReader& reader, TFilterbankCheckerResult& result) const;
    void CheckDataSanity(TFilterbankCheckerResult& result) const;
    void CheckDynamicRange(TFilterbankCheckerResult& result) const;
    void CheckChannelHealth(TFilterbankCheckerResult& result) const;
    void BuildReport(TFilterbankCheckerResult& result) const;
};
