// The VALIDATION data file: the null distributions of Calibrate Noise and Phase Scramble with their
// candidate statistics and summary values, headed by the theoretical significance of the detection.
#pragma once

#include "minipresto/exports/ExportFrame.h"

#include <cstdint>
#include <span>
#include <string>

struct TValidationExportInput {
    std::span<const double> CalibrationNull;
    double CalibrationCandidate = 0.0;
    std::span<const double> ScrambleNull;
    double ScrambleCandidate = 0.0;

    bool SearchResultValid = false;
    double TheoreticalPNoise = 1.0;
    bool CalibrationResultValid = false;
    double CalibratedPNoise = 1.0;
    double CalibratedSigma = 0.0;
    bool ScrambleResultValid = false;
    std::int32_t ScrambleTrials = 0;
    std::int32_t ScrambleExceedances = 0;
    double ScrambleDirectP = 1.0;
    double ScrambleDirectSigma = 0.0;
    double ScrambleFittedP = 1.0;
    double ScrambleFittedSigma = 0.0;

    // Captions of lblResultSigmaValue, lblResultChi2Value and lblResultRedChi2Value.
    std::string SigmaCaption, ChiSquareCaption, ReducedChiSquareCaption;
};

extern const char kNoValidationDistributions[];

// Writes the file; false with kNoValidationDistributions (nothing touched) when both distributions
// are empty. A failed create or write raises platform::FileError.
bool WriteValidationFile(const TValidationExportInput& input, const std::string& path, std::string& message,
                         const TExportProgress& progress);
