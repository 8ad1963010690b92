// The RFI analysis of a filterbank file: one pass over its spectra for the block x channel statistics,
// then the classification, the counts and the record. The controller's AnalyseRfi runs it with the
// page's progress and keeps the results; tests and the benchmark call it without a window.
#pragma once

#include "minipresto/AnalysisProgress.h"
#include "minipresto/DedispersionInfo.h"
#include "minipresto/RfiClassification.h"
#include "minipresto/RfiSettings.h"
#include "minipresto/SigprocHeader.h"

#include <cstdint>
#include <string>
#include <vector>

// Spectra read from the file at a time.
inline constexpr std::int64_t kRfiReadSpectra = 1024;
// Share of the progress bar (per mille) that the analysis uses; the dedispersion goes on from there.
inline constexpr int kRfiProgressShare = 400;

struct RfiAnalysisResult {
    RfiChannelVerdicts Channels;    // level, noise, flags, classes, occupancy, broadband figures
    std::vector<std::uint8_t> Mask; // block x channel, cell (k, c) at k * C + c
    std::int32_t BlockLength = 0;   // B, spectra per block
};

enum class RfiAnalysisOutcome {
    Analysed,  // usable cells remain
    AllMasked, // every cell excluded: the results are complete but leave nothing to dedisperse
    Failed,    // error holds the user's text; the results are partial
};

// Measures, classifies and counts. Fills the RFI fields of info and its input-spectra count. A file
// that cannot be opened or read to the end fails with the file layer's text.
RfiAnalysisOutcome RunRfiAnalysis(const std::string& path, const TMPSigprocHeader& header,
                                  std::int64_t headerSize, std::int64_t spectra,
                                  const TMPRfiSettings& settings, AnalysisProgress& progress,
                                  RfiAnalysisResult& result, TMPDedispersionInfo& info, std::string& error);
