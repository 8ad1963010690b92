// The dedispersed total-power series of a filterbank file: one streaming pass in blocks of 1024
// spectra that keeps only a history ring of the largest delay and one block in memory, whatever the
// file's size. The controller's BuildDedispersedTimeSeries runs it between its checks (and the RFI
// analysis) and the normalisation; tests and the benchmark call it directly.
#pragma once

#include "minipresto/AnalysisProgress.h"
#include "minipresto/DedispersionInfo.h"
#include "minipresto/DedispersionKernel.h"
#include "minipresto/SigprocHeader.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr std::int64_t kDedispersionBlockSpectra = DedispersionKernel::kBlockSpectra;

// The checks before anything is read: sample format, IF count, channels, whole bytes per spectrum,
// tsamp, a DM that is a non-negative number, and at least one complete spectrum. False with the
// user's text.
bool CheckDedispersionInput(const TMPSigprocHeader& header, double dm, std::int64_t spectrumCount,
                            std::string& error);

struct DedispersedSeriesInput {
    std::string Path;
    TMPSigprocHeader Header;
    std::int64_t HeaderSize = 0;      // byte position of the first spectrum
    std::int64_t SpectrumCount = 0;   // N, complete spectra (as counted when the file was opened)
    double Dm = 0.0;                  // pc cm^-3
    const RfiCleaning* Rfi = nullptr; // null: no RFI mitigation
};

enum class DedispersionOutcome {
    Built,
    Refused, // failed before the file was opened; nothing was read
    Failed,  // failed while reading or computing
};

// Fills the delay figures of info (DM, band, largest shift, history, D, N), appends N - D samples to
// the empty rawSeries and validMask, fills stats and, with RFI cleaning, the dedispersion's RFI counts
// of info. Before opening the file it compares the ring, the read buffers and the series (raw, mask
// and normalised, 9 bytes a sample) with the machine's memory. Progress: 0 (400 with RFI) to 1000 with
// the "Dedispersion: d / N" texts and message pumps every 16,384 spectra and at the end. error holds
// the user's text unless the result is Built.
DedispersionOutcome BuildDedispersedSeries(const DedispersedSeriesInput& input, AnalysisProgress& progress,
                                           std::vector<float>& rawSeries,
                                           std::vector<std::uint8_t>& validMask, TMPTimeSeriesStats& stats,
                                           TMPDedispersionInfo& info, std::string& error);
