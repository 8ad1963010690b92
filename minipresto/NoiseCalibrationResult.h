// The result of one off-peak noise calibration (periods and spans in ms), kept by the controller as
// CalibrationResult and read by its report, the VALIDATION data file, MULTI-BIN and the quality summary.
#pragma once

#include <cstdint>

struct TMPNoiseCalibrationResult {
    double CandidatePeriodMs = 0.0;
    double CandidateReducedStatistic = 0.0;
    double CandidateRawStatistic = 0.0;
    double SpanMs = 0.0;
    double ExclusionMs = 0.0;
    double StepMs = 0.0;
    std::int32_t OffPeakTrials = 0;
    double NullMean = 0.0;
    double NullStdDev = 0.0; // sample form (n - 1)
    double NullMin = 0.0;
    double NullMax = 0.0;
    double EffectiveDof = 0.0;
    double ScaleFactor = 0.0;
    double CalibratedReducedChiSquare = 0.0;
    double CalibratedChiSquare = 0.0;
    double CalibratedP = 1.0;
    double CalibratedSigma = 0.0;
};
